/*
 * Renders a widget with its children into an image, or returns a null image when there is no
 * widget, no area or no memory for the pixels.
 */
#include "GrabWindowPicture.h"

#include <QWidget>

namespace kavrel {

QImage GrabWindowPicture(QWidget* view) {
    if (!view || view->width() <= 0 || view->height() <= 0)
        return QImage();
    QImage picture(view->size(), QImage::Format_RGB32);
    if (picture.isNull())
        return picture;
    picture.setDevicePixelRatio(1.0);
    // A new QImage holds uninitialised pixels, which would show wherever the rendering paints
    // nothing.
    picture.fill(view->palette().color(view->backgroundRole()));
    view->render(&picture, QPoint(), QRegion(view->rect()),
                 QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return picture;
}

} // namespace kavrel
