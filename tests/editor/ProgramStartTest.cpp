// The program's start as main() runs it, on scratch folders: the first editor opens, and the face
// landmark model is read on a worker thread without a window or a key asking for it, so that
// the first 自动框选 finds it read.

#include "ProgramStart.h"

#include "FramingCommands.h"
#include "FramingNote.h"
#include "frmEditPhoto.h"

#include "AppPaths.h"
#include "EditorOpener.h"
#include "FaceDetector.h"
#include "PictureHandOff.h"
#include "SingleInstance.h"

#include "Eventually.h"
#include "Portraits.h"
#include "ScriptedDialogs.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <vector>

using namespace kavrel;

namespace {

class ProgramStart : public testing::Test {
protected:
    void SetUp() override {
        test::ClearSettings();
        ASSERT_TRUE(scratch.isValid());
        ASSERT_TRUE(QDir(scratch.path()).mkpath(QStringLiteral("app")));
        ASSERT_TRUE(QDir(scratch.path()).mkpath(QStringLiteral("home")));
        savedAppPath = AppPath;
        inputs.lockPath = scratch.filePath(QStringLiteral("kavrel.lock"));
        inputs.executableFolder = scratch.filePath(QStringLiteral("app"));
        inputs.photoFolderText = QStringLiteral("~/Photo");
        inputs.photoFileNameText = QStringLiteral("Student.jpg");
        inputs.homeFolder = scratch.filePath(QStringLiteral("home"));
    }
    void TearDown() override {
        std::vector<QPointer<frmEditPhoto>> editors;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* editor = qobject_cast<frmEditPhoto*>(window))
                editors.emplace_back(editor);
        for (const QPointer<frmEditPhoto>& editor : editors)
            delete editor.data();
        SetEditorOpener({});
        SetHandedPictureReceiver({});
        StopListeningForHandedPictures();
        SingleInstance::Release();
        AppPath = savedAppPath;
        // The folder grant runs detached: let it finish before the scratch folder goes.
        const QString photo = scratch.filePath(QStringLiteral("home/Photo"));
        QDeadlineTimer deadline(5000);
        while (QFileInfo(photo).isDir() &&
               !(QFileInfo(photo).permissions() & QFileDevice::WriteOther) &&
               !deadline.hasExpired())
            QThread::msleep(10);
    }

    static frmEditPhoto* shownEditor() {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* editor = qobject_cast<frmEditPhoto*>(window); editor && editor->isVisible())
                return editor;
        return nullptr;
    }
    static int modelReads() { return int(face::LandmarkModelReaders().size()); }

    QTemporaryDir scratch;
    StartupInputs inputs;
    QString savedAppPath;
    test::ScriptedDialogs dialogs;
};

TEST_F(ProgramStart, ReadsTheLandmarkModelOffTheWindowsThreadBeforeAnyoneAsks) {
    const Qt::HANDLE windowThread = QThread::currentThreadId();
    // Nothing in this test process has read it.
    ASSERT_EQ(modelReads(), 0);
    ASSERT_TRUE(StartWithEditor(inputs));
    frmEditPhoto* editor = shownEditor();
    ASSERT_NE(editor, nullptr);
    // The read waits behind the editor's first show, then runs without a key or a check.
    EXPECT_EQ(modelReads(), 0);
    ASSERT_TRUE(test::Eventually(modelReads, 1));
    EXPECT_NE(face::LandmarkModelReaders().front(), windowThread);

    // The first F frames the face with that model and reads it no more.
    const face::test::Portrait hopper =
        face::test::Placed(face::test::GraceHopper(), QSize(900, 800), QPointF(330, 150), 1.0);
    const QString picture = scratch.filePath(QStringLiteral("hopper.png"));
    ASSERT_TRUE(hopper.image.save(picture));
    editor->OpenPictureFile(picture);
    ASSERT_TRUE(editor->model().view.pictureVisible);
    QTest::keyClick(editor, Qt::Key_F);
    auto* note = editor->findChild<FramingNote*>();
    const QStringList detecting{QString::fromUtf8(FramingCommands::DetectingText)};
    ASSERT_TRUE(test::Eventually([&] { return note->lines() != detecting; }, true));
    EXPECT_EQ(note->lines(), QStringList{QString::fromUtf8(FramingCommands::FramedText)});
    EXPECT_EQ(modelReads(), 1);
    EXPECT_EQ(dialogs.unexpectedDialogs(), 0);
}

} // namespace
