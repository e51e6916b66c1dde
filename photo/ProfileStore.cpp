/*
 * Keeps the operator's own output profiles as sections of the application settings, and the
 * current choice as a profile name. Reading turns a section into a map of texts, then into a
 * PhotoProfile or a sentence saying why it is none; a bad section is logged and skipped, so the
 * others still load. Writing goes the other way, and both directions share the face tables, so
 * their keys and scales agree. The parsed list is kept behind a mutex until the settings'
 * generation changes. Lookups by name run over the built-in profile, the presets and then the
 * stored profiles.
 */
#include "ProfileStore.h"

#include "ErrorLog.h"
#include "Failure.h"
#include "Settings.h"

#include <QMap>
#include <QMutex>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

namespace kavrel {

namespace {

namespace pk = keys::profile;

const QString LogSource = QStringLiteral("ProfileStore.UserProfiles");

// The profiles are read whenever a window loads or the chooser opens: each bad section is
// logged once per run, not at every reading.
void logSkipped(const QString& description) {
    // Keyed by the whole message, so a section that turns bad in another way is logged again.
    static QSet<QString> logged;
    if (logged.contains(description))
        return;
    logged.insert(description);
    WriteErrorLog(description, 0, LogSource);
}

// A whole number, or nothing when the text is not wholly one.
std::optional<int> wholeNumber(const QString& text) {
    // " 413 " gives 413; "413px", a value beyond int and empty text give nothing. A missing key
    // looked up as empty text therefore counts as no number.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// A number written as decimal text, or nothing when the text is not wholly one.
std::optional<double> decimalNumber(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// Ten significant digits drop the binary noise of scaling: a share of 0.07 times 100 is
// 7.000000000000001 as a double, but is stored as "7".
QString decimalText(double value) {
    return QString::number(value, 'g', 10);
}

// The face part of a profile's section: each key holds a share in per cent, a threshold on its
// own scale, or a check's switch.
struct FaceNumber {
    const char* key;
    // Points into the FaceProfile the table was made from, so an entry must not outlive that
    // profile.
    double* value;
    double scale; // stored text = value x scale (per cent for shares)
};

// A check stored as "1" or "0"; `on` points into the profile just as FaceNumber::value does.
struct FaceSwitch {
    const char* key;
    bool* on;
};

// A threshold added here is both read and written; one left out is silently lost when a profile is
// stored.
std::vector<FaceNumber> faceNumbers(face::FaceProfile& face) {
    face::FramingTargets& t = face.targets;
    face::PhotoChecks& c = face.checks;
    return {
        {pk::HeadMin, &t.headMin, 100.0},
        {pk::HeadMax, &t.headMax, 100.0},
        {pk::EyeMin, &t.eyeMin, 100.0},
        {pk::EyeMax, &t.eyeMax, 100.0},
        {pk::HeadTolerance, &c.headTolerance, 100.0},
        {pk::CentringTolerance, &c.centringTolerance, 100.0},
        {pk::MinLuminance, &c.minFaceLuminance, 1.0},
        {pk::MaxLuminance, &c.maxFaceLuminance, 1.0},
        {pk::MinContrast, &c.minFaceContrast, 100.0},
        {pk::MinSharpness, &c.minSharpness, 1.0},
        {pk::MaxBackgroundVariation, &c.maxBackgroundVariation, 1.0},
    };
}

std::vector<FaceSwitch> faceSwitches(face::FaceProfile& face) {
    face::PhotoChecks& c = face.checks;
    return {
        {pk::CheckFaceCount, &c.faceCount},   {pk::CheckHeadSize, &c.headSize},
        {pk::CheckCentring, &c.centring},     {pk::CheckExposure, &c.exposure},
        {pk::CheckContrast, &c.contrast},     {pk::CheckSharpness, &c.sharpness},
        {pk::CheckBackground, &c.background},
    };
}

// The face targets and checks of a section; absent keys keep their defaults.
std::optional<QString> readFace(const QMap<QString, QString>& values, face::FaceProfile& face) {
    for (const FaceNumber& number : faceNumbers(face)) {
        const QString key = QLatin1String(number.key);
        if (!values.contains(key))
            continue;
        const auto read = decimalNumber(values.value(key));
        // An absent key is fine, but a present one that cannot be read fails the whole section.
        if (!read)
            return QStringLiteral("%1 \"%2\" 不是数字").arg(key, values.value(key));
        *number.value = *read / number.scale;
    }
    for (const FaceSwitch& entry : faceSwitches(face)) {
        // Unlike the numbers, an absent switch is set, to off, whatever the struct's default. The
        // text is not trimmed, so " 1" is refused.
        const QString text = values.value(QLatin1String(entry.key), QStringLiteral("0"));
        if (text != QLatin1String("0") && text != QLatin1String("1"))
            return QStringLiteral("%1 \"%2\" 不是 0 或 1").arg(QLatin1String(entry.key), text);
        *entry.on = text == QLatin1String("1");
    }
    return std::nullopt;
}

// Takes a copy: the tables above point into the profile they are given.
void writeFace(face::FaceProfile face, QList<QPair<QString, QString>>& values) {
    for (const FaceNumber& number : faceNumbers(face))
        values.append({QLatin1String(number.key), decimalText(*number.value * number.scale)});
    for (const FaceSwitch& entry : faceSwitches(face))
        values.append(
            {QLatin1String(entry.key), *entry.on ? QStringLiteral("1") : QStringLiteral("0")});
}

// The profile of one stored section, or why it is not one.
std::variant<PhotoProfile, QString> profileOf(const QMap<QString, QString>& values) {
    // Missing keys read as empty text and so as no number, which makes width and height
    // compulsory; the optional keys are tested with `has` first.
    const auto number = [&](const char* key) {
        return wholeNumber(values.value(QLatin1String(key)));
    };
    const auto has = [&](const char* key) {
        return values.contains(QLatin1String(key));
    };
    PhotoProfile profile;
    profile.name = values.value(QLatin1String(pk::Name)).trimmed();
    const auto width = number(pk::Width);
    const auto height = number(pk::Height);
    if (!width || !height)
        return QStringLiteral("宽或高不是整数");
    profile.pixels = QSize(*width, *height);
    if (has(pk::Quality)) {
        const auto quality = number(pk::Quality);
        if (!quality)
            return QStringLiteral("质量不是整数");
        profile.quality = *quality;
    }
    // One limit alone is refused: either key makes both compulsory.
    if (has(pk::MinKB) || has(pk::MaxKB)) {
        const auto minimum = number(pk::MinKB);
        const auto maximum = number(pk::MaxKB);
        if (!minimum || !maximum)
            return QStringLiteral("文件大小的上下限须都是整数");
        profile.fileSize = FileSizeWindow{*minimum, *maximum};
    }
    // Only "444" sets the field; "420" or no key leaves PhotoProfile's own default.
    const QString chroma = values.value(QLatin1String(pk::Chroma), QStringLiteral("420"));
    if (chroma == QLatin1String("444"))
        profile.chroma = ChromaSampling::Full;
    else if (chroma != QLatin1String("420"))
        return QStringLiteral("色度抽样 \"%1\" 不是 420 或 444").arg(chroma);
    if (has(pk::Dpi)) {
        const auto dpi = number(pk::Dpi);
        if (!dpi)
            return QStringLiteral("分辨率不是整数");
        profile.dotsPerInch = *dpi;
    }
    const QString ring = values.value(QLatin1String(pk::Ring), QStringLiteral("0"));
    if (ring != QLatin1String("0") && ring != QLatin1String("1"))
        return QStringLiteral("外框 \"%1\" 不是 0 或 1").arg(ring);
    profile.ring = ring == QLatin1String("1");
    if (const auto problem = readFace(values, profile.face))
        return *problem;
    // The fields are readable by now; this judges the profile as a whole, by the same test
    // StoreUserProfile applies before writing.
    if (const QString problem = ProfileProblem(profile); !problem.isEmpty())
        return problem;
    return profile;
}

QList<QPair<QString, QString>> sectionOf(const PhotoProfile& profile) {
    const auto text = [](int value) {
        return QString::number(value);
    };
    QList<QPair<QString, QString>> values{
        {QLatin1String(pk::Name), profile.name},
        {QLatin1String(pk::Width), text(profile.pixels.width())},
        {QLatin1String(pk::Height), text(profile.pixels.height())},
        {QLatin1String(pk::Chroma),
         profile.chroma == ChromaSampling::Full ? QStringLiteral("444") : QStringLiteral("420")},
        {QLatin1String(pk::Ring), profile.ring ? QStringLiteral("1") : QStringLiteral("0")},
    };
    // Either the size window or the quality is stored. With a window the quality is left out, so
    // reading the section back gives PhotoProfile's default quality.
    if (profile.fileSize) {
        values.append({QLatin1String(pk::MinKB), text(profile.fileSize->minKB)});
        values.append({QLatin1String(pk::MaxKB), text(profile.fileSize->maxKB)});
    } else {
        values.append({QLatin1String(pk::Quality), text(profile.quality)});
    }
    if (profile.dotsPerInch)
        values.append({QLatin1String(pk::Dpi), text(*profile.dotsPerInch)});
    writeFace(profile.face, values);
    return values;
}

// The section name stays with the profile so that a later clash with a fixed name can be logged
// against it.
struct StoredProfile {
    QString section;
    PhotoProfile profile;
};

// Of several sections with one name the first valid one wins; an invalid section does not claim
// its name. Names are compared trimmed but case-sensitively.
std::vector<StoredProfile> readStoredProfiles() {
    std::vector<StoredProfile> found;
    QSet<QString> names;
    for (const auto& [section, sectionValues] :
         ReadSettingSections(pk::Application, pk::SectionPrefix)) {
        QMap<QString, QString> values;
        for (const auto& [key, text] : sectionValues)
            values.insert(key, text);
        auto read = profileOf(values);
        if (const QString* problem = std::get_if<QString>(&read)) {
            logSkipped(
                QStringLiteral("设置中的输出规格 [%1] 无效，已跳过：%2").arg(section, *problem));
            continue;
        }
        const PhotoProfile& profile = std::get<PhotoProfile>(read);
        if (names.contains(profile.name)) {
            logSkipped(QStringLiteral("设置中的输出规格 [%1] 与前面的同名（%2），已跳过")
                           .arg(section, profile.name));
            continue;
        }
        names.insert(profile.name);
        found.push_back({section, profile});
    }
    return found;
}

// Each window and each opening of the chooser asks for the profiles: they are made from the store
// once for each state of it.
std::vector<StoredProfile> storedProfiles() {
    static QMutex mutex;
    static quint64 generation = 0;
    static std::vector<StoredProfile> kept;
    // Taken before the sections are read: a change in between then leaves an older number beside
    // newer profiles and costs only another reading. Taken afterwards, it could mark old profiles
    // as current.
    const quint64 current = SettingsGeneration(pk::Application);
    QMutexLocker lock(&mutex);
    // Generation 0 does not count as a match, or the starting values would pass off the empty list
    // as already read.
    if (generation != current || current == 0) {
        kept = readStoredProfiles();
        generation = current;
    }
    // Copied while the lock is held; UserProfiles moves the profiles out of its copy and leaves
    // the kept list whole.
    return kept;
}

bool isFixedName(const QString& name) {
    if (name == BuiltInProfile().name)
        return true;
    const auto presets = PresetProfiles();
    return std::any_of(presets.begin(), presets.end(),
                       [&](const PhotoProfile& preset) { return preset.name == name; });
}

} // namespace

// Stored profiles under a fixed name are dropped here, so a hand-edited section cannot stand
// beside the built-in profile or a preset of the same name.
std::vector<PhotoProfile> UserProfiles() {
    std::vector<PhotoProfile> profiles;
    for (StoredProfile& stored : storedProfiles()) {
        if (isFixedName(stored.profile.name)) {
            logSkipped(QStringLiteral("设置中的输出规格 [%1] 与内置规格同名（%2），已跳过")
                           .arg(stored.section, stored.profile.name));
            continue;
        }
        profiles.push_back(std::move(stored.profile));
    }
    return profiles;
}

// Fixed profiles come first, and no stored profile repeats a name in the list, so a name picks out
// a stored profile without doubt.
std::vector<PhotoProfile> AvailableProfiles() {
    std::vector<PhotoProfile> profiles{BuiltInProfile()};
    for (PhotoProfile& preset : PresetProfiles())
        profiles.push_back(std::move(preset));
    for (PhotoProfile& own : UserProfiles())
        profiles.push_back(std::move(own));
    return profiles;
}

// Replaces the stored profile of the same trimmed name, or adds a section when there is none. A
// changed name therefore adds a profile and leaves the old one. Throws Failure before anything is
// written when the profile is invalid or its name is fixed.
void StoreUserProfile(const PhotoProfile& given) {
    PhotoProfile profile = given;
    profile.name = profile.name.trimmed();
    // Cleared before the check, so a copy of the built-in profile under a new name is judged and
    // stored as an ordinary one.
    profile.builtIn = false;
    if (const QString problem = ProfileProblem(profile); !problem.isEmpty())
        throw Failure(problem);
    if (isFixedName(profile.name))
        throw Failure(QStringLiteral("“%1”是内置输出规格的名称，请换一个名称。").arg(profile.name));
    QString section;
    // Wider than the section numbers a hand-edited file may hold, so that one more never
    // overflows.
    qint64 highest = 0;
    const QString prefix = QLatin1String(pk::SectionPrefix);
    for (const auto& [existing, values] : ReadSettingSections(pk::Application, pk::SectionPrefix)) {
        bool isNumber = false;
        const qint64 number = existing.mid(prefix.size()).toLongLong(&isNumber);
        // Suffixes that are no number are passed over, and gaps are not filled: with sections 1
        // and 3 the new one is 4.
        if (isNumber && number < std::numeric_limits<qint64>::max())
            highest = std::max(highest, number);
        for (const auto& [key, text] : values) {
            // The first section of the name, the one that is read back; later ones are
            // skipped when read.
            if (section.isEmpty() && key == QLatin1String(pk::Name) &&
                text.trimmed() == profile.name)
                section = existing;
        }
    }
    if (section.isEmpty())
        section = prefix + QString::number(highest + 1);
    WriteSettingSection(pk::Application, section, sectionOf(profile));
}

// Empties every section of that name, duplicates too: with only the first gone, the next, skipped
// until then, would appear in its place. The name must come trimmed, as profiles carry it; an
// unknown name changes nothing.
void RemoveUserProfile(const QString& name) {
    for (const auto& [section, values] : ReadSettingSections(pk::Application, pk::SectionPrefix)) {
        for (const auto& [key, text] : values) {
            if (key == QLatin1String(pk::Name) && text.trimmed() == name)
                WriteSettingSection(pk::Application, section, {});
        }
    }
}

// Falls back to the built-in profile when nothing was chosen or the chosen name no longer exists,
// as after RemoveUserProfile, which leaves the choice untouched.
PhotoProfile ChosenProfile() {
    const QString name = ReadSetting(keys::ChosenProfile, QString());
    if (!name.isEmpty()) {
        for (PhotoProfile& profile : AvailableProfiles()) {
            if (profile.name == name)
                return profile;
        }
    }
    return BuiltInProfile();
}

// The name is stored unchecked; ChosenProfile resolves it at each reading, so later edits to the
// profile take effect without choosing again.
void ChooseProfile(const QString& name) {
    WriteSetting(keys::ChosenProfile, name);
}

} // namespace kavrel
