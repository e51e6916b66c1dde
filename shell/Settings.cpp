#include "Settings.h"

#include "BuiltInTexts.h"
#include "ErrorLog.h"
#include "OwnFiles.h"

#include <QDir>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

#include <array>
#include <charconv>
#include <cmath>

namespace kavrel {

namespace {

// A settings file larger than this is no settings file of this program (ten thousand profiles
// take six megabytes): it is not read, so that a start never parses a hundred megabytes.
constexpr qint64 MaxSettingsFileBytes = 16 * 1024 * 1024;

QString storeKey(const SettingKey& key) {
    return QString::fromLatin1(key.section) + QLatin1Char('/') + QString::fromLatin1(key.key);
}

// One application's store, read once into memory and read again only when its file changed on
// disk. Qt keeps a parsed settings file for the next settings object only while the file is
// small: reading a store of thousands of sections through fresh objects parsed it again for
// every section.
struct Store {
    QString path;
    bool loaded = false;
    FileStamp stamp;
    QMap<QString, QString> values; // "section/key" -> text
    QStringList sections;          // in the order Qt's settings give them
    QString refusal;               // why the file is neither read nor written
    quint64 generation = 0;        // changes with every reading and every write
};

quint64 nextGeneration() {
    static quint64 last = 0;
    return ++last; // under the stores' mutex
}

QMutex& storesMutex() {
    static QMutex mutex;
    return mutex;
}

std::map<std::string, Store>& stores() {
    static std::map<std::string, Store> all;
    return all;
}

// Said once per file and reason: the store is used all the time.
void report(const QString& text) {
    static QSet<QString> said;
    if (said.contains(text))
        return;
    said.insert(text);
    WriteErrorLog(text, 0, QStringLiteral("Settings"));
}

void load(Store& store) {
    store.values.clear();
    store.sections.clear();
    store.refusal.clear();
    store.loaded = true;
    store.generation = nextGeneration();
    store.stamp = StampOf(store.path);
    // Checked before Qt's reader opens it: that open blocks on a FIFO, and it reads any size.
    if (const QString reason = UnreadableFileReason(store.path, MaxSettingsFileBytes);
        !reason.isEmpty()) {
        store.refusal = reason;
        report(SettingsFileProblemText(store.path, reason));
        return;
    }
    const QSettings settings(store.path, QSettings::IniFormat);
    for (const QString& key : settings.allKeys())
        store.values.insert(key, settings.value(key).toString());
    store.sections = settings.childGroups();
}

// The store of an application, current with its file. Called with the mutex held.
Store& storeOf(const char* application) {
    Store& store = stores()[application];
    if (store.path.isEmpty())
        store.path = SettingsFilePath(application);
    if (!store.loaded || StampOf(store.path) != store.stamp)
        load(store);
    return store;
}

// Writes through Qt's settings writer once the file has been found fit to be written: Qt
// writes a temporary file beside a link's target and renames it over that target, so a link
// (or a device, or another account's file) under the store's name would be replaced.
// The change is made to the file and then to the store in memory, as Qt's writer keeps the rest
// of the file.
bool write(Store& store, const std::function<void(QSettings&)>& change,
           const std::function<void(Store&)>& applied) {
    QString reason = store.refusal;
    if (reason.isEmpty())
        reason = UnwritableFileReason(store.path);
    if (!reason.isEmpty()) {
        report(QStringLiteral("没有保存设置：%1").arg(SettingsFileProblemText(store.path, reason)));
        return false;
    }
    QSettings settings(store.path, QSettings::IniFormat);
    change(settings);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        report(QStringLiteral("无法写入设置文件 %1").arg(QDir::toNativeSeparators(store.path)));
    applied(store);
    store.generation = nextGeneration();
    store.stamp = StampOf(store.path);
    return true;
}

// Qt gives the sections in sorted order, each once.
void addSection(Store& store, const QString& section) {
    const auto at = std::lower_bound(store.sections.begin(), store.sections.end(), section);
    if (at == store.sections.end() || *at != section)
        store.sections.insert(at, section);
}

void removeSection(Store& store, const QString& section) {
    const QString prefix = section + QLatin1Char('/');
    auto it = store.values.lowerBound(prefix);
    while (it != store.values.end() && it.key().startsWith(prefix))
        it = store.values.erase(it);
    store.sections.removeAll(section);
}

} // namespace

QString UserSettingsFolder() {
#ifdef Q_OS_WIN
    // Qt's settings keep INI files of user scope under the roaming application data.
    return QDir::fromNativeSeparators(qEnvironmentVariable("APPDATA")) + QStringLiteral("/Kavrel");
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Kavrel");
#endif
}

QString SettingsFilePath(const char* application) {
    return UserSettingsFolder() + QLatin1Char('/') + QString::fromLatin1(application) +
           QStringLiteral(".ini");
}

QString SettingsFileProblemText(const QString& path, const QString& reason) {
    return QStringLiteral("设置文件 %1 %2，程序不读取也不改写它，本次使用默认设置")
        .arg(QDir::toNativeSeparators(path), reason);
}

QStringList SettingsFileProblems() {
    QMutexLocker lock(&storesMutex());
    QStringList problems;
    for (const char* application : {"Kavrel", "Capture"}) {
        const Store& store = storeOf(application);
        if (!store.refusal.isEmpty())
            problems << SettingsFileProblemText(store.path, store.refusal);
        else if (const QString reason = UnwritableFileReason(store.path); !reason.isEmpty())
            problems << QStringLiteral("设置文件 %1 %2，程序不改写它，本次改动的设置不会保存")
                            .arg(QDir::toNativeSeparators(store.path), reason);
    }
    return problems;
}

quint64 SettingsGeneration(const char* application) {
    QMutexLocker lock(&storesMutex());
    return storeOf(application).generation;
}

QString ReadSetting(const SettingKey& key, const QString& defaultText) {
    QMutexLocker lock(&storesMutex());
    const Store& store = storeOf(key.application);
    const auto found = store.values.constFind(storeKey(key));
    return found == store.values.cend() ? defaultText : *found;
}

void WriteSetting(const SettingKey& key, const QString& text) {
    QMutexLocker lock(&storesMutex());
    // The windows store their size and places as they open: a text the file already holds is
    // not written again (Qt's writer reads and writes the whole file each time).
    Store& current = storeOf(key.application);
    if (const auto held = current.values.constFind(storeKey(key));
        held != current.values.cend() && *held == text && current.refusal.isEmpty())
        return;
    write(
        storeOf(key.application),
        [&](QSettings& settings) { settings.setValue(storeKey(key), text); },
        [&](Store& store) {
            store.values.insert(storeKey(key), text);
            addSection(store, QString::fromLatin1(key.section));
        });
}

QStringList SettingSections(const char* application, const char* prefix) {
    QMutexLocker lock(&storesMutex());
    QStringList sections;
    for (const QString& group : storeOf(application).sections) {
        if (group.startsWith(QLatin1String(prefix)))
            sections << group;
    }
    return sections;
}

namespace {

// The keys directly in a section (not those of a section within it), in key order.
QList<QPair<QString, QString>> sectionValues(const Store& store, const QString& section) {
    QList<QPair<QString, QString>> values;
    const QString prefix = section + QLatin1Char('/');
    for (auto it = store.values.lowerBound(prefix);
         it != store.values.cend() && it.key().startsWith(prefix); ++it) {
        const QStringView key = QStringView(it.key()).sliced(prefix.size());
        if (!key.contains(QLatin1Char('/')))
            values.append({key.toString(), it.value()});
    }
    return values;
}

} // namespace

QList<QPair<QString, QString>> ReadSettingSection(const char* application, const QString& section) {
    QMutexLocker lock(&storesMutex());
    return sectionValues(storeOf(application), section);
}

QList<SettingSection> ReadSettingSections(const char* application, const char* prefix) {
    QMutexLocker lock(&storesMutex());
    const Store& store = storeOf(application);
    QList<SettingSection> sections;
    for (const QString& group : store.sections) {
        if (group.startsWith(QLatin1String(prefix)))
            sections.append({group, sectionValues(store, group)});
    }
    return sections;
}

void WriteSettingSection(const char* application, const QString& section,
                         const QList<QPair<QString, QString>>& values) {
    QMutexLocker lock(&storesMutex());
    Store& current = storeOf(application);
    QList<QPair<QString, QString>> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    if (current.refusal.isEmpty() && sectionValues(current, section) == sorted &&
        (!values.isEmpty() || !current.sections.contains(section)))
        return;
    write(
        storeOf(application),
        [&](QSettings& settings) {
            settings.remove(section);
            settings.beginGroup(section);
            for (const auto& [key, text] : values)
                settings.setValue(key, text);
            settings.endGroup();
        },
        [&](Store& store) {
            removeSection(store, section);
            for (const auto& [key, text] : values)
                store.values.insert(section + QLatin1Char('/') + key, text);
            if (!values.isEmpty())
                addSection(store, section);
        });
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
