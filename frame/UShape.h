#pragma once

// The hollow red selection frame laid over a picture (us_Photo in the editor, us_Frame in the
// camera window).
//
// How a host uses it:
//   auto* frame = new UShape(window);            // restored from an empty description:
//                                                // pointer shape 0, no custom pointer picture
//   frame->setGeometry(...);                      // lines follow every size change at once
//   connect(frame, &UShape::KeyPress, ...);       // editor: the w/a/s/d nudges
//   connect(frame, &UShape::MouseDown, ...);      // camera window: frame moves
//   frame->setFocus();                            // key events arrive only with the focus
//
// Only the four line strips are in the widget's mask: a press inside the frame goes to the
// widget beneath it. Mouse and key events over the lines are relayed unchanged as signals:
//   Button  Qt's button bits as they are: 1 left, 2 right, 4 middle. MouseDown/MouseUp carry
//           the button that changed, MouseMove the buttons held (0 when none).
//   Shift   1 Shift, 2 Ctrl, 4 Alt, or-ed (the codes the editor's rules use).
//   X, Y    twips (float) relative to the control's top-left corner: the pointer's position
//           in logical pixels times twipsPerPixel(). The control never moves between a press
//           and its release, so the camera window may subtract two such pairs.
//   KeyCode Qt::Key of the key (letters and digits equal their upper-case ASCII code).
//   KeyAscii the UTF-16 code of the typed character; raised only for keys that type one.

#include "PropertyBag.h"

#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <array>

namespace kavrel {

// One line of the frame, in twips inside the control.
struct FrameLine {
    float x1 = 0.0f;
    float y1 = 0.0f;
    float x2 = 0.0f;
    float y2 = 0.0f;
};

// The four lines; the names are those of the frame's constituent lines.
struct FrameLines {
    FrameLine li_Left{0.0f, 0.0f, 0.0f, 2850.0f};
    FrameLine li_Top{0.0f, 0.0f, 3000.0f, 0.0f};
    FrameLine li_Right{2925.0f, 0.0f, 2925.0f, 3000.0f};
    FrameLine li_Botton{0.0f, 2850.0f, 3000.0f, 2850.0f};
};

// Lays the lines on the border of a control of width W and height H (twips): left and top on
// the edges, right and bottom a fixed 15 twips inside. Any size, also 15 twips or less, works.
FrameLines LayFrameLines(FrameLines lines, float W, float H);

// The Qt cursor for a pointer-shape code (0 default arrow, 5 four-way arrow, 99 custom:
// the given picture, or the arrow when there is none).
QCursor PointerCursor(qint16 shape, const QPixmap& customIcon = QPixmap());

class UShape : public QWidget {
    Q_OBJECT
public:
    static constexpr qint16 InitialPointer = 5;
    static constexpr float InitialWidth = 4800.0f;
    static constexpr float InitialHeight = 3600.0f;
    static constexpr int LineWidthPixels = 5;

    // Takes the initial settings (pointer shape 5, 4800 x 3600 twips), then restores itself
    // from the host's saved description: an empty one (what both windows have) gives pointer
    // shape 0 and no custom pointer picture.
    explicit UShape(QWidget* parent = nullptr, const PropertyBag& saved = PropertyBag());

    // Custom pointer picture (a null pixmap is none). Assigning marks "MouseIcon" changed.
    QPixmap MouseIcon() const { return m_mouseIcon; }
    void setMouseIcon(const QPixmap& New_MouseIcon);
    // Pointer shape over the lines. Assigning marks "MousePointer" changed.
    qint16 MousePointer() const { return m_mousePointer; }
    void setMousePointer(qint16 New_MousePointer);

    // Restores "MouseIcon" (through setMouseIcon) and "MousePointer" (directly, not marked).
    // Returns false, leaving everything as it was, when "MouseIcon" holds no picture.
    bool ReadProperties(const PropertyBag& saved);
    // Writes both keys; a value equal to its default (none, 0) is not written.
    void WriteProperties(PropertyBag& saved) const;
    // Names marked changed since construction (in order, each once).
    QStringList changedProperties() const { return m_changed; }

    // The lines in twips as last laid, and the pixel strips drawn and masked for them.
    // A hidden control gets its resize event only when shown; these lay the lines first when
    // the size changed since, so a host reading them never sees the old size.
    FrameLines lines() const;
    QRegion lineRegion() const;

    // The help string of an event or property ("MouseDown", ..., "MousePointer"); empty for
    // any other name.
    static QString MemberDescription(QStringView member);

    // Twips per logical pixel for the event coordinates and the line laying. By default
    // 1440 / the logical DPI of the control's screen; a host may set its own factors.
    float twipsPerPixelX() const;
    float twipsPerPixelY() const;
    void setTwipsPerPixel(float x, float y);

    // A thin contrasting line just outside and just inside the red lines (never on them), so
    // that the frame shows over red and orange pictures too. A sibling in the same parent draws
    // it: it follows the frame, shows and hides with it, lies just beneath it and lets the
    // pointer through. Off until asked for (a control without a parent has none).
    void setOutlined(bool on);
    bool outlined() const { return m_outline != nullptr; }
    // The outline's drawing, in the parent's coordinates: one pixel around the control and one
    // along the inner edge of the lines.
    QRegion outlineRegion() const;
    static constexpr QRgb OutlineColour = 0xFFFFFFFF;

signals:
    void MouseDown(int Button, int Shift, float X, float Y);
    void MouseMove(int Button, int Shift, float X, float Y);
    void MouseUp(int Button, int Shift, float X, float Y);
    void KeyDown(int KeyCode, int Shift);
    void KeyPress(int KeyAscii);
    void KeyUp(int KeyCode, int Shift);
    // The toolkit's notice that a property of the saved description changed.
    void PropertyChanged(const QString& name);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    void placeOutline();
    void layLines();
    void layLinesIfResized() const;
    void applyCursor();
    void markChanged(const QString& name);

    mutable FrameLines m_lines;
    mutable QRegion m_lineRegion;
    mutable QSize m_laidSize{-1, -1};
    QPixmap m_mouseIcon;
    qint16 m_mousePointer = InitialPointer;
    QStringList m_changed;
    float m_twipsX = 0.0f; // 0: follow the screen
    float m_twipsY = 0.0f;
    // The inside of the lines, in the control's pixels, as last laid.
    QRect m_inside;
    QPointer<QWidget> m_outline;
};

} // namespace kavrel
