#pragma once

#include <QFrame>
#include <QPointF>

namespace kavrel {

// A picture box of both windows (pic_Photo, pic_StuPhoto, Pic_SaveView, pic_Capture): a frame
// whose children live in its client area, inside the border, and are clipped by it. Mouse
// events over the client area are relayed as signals with the windows' button and shift codes
// and the position in logical pixels relative to the client area's top-left corner.
class PictureBox : public QFrame {
    Q_OBJECT
public:
    enum class Border {
        Sunken3D,   // two-pixel sunken edge
        FlatSingle, // one-pixel line
        None,
    };

    PictureBox(Border border, QWidget* parent = nullptr);

    void setBorder(Border border);

    // Parent for the box's children; its origin is the inner corner of the border.
    QWidget* client() const { return m_client; }
    // Border width in pixels.
    int borderWidth() const { return frameWidth(); }
    // Paints the client area in a colour of the palette (the system window colour of the
    // camera window's boxes) instead of leaving it to the parent.
    void fillClient(QPalette::ColorRole role);

signals:
    void MouseDown(int Button, int Shift, QPointF position);
    void MouseMove(int Button, int Shift, QPointF position);
    void MouseUp(int Button, int Shift, QPointF position);
    void Click();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_client;
    bool m_pressed = false;
};

} // namespace kavrel
