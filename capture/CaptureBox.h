#pragma once

#include <QFrame>

namespace kavrel {

// A picture box of the camera window (pic_Capture, pic_Photo): a frame whose children live in
// its client area, inside the border, and are clipped by it.
class CaptureBox : public QFrame {
    Q_OBJECT
public:
    enum class Border {
        Sunken3D,   // two-pixel sunken edge
        FlatSingle, // one-pixel line
    };

    explicit CaptureBox(Border border, QWidget* parent = nullptr);

    // Parent for the box's children; its origin is the inner corner of the border.
    QWidget* client() const { return m_client; }
    // Border width in pixels.
    int borderWidth() const { return frameWidth(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_client;
};

} // namespace kavrel
