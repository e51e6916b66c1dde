// Every command of the editor by keyboard and by assistive technology: each button has a key or
// opens its menu by one, and the menu buttons show assistive technology what they are, their
// menu with every item, and a press that opens the menu and returns at once.

#include "frmEditPhoto.h"

#include "RosterControls.h"
#include "RosterDesk.h"
#include "RosterFixtures.h"
#include "RosterSession.h"

#include "DeskRoster.h"
#include "Eventually.h"
#include "FramingCommands.h"
#include "PhotoPathTarget.h"
#include "ScriptedDialogs.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kavrel::test {
namespace {

QStringList childNames(QAccessibleInterface* parent) {
    QStringList names;
    for (int i = 0; parent && i < parent->childCount(); ++i)
        if (QAccessibleInterface* child = parent->child(i))
            names << child->text(QAccessible::Name);
    return names;
}

QAccessibleInterface* childNamed(QAccessibleInterface* parent, const QString& name) {
    for (int i = 0; parent && i < parent->childCount(); ++i) {
        QAccessibleInterface* child = parent->child(i);
        if (child && child->text(QAccessible::Name) == name)
            return child;
    }
    return nullptr;
}

class KeyboardAndAccessibility : public testing::Test {
protected:
    void SetUp() override {
        ClearSettings();
        RemoveDeskRoster();
        ASSERT_TRUE(folder.isValid());
    }
    void TearDown() override {
        delete window.data();
        RemoveDeskRoster();
    }
    void openWindow() {
        window = new frmEditPhoto(
            std::make_shared<PhotoPathTarget>(folder.filePath(QStringLiteral("Student.jpg"))));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->activateWindow();
        QApplication::setActiveWindow(window);
    }
    QToolBar* toolbar() const {
        return window->findChild<QToolBar*>(QStringLiteral("tb_EditPhoto"));
    }
    QWidget* button(const char* key) const {
        return toolbar()->widgetForAction(window->findChild<QAction*>(QString::fromLatin1(key)));
    }
    // The menu that the menu button of this key opens, once its key or its press has run.
    QMenu* shownMenu(const char* key) const {
        auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        auto* tool = qobject_cast<QToolButton*>(button(key));
        return shown && tool && shown == tool->menu() ? shown : nullptr;
    }

    ScriptedDialogs dialogs;
    QTemporaryDir folder;
    QPointer<frmEditPhoto> window;
};

// Each command on the toolbar runs by a key, or opens its menu by one.
TEST_F(KeyboardAndAccessibility, EveryButtonHasAKey) {
    UseFreshDeskRoster();
    openWindow();
    for (QAction* action : toolbar()->actions()) {
        const QString key = action->objectName();
        SCOPED_TRACE(key.toStdString());
        const auto* keys = window->findChild<QAction*>(key + QStringLiteral("Key"));
        const auto* opener = window->findChild<QShortcut*>(key + QStringLiteral("Key"));
        const bool keyed = !action->shortcuts().isEmpty() ||
                           (keys && !keys->shortcuts().isEmpty()) ||
                           (opener && !opener->key().isEmpty());
        EXPECT_TRUE(keyed);
    }
    for (const char* key : {"Profile", "Roster"})
        ASSERT_NE(window->findChild<QShortcut*>(QLatin1String(key) + QStringLiteral("Key")),
                  nullptr)
            << key;
    EXPECT_EQ(window->findChild<QShortcut*>(QStringLiteral("RosterKey"))->key(),
              QKeySequence(Qt::Key_M));

    // M opens the 名单 menu, with the panel's commands in it.
    QTest::keyClick(window.data(), Qt::Key_M);
    ASSERT_TRUE(Eventually([&] { return shownMenu("Roster") != nullptr; }, true));
    QStringList items;
    for (QAction* item : shownMenu("Roster")->actions())
        items << item->text();
    for (const char* command : {"显示名单", "下一个", "缺考", "查找考生", "导入名单…"})
        EXPECT_TRUE(items.contains(QString::fromUtf8(command))) << command;
    shownMenu("Roster")->close();
}

// Ctrl+F puts the keys into the panel's search; Esc there gives them back to the frame, whose
// w, a, s and d work again; Ctrl+N calls up the next examinee from anywhere in the window.
TEST_F(KeyboardAndAccessibility, TheRosterPanelIsReachedAndLeftByKeys) {
    UseFreshDeskRoster();
    openWindow();
    roster::Examinee first;
    first.number = QStringLiteral("A1");
    first.name = QStringLiteral("张三");
    roster::RosterSession* session = window->rosterDesk()->session();
    ASSERT_TRUE(roster::test::OpenStore(session->config().store)->importExaminees({first}).ok());
    ASSERT_TRUE(session->waitIdle());
    QImage grey(640, 480, QImage::Format_RGB32);
    grey.fill(Qt::gray);
    const QString picture = folder.filePath(QStringLiteral("grey.bmp"));
    ASSERT_TRUE(grey.save(picture, "BMP"));
    window->OpenPictureFile(picture);
    auto* frame = window->findChild<QWidget*>(QStringLiteral("us_Photo"));
    ASSERT_TRUE(frame->hasFocus());

    QTest::keyClick(window.data(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(session->waitIdle());
    ASSERT_TRUE(window->rosterDesk()->session()->current());
    EXPECT_EQ(window->rosterDesk()->session()->current()->examinee.number, first.number);

    QTest::keyClick(window.data(), Qt::Key_F, Qt::ControlModifier);
    auto* search = window->findChild<QWidget*>(QStringLiteral("txt_Search"));
    ASSERT_TRUE(search->hasFocus());
    const float width = window->model().view.picture.width;
    QTest::keyClick(search, Qt::Key_0);
    EXPECT_FLOAT_EQ(window->model().view.picture.width, width) << "typed, not fitted";
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_TRUE(frame->hasFocus());
    EXPECT_TRUE(window->model().frame.frameVisible) << "Esc left the panel, it dropped nothing";
    const float top = window->model().frame.frame.top;
    QTest::keyClick(frame, Qt::Key_S);
    EXPECT_GT(window->model().frame.frame.top, top);
}

// The profile chooser and the 名单 button: a named menu button, its menu's items reachable and
// pressed from the accessibility tree, and a press that opens the menu without waiting on it.
TEST_F(KeyboardAndAccessibility, TheMenuButtonsShowTheirNamesTheirMenusAndOpenThem) {
    UseFreshDeskRoster();
    openWindow();
    const struct {
        const char* key;
        const char* name;
        const char* item;
        const char* shortcut;
    } buttons[] = {{"Profile", "输出规格", "自定义规格…", "(P)"},
                   {"Roster", "名单", "导出名单报告…", "(M)"}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.key);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button(b.key));
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::ButtonMenu);
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(b.name));
        EXPECT_TRUE(accessible->text(QAccessible::Description).endsWith(QLatin1String(b.shortcut)))
            << qPrintable(accessible->text(QAccessible::Description));
        ASSERT_EQ(accessible->childCount(), 1);
        QAccessibleInterface* menu = accessible->child(0);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(accessible->indexOfChild(menu), 0);
        EXPECT_TRUE(childNames(menu).contains(QString::fromUtf8(b.item)))
            << qPrintable(childNames(menu).join(u' '));

        QAccessibleActionInterface* actions = accessible->actionInterface();
        ASSERT_NE(actions, nullptr);
        EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        // Returns at once; the menu opens right after.
        actions->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(shownMenu(b.key), nullptr);
        ASSERT_TRUE(Eventually([&] { return shownMenu(b.key) != nullptr; }, true));
        shownMenu(b.key)->close();
    }

    // An item pressed from the tree runs its command, with its menu closed.
    QAccessibleInterface* profile = QAccessible::queryAccessibleInterface(button("Profile"));
    QAccessibleInterface* guides = childNamed(profile->child(0), QStringLiteral("参考线"));
    ASSERT_NE(guides, nullptr);
    ASSERT_NE(guides->actionInterface(), nullptr);
    const bool before = window->framingCommands()->guidesOn();
    guides->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_NE(window->framingCommands()->guidesOn(), before);
}

} // namespace
} // namespace kavrel::test
