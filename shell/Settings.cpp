/*
 * Stores settings as text in per-user INI files, one for each application name. Every call opens
 * its own QSettings, so no state is kept here. The writers sync before they return, because
 * EndProcess may end the process without running destructors. SettingNumberText turns a float into
 * text, and ReadWindowLength reads a length back and replaces an unusable one with the default.
 */
#include "Settings.h"

#include "BuiltInTexts.h"

#include <QSettings>

#include <array>
#include <charconv>
#include <cmath>

namespace kavrel {

namespace {

QString storeKey(const SettingKey& key) {
    return QString::fromLatin1(key.section) + QLatin1Char('/') + QString::fromLatin1(key.key);
}

QSettings applicationStore(const char* application) {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Kavrel"),
                     QString::fromLatin1(application));
}

QSettings storeOf(const SettingKey& key) {
    return applicationStore(key.application);
}

} // namespace

QString ReadSetting(const SettingKey& key, const QString& defaultText) {
    QSettings store = storeOf(key);
    const QString name = storeKey(key);
    // Only a missing key gives the default; a key stored with empty text gives that empty text.
    if (!store.contains(name))
        return defaultText;
    return store.value(name).toString();
}

void WriteSetting(const SettingKey& key, const QString& text) {
    QSettings store = storeOf(key);
    store.setValue(storeKey(key), text);
    store.sync();
}

QStringList SettingSections(const char* application, const char* prefix) {
    QSettings store = applicationStore(application);
    QStringList sections;
    for (const QString& group : store.childGroups()) {
        if (group.startsWith(QLatin1String(prefix)))
            sections << group;
    }
    return sections;
}

QList<QPair<QString, QString>> ReadSettingSection(const char* application, const QString& section) {
    QSettings store = applicationStore(application);
    store.beginGroup(section);
    QList<QPair<QString, QString>> values;
    for (const QString& key : store.childKeys())
        values.append({key, store.value(key).toString()});
    return values;
}

void WriteSettingSection(const char* application, const QString& section,
                         const QList<QPair<QString, QString>>& values) {
    QSettings store = applicationStore(application);
    // Clears the old keys first, so that those absent from values do not survive; an empty list
    // therefore deletes the whole section.
    store.remove(section);
    store.beginGroup(section);
    for (const auto& [key, text] : values)
        store.setValue(key, text);
    store.endGroup();
    store.sync();
}

QString SettingNumberText(float value) {
    // Also catches negative zero, which to_chars would write as "-0", and NaN and infinities,
    // which have no digits to write.
    if (!std::isfinite(value) || value == 0.0f)
        return QStringLiteral("0");
    // Shortest fixed-notation text that reads back as the same float.
    std::array<char, 64> buffer{};
    // 0.1f becomes "0.1" and 1e10f becomes "10000000000", without an exponent; the longest float
    // in this form fits the 64 characters.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed);
    if (result.ec != std::errc())
        return QStringLiteral("0");
    return QString::fromLatin1(buffer.data(), static_cast<int>(result.ptr - buffer.data()));
}

float ReadWindowLength(const SettingKey& key, const char* defaultText) {
    const float fallback = static_cast<float>(NumericValue(QString::fromLatin1(defaultText)));
    // The whole text must be a number: "12abc" is as malformed as "abc", and its leading 12
    // would open a window of one pixel.
    bool isNumber = false;
    const double value =
        ReadSetting(key, QString::fromLatin1(defaultText)).trimmed().toDouble(&isNumber);
    // Checked as a double, before narrowing to float. " 640 " is trimmed and gives 640, while "0",
    // "-5" and "2e7" give the fallback.
    if (!isNumber || !std::isfinite(value) || !(value > 0.0) || value > 1.0e7)
        return fallback;
    return static_cast<float>(value);
}

} // namespace kavrel
