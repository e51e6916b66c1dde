#include "BuiltInTexts.h"

#include <QDir>

#include <array>
#include <cmath>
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

QString photoFolderText() {
    QString folder = QString::fromUtf8(KAVREL_PHOTO_FOLDER);
    // "~/" stands for the user's home folder.
    if (folder.startsWith(QLatin1String("~/")))
        folder = QDir::toNativeSeparators(QDir::homePath()) + QDir::separator() + folder.mid(2);
    return padded(folder, 86);
}

bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}
bool isIgnoredSpace(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
           c == QLatin1Char('\r');
}

} // namespace

QString BuiltInText(int id) {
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
    // Collect the longest prefix of the form [sign] digits [. digits] [e [sign] digits],
    // skipping spaces anywhere, then convert it with the C library.
    std::string number;
    enum class Stage { Sign, Integer, Fraction, ExponentSign, Exponent };
    Stage stage = Stage::Sign;
    bool anyDigit = false;
    std::string pendingExponent;
    for (QChar c : text) {
        if (isIgnoredSpace(c))
            continue;
        const char ch = c.toLatin1();
        switch (stage) {
        case Stage::Sign:
            stage = Stage::Integer;
            if (ch == '+' || ch == '-') {
                number += ch;
                continue;
            }
            [[fallthrough]];
        case Stage::Integer:
            if (isDigit(c)) {
                number += ch;
                anyDigit = true;
                continue;
            }
            if (ch == '.') {
                number += ch;
                stage = Stage::Fraction;
                continue;
            }
            break;
        case Stage::Fraction:
            if (isDigit(c)) {
                number += ch;
                anyDigit = true;
                continue;
            }
            break;
        case Stage::ExponentSign:
            stage = Stage::Exponent;
            if (ch == '+' || ch == '-') {
                pendingExponent += ch;
                continue;
            }
            [[fallthrough]];
        case Stage::Exponent:
            if (isDigit(c)) {
                pendingExponent += ch;
                number += pendingExponent;
                pendingExponent.clear();
                continue;
            }
            break;
        }
        if ((stage == Stage::Integer || stage == Stage::Fraction) && anyDigit &&
            (ch == 'e' || ch == 'E' || ch == 'd' || ch == 'D')) {
            pendingExponent = "e";
            stage = Stage::ExponentSign;
            continue;
        }
        break;
    }
    if (!anyDigit)
        return 0.0;
    const double value = std::strtod(number.c_str(), nullptr);
    return std::isfinite(value) ? value : 0.0;
}

} // namespace kavrel
