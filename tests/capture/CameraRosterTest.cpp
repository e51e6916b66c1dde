// The camera window with a roster, under the offscreen platform with the test camera: the panel in
// the room the fixed window grows by, 保存并下一个 on Enter saving each still under its examinee
// and bringing the live preview back, and the one desk that goes through the hand-over.

#include "CaptureTestSupport.h"
#include "ScriptedDialogs.h"
#include "TestCamera.h"

#include "RosterControls.h"
#include "RosterDesk.h"
#include "RosterFixtures.h"
#include "RosterPanel.h"
#include "RosterSession.h"

#include "DeskRoster.h"
#include "PhotoPathTarget.h"
#include "Twips.h"
#include "frmCapture.h"
#include "frmEditPhoto.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

namespace kavrel::test {
namespace {

// The one window of its kind on screen, or nullptr.
template <typename Window> Window* visibleWindow() {
    // Two windows at once also give nullptr, so the hand-over test fails if the old window stays
    // on screen beside the new one.
    const QList<Window*> windows = VisibleWindows<Window>();
    return windows.size() == 1 ? windows.first() : nullptr;
}

const QString First = QStringLiteral("2024000001");
const QString Second = QStringLiteral("2024000002");

class CameraRoster : public testing::Test {
protected:
    void SetUp() override {
        ClearSettings();
        RemoveErrorLog();
        UseFreshDeskRoster();
        ASSERT_TRUE(m_folder.isValid());
        m_target =
            std::make_shared<PhotoPathTarget>(m_folder.filePath(QStringLiteral("Student.jpg")));
        m_desk = std::make_shared<desk::RosterDesk>(m_folder.path());
        ASSERT_NE(m_desk->session(), nullptr);
        ASSERT_TRUE(roster::test::OpenStore(m_desk->session()->config().store)
                        ->importExaminees(roster::test::RosterExaminees(2))
                        .ok());
        ASSERT_TRUE(roster::test::CallNext(*m_desk->session()).ok());
    }
    void TearDown() override {
        DeletePhotoWindows();
        EXPECT_EQ(m_dialogs.unexpectedDialogs(), 0);
    }

    frmCapture* open() {
        auto* window = new frmCapture({m_target, {}, m_desk});
        window->FormLoad();
        EXPECT_FALSE(window->IsErr);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        QApplication::setActiveWindow(window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        return window;
    }
    QString current() const {
        const roster::RosterSession* session = m_desk->session();
        return session && session->current() ? session->current()->examinee.number : QString();
    }
    int claimed() const {
        return roster::test::OpenStore(m_desk->session()->config().store)->counts().value.claimed;
    }
    QString photo(const QString& number) const {
        return m_folder.filePath(number + QStringLiteral(".jpg"));
    }

    ScriptedDialogs m_dialogs;
    TestCameraFactory m_cameras;
    EndProcessRecorder m_ends;
    // Declared before the target and the desk, so the folder is removed only after the fixture has
    // let go of both.
    QTemporaryDir m_folder;
    SharedSaveTarget m_target;
    desk::SharedRosterDesk m_desk;
};

TEST_F(CameraRoster, EnterSavesEachStillUnderItsExamineeAndTheLivePreviewComesBack) {
    frmCapture* window = open();
    const auto child = [window](const char* name) {
        return window->findChild<QWidget*>(QString::fromLatin1(name));
    };
    const auto action = [window](const char* name) {
        return window->findChild<QAction*>(QString::fromLatin1(name));
    };
    const QSize own = TwipsToPixelRect(0.0f, 0.0f, 5385.0f, 4785.0f, ScreenTwipsPerPixel()).size();
    const int room = window->rosterControls()->panelRoom();
    ASSERT_GT(room, 0);
    // The fixed window grows by the panel; the row runs on over it, so every button shows.
    EXPECT_EQ(window->size(), QSize(own.width() + room, own.height()));
    auto* bar = window->findChild<QToolBar*>(QStringLiteral("tb_Capture"));
    EXPECT_EQ(bar->geometry(), QRect(0, 0, own.width() + room, 24));
    QStringList keys;
    for (QAction* button : bar->actions()) {
        keys << button->objectName();
        EXPECT_TRUE(bar->widgetForAction(button)->isVisible())
            << button->objectName().toStdString();
    }
    EXPECT_EQ(keys, (QStringList{"Camera", "Cancel", "Save", "Edit", "Exit", "Cameras", "Profile",
                                 "SaveNext", "Roster"}));
    EXPECT_EQ(window->rosterControls()->panel()->geometry(),
              QRect(own.width(), 24, room, own.height() - 24));
    // All of the panel's rows have their room in the window's fixed height.
    EXPECT_LE(window->rosterControls()->panel()->minimumSizeHint().height(),
              window->rosterControls()->panel()->height());
    // Enter and Return are 保存并下一个's now; 保存 keeps its button and Ctrl+S.
    EXPECT_EQ(action("Save")->shortcuts(), QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_S)});
    EXPECT_EQ(action("Save")->toolTip(), QStringLiteral("保存所拍的照片 (Ctrl+S)"));
    EXPECT_EQ(action("SaveNext")->shortcuts(),
              (QList<QKeySequence>{QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_Return)}));
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("拍照 — ") + First));

    for (const QString& number : {First, Second}) {
        SCOPED_TRACE(number.toStdString());
        ASSERT_EQ(current(), number);
        // A new examinee in front of the camera: a still of their own.
        m_cameras.camera()->advance();
        QTest::keyClick(window, Qt::Key_Space);
        ASSERT_TRUE(window->photoTaken());
        QTest::keyClick(window, Qt::Key_Return);
        ASSERT_TRUE(m_desk->session()->waitIdle());
        EXPECT_FALSE(window->photoTaken());
        // Told over the preview and in the panel, not in a box.
        EXPECT_TRUE(m_dialogs.messages().empty());
        const auto* report = window->findChild<QLabel*>(QStringLiteral("lbl_SaveReport"));
        ASSERT_NE(report, nullptr);
        EXPECT_TRUE(report->isVisible());
        EXPECT_TRUE(report->text().startsWith(
            QStringLiteral("已保存 %1 %2 的照片 %1.jpg。")
                .arg(number, roster::test::FindExaminee(m_desk->session()->config().store, number)
                                 ->examinee.name)))
            << qPrintable(report->text());
        EXPECT_EQ(window->rosterControls()
                      ->panel()
                      ->findChild<QLabel*>(QStringLiteral("lbl_Report"))
                      ->text(),
                  report->text());
        EXPECT_TRUE(child("us_Frame")->isVisible());
        EXPECT_FALSE(child("pic_Photo")->isVisible());
        EXPECT_TRUE(window->previewOn());
        EXPECT_TRUE(m_cameras.log().running);

        QFile file(photo(number));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_EQ(QImageReader(photo(number)).size(), QSize(150, 210));
        const auto record = roster::test::FindExaminee(m_desk->session()->config().store, number);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->status, roster::ExamineeStatus::Taken);
        EXPECT_EQ(record->photo.sha256,
                  QString::fromLatin1(
                      QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    }
    EXPECT_EQ(current(), QString());
    EXPECT_TRUE(window->findChild<QLabel*>(QStringLiteral("lbl_SaveReport"))
                    ->text()
                    .endsWith(QStringLiteral("名单里没有待拍的考生了。")));
    EXPECT_TRUE(m_dialogs.messages().empty());
    EXPECT_FALSE(QFile::exists(m_folder.filePath(QStringLiteral("Student.jpg"))));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("拍照"));

    // Hidden, the panel gives its room back: the window is its own size again.
    QTest::keyClick(window, Qt::Key_F9);
    EXPECT_FALSE(window->rosterControls()->panel()->isVisible());
    EXPECT_EQ(window->size(), own);
    EXPECT_EQ(bar->width(), own.width());
    EXPECT_EQ(action("Save")->shortcuts(), QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_S)});
}

TEST_F(CameraRoster, TheHandOverKeepsTheOneDeskWithItsExamineeCalledUp) {
    frmEditPhoto::OpenNew(m_target, QString(), m_desk);
    QCoreApplication::processEvents();
    frmEditPhoto* editor = visibleWindow<frmEditPhoto>();
    ASSERT_NE(editor, nullptr);
    editor->findChild<QAction*>(QStringLiteral("Camera"))->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    frmCapture* camera = visibleWindow<frmCapture>();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->rosterDesk(), m_desk);
    EXPECT_EQ(camera->saveTarget(), m_target);
    EXPECT_TRUE(camera->rosterControls()->panel()->isVisible());

    camera->findChild<QAction*>(QStringLiteral("Edit"))->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    editor = visibleWindow<frmEditPhoto>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->rosterDesk(), m_desk);
    // One claim all along, on the examinee called up before.
    EXPECT_EQ(current(), First);
    EXPECT_EQ(claimed(), 1);
    EXPECT_EQ(m_ends.calls(), 0);

    // Closing the program hands the examinee back at once, not after the claim time.
    editor->findChild<QAction*>(QStringLiteral("Exit"))->trigger();
    EXPECT_EQ(m_ends.calls(), 1);
    ASSERT_TRUE(m_desk->session()->waitIdle());
    EXPECT_EQ(claimed(), 0);
}

} // namespace
} // namespace kavrel::test
