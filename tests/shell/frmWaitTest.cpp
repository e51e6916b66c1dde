/*
 * Checks the wait window by calling it and then reading back its child widgets, which are looked
 * up by object name. Each setProgTitle call passes a text, a value and a maximum: an empty text
 * with -1 and 0 hides the window, a text with -1 and 0 shows the message alone, and a value or a
 * maximum brings in the bar. Most tests build a window of their own, while the last one drives the
 * shared instance and leaves it hidden. Widgets are created throughout, so a QApplication must
 * exist before the tests run.
 */
#include "frmWait.h"
#include "Twips.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace kavrel {
namespace {

// Expected places are written in twips and converted with the screen's own factor, so they do not
// depend on its dpi. At 15 twips per pixel (96 dpi), 5520 x 1110 becomes 368 x 74.
QRect pixels(float left, float top, float width, float height) {
    return TwipsToPixelRect(left, top, width, height, ScreenTwipsPerPixel());
}

// The pointers belong to the window, so this must not outlive it. A name that is not found gives a
// null pointer.
struct WaitControls {
    explicit WaitControls(frmWait& window)
        : frame(window.findChild<QFrame*>(QStringLiteral("fraWait"))),
          label(window.findChild<QLabel*>(QStringLiteral("lbl_MsgInfo"))),
          bar(window.findChild<QProgressBar*>(QStringLiteral("pb_Prog"))) {}
    QFrame* frame;
    QLabel* label;
    QProgressBar* bar;
};

TEST(frmWait, ControlsSitWhereTheyAreDrawn) {
    frmWait window;
    const WaitControls controls(window);
    // ASSERT ends the test here on a null pointer, because the lines below dereference all three.
    ASSERT_TRUE(controls.frame && controls.label && controls.bar);
    EXPECT_EQ(window.size(), pixels(0, 0, 5520, 1110).size());
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "fixed size";
    EXPECT_EQ(controls.frame->geometry(), pixels(60, 0, 5385, 1035));
    EXPECT_EQ(controls.label->parentWidget(), controls.frame);
    EXPECT_EQ(controls.bar->parentWidget(), controls.frame);
    EXPECT_EQ(controls.bar->geometry(), pixels(120, 660, 5145, 225));
    EXPECT_TRUE(controls.label->alignment() & Qt::AlignHCenter);
    EXPECT_TRUE(window.windowTitle().isEmpty());
}

TEST(frmWait, IsAFramelessTopmostToolWindowThatTakesNoInput) {
    frmWait window;
    const Qt::WindowFlags flags = window.windowFlags();
    // Window types share bits, so the type is masked out and compared whole. A bare test against
    // Qt::Tool would also succeed for an ordinary Qt::Window.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool) << "not in the task bar";
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(window.isModal());
    EXPECT_TRUE(window.testAttribute(Qt::WA_ShowWithoutActivating));
}

TEST(frmWait, HidingCallOnANeverShownWindowDoesNothing) {
    frmWait window;
    // These arguments ask for hiding, and the window must accept that before it has ever been
    // shown.
    window.setProgTitle(QString(), -1, 0);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.state().visible());
}

TEST(frmWait, MessageOnlyCentresTheLabelAndHidesTheBar) {
    frmWait window;
    const WaitControls controls(window);
    window.setProgTitle(QStringLiteral("正在初始化视频窗口，请稍候..."), -1, 0);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(controls.label->text(), QStringLiteral("正在初始化视频窗口，请稍候..."));
    EXPECT_FLOAT_EQ(window.state().labelTop(), 420.0f); // (1035 - 195) / 2
    EXPECT_EQ(controls.label->geometry(), pixels(120, 420, 5115, 195));
    // isHidden() tells whether the bar itself was hidden, whatever the state of its parents.
    EXPECT_TRUE(controls.bar->isHidden());
}

TEST(frmWait, ProgressPutsTheLabelAtTheTopAndShowsTheBar) {
    frmWait window;
    const WaitControls controls(window);
    window.setProgTitle(QStringLiteral("正在保存"), 3, 10);
    EXPECT_EQ(controls.label->geometry(), pixels(120, 270, 5115, 195));
    EXPECT_FALSE(controls.bar->isHidden());
    EXPECT_EQ(controls.bar->maximum(), 10);
    EXPECT_EQ(controls.bar->value(), 3);

    // A value past the maximum fills the bar; an empty text keeps the message.
    window.setProgTitle(QString(), 25, 0);
    // The maximum passed was 0, so the 10 from the call before still applies and 25 is cut to it.
    EXPECT_EQ(controls.bar->value(), 10);
    EXPECT_EQ(controls.label->text(), QStringLiteral("正在保存"));

    // -1 with a maximum shows the bar without changing its value.
    window.setProgTitle(QString(), -1, 20);
    EXPECT_EQ(controls.bar->maximum(), 20);
    // Raising the maximum from 10 to 20 leaves the value at 10, so the bar goes from full to half.
    EXPECT_EQ(controls.bar->value(), 10);
    EXPECT_FALSE(controls.bar->isHidden());

    // Message only after progress hides the bar again and centres the label.
    window.setProgTitle(QStringLiteral("请稍候"), -1, 0);
    EXPECT_TRUE(controls.bar->isHidden());
    EXPECT_EQ(controls.label->geometry(), pixels(120, 420, 5115, 195));

    // Progress without a maximum keeps the former one.
    window.setProgTitle(QString(), 5, 0);
    EXPECT_FALSE(controls.bar->isHidden());
    EXPECT_EQ(controls.bar->maximum(), 20);
    EXPECT_EQ(controls.bar->value(), 5);
    EXPECT_EQ(controls.label->text(), QStringLiteral("请稍候"));

    // A lower maximum never leaves the value above it.
    window.setProgTitle(QString(), -1, 2);
    EXPECT_EQ(controls.bar->maximum(), 2);
    EXPECT_EQ(controls.bar->value(), 2);

    // With no text, no value and no maximum this is the hiding call. The one before it also had an
    // empty text and -1, but its maximum of 2 kept the window up.
    window.setProgTitle(QString(), -1, 0);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(controls.label->text(), QStringLiteral("请稍候")) << "kept while hidden";
}

TEST(frmWait, CentredOnTheScreenOnlyWhenFirstShown) {
    frmWait window;
    window.setProgTitle(QStringLiteral("a"), -1, 0);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Centres are whole pixels, so one pixel of rounding is allowed on each axis.
    EXPECT_LE((window.frameGeometry().center() - screen.center()).manhattanLength(), 2);

    // Moved well away from the centre, so that a second centring on the next show would be
    // noticed.
    window.move(10, 20);
    window.setProgTitle(QString(), -1, 0);
    window.setProgTitle(QStringLiteral("b"), -1, 0);
    EXPECT_EQ(window.pos(), QPoint(10, 20));
}

TEST(frmWait, OnlySetProgTitleHidesIt) {
    frmWait window;
    window.setProgTitle(QStringLiteral("a"), -1, 0);
    // Escape dismisses an ordinary dialog, and close() hides a widget unless its close event is
    // refused. The window has to withstand both.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible());
    window.close();
    EXPECT_TRUE(window.isVisible());
}

TEST(frmWaitSetProgTitle, DrivesTheOneWindowAndYieldsOnce) {
    frmWait& window = frmWait::instance();
    EXPECT_EQ(&window, &frmWait::instance());

    bool ranInside = false;
    // A zero timer fires only when events are processed, so the flag proves that SetProgTitle let
    // them run.
    QTimer::singleShot(0, [&] { ranInside = true; });
    frmWait::SetProgTitle(QStringLiteral("正在初始化视频窗口，请稍候..."), -1, 0);
    EXPECT_TRUE(ranInside) << "pending events run before SetProgTitle returns";
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("lbl_MsgInfo"))->text(),
              QStringLiteral("正在初始化视频窗口，请稍候..."));

    // Reset so that the hiding call has to show by itself that it processes events too.
    ranInside = false;
    QTimer::singleShot(0, [&] { ranInside = true; });
    frmWait::SetProgTitle(QString(), -1, 0);
    EXPECT_TRUE(ranInside);
    EXPECT_FALSE(window.isVisible());
}

} // namespace
} // namespace kavrel
