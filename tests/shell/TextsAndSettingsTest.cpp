#include "BuiltInTexts.h"
#include "Fifo.h"
#include "ScriptedDialogs.h"
#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace kavrel {
namespace {

// The padding is part of the stored value and is left for the reader to handle: 11 + 22 = 33
// characters for the file name, 3 + 36 = 39 for the height. The separate length column catches a
// miscounted padding in the table itself.
TEST(BuiltInText, TextsAreStoredWithTheirPadding) {
    struct Case {
        TextId id;
        QString text;
        qsizetype length;
    };
    const Case cases[] = {
        {TextId::PhotoFileName, QStringLiteral("Student.jpg") + QString(22, QLatin1Char(' ')), 33},
        {TextId::PhotoWidth, QStringLiteral("150"), 3},
        {TextId::PhotoHeight, QStringLiteral("210") + QString(36, QLatin1Char(' ')), 39},
        {TextId::SaveDialogSwitch, QStringLiteral("1"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.id));
        EXPECT_EQ(BuiltInText(c.id), c.text);
        EXPECT_EQ(BuiltInText(c.id).size(), c.length);
    }
}

// Both platforms have 86 characters: 8 + 78 on Windows and 7 + 79 elsewhere.
TEST(BuiltInText, PhotoFolderIsTheHomeRelativeTextOfThisPlatform) {
    const QString folder = BuiltInText(TextId::PhotoFolder);
    EXPECT_EQ(folder.size(), 86);
#ifdef Q_OS_WIN
    EXPECT_EQ(folder, QStringLiteral("C:\\Photo") + QString(78, QLatin1Char(' ')));
#else
    EXPECT_EQ(folder, QStringLiteral("~/Photo") + QString(79, QLatin1Char(' ')));
#endif
}

// An id without a text gives an empty string instead of an error, so callers cannot tell it from
// an empty text.
TEST(BuiltInText, UnknownIdGivesEmptyText) {
    EXPECT_TRUE(BuiltInText(1006).isEmpty());
    EXPECT_TRUE(BuiltInText(0).isEmpty());
}

// Blanks, tabs and line ends are skipped even between digits, so " 1 2" is 12 and "- 4" is -4.
// Reading stops at the first character that cannot continue the number: "1.2.3" gives 1.2 and
// "0x1A" gives 0. An exponent counts only with digits behind it, so "1e+" stays 1. Text without a
// number gives 0, and so does "1e400", which a double cannot hold.
TEST(NumericValue, ReadsTheLeadingDecimalNumber) {
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"210                                    ", 210},
        {"150", 150},
        {" 1 2", 12},
        {"abc", 0},
        {"", 0},
        {"   ", 0},
        {"-3.5x", -3.5},
        {"+7", 7},
        {"- 4", -4},
        {"1e3", 1000},
        {"2.5E-1", 0.25},
        {"1e", 1},
        {"1e+", 1},
        {"1ex5", 1},
        {"637.5", 637.5},
        {".5", 0.5},
        {"5.", 5},
        {".", 0},
        {"-", 0},
        {"+-1", 0},
        {"1.2.3", 1.2},
        {"12abc", 12},
        {"0x1A", 0},
        {"\t8\n0\r0 0", 8000},
        {"1e400", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(NumericValue(QString::fromLatin1(c.text)), c.value);
    }
}

TEST(NumericValue, StopsAtCharactersOutsideTheNumber) {
    EXPECT_DOUBLE_EQ(NumericValue(QStringLiteral("１２")), 0); // full-width digits
    EXPECT_DOUBLE_EQ(NumericValue(QStringLiteral("3日5")), 3);
    // The NUL is added as a QChar to place it in the middle of the string; unlike a blank, it ends
    // the number.
    EXPECT_DOUBLE_EQ(NumericValue(QString(QStringLiteral("1")) + QChar(0) + QStringLiteral("2")),
                     1);
}

class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override { test::ClearSettings(); }
    void TearDown() override { test::ClearSettings(); }
};

TEST_F(SettingsStore, EmptyStoreGivesTheDefaults) {
    EXPECT_EQ(ReadSetting(keys::WinState, QString::fromLatin1(defaults::WinState)), "0");
    EXPECT_EQ(ReadSetting(keys::WinWidth, QString::fromLatin1(defaults::WinWidth)), "8000");
    EXPECT_EQ(ReadSetting(keys::WinHeight, QString::fromLatin1(defaults::WinHeight)), "6000");
    // The fallback is returned as given, without being checked or converted.
    EXPECT_EQ(ReadSetting(keys::EditorFrameTop, QStringLiteral("2512.5")), "2512.5");
    EXPECT_FLOAT_EQ(ReadWindowLength(keys::WinWidth, defaults::WinWidth), 8000.0f);
    EXPECT_FLOAT_EQ(ReadWindowLength(keys::WinHeight, defaults::WinHeight), 6000.0f);
}

TEST_F(SettingsStore, WrittenNumbersReadBackExactly) {
    // Each value is exact in binary and none is 0. A lost write would return "none", which reads
    // as 0, and so fail for every value.
    const float values[] = {637.5f, 1408.0f, 8000.0f, -360.0f, 0.5f, 2512.25f};
    for (const float value : values) {
        SCOPED_TRACE(value);
        WriteSetting(keys::EditorFrameTop, SettingNumberText(value));
        EXPECT_FLOAT_EQ(static_cast<float>(NumericValue(
                            ReadSetting(keys::EditorFrameTop, QStringLiteral("none")))),
                        value);
    }
}

// The files are read directly while the program still runs, so a write held back in memory would
// fail here. The keys are spread over two files: the frame positions go to Capture.ini, the window
// size to Kavrel.ini.
TEST_F(SettingsStore, WriteGoesToTheApplicationsIniFileAtOnce) {
    WriteSetting(keys::EditorFrameTop, SettingNumberText(637.5f));
    WriteSetting(keys::CameraFrameLeft, SettingNumberText(1408.0f));
    WriteSetting(keys::WinWidth, SettingNumberText(8000.0f));

    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QFile capture(config + QStringLiteral("/Kavrel/Capture.ini"));
    ASSERT_TRUE(capture.open(QIODevice::ReadOnly)) << capture.fileName().toStdString();
    const QString captureText = QString::fromUtf8(capture.readAll());
    EXPECT_TRUE(captureText.contains(QStringLiteral("[EPSize]\nTop=637.5")));
    EXPECT_TRUE(captureText.contains(QStringLiteral("[Size]\nLeft=1408")));

    QFile kavrel(config + QStringLiteral("/Kavrel/Kavrel.ini"));
    ASSERT_TRUE(kavrel.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        QString::fromUtf8(kavrel.readAll()).contains(QStringLiteral("[PhotoDeal]\nWinWidth=8000")));
}

TEST_F(SettingsStore, EveryWriteReplacesTheWholeValue) {
    WriteSetting(keys::Type, QStringLiteral("1"));
    WriteSetting(keys::Type, QStringLiteral("0"));
    // The fallback is empty, so a missing value could not pass for the "0" written last.
    EXPECT_EQ(ReadSetting(keys::Type, QString()), "0");
}

// Unlike NumericValue, this accepts only text that is a number as a whole, apart from blanks
// around it: "12abc" gives the default 8000, not 12. Zero, negative, non-finite and absurdly large
// values such as 1e30 fall back as well, while "1e3" is a valid 1000.
TEST_F(SettingsStore, MalformedWindowLengthFallsBackToTheDefault) {
    struct Case {
        const char* stored;
        float width;
    };
    const Case cases[] = {
        {"9000.5", 9000.5f}, {" 7200 ", 7200.0f}, {"1e3", 1000.0f}, {"abc", 8000.0f},
        {"12abc", 8000.0f},  {"", 8000.0f},       {"0", 8000.0f},   {"-5", 8000.0f},
        {"1e30", 8000.0f},   {"nan", 8000.0f},    {"inf", 8000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        WriteSetting(keys::WinWidth, QString::fromLatin1(c.stored));
        EXPECT_FLOAT_EQ(ReadWindowLength(keys::WinWidth, defaults::WinWidth), c.width);
    }
}

TEST_F(SettingsStore, AChangeOfTheFileOnDiskIsReadAgain) {
    WriteSetting(keys::WinWidth, QStringLiteral("7000"));
    EXPECT_EQ(ReadSetting(keys::WinWidth, QString()), "7000");
    {
        QSettings other(SettingsFilePath("Kavrel"), QSettings::IniFormat);
        other.setValue(QStringLiteral("PhotoDeal/WinWidth"), QStringLiteral("6500"));
        other.setValue(QStringLiteral("Profile7/Name"), QStringLiteral("七"));
    }
    EXPECT_EQ(ReadSetting(keys::WinWidth, QString()), "6500");
    EXPECT_EQ(SettingSections("Kavrel", "Profile"), QStringList{u"Profile7"_qs});
    WriteSettingSection("Kavrel", u"Profile7"_qs, {});
    EXPECT_TRUE(SettingSections("Kavrel", "Profile").isEmpty());
    EXPECT_FALSE(QSettings(SettingsFilePath("Kavrel"), QSettings::IniFormat)
                     .contains(QStringLiteral("Profile7/Name")));
}

// Files under the store's names that the program must neither read (a FIFO would hold the start
// for good; a file of hundreds of megabytes would take a minute to parse) nor write through (Qt's
// writer replaces a link's target). Each is of the test's own making; what is left there is
// removed before the store is cleared again.
class HostileSettingsFile : public SettingsStore {
protected:
    void SetUp() override {
        SettingsStore::SetUp();
        QDir().mkpath(QFileInfo(kavrelIni()).absolutePath());
        ::unlink(QFile::encodeName(kavrelIni()).constData());
    }
    void TearDown() override {
        for (const char* application : {"Kavrel", "Capture"})
            ::unlink(QFile::encodeName(SettingsFilePath(application)).constData());
        SettingsStore::TearDown();
    }
    static QString kavrelIni() { return SettingsFilePath("Kavrel"); }
    static QByteArray bytesOf(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }
    static void writeFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    static bool isFifo(const QString& path) {
        struct stat info {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
    }
};

TEST_F(HostileSettingsFile, AFifoIsNeitherReadNorWrittenAndTheStartSaysSo) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(kavrelIni()).constData(), 0600), 0);
    QString width;
    EXPECT_TRUE(test::FinishesWithoutWaitingOn(kavrelIni(), [&] {
        width = ReadSetting(keys::WinWidth, QString::fromLatin1(defaults::WinWidth));
    })) << "the settings reader waits on the FIFO";
    EXPECT_EQ(width, "8000");
    EXPECT_TRUE(test::FinishesWithoutWaitingOn(
        kavrelIni(), [] { WriteSetting(keys::WinWidth, QStringLiteral("7000")); }));
    EXPECT_TRUE(isFifo(kavrelIni())) << "a write replaced the FIFO";
    const QStringList problems = SettingsFileProblems();
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems.first().contains(kavrelIni())) << problems.first().toStdString();
    EXPECT_TRUE(problems.first().contains(u"不是普通文件"_qs)) << problems.first().toStdString();
}

TEST_F(HostileSettingsFile, AFileFarLargerThanAnySettingsIsNotRead) {
    writeFile(kavrelIni(), "[PhotoDeal]\nWinWidth=7000\n");
    ASSERT_TRUE(QFile::resize(kavrelIni(), 100 * 1024 * 1024)); // sparse
    EXPECT_EQ(ReadSetting(keys::WinWidth, QStringLiteral("8000")), "8000");
    WriteSetting(keys::WinWidth, QStringLiteral("6000"));
    EXPECT_EQ(QFileInfo(kavrelIni()).size(), 100 * 1024 * 1024) << "the file was written";
    ASSERT_EQ(SettingsFileProblems().size(), 1);
    EXPECT_TRUE(SettingsFileProblems().first().contains(u"文件太大"_qs));
}

// The link points at a file of the test's own; with the folder a link, at a folder of its own.
TEST_F(HostileSettingsFile, NothingIsWrittenThroughALinkOrOntoAnotherAccountsFile) {
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(u"target.ini"_qs);
    writeFile(target, "[PhotoDeal]\nWinWidth=7000\n");
    ASSERT_TRUE(QFile::link(target, kavrelIni()));
    EXPECT_EQ(ReadSetting(keys::WinWidth, QString()), "7000") << "a link may be read";
    ASSERT_EQ(SettingsFileProblems().size(), 1) << "the start says it will not be written";
    EXPECT_TRUE(SettingsFileProblems().first().contains(u"符号链接"_qs));
    WriteSetting(keys::WinWidth, QStringLiteral("6000"));
    WriteSettingSection("Kavrel", u"Profile1"_qs, {{u"Name"_qs, u"一"_qs}});
    EXPECT_EQ(bytesOf(target), QByteArray("[PhotoDeal]\nWinWidth=7000\n"));
    EXPECT_TRUE(QFileInfo(kavrelIni()).isSymLink());
    ASSERT_TRUE(QFile::remove(kavrelIni()));

    // The store's folder a link to another folder.
    const QString folder = QFileInfo(kavrelIni()).absolutePath();
    const QString moved = folder + u".real"_qs;
    ASSERT_TRUE(QDir().rename(folder, moved));
    ASSERT_TRUE(QFile::link(moved, folder));
    WriteSetting(keys::WinWidth, QStringLiteral("6000"));
    EXPECT_FALSE(QFileInfo::exists(moved + u"/Kavrel.ini"_qs));
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().rename(moved, folder));

    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another account";
    writeFile(kavrelIni(), "[PhotoDeal]\nWinWidth=7000\n");
    ASSERT_EQ(::chown(QFile::encodeName(kavrelIni()).constData(), 65534, 65534), 0);
    WriteSetting(keys::WinWidth, QStringLiteral("6000"));
    EXPECT_EQ(bytesOf(kavrelIni()), QByteArray("[PhotoDeal]\nWinWidth=7000\n"));
}

// The text is the shortest that names the float, so 0.1f is "0.1" and not its longer binary value.
// Negative zero loses its sign, and large values are written out in full.
TEST(SettingNumberText, PlainDecimalTextOfTheFloat) {
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {637.5f, "637.5"},
        {1408.0f, "1408"},
        {8000.0f, "8000"},
        {0.0f, "0"},
        {-0.0f, "0"},
        {-360.0f, "-360"},
        {0.5f, "0.5"},
        {0.1f, "0.1"},
        {2512.25f, "2512.25"},
        {1.0e10f, "10000000000"},
        {16777216.0f, "16777216"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SettingNumberText(c.value), QString::fromLatin1(c.text));
    }
}

TEST(SettingNumberText, NeverWritesAnExponentOrGrouping) {
    // The extremes of the float range are where ordinary formatting would switch to an exponent.
    const float values[] = {std::numeric_limits<float>::max(), 1.0e-7f,
                            std::numeric_limits<float>::denorm_min(), 123456.7f};
    for (const float value : values) {
        const QString text = SettingNumberText(value);
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(text.contains(QLatin1Char('e')) || text.contains(QLatin1Char('E')));
        EXPECT_FALSE(text.contains(QLatin1Char(',')));
        // Compared exactly, not approximately: the text must lead back to the very same float.
        EXPECT_EQ(static_cast<float>(NumericValue(text)), value);
    }
    // Neither has a plain decimal form, so both are stored as "0".
    EXPECT_EQ(SettingNumberText(std::numeric_limits<float>::quiet_NaN()), "0");
    EXPECT_EQ(SettingNumberText(std::numeric_limits<float>::infinity()), "0");
}

} // namespace
} // namespace kavrel
