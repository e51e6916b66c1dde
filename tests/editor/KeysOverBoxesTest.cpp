// Every key of the editor pressed over every box and question it shows, with the real modal
// boxes of the application: none may act on the window behind the box, and none may crash it.

#include "frmEditPhoto.h"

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

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace kavrel::test {
namespace {

const QString First = QStringLiteral("2024000001");
const QString Second = QStringLiteral("2024000002");

// What a key acting on the window would change: the zoom, the scroll, the frame, the buttons,
// the guides, the examinee called up.
QString editorState(frmEditPhoto* window) {
    const EditorModel& model = window->model();
    QStringList state;
    const auto rect = [](const TwipsRect& r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.left).arg(r.top).arg(r.width).arg(r.height);
    };
    state << rect(model.view.picture) << rect(model.frame.frame)
          << QString::number(model.view.hs.value) << QString::number(model.view.vs.value)
          << QString::number(int(model.buttons.state())) << QString::number(model.copyVisible);
    for (QAction* button : window->findChild<QToolBar*>(QStringLiteral("tb_EditPhoto"))->actions())
        state << button->objectName() + (button->isEnabled() ? u'+' : u'-');
    state << QString::number(window->framingCommands()->guidesOn());
    state << QString::number(window->rosterControls()->panelShown());
    if (const roster::RosterSession* session = window->rosterDesk()->session())
        state << (session->current() ? session->current()->examinee.number : QString());
    state << QString::number(window->isVisible()) << window->profile().name;
    return state.join(u'|');
}

roster::Examinee examinee(const QString& number, const QString& name) {
    roster::Examinee one;
    one.number = number;
    one.name = name;
    return one;
}

// The cases below reach into the fixture to bring the window to each box.
class EditorKeysOverBoxes : public testing::Test {
public:
    void SetUp() override {
        ClearSettings();
        RemoveDeskRoster();
        ASSERT_TRUE(folder.isValid());
        QImage grey(640, 480, QImage::Format_RGB32);
        grey.fill(qRgb(128, 128, 128));
        picture = folder.filePath(QStringLiteral("picture.bmp"));
        ASSERT_TRUE(grey.save(picture, "BMP"));
    }
    void TearDown() override { delete window.data(); }

    // before: what a case does to the roster before the window's desk opens it.
    void openWindow(bool withRoster,
                    const std::function<void(const roster::StoreConfig&)>& before = {}) {
        if (withRoster) {
            UseFreshDeskRoster();
            // The roster as the desk will find it: two examinees (and whatever the case adds).
            QString error;
            const std::optional<roster::SessionConfig> config = desk::ReadRosterSettings(&error);
            ASSERT_TRUE(config) << error.toStdString();
            ASSERT_TRUE(roster::test::OpenStore(config->store)
                            ->importExaminees({examinee(First, QStringLiteral("张三")),
                                               examinee(Second, QStringLiteral("李四"))})
                            .ok());
            if (before)
                before(config->store);
        }
        // A photo folder of its own: the photos of the cases before are not this one's.
        photos = folder.filePath(QString::number(++opened));
        ASSERT_TRUE(QDir().mkpath(photos));
        window = new frmEditPhoto(std::make_shared<PhotoPathTarget>(
            QDir(photos).filePath(QStringLiteral("Student.jpg"))));
        // Each menu's own action, as the menus stand once the window is made: it must live as
        // long as its menu, since the shortcut lookup reaches it through the commands listed in
        // the menu.
        for (QMenu* menu : window->findChildren<QMenu*>())
            menuActions.push_back(menu->menuAction());
        // w, a, s and d nudge the frame that has the focus. Known before the window shows: a
        // box may come up as soon as the desk hears from its roster.
        boxes.pressKeysOf(window, {QKeySequence(Qt::Key_W), QKeySequence(Qt::Key_A),
                                   QKeySequence(Qt::Key_S), QKeySequence(Qt::Key_D)});
        boxes.windowState = [this] {
            return editorState(window);
        };
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        activate();
        if (withRoster) {
            ASSERT_NE(session(), nullptr);
            // Until the desk has heard from its roster and done what it does then (the copy,
            // the photo folder looked through), so that a case starts from a desk at rest.
            ASSERT_TRUE(Eventually(
                [this] { return session()->serverState() != roster::LinkState::Connecting; }, true,
                10000));
            QCoreApplication::processEvents();
            ASSERT_TRUE(session()->waitIdle());
        }
    }
    void activate() {
        window->activateWindow();
        QApplication::setActiveWindow(window);
    }
    roster::RosterSession* session() const { return window->rosterDesk()->session(); }
    void trigger(const char* key) {
        QAction* action = window->findChild<QAction*>(QString::fromLatin1(key));
        ASSERT_NE(action, nullptr) << key;
        action->trigger();
        activate();
    }
    void cut() {
        window->OpenPictureFile(picture);
        trigger("Edit");
    }
    // The session's answers (and the boxes they bring) waited for.
    void settle() { EXPECT_TRUE(session()->waitIdle()); }
    void callUp(const QString& number) {
        ASSERT_TRUE(roster::test::CallUp(*session(), number).ok());
    }
    // 保存并下一个 for the first examinee meets another desk's record of them (nobody is left to
    // call up after them: the other desk has the second one too): the conflict question.
    void saveIntoConflict() {
        callUp(First);
        for (const QString& number : {First, Second})
            ASSERT_TRUE(
                roster::test::RecordAtAnotherDesk(session()->config().store, number, u"desk-2"_qs)
                    .ok());
        cut();
        trigger("SaveNext");
        settle();
    }
    void clickInPanel(const char* name) {
        auto* button =
            window->rosterControls()->panel()->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(button->isVisible()) << name;
        button->click();
        settle();
    }

    KeysOverBoxes boxes;
    QTemporaryDir folder;
    QString picture;
    QString photos;
    int opened = 0;
    QPointer<frmEditPhoto> window;
    std::vector<QPointer<QAction>> menuActions;
};

TEST_F(EditorKeysOverBoxes, NoKeyActsOnTheWindowWhileABoxOrQuestionIsUp) {
    struct Case {
        const char* name;
        bool roster;
        // Brings the window to the box.
        std::function<void(EditorKeysOverBoxes&)> show;
        const char* boxText;
        bool question;
    };
    // 自定义规格…, the profile dialog, answered by Esc.
    const auto profileDialog = [](EditorKeysOverBoxes& t) {
        t.boxes.overDialog(
            QStringLiteral("自定义规格"), [&t] { t.trigger("DefineProfile"); },
            [](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
    };
    const Case cases[] = {
        {"profile dialog", false, profileDialog, "自定义规格", false},
        {"saved", false,
         [](EditorKeysOverBoxes& t) {
             t.cut();
             t.boxes.answerSave(QDir(t.photos).filePath(QStringLiteral("Student.jpg")));
             t.trigger("Save");
         },
         "保存照片成功！", false},
        {"missing file", false,
         [](EditorKeysOverBoxes& t) {
             t.window->OpenPictureFile(t.folder.filePath(QStringLiteral("nobody.jpg")));
         },
         "图片文件不存在", false},
        {"not a picture", false,
         [](EditorKeysOverBoxes& t) {
             const QString file = t.folder.filePath(QStringLiteral("text.jpg"));
             QFile text(file);
             ASSERT_TRUE(text.open(QIODevice::WriteOnly));
             text.write("no picture in here");
             text.close();
             t.window->OpenPictureFile(file);
         },
         "text.jpg", false},
        {"photo checks", false,
         [](EditorKeysOverBoxes& t) {
             PhotoProfile checked = PresetProfiles()[0];
             checked.name = QStringLiteral("一寸检查");
             checked.face.checks = checked.face.checks.allOn();
             StoreUserProfile(checked);
             ASSERT_TRUE(t.window->profileChooser()->choose(checked.name));
             t.cut();
             t.trigger("Save");
         },
         "照片没有通过检查", true},
        {"nobody called up", true,
         [](EditorKeysOverBoxes& t) {
             t.cut();
             t.trigger("SaveNext");
         },
         "还没有叫到考生", false},
        {"retake", true,
         [](EditorKeysOverBoxes& t) {
             t.callUp(First);
             t.cut();
             t.trigger("SaveNext");
             t.settle();
             t.callUp(First);
             t.boxes.clear();
             t.cut();
             t.trigger("SaveNext");
         },
         "已有照片", true},
        {"the same photo for another", true,
         [](EditorKeysOverBoxes& t) {
             t.callUp(First);
             t.cut();
             t.trigger("SaveNext");
             t.settle();
             t.boxes.clear();
             t.cut();
             t.trigger("SaveNext");
         },
         "完全相同", true},
        {"nobody left", true,
         [](EditorKeysOverBoxes& t) {
             for (const QString& number : {First, Second})
                 ASSERT_TRUE(roster::test::RecordAtAnotherDesk(t.session()->config().store, number,
                                                               u"desk-2"_qs)
                                 .ok());
             t.boxes.clear();
             t.window->rosterControls()->panel()->callNext();
             t.settle();
         },
         "没有待拍的考生", false},
        {"conflict", true, [](EditorKeysOverBoxes& t) { t.saveIntoConflict(); }, "已有拍照台",
         true},
        {"处理… a conflict", true,
         [](EditorKeysOverBoxes& t) {
             t.saveIntoConflict(); // 稍后
             t.boxes.clear();
             t.clickInPanel("cmd_Settle");
         },
         "已有拍照台", true},
        {"处理… a photo with no record", true,
         [](EditorKeysOverBoxes& t) {
             QFile orphan(QDir(t.photos).filePath(Second + u".jpg"_qs));
             ASSERT_TRUE(orphan.open(QIODevice::WriteOnly));
             orphan.write("\xFF\xD8 left by a desk that was killed \xFF\xD9");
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
        delete window.data();
        menuActions.clear();
        boxes.clear();
        ClearSettings();
        RemoveDeskRoster();
        if (QString::fromUtf8(c.name) == u"desk name in use"_qs) {
            // Told as soon as the desk hears from its roster.
            openWindow(true, [](const roster::StoreConfig& store) {
                ASSERT_TRUE(roster::test::TakeDeskName(store).ok());
            });
            EXPECT_TRUE(Eventually([this] { return boxes.boxes().size(); }, size_t(1), 10000));
        } else {
            openWindow(c.roster);
        }
        if (HasFatalFailure())
            return;
        if (c.show)
            c.show(*this);
        if (HasFatalFailure())
            return;
        const std::vector<KeysOverBoxes::Box>& shown = boxes.boxes();
        ASSERT_FALSE(shown.empty());
        const KeysOverBoxes::Box& box = shown.back();
        EXPECT_TRUE(box.text.contains(QString::fromUtf8(c.boxText))) << qPrintable(box.text);
        EXPECT_EQ(box.question, c.question);
        EXPECT_TRUE(box.stayedUp);
        EXPECT_EQ(box.keysPressed, boxes.keys().size());
        EXPECT_EQ(box.after, box.before);
        for (const KeysOverBoxes::Box& any : shown)
            EXPECT_FALSE(any.nested) << qPrintable(any.text);
        for (const QPointer<QAction>& own : menuActions)
            EXPECT_TRUE(own) << "a menu of the window lost its own action";
    }
    // The keys of every command were pressed: F, G and Ctrl+Z among them.
    for (const QKeySequence& key :
         {QKeySequence(Qt::Key_F), QKeySequence(Qt::Key_G), QKeySequence(QKeySequence::Undo),
          QKeySequence(Qt::Key_P), QKeySequence(Qt::Key_0), QKeySequence(Qt::CTRL | Qt::Key_O)})
        EXPECT_TRUE(boxes.keys().contains(key)) << qPrintable(key.toString());
}

} // namespace
} // namespace kavrel::test
