#pragma once

#include <QFrame>
#include <QPointF>

namespace kavrel {

// A picture box (pic_Photo, pic_StuPhoto, Pic_SaveView): a frame whose children live in its
// client area, inside the border, and are clipped by it. Mouse events over the client area are
// relayed as signals with the editor's button and shift codes and the position in logical
// pixels relative to the client area's top-left corner.
class PictureBox : public QFrame {
    Q_OBJECT
public:
    enum class Border { Sunken3D, FlatSingle };

    PictureBox(Border border, QWidget* parent = nullptr);

    // Parent for the box's children; its origin is the inner corner of the border.
    QWidget* client() const { return m_client; }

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
