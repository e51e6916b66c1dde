// The Save command both windows run, with the program's path target and with a target of
// another kind (as a roster's would be): what is asked, written, told and handed back.

#include "PhotoSaveCommand.h"
#include "PhotoPathTarget.h"

#include "AutoFrame.h"
#include "CheckPhoto.h"
#include "FaceDetector.h"

#include "BuiltInTexts.h"
#include "Portraits.h"
#include "ScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace kavrel {
namespace {

// One flat colour compresses to very little, which the test with a 200 KB lower limit depends on.
QImage photoOf(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(qRgb(210, 180, 150));
    return image;
}

// Names the file itself, keeps an existing one until the new one is complete, and records
// what it was told after the save.
class RecordingTarget final : public SaveTarget {
public:
    explicit RecordingTarget(QString path) : m_path(std::move(path)) {}
    std::optional<QString> choosePath(QWidget*, const PhotoProfile& profile) override {
        // Noted on every call, so an empty list proves that a save ended before it came to
        // choosing a file.
        asked.push_back(profile.name);
        return m_path;
    }
    bool deletesOldPhotoFirst() const override { return false; }
    void photoSaved(const SavedPhoto& photo) override {
        // The bytes are copied into the record, so they can be compared after the save has
        // returned. The values stand in the order of the fields of Record.
        saved.push_back({photo.path, photo.pixels, photo.quality,
                         QByteArray(reinterpret_cast<const char*>(photo.bytes.data()),
                                    qsizetype(photo.bytes.size()))});
    }
    QString path() const override { return m_path; }

    struct Record {
        QString path;
        QSize pixels;
        int quality;
        QByteArray bytes;
    };
    QStringList asked;
    std::vector<Record> saved;

private:
    QString m_path;
};

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class SaveCommand : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    QString file(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }
    // Gives the two roads pictures of different sizes: the built-in profile saves the grabbed view
    // at 150 x 210, the other profiles the rendered photo at 295 x 413. The size of the written
    // file therefore tells which road ran.
    PhotoSource source() const {
        PhotoSource made;
        made.grabView = [] {
            return photoOf({150, 210});
        };
        // Holds a pointer to the fixture, so the source must not outlive the test.
        made.showReloaded = [this](const QImage& bitmap) {
            reloaded = bitmap;
        };
        made.renderPhoto = [] {
            return photoOf({295, 413});
        };
        return made;
    }

    test::ScriptedDialogs dialogs;
    QTemporaryDir folder;
    // Mutable because source() is const and its callback assigns to this member.
    mutable QImage reloaded;
};

TEST_F(SaveCommand, ThePathTargetAsksWhereTheSwitchSaysAndKeepsTheChoice) {
    PhotoPathTarget target(file("Student.jpg"));
    // No path stands for a dialog that was cancelled: nothing is told, the target keeps its path
    // and the folder stays empty.
    dialogs.answerSave(std::nullopt);
    EXPECT_EQ(RunPhotoSave(nullptr, target, BuiltInProfile(), source()), SaveOutcome::Cancelled);
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(target.path(), file("Student.jpg"));
    EXPECT_TRUE(QDir(folder.path()).isEmpty());

    dialogs.answerSave(file("chosen.jpg"));
    EXPECT_EQ(RunPhotoSave(nullptr, target, BuiltInProfile(), source()), SaveOutcome::Saved);
    EXPECT_EQ(dialogs.messageTexts(), QStringList{QStringLiteral("保存照片成功！")});
    EXPECT_EQ(target.path(), file("chosen.jpg"));
    // The built-in road hands a bitmap back to the window after the save, at the size of the view.
    EXPECT_EQ(reloaded.size(), QSize(150, 210));
    EXPECT_EQ(QImageReader(file("chosen.jpg")).size(), QSize(150, 210));
    // The cancelled attempt counts as well, so the second request belongs to the successful save.
    ASSERT_EQ(dialogs.saveRequests().size(), 2u);
    EXPECT_EQ(dialogs.saveRequests()[1].filter, QStringLiteral("图片文件（*.jpg;）|*.jpg"));

    // With the switch off the path is used as it is, without asking.
    OverrideBuiltInText(TextId::SaveDialogSwitch, QStringLiteral("0"));
    // Puts the text back however the test ends, even when an ASSERT returns early; otherwise the
    // override would reach later tests.
    const auto restore = qScopeGuard([] { OverrideBuiltInText(TextId::SaveDialogSwitch, {}); });
    // Forgets the earlier requests, so the empty list below speaks of this save alone.
    dialogs.clear();
    EXPECT_EQ(RunPhotoSave(nullptr, target, PresetProfiles()[0], source()), SaveOutcome::Saved);
    EXPECT_TRUE(dialogs.saveRequests().empty());
    // The file chosen before is reused and now has the size of the rendered photo, which shows
    // that the path was remembered and the other road taken.
    EXPECT_EQ(QImageReader(file("chosen.jpg")).size(), QSize(295, 413));
}

TEST_F(SaveCommand, AnotherTargetNamesTheFileKeepsTheOldOneAndHearsOfTheSavedBytes) {
    RecordingTarget target(file("20240001.jpg"));
    {
        QFile old(target.path());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("earlier photo");
    }
    // A window that cannot be met writes nothing, and the earlier photo stays.
    PhotoProfile strict = PresetProfiles()[0];
    // At least 200 * 1024 = 204800 bytes, out of reach for a single-coloured photo of 295 x 413.
    strict.fileSize = FileSizeWindow{200, 300};
    EXPECT_EQ(RunPhotoSave(nullptr, target, strict, source()), SaveOutcome::NotSaved);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_TRUE(dialogs.messageTexts()[0].contains(QStringLiteral("下限 200 KB")));
    EXPECT_EQ(fileBytes(target.path()), QByteArray("earlier photo"));
    EXPECT_TRUE(target.saved.empty());

    // Both roads hand the target the file's own bytes.
    for (const PhotoProfile& profile : {PresetProfiles()[0], BuiltInProfile()}) {
        dialogs.clear();
        EXPECT_EQ(RunPhotoSave(nullptr, target, profile, source()), SaveOutcome::Saved);
        // Must stop the test when nothing was recorded, because back() on an empty vector is
        // undefined.
        ASSERT_FALSE(target.saved.empty());
        const RecordingTarget::Record& record = target.saved.back();
        EXPECT_EQ(record.path, target.path());
        EXPECT_EQ(record.pixels, profile.pixels);
        EXPECT_EQ(record.quality, 50);
        EXPECT_EQ(record.bytes, fileBytes(target.path()));
        EXPECT_EQ(QImageReader(target.path()).size(), profile.pixels);
    }
    // Three entries, not two: the refused save also asked for a path, so the target is asked
    // before the file size is known to be out of reach.
    EXPECT_EQ(target.asked, (QStringList{"一寸", "一寸", "默认"}));
    EXPECT_EQ(dialogs.unexpectedDialogs(), 0);
}

// The real portrait on a plain ground as auto-frame frames it, at the photo's size; `spoil`
// makes it a bad photo.
QImage portraitPhoto(QSize size,
                     const std::function<face::test::Portrait(face::test::Portrait)>& spoil = {}) {
    using namespace face::test;
    // The portrait is put on a plain ground of 712 x 800 first, so that the framing has room
    // around the head.
    Portrait plain =
        CutOut(GraceHopper(), PlainBackground(QSize(712, 800)), QSize(712, 800), QPointF(100, 150));
    if (spoil)
        plain = spoil(plain);
    // Detection runs on the picture after it was spoiled, so a spoiled portrait must still show a
    // findable face to be framed.
    const face::AutoFramePlan plan =
        face::PlanAutoFrame(face::SharedFaceDetector()->detect(plain.image), size, {});
    // Without a face there is no crop to use. The failure is recorded here, and the caller gets a
    // null image.
    if (!plan.framing) {
        ADD_FAILURE() << "no face in the portrait";
        return {};
    }
    return Cut(plain.image, plan.framing->crop, size);
}

TEST_F(SaveCommand, ChecksAskBeforeAnyFileIsChosenAndTheOperatorDecides) {
    RecordingTarget target(file("20240002.jpg"));
    PhotoProfile checked = PresetProfiles()[0];
    checked.face.checks = checked.face.checks.allOn();
    const QImage good = portraitPhoto(checked.pixels);
    const QImage dark = portraitPhoto(
        checked.pixels, [](face::test::Portrait p) { return face::test::Darkened(p, 0.5); });
    QImage shown;
    PhotoSource made = source();
    // Captures by reference, so assigning to shown changes what the next save renders without
    // building a new source.
    made.renderPhoto = [&] {
        return shown;
    };

    // 返回: the save ends before the target is asked for a file.
    shown = dark;
    dialogs.answerQuestion(false);
    EXPECT_EQ(RunPhotoSave(nullptr, target, checked, made), SaveOutcome::Declined);
    ASSERT_EQ(dialogs.questions().size(), 1u);
    // Every failure of the photo, one a line.
    const face::PhotoCheckReport report =
        face::CheckPhoto(dark, checked.face, *face::SharedFaceDetector());
    ASSERT_FALSE(report.passed());
    EXPECT_TRUE(report.failed(face::PhotoProblem::TooDark));
    EXPECT_EQ(dialogs.questions()[0].text, PhotoCheckQuestionText(report.summary()));
    EXPECT_EQ(dialogs.questions()[0].yes, QStringLiteral("仍然保存"));
    EXPECT_EQ(dialogs.questions()[0].no, QStringLiteral("返回"));
    // Nobody was asked for a path, so the checks come before the choice of a file.
    EXPECT_TRUE(target.asked.isEmpty());
    EXPECT_TRUE(target.saved.empty());
    EXPECT_FALSE(QFile::exists(target.path()));
    EXPECT_TRUE(dialogs.messages().empty());

    // 仍然保存: the photo that was checked is the one written.
    dialogs.answerQuestion(true);
    EXPECT_EQ(RunPhotoSave(nullptr, target, checked, made), SaveOutcome::Saved);
    ASSERT_EQ(target.saved.size(), 1u);
    EXPECT_EQ(QImageReader(target.path()).size(), checked.pixels);

    // A good photo is not asked about.
    shown = good;
    // Clears the two earlier questions, so the empty list below is about the good photo.
    dialogs.clear();
    EXPECT_EQ(RunPhotoSave(nullptr, target, checked, made), SaveOutcome::Saved);
    EXPECT_TRUE(dialogs.questions().empty());
    EXPECT_EQ(dialogs.unexpectedDialogs(), 0);
}

TEST_F(SaveCommand, TheBuiltInRoadIsCheckedOnlyWhenItsProfileHasChecksOn) {
    // With the switch off no save dialog opens, which leaves the check question as the only one to
    // answer.
    OverrideBuiltInText(TextId::SaveDialogSwitch, QStringLiteral("0"));
    const auto restore = qScopeGuard([] { OverrideBuiltInText(TextId::SaveDialogSwitch, {}); });
    PhotoPathTarget target(file("Student.jpg"));
    // The portrait is blurred, not darkened, so that the sharpness check is the one to object.
    const QImage dark = portraitPhoto(
        QSize(150, 210), [](face::test::Portrait p) { return face::test::Blurred(p, 3); });
    PhotoSource made = source();
    int grabs = 0;
    // Counts the calls: a save without checks must grab the view exactly once.
    made.grabView = [&] {
        ++grabs;
        return dark;
    };
    EXPECT_EQ(RunPhotoSave(nullptr, target, BuiltInProfile(), made), SaveOutcome::Saved);
    EXPECT_TRUE(dialogs.questions().empty());
    EXPECT_EQ(grabs, 1);

    PhotoProfile checked = BuiltInProfile();
    // Turns on a single check in a copy of the built-in profile. The same picture that was saved
    // without a question above now brings one, and answering no declines the save.
    checked.face.checks.sharpness = true;
    dialogs.answerQuestion(false);
    EXPECT_EQ(RunPhotoSave(nullptr, target, checked, made), SaveOutcome::Declined);
    ASSERT_EQ(dialogs.questions().size(), 1u);
    EXPECT_TRUE(dialogs.questions()[0].text.contains(QStringLiteral("照片不够清晰")));
    EXPECT_EQ(dialogs.unexpectedDialogs(), 0);
}

} // namespace
} // namespace kavrel
