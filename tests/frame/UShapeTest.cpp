/*
 * Checks a red frame control from its arithmetic outwards: line positions in twips, painted
 * pixels, relayed mouse and key input, then saved properties. Where a scale is set it is 15 twips
 * to a pixel, so expected twip values are pixel values times 15. Painting is judged by rendering a
 * lone control over green, where green left standing means nothing was drawn. The input tests
 * build a shown window with a second widget under the frame, because Qt's own choice of receiver
 * is part of what they check. The property tests need no window and pass values through a property
 * bag.
 */
#include "UShape.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using kavrel::FrameLines;
using kavrel::LayFrameLines;
using kavrel::PropertyBag;
using kavrel::UShape;

namespace {

// Both colours are fully opaque and are compared as whole ARGB values, so a blended edge pixel
// would count as neither.
constexpr QRgb red = 0xFFFF0000;
constexpr QRgb green = 0xFF00FF00;

// Stands for the host's picture box beneath the frame.
class Beneath : public QWidget {
public:
    using QWidget::QWidget;
    // Positions are in this widget's own coordinates. Host places it at the window's origin, so
    // they equal window coordinates.
    QList<QPoint> presses;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // The event stays accepted, so the press ends here and does not travel on to the parent
        // window.
        presses.append(event->position().toPoint());
    }
};

// A window with a picture-box stand-in and a 150 x 210 pixel frame at (50, 40).
struct Host {
    // Declared first because the two widgets below are created as its children. The window deletes
    // them, which is why they are held as plain pointers.
    QWidget window;
    Beneath* beneath = new Beneath(&window);
    UShape* frame = new UShape(&window);

    Host() {
        window.resize(400, 400);
        beneath->setGeometry(0, 0, 400, 400);
        // At this scale the 150 x 210 pixel frame measures 2250 x 3150 twips.
        frame->setTwipsPerPixel(15.0f, 15.0f);
        frame->setGeometry(50, 40, 150, 210);
        // The frame must lie above the widget that fills the window, so that a press reaches the
        // lower one only where the frame lets it through.
        frame->raise();
        window.show();
        // Input is sent to the native window, so the tests wait until it is on screen.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The handle exists only once the window has been created natively, which show() in the
    // constructor brings about.
    QWindow* handle() { return window.windowHandle(); }
};

// The frame rendered over a green background, honouring its mask.
QImage renderOverGreen(UShape& frame) {
    QImage image(frame.size(), QImage::Format_ARGB32);
    image.fill(green);
    // The empty flags leave out the widget's background and children. With the default flags the
    // background could cover the green on which the checks rely.
    frame.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

} // namespace

TEST(FrameLines, FollowTheSizeWithRightAndBottomFifteenTwipsInside) {
    struct Case {
        float W, H;
        FrameLines expected;
    };
    // The right line sits at W - 15 and the bottom line at H - 15, each still running the full
    // length of the control. For 4800 x 3600 that is x = 4785 and y = 3585. Nothing is clamped:
    // width 0 gives x = -15 and height 10 gives y = -5.
    const Case cases[] = {
        {2250.0f,
         3150.0f,
         {{0, 0, 0, 3150}, {0, 0, 2250, 0}, {2235, 0, 2235, 3150}, {0, 3135, 2250, 3135}}},
        {4800.0f,
         3600.0f,
         {{0, 0, 0, 3600}, {0, 0, 4800, 0}, {4785, 0, 4785, 3600}, {0, 3585, 4800, 3585}}},
        // A control 15 twips or less puts the right and bottom lines at 0 or below.
        {15.0f, 15.0f, {{0, 0, 0, 15}, {0, 0, 15, 0}, {0, 0, 0, 15}, {0, 0, 15, 0}}},
        {0.0f, 10.0f, {{0, 0, 0, 10}, {0, 0, 0, 0}, {-15, 0, -15, 10}, {0, -5, 0, -5}}},
    };
    for (const Case& c : cases) {
        const FrameLines got = LayFrameLines(FrameLines(), c.W, c.H);
        // Exact comparison of floats is sound here, as the coordinates are small whole numbers
        // that a float holds exactly.
        const auto same = [](const kavrel::FrameLine& a, const kavrel::FrameLine& b) {
            return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
        };
        EXPECT_TRUE(same(got.li_Left, c.expected.li_Left)) << c.W << " x " << c.H;
        EXPECT_TRUE(same(got.li_Top, c.expected.li_Top)) << c.W << " x " << c.H;
        EXPECT_TRUE(same(got.li_Right, c.expected.li_Right)) << c.W << " x " << c.H;
        EXPECT_TRUE(same(got.li_Botton, c.expected.li_Botton)) << c.W << " x " << c.H;
    }
}

TEST(UShape, DrawsRedLinesOnItsBorderAndLaysThemAgainAfterResize) {
    UShape frame;
    frame.setTwipsPerPixel(15.0f, 15.0f);
    frame.resize(150, 210);
    QImage image = renderOverGreen(frame);
    // The 5-pixel pen is centred on each line, so three of its pixels fall inside the control.
    for (int x : {0, 1, 2, 147, 148, 149})
        EXPECT_EQ(image.pixel(x, 100), red) << "x " << x;
    for (int x : {3, 75, 146})
        EXPECT_EQ(image.pixel(x, 100), green) << "x " << x;
    // The bottom line lies at 3135 / 15 = pixel 209, so the pen covers 207 to 211 and the control
    // cuts it off after 209.
    for (int y : {0, 2, 207, 209})
        EXPECT_EQ(image.pixel(75, y), red) << "y " << y;
    for (int y : {3, 206})
        EXPECT_EQ(image.pixel(75, y), green) << "y " << y;

    frame.resize(100, 80);
    // The lines are read before the next rendering, so they must follow the new size without
    // waiting for a paint: 100 x 15 - 15 = 1485 and 80 x 15 - 15 = 1185.
    EXPECT_FLOAT_EQ(frame.lines().li_Right.x1, 1485.0f);
    EXPECT_FLOAT_EQ(frame.lines().li_Botton.y1, 1185.0f);
    image = renderOverGreen(frame);
    for (int x : {0, 97, 99})
        EXPECT_EQ(image.pixel(x, 40), red) << "x " << x;
    for (int x : {3, 50, 96})
        EXPECT_EQ(image.pixel(x, 40), green) << "x " << x;
    EXPECT_EQ(image.pixel(50, 79), red);
    // With the bottom line on pixel 79 the pen starts at 77, which leaves 76 as the last clear
    // row.
    EXPECT_EQ(image.pixel(50, 76), green);

    // Tiny sizes lay the lines without failing and still cover the control.
    frame.resize(1, 1);
    // One pixel is 15 twips, so the right and bottom lines fall on 0, the same place as the left
    // and top ones.
    EXPECT_EQ(renderOverGreen(frame).pixel(0, 0), red);
}

// Follows single presses through the window: one inside the frame, one held on the left line, one
// on the bottom line. The counts build on each other, so the order of the steps matters.
TEST(UShape, PressInsideFallsThroughAndPressOnALineIsRelayedInTwips) {
    Host host;
    QSignalSpy downs(host.frame, &UShape::MouseDown);
    QSignalSpy ups(host.frame, &UShape::MouseUp);

    // Written as the frame's offset in the window plus the position inside the frame. The point
    // (75, 100) is far from every line.
    QTest::mousePress(host.handle(), Qt::LeftButton, {}, QPoint(50 + 75, 40 + 100));
    QTest::mouseRelease(host.handle(), Qt::LeftButton, {}, QPoint(50 + 75, 40 + 100));
    ASSERT_EQ(host.beneath->presses.size(), 1);
    EXPECT_EQ(host.beneath->presses.first(), QPoint(125, 140));
    EXPECT_EQ(downs.count(), 0);

    // On the left line, one pixel in, with Shift held.
    QTest::mousePress(host.handle(), Qt::LeftButton, Qt::ShiftModifier, QPoint(50 + 1, 40 + 100));
    ASSERT_EQ(downs.count(), 1);
    EXPECT_EQ(host.beneath->presses.size(), 1);
    const QList<QVariant> down = downs.first();
    // The signal carries button, modifier state, X and Y in that order. Here that is 1 for the
    // left button, 1 for Shift, then 1 x 15 and 100 x 15 twips.
    EXPECT_EQ(down.at(0).toInt(), 1);
    EXPECT_EQ(down.at(1).toInt(), 1);
    EXPECT_FLOAT_EQ(down.at(2).toFloat(), 15.0f);
    EXPECT_FLOAT_EQ(down.at(3).toFloat(), 1500.0f);

    // Held, the pointer leaves the lines: the moves and the release still come here,
    // relative to the control.
    QSignalSpy moves(host.frame, &UShape::MouseMove);
    // This point is in the open middle, where a fresh press would fall through. The move still
    // arrives at the frame, as 60 x 15 = 900 and 90 x 15 = 1350.
    QTest::mouseMove(host.handle(), QPoint(50 + 60, 40 + 90));
    ASSERT_GE(moves.count(), 1);
    EXPECT_EQ(moves.last().at(0).toInt(), 1);
    EXPECT_FLOAT_EQ(moves.last().at(2).toFloat(), 900.0f);
    EXPECT_FLOAT_EQ(moves.last().at(3).toFloat(), 1350.0f);
    // The release is outside the frame, which ends at x = 200. X is still counted from its left
    // edge: 300 - 50 = 250 pixels.
    QTest::mouseRelease(host.handle(), Qt::LeftButton, {}, QPoint(300, 300));
    ASSERT_EQ(ups.count(), 1);
    EXPECT_EQ(ups.first().at(0).toInt(), 1);
    EXPECT_FLOAT_EQ(ups.first().at(2).toFloat(), 250.0f * 15.0f);
    EXPECT_EQ(host.beneath->presses.size(), 1);

    // The right button on the bottom line.
    QTest::mousePress(host.handle(), Qt::RightButton, Qt::ControlModifier,
                      QPoint(50 + 100, 40 + 208));
    ASSERT_EQ(downs.count(), 2);
    // The right button is reported as 2, and so is Control in the modifier argument.
    EXPECT_EQ(downs.last().at(0).toInt(), 2);
    EXPECT_EQ(downs.last().at(1).toInt(), 2);
    QTest::mouseRelease(host.handle(), Qt::RightButton, {}, QPoint(50 + 100, 40 + 208));
}

TEST(UShape, RelaysKeysOnlyWithTheFocus) {
    Host host;
    QSignalSpy downs(host.frame, &UShape::KeyDown);
    QSignalSpy presses(host.frame, &UShape::KeyPress);
    QSignalSpy ups(host.frame, &UShape::KeyUp);

    // Another widget takes the focus first, so the first W must leave the frame silent.
    host.beneath->setFocusPolicy(Qt::StrongFocus);
    host.beneath->setFocus();
    QTest::keyClick(host.handle(), Qt::Key_W);
    EXPECT_EQ(presses.count(), 0);

    host.frame->setFocus();
    QTest::keyClick(host.handle(), Qt::Key_W);
    QKeyEvent shiftD(QEvent::KeyPress, Qt::Key_D, Qt::ShiftModifier, QStringLiteral("D"));
    QKeyEvent shiftDUp(QEvent::KeyRelease, Qt::Key_D, Qt::ShiftModifier, QStringLiteral("D"));
    // Sent straight to the control, past the window's routing, with the typed text fixed in the
    // event.
    QCoreApplication::sendEvent(host.frame, &shiftD);
    QCoreApplication::sendEvent(host.frame, &shiftDUp);
    ASSERT_EQ(presses.count(), 2);
    // KeyPress reports the typed character, here a small w, while KeyDown below reports the key
    // code, which is that of capital W.
    EXPECT_EQ(presses.at(0).at(0).toInt(), 'w');
    EXPECT_EQ(presses.at(1).at(0).toInt(), 'D');
    ASSERT_GE(downs.count(), 2);
    EXPECT_EQ(downs.at(0).at(0).toInt(), Qt::Key_W);
    EXPECT_EQ(downs.at(0).at(1).toInt(), 0);
    EXPECT_EQ(downs.last().at(0).toInt(), Qt::Key_D);
    EXPECT_EQ(downs.last().at(1).toInt(), 1);
    ASSERT_GE(ups.count(), 2);
    EXPECT_EQ(ups.last().at(0).toInt(), Qt::Key_D);
    // Noted here so that the next key is measured by the increase alone.
    const qsizetype downsBefore = downs.count();

    // A key that types nothing raises KeyDown and KeyUp but no KeyPress.
    QTest::keyClick(host.handle(), Qt::Key_Left);
    EXPECT_EQ(presses.count(), 2);
    EXPECT_EQ(downs.count(), downsBefore + 1);
}

TEST(UShape, RestoresPointerFromTheSavedDescriptionAndMarksOnlyAssignments) {
    // Neither key saved, as in both windows: the initial four-way arrow gives way to 0.
    UShape fresh;
    EXPECT_EQ(fresh.MousePointer(), 0);
    EXPECT_TRUE(fresh.MouseIcon().isNull());
    EXPECT_EQ(fresh.cursor().shape(), Qt::ArrowCursor);
    EXPECT_FALSE(fresh.changedProperties().contains(QStringLiteral("MousePointer")));

    PropertyBag saved;
    // The last argument is the default. 5 differs from it, so the value is kept in the bag.
    saved.WriteProperty(QStringLiteral("MousePointer"), 5, 0);
    UShape restored(nullptr, saved);
    EXPECT_EQ(restored.MousePointer(), 5);
    EXPECT_EQ(restored.cursor().shape(), Qt::SizeAllCursor);
    // A restored value does not count as a change; the assignment through the setter further down
    // does.
    EXPECT_FALSE(restored.changedProperties().contains(QStringLiteral("MousePointer")));

    QSignalSpy changed(&fresh, &UShape::PropertyChanged);
    fresh.setMousePointer(5);
    EXPECT_EQ(fresh.cursor().shape(), Qt::SizeAllCursor);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().at(0).toString(), QStringLiteral("MousePointer"));
    EXPECT_TRUE(fresh.changedProperties().contains(QStringLiteral("MousePointer")));

    // Written back: defaults are left out.
    PropertyBag written;
    restored.WriteProperties(written);
    EXPECT_EQ(written.ReadProperty(QStringLiteral("MousePointer")).toInt(), 5);
    EXPECT_FALSE(written.contains(QStringLiteral("MouseIcon")));
    PropertyBag none;
    // A new control holds nothing but defaults, so the bag stays empty.
    UShape().WriteProperties(none);
    EXPECT_TRUE(none.isEmpty());
}

TEST(UShape, CustomPointerPictureAndARefusedRestore) {
    UShape frame;
    QPixmap icon(16, 16);
    icon.fill(Qt::blue);
    frame.setMouseIcon(icon);
    // 99 selects the picture set just before, which shows as a bitmap cursor.
    frame.setMousePointer(99);
    EXPECT_EQ(frame.cursor().shape(), Qt::BitmapCursor);
    PropertyBag written;
    frame.WriteProperties(written);
    EXPECT_TRUE(written.contains(QStringLiteral("MouseIcon")));
    UShape copy(nullptr, written);
    EXPECT_EQ(copy.MouseIcon().size(), QSize(16, 16));
    EXPECT_EQ(copy.MousePointer(), 99);

    // "MouseIcon" that is not a picture: the restore fails to its caller and changes nothing.
    PropertyBag wrong;
    wrong.WriteProperty(QStringLiteral("MouseIcon"), QStringLiteral("not a picture"));
    // This entry is valid by itself. The pointer must stay at 99 all the same, so a restore may
    // not apply one property before the other has proved readable.
    wrong.WriteProperty(QStringLiteral("MousePointer"), 5, 0);
    EXPECT_FALSE(frame.ReadProperties(wrong));
    EXPECT_EQ(frame.MousePointer(), 99);
    EXPECT_FALSE(frame.MouseIcon().isNull());
}
