#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace kavrel {

// One value of the per-user store, addressed by application, section and key.
struct SettingKey {
    const char* application;
    const char* section;
    const char* key;
};

// Every key the program reads or writes. The defaults of the frame places depend on the
// window's size at the moment of reading, so the readers compute and pass them.
namespace keys {
inline constexpr SettingKey WinState{"Kavrel", "PhotoDeal", "WinState"};
inline constexpr SettingKey WinWidth{"Kavrel", "PhotoDeal", "WinWidth"};
inline constexpr SettingKey WinHeight{"Kavrel", "PhotoDeal", "WinHeight"};
inline constexpr SettingKey Type{"Kavrel", "PhotoDeal", "Type"};
inline constexpr SettingKey EditorFrameTop{"Capture", "EPSize", "Top"};
inline constexpr SettingKey EditorFrameLeft{"Capture", "EPSize", "Left"};
inline constexpr SettingKey CameraFrameTop{"Capture", "Size", "Top"};
inline constexpr SettingKey CameraFrameLeft{"Capture", "Size", "Left"};
// The output profile in use, by name (both windows).
inline constexpr SettingKey ChosenProfile{"Kavrel", "PhotoDeal", "Profile"};

// The output profiles the operator defined: one section of application "Kavrel" per profile,
// named ProfileSectionPrefix and a number, with these keys. Absent optional keys mean "none".
namespace profile {
inline constexpr const char* Application = "Kavrel";
inline constexpr const char* SectionPrefix = "Profile";
inline constexpr const char* Name = "Name";
inline constexpr const char* Width = "Width";
inline constexpr const char* Height = "Height";
inline constexpr const char* Quality = "Quality"; // 0..100, without a file-size window
inline constexpr const char* MinKB = "MinKB";     // the file-size window, both or neither
inline constexpr const char* MaxKB = "MaxKB";
inline constexpr const char* Chroma = "Chroma"; // "420" or "444"
inline constexpr const char* Dpi = "Dpi";       // dots per inch
inline constexpr const char* Ring = "Ring";     // "1" or "0"
// Where auto-frame puts the head, in per cent of the photo's height from its top.
inline constexpr const char* HeadMin = "HeadMin"; // crown to chin
inline constexpr const char* HeadMax = "HeadMax";
inline constexpr const char* EyeMin = "EyeMin"; // the eye line
inline constexpr const char* EyeMax = "EyeMax";
// The photo checks before a save: each one's switch ("1" or "0") and its thresholds.
inline constexpr const char* CheckFaceCount = "CheckFaceCount";
inline constexpr const char* CheckHeadSize = "CheckHeadSize";
inline constexpr const char* HeadTolerance = "HeadTolerance"; // per cent of the height
inline constexpr const char* CheckCentring = "CheckCentring";
inline constexpr const char* CentringTolerance = "CentringTolerance"; // per cent of the width
inline constexpr const char* CheckExposure = "CheckExposure";
inline constexpr const char* MinLuminance = "MinLuminance"; // 0..255
inline constexpr const char* MaxLuminance = "MaxLuminance";
inline constexpr const char* CheckContrast = "CheckContrast";
inline constexpr const char* MinContrast = "MinContrast"; // per cent of the mean
inline constexpr const char* CheckSharpness = "CheckSharpness";
inline constexpr const char* MinSharpness = "MinSharpness";
inline constexpr const char* CheckBackground = "CheckBackground";
inline constexpr const char* MaxBackgroundVariation = "MaxBackgroundVariation"; // 0..255
} // namespace profile

// The camera the operator chose last (its device id); absent: the system's default camera.
inline constexpr SettingKey CameraDevice{"Capture", "Camera", "Device"};
// "1" or "0": the live preview mirrored; absent: as the camera's position suggests.
inline constexpr SettingKey CameraMirror{"Capture", "Camera", "Mirror"};
// "1": a 3 s countdown before each still; absent or anything else: the still at once.
inline constexpr SettingKey CameraCountdown{"Capture", "Camera", "Countdown"};

// "1": the crown, eye and chin guides show inside the frame (both windows); absent or "0": not.
inline constexpr SettingKey FramingGuides{"Kavrel", "PhotoDeal", "Guides"};
// "0": the red frame is drawn without its thin contrasting outline (both windows); absent or
// "1": with it.
inline constexpr SettingKey FrameOutline{"Kavrel", "PhotoDeal", "FrameOutline"};
// "1": the editor opens a picture larger than its view fitted to the view (打开时适合窗口);
// absent or "0": at its natural size.
inline constexpr SettingKey FitOnOpen{"Kavrel", "PhotoDeal", "FitOnOpen"};

// The folder of the last picture the editor opened, where its open dialog starts.
inline constexpr SettingKey PictureFolder{"Kavrel", "PhotoDeal", "PictureFolder"};

// The roster of a desk: "sqlite" (a file in the user's data folder) or "postgresql" (a server
// shared by several desks; its password is never stored here: libpq's ~/.pgpass or
// PGPASSWORD), the desk's name in the roster, the photo file name pattern and the claim time.
inline constexpr SettingKey RosterStore{"Kavrel", "Roster", "Store"};
inline constexpr SettingKey RosterHost{"Kavrel", "Roster", "Host"};
inline constexpr SettingKey RosterPort{"Kavrel", "Roster", "Port"};
inline constexpr SettingKey RosterDatabase{"Kavrel", "Roster", "Database"};
inline constexpr SettingKey RosterUser{"Kavrel", "Roster", "User"};
inline constexpr SettingKey RosterDesk{"Kavrel", "Roster", "Desk"};
inline constexpr SettingKey RosterFileNamePattern{"Kavrel", "Roster", "FileNamePattern"};
inline constexpr SettingKey RosterClaimMinutes{"Kavrel", "Roster", "ClaimMinutes"};
// Who this desk is on the roster whatever its name: made once, on first use, and kept.
inline constexpr SettingKey RosterDeskIdentity{"Kavrel", "Roster", "DeskIdentity"};
// "1": the desk works from its roster (set when the roster settings are saved), "0": it does
// not (关闭名单). Absent: it does when a store is set.
inline constexpr SettingKey RosterInUse{"Kavrel", "Roster", "InUse"};

// What the file names of a batch's pictures carry, to find their examinees in the roster:
// "number" (the examinee number) or "idcard" (the ID-card number).
inline constexpr SettingKey BatchMatchBy{"Kavrel", "Batch", "MatchBy"};
// The folders the batch window used last: its pictures and its photos.
inline constexpr SettingKey BatchInFolder{"Kavrel", "Batch", "InFolder"};
inline constexpr SettingKey BatchOutFolder{"Kavrel", "Batch", "OutFolder"};
} // namespace keys

namespace defaults {
inline constexpr const char* WinState = "0";
inline constexpr const char* WinWidth = "8000";
inline constexpr const char* WinHeight = "6000";
inline constexpr const char* RosterStore = "sqlite";
inline constexpr const char* RosterPort = "5432";
inline constexpr const char* RosterDatabase = "kavrel";
inline constexpr const char* RosterFileNamePattern = "{number}.jpg";
inline constexpr const char* RosterClaimMinutes = "10";
inline constexpr const char* BatchMatchBy = "number";
// Host and user default to empty (libpq's own defaults), the desk to the machine's host name.
} // namespace defaults

// The folder of the per-user store, where Qt's settings keep it for organisation "Kavrel" in
// user scope (~/.config/Kavrel on Linux), and the file of one application in it.
QString UserSettingsFolder();
QString SettingsFilePath(const char* application);

// The store is read once, when first used, and again only when its file changed. A file that is
// no regular file (a FIFO would hold the start for good) or larger than a settings file can be
// is neither read nor written: the program runs on the defaults, and says so (in the log, and
// through SettingsFileProblems at start-up). Nothing is ever written through a link, onto
// anything but a regular file, or onto another account's file: such a write is refused, with
// an entry in the log, and writes nothing; SettingsFileProblems says so at start-up too.
QStringList SettingsFileProblems();
QString SettingsFileProblemText(const QString& path, const QString& reason);

// A number that changes whenever the store of the application may have changed (it was read
// again, or written): what is made from the store can be kept until it does.
quint64 SettingsGeneration(const char* application);

// The stored text, or defaultText when the key does not exist.
QString ReadSetting(const SettingKey& key, const QString& defaultText);
// Stores the text at once (synced to disk), creating application, section and key as needed.
void WriteSetting(const SettingKey& key, const QString& text);

// Sections of one application's store whose names begin with prefix, in the store's order.
QStringList SettingSections(const char* application, const char* prefix);
// Every key of one section with its text (empty when the section does not exist).
QList<QPair<QString, QString>> ReadSettingSection(const char* application, const QString& section);
// The sections whose names begin with prefix with all their keys, in one reading.
struct SettingSection {
    QString name;
    QList<QPair<QString, QString>> values;
};
QList<SettingSection> ReadSettingSections(const char* application, const char* prefix);
// Replaces a whole section by these keys and texts at once (synced); no keys removes it.
void WriteSettingSection(const char* application, const QString& section,
                         const QList<QPair<QString, QString>>& values);

// Plain decimal text of a single-precision value: no exponent, no grouping, a fraction only
// when the value is not whole (637.5, 1408, 8000).
QString SettingNumberText(float value);

// "WinWidth"/"WinHeight" as the editor reads them: a stored text that is not wholly one number
// ("abc", "12abc"), or is zero, negative or absurdly large, falls back to the default instead
// of producing a nonsense window size.
float ReadWindowLength(const SettingKey& key, const char* defaultText);

} // namespace kavrel
