#pragma once

#include <QImage>

class QWidget;

namespace kavrel {

// The picture of a view's whole window, border included, as it is shown now: the view and its
// children rendered into an image of exactly the view's size in pixels, origin at its outer
// top-left corner. The image has a device pixel ratio of 1 whatever the screen's, so a view of
// 150 x 210 logical pixels gives 150 x 210 pixels also on a high-density screen.
// A view of no area gives a null image.
QImage GrabWindowPicture(QWidget* view);

} // namespace kavrel
