/*
 * Carries out the editor's commands on the picture view, the crop frame, the button states and the
 * rectangles of the cut copy. Commands that change the picture's size update the view before the
 * frame is placed, because the placement works against the picture's current geometry. Wheel and
 * key zooming share one function that obeys the button states. Auto-frame also keeps a snapshot
 * from before and after itself, which allows a single undo while the framing still matches.
 */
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

// The frame is not placed again here, so a window resize neither moves it nor writes its stored
// place.
void EditorModel::Resize(const TwipsRect& box, float innerWidth, float innerHeight) {
    view.box = box;
    view.VW = innerWidth;
    view.VH = innerHeight;
    view.ArrangePhoto();
}

void EditorModel::Open(float naturalWidth, float naturalHeight, bool fitLarger) {
    view.LoadPicture(naturalWidth, naturalHeight);
    frame.frameVisible = true;
    // The placement inside Delete runs on the new size at the old picture's place; the one
    // after ArrangePhoto settles it.
    Delete();
    buttons.Opened();
    view.TakeNaturalSize();
    view.ArrangePhoto();
    frame.PlaceAfterCommand(view);
    // One side too long is enough to fit; a smaller picture keeps its natural size. Fit() must
    // follow Opened(), whose switching on of both zoom buttons it corrects by the limits.
    if (fitLarger && (view.picture.width > view.VW || view.picture.height > view.VH))
        Fit();
}

void EditorModel::Edit() {
    m_autoFrameUndo.reset(); // a cut ends the undo, whatever follows it
    copyPicture.width = view.picture.width;
    copyPicture.height = view.picture.height;
    // Box place, picture place and offset add up to the picture's corner in the client area;
    // taking off the frame's corner makes it relative to copyBox. With box top 405, picture top
    // -600, offset 30 and frame top 1405 the result is -1570, so the copy begins 1570 twips above
    // the box and the framed part shows.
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
    // Must come before the placement: the drop rules act only on a visible frame, and Edit() hid
    // it.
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

void EditorModel::Close() {
    m_autoFrameUndo.reset();
    view.pictureVisible = false;
    view.hs = ScrollBarModel();
    view.vs = ScrollBarModel();
    copyVisible = false;
    frame.frameVisible = false;
    frame.bandVisible = false;
    // A drag still under way ends with the picture, so a later button release has nothing to drop.
    frame.IsDragging = false;
    buttons = EditorButtons();
}

void EditorModel::ResizeFrame(float width, float height) {
    // Brings the frame back first, because CropFrame::Resize places only a shown frame again.
    if (copyVisible)
        Delete();
    frame.Resize(view, width, height);
}

// Takes the step without looking at the button's flag, unlike ZoomAround().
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
    // A button is off at its limit, while a cut is shown and when no picture is loaded, so this
    // one test covers all of these.
    if (!buttons.enabled(zoomIn ? EditorButton::Enlarge : EditorButton::Narrow))
        return false;
    if (zoomIn)
        buttons.Enlarged(view.EnlargeAround(X, Y));
    else
        buttons.Narrowed(view.NarrowAround(X, Y));
    frame.PlaceAfterCommand(view);
    return true;
}

bool EditorModel::ZoomAtFrame(bool zoomIn) {
    if (!frame.frameVisible)
        return false;
    // The frame's centre, moved from client coordinates to the view's inner area: left 1950, width
    // 4800, box left 30 and border 30 give 1950 + 2400 - 30 - 30 = 4290.
    const float X = frame.frame.left + frame.frame.width / 2.0f - view.box.left - view.borderX();
    const float Y = frame.frame.top + frame.frame.height / 2.0f - view.box.top - view.borderY();
    return ZoomAround(zoomIn, X, Y);
}

void EditorModel::ZoomWheel(int angle, float X, float Y) {
    constexpr int notch = 120;
    // A turn beyond a few notches at once zooms no further than the limits anyway.
    zoomWheelRest = static_cast<int>(
        std::clamp<qint64>(qint64(zoomWheelRest) + angle, -10 * notch, 10 * notch));
    // A rest of 90 plus a turn of 60 makes 150: one step in, 30 kept. Turning back uses up the
    // rest first, so -120 then leaves -90 and no step. A step that ZoomAround() refuses still
    // consumes its notch.
    for (; zoomWheelRest >= notch; zoomWheelRest -= notch)
        ZoomAround(true, X, Y);
    for (; zoomWheelRest <= -notch; zoomWheelRest += notch)
        ZoomAround(false, X, Y);
}

bool EditorModel::MoveFrame(FrameDirection direction, float step) {
    return frame.frameVisible && frame.MoveFrame(view, direction, step);
}

bool EditorModel::CanAutoFrame() const {
    return buttons.state() == ViewState::Framing && view.pictureVisible && frame.frameVisible &&
           !copyVisible;
}

std::optional<QRectF> EditorModel::AutoFrame(const QRectF& crop) {
    // The negated comparisons also turn away NaN, and a zero width would be a divisor below.
    // Beyond this test the crop's height is not used; the zoom follows from the width alone.
    if (!CanAutoFrame() || !(crop.width() > 0.0) || !(crop.height() > 0.0) || view.PhotoWidth <= 0)
        return std::nullopt;
    const FramingState before = framingState();

    // The crop's width becomes the frame's.
    const double pictureWidth = static_cast<double>(frame.frame.width) / crop.width();
    // A frame 4800 wide over a crop of share 0.4 asks for a picture 12000 wide; with PhotoWidth
    // 6000 that is a zoom of 2. The zoom may stop at a limit, so the lines below read the size
    // from view.picture, not from pictureWidth.
    const PhotoView::ZoomLimits limits =
        view.ZoomTo(pictureWidth / static_cast<double>(view.PhotoWidth));
    buttons.Fitted(limits.enlarge, limits.narrow);

    // Where the crop's corner is in the picture, and where the frame's corner is in the view's
    // inner area: scroll the one under the other, then lay the frame over the crop wherever the
    // picture came to rest.
    const float cropLeft = static_cast<float>(crop.left() * view.picture.width);
    const float cropTop = static_cast<float>(crop.top() * view.picture.height);
    const float frameInnerLeft = frame.frame.left - view.box.left - view.borderX();
    const float frameInnerTop = frame.frame.top - view.box.top - view.borderY();
    view.ScrollPointTo(cropLeft, frameInnerLeft, cropTop, frameInnerTop);
    // The band carries the wanted place, in box coordinates, into the placement, which moves the
    // frame there after correcting it.
    frame.band.left = view.borderX() + view.picture.left + cropLeft;
    frame.band.top = view.borderY() + view.picture.top + cropTop;
    frame.PlaceAfterCommand(view);

    // The second snapshot is taken after the placement, so it holds the corrected frame that
    // CanUndoAutoFrame() compares with.
    m_autoFrameUndo = AutoFrameUndo{before, framingState()};
    return FramedPart();
}

QRectF EditorModel::FramedPart() const {
    const double width = view.picture.width;
    const double height = view.picture.height;
    if (!(width > 0.0) || !(height > 0.0))
        return QRectF();
    // With the frame 600 inside the view and the picture scrolled to -3000, the distance is 3600;
    // over a width of 12000 that is a share of 0.3.
    const double left = frame.frame.left - view.box.left - view.borderX() - view.picture.left;
    const double top = frame.frame.top - view.box.top - view.borderY() - view.picture.top;
    return QRectF(left / width, top / height, frame.frame.width / width,
                  frame.frame.height / height);
}

EditorModel::FramingState EditorModel::framingState() const {
    return {view, frame.frame, buttons};
}

// Exact float comparison works because untouched values are plain copies; any recomputed
// difference counts as a new framing.
bool EditorModel::FramingState::sameFraming(const FramingState& other) const {
    const TwipsRect& a = frame;
    const TwipsRect& b = other.frame;
    return view.picture.width == other.view.picture.width &&
           view.picture.height == other.view.picture.height &&
           view.stretched == other.view.stretched && view.hs.value == other.view.hs.value &&
           view.vs.value == other.view.vs.value && a.left == b.left && a.top == b.top &&
           a.width == b.width && a.height == b.height;
}

bool EditorModel::CanUndoAutoFrame() const {
    return m_autoFrameUndo && CanAutoFrame() && framingState().sameFraming(m_autoFrameUndo->after);
}

bool EditorModel::UndoAutoFrame() {
    if (!CanUndoAutoFrame()) {
        // A refused undo also forgets the record, so coming back to the same framing later does
        // not revive it.
        m_autoFrameUndo.reset();
        return false;
    }
    // Copied out because reset() destroys the record it comes from.
    const FramingState before = m_autoFrameUndo->before;
    m_autoFrameUndo.reset();
    const bool sameLayout =
        before.view.box.left == view.box.left && before.view.box.top == view.box.top &&
        before.view.box.width == view.box.width && before.view.box.height == view.box.height &&
        before.view.VW == view.VW && before.view.VH == view.VH;
    // The whole view may be copied back only if the box and inner size are unchanged; otherwise it
    // would bring the old window layout with it.
    if (sameLayout) {
        view = before.view;
    } else {
        // Laid out in today's view: the zoom and the bars' values, then the bars' places.
        view.picture.width = before.view.picture.width;
        view.picture.height = before.view.picture.height;
        view.stretched = before.view.stretched;
        view.ArrangePhoto();
        view.setHorizontalValue(before.view.hs.value);
        view.setVerticalValue(before.view.vs.value);
    }
    buttons = before.buttons;
    if (sameLayout) {
        // In the same layout the old place is still valid, so it is set directly, without the drop
        // rules, and stored.
        frame.frame.left = before.frame.left;
        frame.frame.top = before.frame.top;
        frame.band.left = frame.frame.left - view.box.left;
        frame.band.top = frame.frame.top - view.box.top;
        frame.bandVisible = false;
        frame.StorePlace();
    } else {
        // In another layout the old place may lie outside the box or picture, so it goes through
        // the band and the drop rules.
        frame.band.left = before.frame.left - view.box.left;
        frame.band.top = before.frame.top - view.box.top;
        frame.PlaceAfterCommand(view);
    }
    return true;
}

} // namespace kavrel
