// Output profiles: the built-in output and the presets, what the operator may define, and how
// stored profiles are read back, bad ones included.

#include "PhotoProfile.h"
#include "ProfileStore.h"

#include "ErrorLog.h"
#include "Failure.h"
#include "ScriptedDialogs.h"
#include "Settings.h"

#include <QFile>
#include <QMap>
#include <QSettings>

#include <gtest/gtest.h>

namespace kavrel {
namespace {

// Gives an empty string when the log cannot be opened, as when nothing has been logged since SetUp
// removed it, so a test that expects an entry fails on its text check.
QString logText() {
    QFile log(ErrorLogPath());
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

// Keeps the order of the list, so comparing its result checks the order of the profiles as well as
// which ones are there.
QStringList names(const std::vector<PhotoProfile>& profiles) {
    QStringList found;
    for (const PhotoProfile& profile : profiles)
        found << profile.name;
    return found;
}

// The sound profile that tests start from before changing a field. Expected messages quote its
// numbers, such as "0 × 441" and "358 × -5", so a new size here means new texts there.
PhotoProfile valid() {
    PhotoProfile profile;
    profile.name = QStringLiteral("考试网");
    profile.pixels = QSize(358, 441);
    profile.fileSize = FileSizeWindow{20, 50};
    profile.dotsPerInch = 350;
    return profile;
}

// Settings and the error log outlast a test, so both are emptied before each one. Leftover
// sections would change the counts, the order and the numbers given to new sections, such as the
// Profile1 that one test reads by name.
class Profiles : public testing::Test {
protected:
    void SetUp() override {
        test::ClearSettings();
        QFile::remove(ErrorLogPath());
    }
    // A section written by hand, as an edited settings file would hold it.
    static void writeSection(const char* section, const QList<QPair<QString, QString>>& values) {
        // Writes past StoreUserProfile and its checks, so that values it would refuse can reach
        // the reader.
        WriteSettingSection(keys::profile::Application, QString::fromLatin1(section), values);
    }
};

TEST_F(Profiles, BuiltInIsTodaysOutputAndPresetsAreThePrintSizesAt300Dpi) {
    const PhotoProfile builtIn = BuiltInProfile();
    EXPECT_EQ(builtIn.pixels, QSize(150, 210));
    // 0x332 is quality 50 (0x32) with 0x300 added for the halved chroma. With full chroma nothing
    // is added, as the last check of this test shows.
    EXPECT_EQ(builtIn.encoderOptions(builtIn.quality), 0x332u);
    EXPECT_FALSE(builtIn.fileSize);
    EXPECT_FALSE(builtIn.dotsPerInch);
    EXPECT_TRUE(builtIn.ring);
    EXPECT_TRUE(builtIn.builtIn);

    struct Preset {
        const char* name;
        QSize pixels;
    };
    // At 300 dpi these pixels are the print sizes in millimetres: 295 / 300 x 25.4 is 25 and 413 /
    // 300 x 25.4 is 35, so the first is 25 x 35 mm. The others come to 33 x 48 and 35 x 49 mm.
    const Preset presets[] = {{"一寸", {295, 413}}, {"小二寸", {390, 567}}, {"二寸", {413, 579}}};
    const std::vector<PhotoProfile> made = PresetProfiles();
    // The loop runs to made.size() but also indexes presets, so a differing count has to end the
    // test here.
    ASSERT_EQ(made.size(), std::size(presets));
    for (std::size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(made[i].name, QString::fromUtf8(presets[i].name));
        EXPECT_EQ(made[i].pixels, presets[i].pixels);
        EXPECT_EQ(made[i].dotsPerInch, 300);
        EXPECT_FALSE(made[i].ring);
        EXPECT_FALSE(made[i].builtIn);
        EXPECT_EQ(ProfileProblem(made[i]), QString());
        // 4:2:0 at quality 50 unless a profile says otherwise.
        EXPECT_EQ(made[i].encoderOptions(made[i].quality), 0x332u);
    }
    PhotoProfile full = made[0];
    full.chroma = ChromaSampling::Full;
    // The quality comes from the argument and not from the profile, which still says 50; only the
    // chroma is taken from the profile.
    EXPECT_EQ(full.encoderOptions(75), 75u);
}

TEST_F(Profiles, UnusableProfilesAreRefusedWithTheirReason) {
    struct Case {
        const char* what;
        std::function<void(PhotoProfile&)> spoil;
        const char* saying;
    };
    // Each case spoils one field of a sound profile and names a piece of text that the reason must
    // contain. A name of blanks alone counts as no name, and 10001 and 101 lie one past the limits
    // of 10000 and 100.
    const Case cases[] = {
        {"no name", [](PhotoProfile& p) { p.name = QStringLiteral("  "); }, "名称"},
        {"zero width", [](PhotoProfile& p) { p.pixels.setWidth(0); }, "0 × 441"},
        {"negative height", [](PhotoProfile& p) { p.pixels.setHeight(-5); }, "358 × -5"},
        {"absurd size", [](PhotoProfile& p) { p.pixels.setWidth(10001); }, "10000"},
        {"quality above 100", [](PhotoProfile& p) { p.quality = 101; }, "101"},
        {"negative quality", [](PhotoProfile& p) { p.quality = -1; }, "-1"},
        {"minimum above maximum",
         [](PhotoProfile& p) {
             p.fileSize = FileSizeWindow{60, 50};
         },
         "下限 60 KB 大于上限 50 KB"},
        {"empty window",
         [](PhotoProfile& p) {
             // Here the minimum does not exceed the maximum, so the comparison of the two lets it
             // pass; the reason must name the maximum instead.
             p.fileSize = FileSizeWindow{0, 0};
         },
         "上限"},
        {"zero density", [](PhotoProfile& p) { p.dotsPerInch = 0; }, "dpi"},
    };
    // The untouched profile has no problem, so each refusal below comes from the one spoiled
    // field.
    EXPECT_EQ(ProfileProblem(valid()), QString());
    for (const Case& c : cases) {
        PhotoProfile profile = valid();
        c.spoil(profile);
        const QString problem = ProfileProblem(profile);
        EXPECT_TRUE(problem.contains(QString::fromUtf8(c.saying)))
            << c.what << ": " << problem.toStdString();
        try {
            StoreUserProfile(profile);
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << c.what << " was stored";
        } catch (const Failure& refusal) {
            // Storing must refuse with the very text that ProfileProblem gives, so asking
            // beforehand and trying to store tell the operator the same thing.
            EXPECT_EQ(refusal.description(), problem) << c.what;
        }
    }
    // Nor may an operator's profile take the name of a fixed one.
    PhotoProfile preset = valid();
    // ProfileProblem finds nothing wrong with the presets themselves, so a taken name is a refusal
    // that StoreUserProfile makes on top of it.
    preset.name = QStringLiteral("二寸");
    EXPECT_THROW(StoreUserProfile(preset), Failure);
    // An empty list alone would not prove that nothing was written, because UserProfiles leaves
    // out sections it cannot use. The sections themselves are therefore counted too.
    EXPECT_TRUE(UserProfiles().empty());
    EXPECT_TRUE(
        SettingSections(keys::profile::Application, keys::profile::SectionPrefix).isEmpty());
}

TEST_F(Profiles, StoredProfilesComeBackAfterTheFixedOnesAndReplaceByName) {
    PhotoProfile first = valid();
    StoreUserProfile(first);
    PhotoProfile second;
    second.name = QStringLiteral("彩色");
    second.pixels = QSize(480, 640);
    second.quality = 90;
    second.chroma = ChromaSampling::Full;
    second.ring = true;
    StoreUserProfile(second);
    // The built-in profile leads, the three presets follow, and the operator's own come last in
    // the order they were stored.
    EXPECT_EQ(names(AvailableProfiles()),
              (QStringList{"默认", "一寸", "小二寸", "二寸", "考试网", "彩色"}));
    const std::vector<PhotoProfile> stored = UserProfiles();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0], first);
    EXPECT_EQ(stored[1], second);

    // The same name again replaces it in its own section.
    first.pixels = QSize(390, 567);
    // The section already holds a size window and a density. Clearing both checks that a
    // replacement drops old values: if they stayed in the file, 20 to 50 KB and 350 dpi would be
    // read back.
    first.fileSize.reset();
    first.dotsPerInch.reset();
    StoreUserProfile(first);
    ASSERT_EQ(UserProfiles().size(), 2u);
    EXPECT_EQ(UserProfiles()[0], first);

    RemoveUserProfile(second.name);
    EXPECT_EQ(names(UserProfiles()), QStringList{"考试网"});
}

// A hand-edited settings file may number its sections as it likes; a new profile still finds
// a section of its own after the highest.
TEST_F(Profiles, ANewProfileGoesAfterTheHighestSectionNumberEvenTheLargest) {
    // 2147483647 is the largest 32-bit signed integer, so the next number no longer fits one. The
    // new profile must still get its own section and be read after this one.
    writeSection("Profile2147483647", {{"Name", "手写"}, {"Width", "300"}, {"Height", "400"}});
    StoreUserProfile(valid());
    EXPECT_EQ(names(UserProfiles()), (QStringList{"手写", "考试网"}));
}

// Two sections of one name (edited by hand): the one read back is the one a change goes to.
TEST_F(Profiles, AChangeGoesToTheSectionOfTheNameThatIsReadBack) {
    writeSection("Profile1", {{"Name", "手写"}, {"Width", "100"}, {"Height", "100"}});
    writeSection("Profile2", {{"Name", "手写"}, {"Width", "200"}, {"Height", "200"}});
    // The first section of a name wins, so this is the 100 x 100 one. Were the change written to
    // Profile2, reading would still return 100 x 100 from Profile1.
    PhotoProfile changed = UserProfiles().at(0);
    changed.pixels = QSize(300, 400);
    StoreUserProfile(changed);
    ASSERT_EQ(UserProfiles().size(), 1u);
    EXPECT_EQ(UserProfiles()[0].pixels, QSize(300, 400));
}

TEST_F(Profiles, BadSectionsAreSkippedWithALogEntryAndTheRestIsRead) {
    const QString name = QStringLiteral("Name");
    writeSection("Profile1", {{name, "好的"}, {"Width", "300"}, {"Height", "400"}});
    // Profile2 to Profile7 each have one fault: a width that is no number, one above 10000, a
    // minimum above the maximum, an unknown chroma value, the name of a preset, and a name
    // Profile1 already has.
    writeSection("Profile2", {{name, "字母"}, {"Width", "abc"}, {"Height", "400"}});
    writeSection("Profile3", {{name, "太大"}, {"Width", "20000"}, {"Height", "400"}});
    writeSection(
        "Profile4",
        {{name, "反了"}, {"Width", "300"}, {"Height", "400"}, {"MinKB", "50"}, {"MaxKB", "20"}});
    writeSection("Profile5",
                 {{name, "抽样"}, {"Width", "300"}, {"Height", "400"}, {"Chroma", "422"}});
    writeSection("Profile6", {{name, "一寸"}, {"Width", "300"}, {"Height", "400"}});
    writeSection("Profile7", {{name, "好的"}, {"Width", "500"}, {"Height", "600"}});
    writeSection("Profile8", {{name, "窗口"},
                              {"Width", "300"},
                              {"Height", "400"},
                              {"MinKB", "10"},
                              {"MaxKB", "30"},
                              {"Dpi", "300"},
                              {"Ring", "1"}});

    const std::vector<PhotoProfile> read = UserProfiles();
    EXPECT_EQ(names(read), (QStringList{"好的", "窗口"}));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].pixels, QSize(300, 400));
    // Profile1 has no keys for quality or ring, and missing keys take the defaults instead of
    // making the section bad.
    EXPECT_EQ(read[0].quality, 50);
    EXPECT_FALSE(read[0].ring);
    EXPECT_EQ(read[1].fileSize->maxKB, 30);
    EXPECT_EQ(read[1].dotsPerInch, 300);
    EXPECT_TRUE(read[1].ring);

    const QString log = logText();
    for (const char* section :
         {"[Profile2]", "[Profile3]", "[Profile4]", "[Profile5]", "[Profile6]", "[Profile7]"})
        EXPECT_TRUE(log.contains(QLatin1String(section))) << section << "\n" << log.toStdString();
    EXPECT_FALSE(log.contains(QLatin1String("[Profile1]")));
    EXPECT_TRUE(log.contains(QStringLiteral("下限 50 KB 大于上限 20 KB")));
    EXPECT_TRUE(log.contains(QStringLiteral("[ProfileStore.UserProfiles]")));
    // Read again (every window load, every opening of the chooser): logged once.
    UserProfiles();
    // Comparing the whole text shows that the second reading added no entry at all, not even for
    // another section.
    EXPECT_EQ(logText(), log);
}

TEST_F(Profiles, FaceTargetsAndChecksAreStoredInPerCentAndReadBackAsDefined) {
    EXPECT_EQ(BuiltInProfile().face, face::FaceProfile{});
    for (const PhotoProfile& preset : PresetProfiles())
        EXPECT_FALSE(preset.face.checks.anyOn()) << qPrintable(preset.name);

    PhotoProfile checked = valid();
    checked.face.targets.headMin = 0.625;
    checked.face.targets.eyeMax = 0.48;
    checked.face.checks.exposure = true;
    checked.face.checks.minFaceLuminance = 95;
    checked.face.checks.sharpness = true;
    checked.face.checks.minSharpness = 3.2;
    checked.face.checks.centringTolerance = 0.07;
    StoreUserProfile(checked);
    ASSERT_EQ(UserProfiles().size(), 1u);
    EXPECT_EQ(UserProfiles()[0], checked);
    // A map makes the checks below independent of the order in which the keys were written.
    QMap<QString, QString> section;
    for (const auto& [key, text] :
         ReadSettingSection(keys::profile::Application, QStringLiteral("Profile1")))
        section.insert(key, text);
    // Shares of the picture are written times 100: 0.625 becomes 62.5 and 0.07 becomes 7.
    // Sharpness is no share and stays 3.2.
    EXPECT_EQ(section.value(QStringLiteral("HeadMin")), QStringLiteral("62.5"));
    EXPECT_EQ(section.value(QStringLiteral("EyeMax")), QStringLiteral("48"));
    EXPECT_EQ(section.value(QStringLiteral("CentringTolerance")), QStringLiteral("7"));
    EXPECT_EQ(section.value(QStringLiteral("CheckExposure")), QStringLiteral("1"));
    // A check that is off is written out as 0, not left out.
    EXPECT_EQ(section.value(QStringLiteral("CheckBackground")), QStringLiteral("0"));
    EXPECT_EQ(section.value(QStringLiteral("MinSharpness")), QStringLiteral("3.2"));

    // Targets that cannot be met are refused when defined, with their reason.
    PhotoProfile reversed = valid();
    // With a name of its own, a profile stored by mistake would become a second one, which the
    // count below would catch; under the first name it would merely replace it.
    reversed.name = QStringLiteral("反了");
    reversed.face.targets.headMin = 0.8;
    EXPECT_EQ(ProfileProblem(reversed), face::FaceProfileProblem(reversed.face));
    EXPECT_THROW(StoreUserProfile(reversed), Failure);
    EXPECT_EQ(UserProfiles().size(), 1u);
}

TEST_F(Profiles, BadFaceValuesSkipTheirSectionWithALogEntry) {
    const QString name = QStringLiteral("Name");
    // Adds the face values to a section that is otherwise sound, so only they can be the cause of
    // a skip.
    const auto section = [&](const char* profile, const QList<QPair<QString, QString>>& face) {
        QList<QPair<QString, QString>> values{
            {name, QString::fromUtf8(profile)}, {"Width", "300"}, {"Height", "400"}};
        return values + face;
    };
    writeSection("Profile1", section("默认值", {}));
    // The four bad sections fail in different ways: text for a number, a switch that is neither 0
    // nor 1, a luminance out of range, and an eye minimum that does not fit the default targets.
    writeSection("Profile2", section("字母", {{"HeadMin", "sixty"}}));
    writeSection("Profile3", section("开关", {{"CheckExposure", "yes"}}));
    writeSection("Profile4", section("太亮", {{"MaxLuminance", "300"}}));
    writeSection("Profile5", section("反了", {{"EyeMin", "55"}}));
    writeSection("Profile6", section("好的", {{"HeadMin", "58"}, {"CheckFaceCount", "1"}}));

    const std::vector<PhotoProfile> read = UserProfiles();
    ASSERT_EQ(names(read), (QStringList{"默认值", "好的"}));
    EXPECT_EQ(read[0].face, face::FaceProfile{});
    // 58 per cent turned into a fraction may differ from 0.58 in the last bits, hence the
    // comparison with a small tolerance.
    EXPECT_DOUBLE_EQ(read[1].face.targets.headMin, 0.58);
    EXPECT_TRUE(read[1].face.checks.faceCount);
    EXPECT_FALSE(read[1].face.checks.exposure);
    const QString log = logText();
    for (const char* skipped : {"[Profile2]", "[Profile3]", "[Profile4]", "[Profile5]"})
        EXPECT_TRUE(log.contains(QLatin1String(skipped))) << skipped << "\n" << log.toStdString();
    // The entry quotes the key with the text found, so the line can be located in a hand-edited
    // file.
    EXPECT_TRUE(log.contains(QStringLiteral("HeadMin \"sixty\"")));
    EXPECT_TRUE(log.contains(QStringLiteral("CheckExposure \"yes\"")));
}

TEST_F(Profiles, TheChoiceIsRememberedAndAVanishedOneFallsBackToTheBuiltIn) {
    EXPECT_TRUE(ChosenProfile().builtIn);
    ChooseProfile(QStringLiteral("小二寸"));
    EXPECT_EQ(ChosenProfile().pixels, QSize(390, 567));
    // The choice is kept as a name, not as a copy of the profile, so it is looked up anew at each
    // reading.
    EXPECT_EQ(ReadSetting(keys::ChosenProfile, {}), QStringLiteral("小二寸"));

    StoreUserProfile(valid());
    ChooseProfile(valid().name);
    EXPECT_EQ(ChosenProfile(), valid());
    // The stored choice is not changed here by the test; ChosenProfile has to cope with a name
    // that no longer leads to a profile.
    RemoveUserProfile(valid().name);
    EXPECT_TRUE(ChosenProfile().builtIn);
}

} // namespace
} // namespace kavrel
