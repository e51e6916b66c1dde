#include "BuiltInTexts.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

namespace kavrel {

namespace {

#ifndef KAVREL_PHOTO_FOLDER
#ifdef Q_OS_WIN
#define KAVREL_PHOTO_FOLDER "C:\\Photo"
#else
#define KAVREL_PHOTO_FOLDER "~/Photo"
#endif
#endif

// The stored texts are padded with spaces to fixed lengths; every reader trims or parses them.
QString padded(const QString& text, int length) {
    return text.leftJustified(length, QLatin1Char(' '));
}

// Stored as built; start-up expands a leading "~/" to the home folder when it reads it.
QString photoFolderText() {
    return padded(QString::fromUtf8(KAVREL_PHOTO_FOLDER), 86);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isIgnoredSpace(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
           c == QLatin1Char('\r');
}

} // namespace

namespace {
std::map<int, QString>& overriddenTexts() {
    static std::map<int, QString> texts;
    return texts;
}
} // namespace

void OverrideBuiltInText(TextId id, std::optional<QString> text) {
    if (text)
        overriddenTexts()[static_cast<int>(id)] = *text;
    else
        overriddenTexts().erase(static_cast<int>(id));
}

QString BuiltInText(int id) {
    if (const auto found = overriddenTexts().find(id); found != overriddenTexts().end())
        return found->second;
    switch (static_cast<TextId>(id)) {
    case TextId::PhotoFolder:
        return photoFolderText();
    case TextId::PhotoFileName:
        return padded(QStringLiteral("Student.jpg"), 33);
    case TextId::PhotoWidth:
        return QStringLiteral("150");
    case TextId::PhotoHeight:
        return padded(QStringLiteral("210"), 39);
    case TextId::SaveDialogSwitch:
        return QStringLiteral("1");
    }
    return {};
}

double NumericValue(const QString& text) {
    // The text without the spaces that the reading skips; a character outside ASCII cannot
    // continue a number, so the reading stops there.
    std::string compact;
    for (QChar c : text) {
        if (isIgnoredSpace(c))
            continue;
        if (c.unicode() > 0x7f)
            break;
        compact += static_cast<char>(c.unicode());
    }

    // The longest prefix of the form [sign] digits [. digits] [exponent [sign] digits].
    const auto digitAt = [&](std::size_t i) {
        return i < compact.size() && isDigit(compact[i]);
    };
    std::size_t end = 0;
    if (end < compact.size() && (compact[end] == '+' || compact[end] == '-'))
        ++end;
    std::size_t digits = 0;
    for (; digitAt(end); ++end)
        ++digits;
    if (end < compact.size() && compact[end] == '.') {
        ++end;
        for (; digitAt(end); ++end)
            ++digits;
    }
    if (digits == 0)
        return 0.0;
    if (end < compact.size() && compact[end] != '\0' &&
        std::strchr("eEdD", compact[end]) != nullptr) {
        std::size_t exponent = end + 1;
        if (exponent < compact.size() && (compact[exponent] == '+' || compact[exponent] == '-'))
            ++exponent;
        if (digitAt(exponent)) {
            compact[end] = 'e';
            for (end = exponent; digitAt(end);)
                ++end;
        }
    }

    // from_chars, unlike strtod, does not depend on the C locale that the application sets
    // from the environment (a decimal comma would cut "637.5" to 637). It takes no "+".
    const std::size_t first = compact[0] == '+' ? 1 : 0;
    double value = 0.0;
    const auto result = std::from_chars(compact.data() + first, compact.data() + end, value);
    if (result.ec != std::errc() || !std::isfinite(value))
        return 0.0;
    return value;
}

} // namespace kavrel
