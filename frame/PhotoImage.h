#pragma once

#include "PhotoPicture.h"

#include <QPointF>
#include <QWidget>

namespace kavrel {

// The image of a picture box (img_Photo, img_StuPhoto): shows a picture at its natural size or,
// stretched, scaled to the widget's size, with a flat one-pixel border (unless told not to: the
// camera window's still has none). It paints only the part
// that is visible through its box, straight from the picture, so zooming a large photo costs
// the same at every zoom and no copy of the zoomed size is ever made.
//
// Mouse events are relayed as signals with the editor's button and shift codes and the position
// in logical pixels relative to the widget's top-left corner.
class PhotoImage : public QWidget {
    Q_OBJECT
public:
    explicit PhotoImage(QWidget* parent = nullptr);

    void setPicture(SharedPhotoPicture picture);
    const SharedPhotoPicture& picture() const { return m_picture; }
    // Natural size of the picture in pixels (empty without a picture).
    QSize pictureSize() const;

    void setStretch(bool stretch);
    void setOutline(bool outline);
    bool outline() const { return m_outline; }
    bool stretch() const { return m_stretch; }

signals:
    void MouseDown(int Button, int Shift, QPointF position);
    void MouseMove(int Button, int Shift, QPointF position);
    void MouseUp(int Button, int Shift, QPointF position);
    void Click();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    SharedPhotoPicture m_picture;
    bool m_stretch = false;
    bool m_outline = true;
    bool m_pressed = false;
};

} // namespace kavrel
