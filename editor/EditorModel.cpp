#include "EditorModel.h"

#include <algorithm>

namespace kavrel {

EditorModel::EditorModel(FrameStore store) : frame(std::move(store)) {}

void EditorModel::Load(float frameWidth, float frameHeight, float frameTop, float frameLeft) {
    view.pictureVisible = false;
    copyVisible = false;
    frame.Load(frameWidth, frameHeight, frameTop, frameLeft);
    buttons = EditorButtons();
}

void EditorModel::Resize(const TwipsRect& box, float innerWidth, float innerHeight) {
    view.box = box;
    view.VW = innerWidth;
    view.VH = innerHeight;
    view.ArrangePhoto();
}

void EditorModel::Open(float naturalWidth, float naturalHeight) {
    view.LoadPicture(naturalWidth, naturalHeight);
    frame.frameVisible = true;
    // The placement inside Delete runs on the new size at the old picture's place; the one
    // after ArrangePhoto settles it.
    Delete();
    buttons.Opened();
    view.TakeNaturalSize();
    view.ArrangePhoto();
    frame.PlaceAfterCommand(view);
}

void EditorModel::Edit() {
    copyPicture.width = view.picture.width;
    copyPicture.height = view.picture.height;
    copyPicture.top =
        view.box.top + view.picture.top + static_cast<float>(view.OffsetTop) - frame.frame.top;
    copyPicture.left =
        view.box.left + view.picture.left + static_cast<float>(view.OffsetLeft) - frame.frame.left;
    copyBox = frame.frame;
    frame.frameVisible = false;
    copyVisible = true;
    buttons.Edited();
}

void EditorModel::Delete() {
    copyVisible = false;
    frame.frameVisible = true;
    frame.PlaceAfterCommand(view);
    buttons.Deleted();
}

void EditorModel::SaveSucceeded() {
    copyVisible = false;
    frame.frameVisible = true;
    frame.PlaceAfterCommand(view);
    buttons.Saved();
}

void EditorModel::ResizeFrame(float width, float height) {
    if (copyVisible)
        Delete();
    frame.Resize(view, width, height);
}

bool EditorModel::Enlarge() {
    const bool limit = view.Enlarge();
    buttons.Enlarged(limit);
    frame.PlaceAfterCommand(view);
    return limit;
}

bool EditorModel::Narrow() {
    const bool limit = view.Narrow();
    buttons.Narrowed(limit);
    frame.PlaceAfterCommand(view);
    return limit;
}

void EditorModel::Fit() {
    const PhotoView::ZoomLimits limits = view.FitToView();
    buttons.Fitted(limits.enlarge, limits.narrow);
    frame.PlaceAfterCommand(view);
}

bool EditorModel::ZoomAround(bool zoomIn, float X, float Y) {
    if (!buttons.enabled(zoomIn ? EditorButton::Enlarge : EditorButton::Narrow))
        return false;
    if (zoomIn)
        buttons.Enlarged(view.EnlargeAround(X, Y));
    else
        buttons.Narrowed(view.NarrowAround(X, Y));
    frame.PlaceAfterCommand(view);
    return true;
}

void EditorModel::ZoomWheel(int angle, float X, float Y) {
    constexpr int notch = 120;
    // A turn beyond a few notches at once zooms no further than the limits anyway.
    zoomWheelRest = static_cast<int>(
        std::clamp<qint64>(qint64(zoomWheelRest) + angle, -10 * notch, 10 * notch));
    for (; zoomWheelRest >= notch; zoomWheelRest -= notch)
        ZoomAround(true, X, Y);
    for (; zoomWheelRest <= -notch; zoomWheelRest += notch)
        ZoomAround(false, X, Y);
}

bool EditorModel::MoveFrame(FrameDirection direction, float step) {
    return frame.frameVisible && frame.MoveFrame(view, direction, step);
}

} // namespace kavrel
