// Every key of the camera window pressed over every box and question it shows, with the real
// modal boxes of the application: none may act on the window behind the box, and none may crash
// it.

#include "CaptureTestSupport.h"
#include "TestCamera.h"

#include "RosterControls.h"
#include "RosterDesk.h"
#include "RosterFixtures.h"
#include "RosterPanel.h"
#include "RosterSession.h"
#include "RosterSettings.h"

#include "DeskRoster.h"
#include "Eventually.h"
#include "FramingCommands.h"
#include "KeysOverBoxes.h"
#include "PhotoPathTarget.h"
#include "ProfileChooser.h"
#include "ProfileStore.h"
#include "ScriptedDialogs.h"
#include "frmCapture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace kavrel::test {
namespace {

// Flattens what a key press could change in the camera window into one string, so that two moments
// can be compared with a plain equality. The fixture hands it to KeysOverBoxes as windowState, and
// the first test compares the texts recorded before and after the keys were pressed over a box. A
// new window state that a key can change belongs in here, or a key acting on it goes unnoticed.
QString cameraState(frmCapture* window) {
    QStringList state;
    const CaptureRect frame = window->framePlace();
    // The still goes in by its cache key, not its pixels: a still taken again from the same
    // picture is a new image with a new key, so even an identical retake shows.
    state << QStringLiteral("%1,%2 %3x%4")
                 .arg(frame.left)
                 .arg(frame.top)
                 .arg(frame.width)
                 .arg(frame.height)
          << QString::number(window->photoTaken()) << QString::number(window->previewOn())
          << QString::number(window->still().cacheKey());
    // Gives one entry per button, such as "Save+" when enabled and "Save-" when disabled.
    for (QAction* button : window->findChild<QToolBar*>(QStringLiteral("tb_Capture"))->actions())
        state << button->objectName() + (button->isEnabled() ? u'+' : u'-');
    state << QString::number(window->framingCommands()->guidesOn());
    state << QString::number(window->rosterControls()->panelShown());
    // Without a session this entry is left out; with one but nobody called up it is empty. Both
    // are fine, because only texts of the same window are compared.
    if (const roster::RosterSession* session = window->rosterDesk()->session())
        state << (session->current() ? session->current()->examinee.number : QString());
    state << QString::number(window->isVisible()) << window->profile().name;
    return state.join(u'|');
}

// The cases below reach into the fixture to bring the window to each box.
class CameraKeysOverBoxes : public testing::Test {
public:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    // Runs before the fixture's members are destroyed, so a window that goes here can still reach
    // boxes, cameras and ends through its callbacks.
    void TearDown() override { DeletePhotoWindows(); }

    // before: what a case does to the roster before the window's desk opens it.
    void openWindow(bool withRoster,
                    const std::function<void(const roster::StoreConfig&)>& before = {}) {
        // Has to come before the roster is set up below, whose configuration is read back from the
        // settings.
        ClearSettings();
        RemoveDeskRoster();
        // A photo folder of its own: the photos of the cases before are not this one's.
        photos = folder.filePath(QString::number(++opened));
        ASSERT_TRUE(QDir().mkpath(photos));
        desk::SharedRosterDesk roster;
        if (withRoster) {
            UseFreshDeskRoster();
            // The roster as the desk will find it.
            QString error;
            const std::optional<roster::SessionConfig> config = desk::ReadRosterSettings(&error);
            ASSERT_TRUE(config) << error.toStdString();
            ASSERT_TRUE(roster::test::OpenStore(config->store)
                            ->importExaminees(roster::test::RosterExaminees(2))
                            .ok());
            // The examinees are already imported and the desk does not exist yet, so whatever a
            // case does here is what the desk meets when it opens the store.
            if (before)
                before(config->store);
            roster = std::make_shared<desk::RosterDesk>(photos);
            ASSERT_NE(roster->session(), nullptr);
        }
        window = new frmCapture({std::make_shared<PhotoPathTarget>(
                                     QDir(photos).filePath(QStringLiteral("Student.jpg"))),
                                 {},
                                 roster});
        // Taken before any key is pressed. The pointers turn null if an action is destroyed, which
        // is how the test notices a menu that lost its own.
        for (QMenu* menu : window->findChildren<QMenu*>())
            menuActions.push_back(menu->menuAction());
        // The keys and the state callback must be in place before FormLoad, since a box can come
        // up during the load, as it does when there is no camera.
        boxes.pressKeysOf(window);
        boxes.windowState = [this] {
            return cameraState(window);
        };
        window->FormLoad();
        // Not a failure here: the case without a camera ends this way, with its box already
        // recorded and the window never shown.
        if (window->IsErr)
            return;
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        activate();
        if (withRoster) {
            // Until the desk has heard from its roster and done what it does then (the copy,
            // the photo folder looked through), so that a case starts from a desk at rest.
            ASSERT_TRUE(Eventually(
                [this] { return session()->serverState() != roster::LinkState::Connecting; }, true,
                10000));
            // The state can change before the events queued behind it are delivered; they run
            // first, so that waitIdle also covers the work they start.
            QCoreApplication::processEvents();
            ASSERT_TRUE(session()->waitIdle());
        }
    }
    // activateWindow only asks the window system, while setActiveWindow changes Qt's own idea of
    // the active window at once. Window shortcuts fire only in the active window.
    void activate() {
        window->activateWindow();
        QApplication::setActiveWindow(window);
    }
    roster::RosterSession* session() const { return window->rosterDesk()->session(); }
    // A modal box opened by the action holds this call until it is closed, and takes the
    // activation with it, hence activate() afterwards.
    void trigger(const char* key) {
        QAction* action = window->findChild<QAction*>(QString::fromLatin1(key));
        ASSERT_NE(action, nullptr) << key;
        action->trigger();
        activate();
    }
    // The session's answers (and the boxes they bring) waited for.
    void settle() { EXPECT_TRUE(session()->waitIdle()); }
    void callUp(const QString& number) {
        ASSERT_TRUE(roster::test::CallUp(*session(), number).ok());
    }
    // 保存并下一个 for the first examinee meets another desk's record of them (nobody is left to
    // call up after them: the other desk has the second one too): the conflict question.
    void saveIntoConflict() {
        const QStringList numbers = {QStringLiteral("2024000001"), QStringLiteral("2024000002")};
        // Called up before the other desk's records exist, so the clash is met at the save and not
        // earlier.
        callUp(numbers[0]);
        for (const QString& number : numbers)
            ASSERT_TRUE(roster::test::RecordAtAnotherDesk(session()->config().store, number,
                                                          QStringLiteral("desk-2"))
                            .ok());
        trigger("Camera");
        trigger("SaveNext");
        settle();
    }
    void clickInPanel(const char* name) {
        auto* button =
            window->rosterControls()->panel()->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        // click() would work on a hidden button too, so this makes sure the operator could really
        // press it.
        ASSERT_TRUE(button->isVisible()) << name;
        button->click();
        settle();
    }

    KeysOverBoxes boxes;
    TestCameraFactory cameras;
    EndProcessRecorder ends;
    QTemporaryDir folder;
    QString photos;
    // Raised before use, so the photo folders are named 1, 2, 3 and so on.
    int opened = 0;
    QPointer<frmCapture> window;
    std::vector<QPointer<QAction>> menuActions;
};

TEST_F(CameraKeysOverBoxes, NoKeyActsOnTheWindowWhileABoxOrQuestionIsUp) {
    struct Case {
        const char* name;
        bool roster;
        // Brings the box up; left empty when opening the window already does so.
        std::function<void(CameraKeysOverBoxes&)> show;
        const char* boxText;
        bool question;
        TestCameraOptions camera = {};
    };
    TestCameraOptions noCamera;
    noCamera.noCamera = true;
    // 自定义规格…, the profile dialog, answered by Esc.
    const auto profileDialog = [](CameraKeysOverBoxes& t) {
        // The opening step is passed as a function because it does not return while the dialog is
        // up; the Esc has to come from inside that wait.
        t.boxes.overDialog(
            QStringLiteral("自定义规格"), [&t] { t.trigger("DefineProfile"); },
            [](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
    };
    const Case cases[] = {
        {"profile dialog", false, profileDialog, "自定义规格", false},
        {"no still", false, [](CameraKeysOverBoxes& t) { t.trigger("Save"); }, "请先进行照相",
         false},
        {"saved", false,
         [](CameraKeysOverBoxes& t) {
             t.trigger("Camera");
             // The answer is queued first, because Save asks for the file name before trigger()
             // returns.
             t.boxes.answerSave(QDir(t.photos).filePath(QStringLiteral("Student.jpg")));
             t.trigger("Save");
         },
         "保存照片成功！", false},
        {"photo checks", false,
         [](CameraKeysOverBoxes& t) {
             PhotoProfile checked = PresetProfiles()[0];
             checked.name = QStringLiteral("一寸检查");
             // With all checks on, the test camera's colour pattern cannot pass as a portrait, so
             // saving has to ask.
             checked.face.checks = checked.face.checks.allOn();
             StoreUserProfile(checked);
             ASSERT_TRUE(t.window->profileChooser()->choose(checked.name));
             t.trigger("Camera");
             t.trigger("Save");
         },
         "照片没有通过检查", true},
        {"camera unplugged", false, [](CameraKeysOverBoxes& t) { t.cameras.unplug("test:0"); },
         "已断开", false},
        {"no camera", false, [](CameraKeysOverBoxes&) {}, "无法连接到摄像头设备", false, noCamera},
        {"nobody called up", true,
         [](CameraKeysOverBoxes& t) {
             t.trigger("Camera");
             t.trigger("SaveNext");
         },
         "还没有叫到考生", false},
        {"retake", true,
         [](CameraKeysOverBoxes& t) {
             const QString first = QStringLiteral("2024000001");
             t.callUp(first);
             t.trigger("Camera");
             t.trigger("SaveNext");
             t.settle();
             t.callUp(first);
             // Drops what the first save showed, so that the box checked later can only come from
             // the second one.
             t.boxes.clear();
             t.trigger("Camera");
             t.trigger("SaveNext");
         },
         "已有照片", true},
        {"the same photo for another", true,
         [](CameraKeysOverBoxes& t) {
             // SaveNext moves on to the next examinee, so the second still is for 2024000002. The
             // test camera's pattern changes only on advance(), which is not called here, so both
             // stills are the same picture.
             t.callUp(QStringLiteral("2024000001"));
             t.trigger("Camera");
             t.trigger("SaveNext");
             t.settle();
             t.boxes.clear();
             // The camera sends the very same picture: nobody moved.
             t.trigger("Camera");
             t.trigger("SaveNext");
         },
         "完全相同", true},
        {"conflict", true, [](CameraKeysOverBoxes& t) { t.saveIntoConflict(); }, "已有拍照台",
         true},
        {"处理… a conflict", true,
         [](CameraKeysOverBoxes& t) {
             t.saveIntoConflict(); // 稍后
             // The question already came up once at the save; cleared, so that only the one opened
             // from the panel counts.
             t.boxes.clear();
             t.clickInPanel("cmd_Settle");
         },
         "已有拍照台", true},
        {"处理… a photo with no record", true,
         [](CameraKeysOverBoxes& t) {
             QFile orphan(QDir(t.photos).filePath(QStringLiteral("2024000002.jpg")));
             ASSERT_TRUE(orphan.open(QIODevice::WriteOnly));
             orphan.write("\xFF\xD8 left by a desk that was killed \xFF\xD9");
             // Closed before the search, so that the buffered bytes are on the disk when the
             // folder is looked through.
             orphan.close();
             t.session()->lookForUnrecordedPhotos();
             t.settle();
             t.clickInPanel("cmd_Settle");
         },
         "没有登记", true},
        {"desk name in use", true, {}, "已在另一台电脑上使用", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old window goes first: its menu actions die with it, and their null pointers would
        // fail the check below if they stayed in the list.
        DeletePhotoWindows();
        menuActions.clear();
        boxes.clear();
        // Must precede openWindow, which creates the camera from these options.
        cameras.setOptions(c.camera);
        // This case needs the desk name taken before the desk opens its roster, which is too early
        // for show.
        if (QString::fromUtf8(c.name) == QStringLiteral("desk name in use")) {
            // Told as soon as the desk hears from its roster.
            openWindow(true, [](const roster::StoreConfig& store) {
                ASSERT_TRUE(roster::test::TakeDeskName(store).ok());
            });
            EXPECT_TRUE(Eventually([this] { return boxes.boxes().size(); }, size_t(1), 10000));
        } else {
            openWindow(c.roster);
        }
        // A failed ASSERT leaves only the helper or lambda it stands in, so the test has to stop
        // itself here and after show.
        if (HasFatalFailure())
            return;
        if (c.show)
            c.show(*this);
        if (HasFatalFailure())
            return;
        const std::vector<KeysOverBoxes::Box>& shown = boxes.boxes();
        ASSERT_FALSE(shown.empty());
        // Steps on the way may show boxes of their own; the one the case is about is the last.
        const KeysOverBoxes::Box& box = shown.back();
        EXPECT_TRUE(box.text.contains(QString::fromUtf8(c.boxText))) << qPrintable(box.text);
        EXPECT_EQ(box.question, c.question);
        EXPECT_TRUE(box.stayedUp);
        // Guards against an empty success: the state would also be unchanged if some keys had not
        // been pressed.
        EXPECT_EQ(box.keysPressed, boxes.keys().size());
        EXPECT_EQ(box.after, box.before);
        for (const KeysOverBoxes::Box& any : shown)
            EXPECT_FALSE(any.nested) << qPrintable(any.text);
        for (const QPointer<QAction>& own : menuActions)
            EXPECT_TRUE(own) << "a menu of the window lost its own action";
    }
    // The keys are collected from the window, so a gap in that collection would weaken the cases
    // above without failing them. These must be among them.
    for (const QKeySequence& key :
         {QKeySequence(Qt::Key_F), QKeySequence(Qt::Key_G), QKeySequence(QKeySequence::Undo),
          QKeySequence(Qt::Key_P), QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::Key_F9)})
        EXPECT_TRUE(boxes.keys().contains(key)) << qPrintable(key.toString());
}

// Each command on the camera window's toolbar runs by a key, or opens its menu by one.
TEST_F(CameraKeysOverBoxes, EveryButtonHasAKey) {
    openWindow(true);
    ASSERT_FALSE(window->IsErr);
    for (QAction* action : window->findChild<QToolBar*>(QStringLiteral("tb_Capture"))->actions()) {
        const QString key = action->objectName();
        SCOPED_TRACE(key.toStdString());
        // A button that opens a menu may have its key on a separate shortcut named after it: for
        // "Cameras" that is "CamerasKey".
        const auto* opener = window->findChild<QShortcut*>(key + QStringLiteral("Key"));
        EXPECT_TRUE(!action->shortcuts().isEmpty() || (opener && !opener->key().isEmpty()));
    }
    // C opens the camera menu.
    QTest::keyClick(window.data(), Qt::Key_C);
    auto* menu = window->findChild<QMenu*>(QStringLiteral("mnu_Camera"));
    ASSERT_NE(menu, nullptr);
    // The menu may open only after the key click has returned, so it is waited for.
    EXPECT_TRUE(Eventually([&] { return menu->isVisible(); }, true));
    menu->close();
}

} // namespace
} // namespace kavrel::test
