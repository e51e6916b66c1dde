/*
 * Holds the crop frame's place and size, lets the mouse drag a rubber band in its stead, and
 * corrects and stores the place where the band is dropped. The frame is measured in window
 * coordinates and the band inside the view box, so the box's place is added or taken away wherever
 * one is derived from the other. A drag runs from startDrag through followBand to PlaceFrame, tied
 * together by IsDragging and the drag offsets. Commands go through PlaceFrame as well, while
 * nudges move and store the frame directly.
 */
#include "CropFrame.h"

#include "TwipsRounding.h"

#include "PhotoRender.h"

#include <algorithm>

namespace kavrel {

namespace {

constexpr int leftButton = 1;

bool within(float low, float value, float high) {
    return low <= value && value <= high;
}

bool strictlyWithin(float low, float value, float high) {
    return low < value && value < high;
}

} // namespace

FrameStore SettingsFrameStore() {
    return [](const SettingKey& key, float value) {
        WriteSetting(key, SettingNumberText(value));
    };
}

CropFrame::CropFrame(FrameStore store) : m_store(std::move(store)) {}

// Nothing is stored here, and the band does not start at the frame's place; startDrag and Resize
// line it up later.
void CropFrame::Load(float width, float height, float top, float left) {
    frame = {left, top, width, height};
    band = {DesignedBandLeft, DesignedBandTop, width, height};
    frameVisible = false;
    bandVisible = false;
    IsDragging = false;
    DragOffsetX = 0.0f;
    DragOffsetY = 0.0f;
}

CropFrame::FrameSize CropFrame::SizeFor(const PhotoProfile& profile, const TwipsRect& box,
                                        TwipsPerPixel factors) {
    const QSize photoPixels = profile.pixels;
    const QSizeF room((box.width - 2.0f * Margin) / factors.x,
                      (box.height - 2.0f * Margin) / factors.y);
    // A built-in profile keeps scale 1 even when its photo exceeds the room. With 15 twips per
    // pixel, a box 6060 wide leaves (6060 - 60) / 15 = 400 pixels of room, and 300 photo pixels at
    // scale 1 make a frame 4500 twips wide.
    const double scale = profile.builtIn ? 1.0 : FrameScaleFor(photoPixels, room);
    return {float(photoPixels.width() * scale) * factors.x,
            float(photoPixels.height() * scale) * factors.y, scale};
}

void CropFrame::Resize(const PhotoView& view, float width, float height) {
    // Half the size difference goes to each side: from width 4800 to 3600 the left edge moves
    // right by 600. This needs the old size, so it comes before the new size is set.
    frame.left = frame.left + (frame.width - width) / 2.0f;
    frame.top = frame.top + (frame.height - height) / 2.0f;
    frame.width = width;
    frame.height = height;
    band.width = width;
    band.height = height;
    if (!frameVisible)
        return;
    // PlaceAfterCommand drops the frame where the band is, so the band must first stand on the
    // frame.
    band.left = frame.left - view.box.left;
    band.top = frame.top - view.box.top;
    PlaceAfterCommand(view);
}

void CropFrame::BoxHover(float X, float Y) {
    if (!frameVisible)
        return;
    const bool over =
        within(band.left, X, band.left + band.width) && within(band.top, Y, band.top + band.height);
    pointerShape = over ? 5 : 0;
}

void CropFrame::ImageHover(const PhotoView& view, float X, float Y) {
    if (!frameVisible)
        return;
    // On a scrolled axis the image-relative point is compared with the band's box place as it
    // is: the pointer there follows the box test of the converted point once a button is held.
    const bool wide = view.box.width > view.picture.width;
    const bool tall = view.box.height > view.picture.height;
    // A centred picture's offset turns the band's box place into an image-relative one: band 3825
    // with the picture at 1000 starts at 2825.
    const float offsetX = wide ? view.picture.left : 0.0f;
    const float offsetY = tall ? view.picture.top : 0.0f;
    const bool over = within(band.left - offsetX, X, band.left - offsetX + band.width) &&
                      within(band.top - offsetY, Y, band.top - offsetY + band.height);
    pointerShape = over ? 5 : 0;
}

void CropFrame::startDrag(const PhotoView& view, int Button, float X, float Y) {
    if (Button != leftButton || !frameVisible)
        return;
    const float left = frame.left - view.box.left;
    const float top = frame.top - view.box.top;
    // The edges do not count here, though they do for the hover pointer: a press exactly on the
    // border starts no drag.
    if (strictlyWithin(left, X, frame.left + frame.width - view.box.left) &&
        strictlyWithin(top, Y, frame.top + frame.height - view.box.top)) {
        IsDragging = true;
        // Nudges move the frame alone, so the band is taken from the frame afresh. Without this
        // the drag would start from an old place.
        band.left = left;
        band.top = top;
        DragOffsetX = X - band.left;
        DragOffsetY = Y - band.top;
    }
}

void CropFrame::followBand(int Button, float X, float Y) {
    if (Button != leftButton || !frameVisible || !IsDragging)
        return;
    bandVisible = true;
    // The grip point stays under the pointer: gripped 200 twips below the band's top, a pointer at
    // 1500 puts the top at 1300. No limits apply until the drop.
    band.top = Y - DragOffsetY;
    band.left = X - DragOffsetX;
}

void CropFrame::BoxMouseDown(const PhotoView& view, int Button, int, float X, float Y) {
    startDrag(view, Button, X, Y);
}

void CropFrame::BoxMouseMove(const PhotoView&, int Button, int, float X, float Y) {
    BoxHover(X, Y);
    followBand(Button, X, Y);
}

void CropFrame::BoxMouseUp(const PhotoView& view, int Button, int Shift, float X, float Y) {
    PlaceFrame(view, Button, Shift, X, Y);
}

void CropFrame::ImageMouseDown(const PhotoView& view, int Button, int, float X, float Y) {
    if (Button != leftButton || !frameVisible)
        return;
    ImagePointToBox(view, X, Y);
    startDrag(view, Button, X, Y);
}

void CropFrame::ImageMouseMove(const PhotoView& view, int Button, int, float X, float Y) {
    ImageHover(view, X, Y);
    if (Button != leftButton || !frameVisible)
        return;
    ImagePointToBox(view, X, Y);
    BoxHover(X, Y);
    followBand(Button, X, Y);
}

void CropFrame::ImageMouseUp(const PhotoView& view, int Button, int Shift, float X, float Y) {
    // Another button released over the image leaves a pending drag as it is.
    if (Button != leftButton || !frameVisible)
        return;
    PlaceFrame(view, Button, Shift, X, Y);
}

void CropFrame::ImagePointToBox(const PhotoView& view, float& X, float& Y) {
    if (view.picture.left > 0.0f)
        X = X + view.picture.left;
    if (view.picture.top > 0.0f)
        Y = Y + view.picture.top;
    // The image's scroll offset as the scroll bars describe it; the sums are wide so that no
    // maximum can overflow them. A disabled bar belongs to a centred axis, which is not
    // scrolled whatever value the bar kept from an earlier picture or zoom: counting that value
    // would shift every press over the image away from the frame.
    const auto offset = [](const ScrollBarModel& bar, float length) {
        if (!bar.enabled)
            return 0.0f;
        const qint64 units = static_cast<qint64>(bar.maximum) + 500;
        // The scrolled share of the picture: value 1000 with maximum 1500 and length 4000 gives
        // 1000 * 4000 / 2000 = 2000 twips.
        return static_cast<float>(
            RoundHalfEven(static_cast<double>(bar.value) * static_cast<double>(length) /
                          static_cast<double>(units)));
    };
    X = X - offset(view.hs, view.picture.width);
    Y = Y - offset(view.vs, view.picture.height);
}

// Works on one axis and returns window coordinates, which is why boxPlace is part of every result.
// The first rule that matches wins, so the order of the tests matters.
CropFrame::AxisPlace CropFrame::DropPlace(const AxisInput& in) {
    const float bandPlace = in.band;
    const float farMargin = in.boxLength - in.frameLength - Margin;
    if (bandPlace < Margin && in.image > Margin)
        return {static_cast<float>(Snap15(in.image + in.boxPlace + Margin)), 1};
    if (bandPlace < Margin)
        return {static_cast<float>(Snap15(in.boxPlace + Margin)), 2};
    if (in.image + Margin > bandPlace)
        return {static_cast<float>(Snap15(in.image + in.boxPlace + Margin)), 3};
    if (bandPlace > farMargin && in.boxLength > in.imageLength)
        return {static_cast<float>(
                    Snap15(in.image + in.boxPlace + in.imageLength - in.frameLength + Margin)),
                4};
    // The picture is at least as long as the box, so the box's far edge decides: box 6000 at 300,
    // frame 2400 and band 4000 give 6000 + 300 - 2400 - 30 = 3870 before rounding.
    if (bandPlace > farMargin)
        return {static_cast<float>(Ceil15(in.boxLength + in.boxPlace - in.frameLength - Margin)),
                5};
    // Within the box's margin but past the picture's end: with the same box and frame and a
    // picture 3000 long at 900, band 2000 exceeds 1500 and gives 900 + 300 + 3000 - 2400 + 30 =
    // 1830 before rounding.
    if (bandPlace > in.image + in.imageLength - in.frameLength)
        return {static_cast<float>(
                    Snap15(in.image + in.boxPlace + in.imageLength - in.frameLength + Margin)),
                6};
    // A place that no rule corrects is kept as it is, without rounding.
    return {bandPlace + in.boxPlace, 7};
}

void CropFrame::PlaceFrame(const PhotoView& view, int Button, int, float, float) {
    if (Button == leftButton && frameVisible && IsDragging) {
        frame.top = DropPlace({band.top, view.picture.top, view.box.top, view.box.height,
                               view.picture.height, frame.height})
                        .place;
        frame.left = DropPlace({band.left, view.picture.left, view.box.left, view.box.width,
                                view.picture.width, frame.width})
                         .place;
        band.top = frame.top - view.box.top;
        band.left = frame.left - view.box.left;
        StorePlace();
        bandVisible = false;
    }
    IsDragging = false;
}

void CropFrame::PlaceAfterCommand(const PhotoView& view) {
    // Stands in for a pending drag, since PlaceFrame moves nothing without one. With a hidden
    // frame the call just clears the flag again.
    IsDragging = true;
    PlaceFrame(view, leftButton, 1, 1.0f, 1.0f);
}

void CropFrame::StorePlace() {
    store(keys::EditorFrameTop, frame.top);
    store(keys::EditorFrameLeft, frame.left);
}

bool CropFrame::KeyPress(const PhotoView& view, int KeyAscii) {
    switch (KeyAscii) {
    case 'w':
    case 'W':
        return nudge(view, FrameDirection::Up, NudgeStep, false);
    case 's':
    case 'S':
        return nudge(view, FrameDirection::Down, NudgeStep, false);
    case 'a':
    case 'A':
        return nudge(view, FrameDirection::Left, NudgeStep, false);
    case 'd':
    case 'D':
        return nudge(view, FrameDirection::Right, NudgeStep, false);
    default:
        return false;
    }
}

bool CropFrame::MoveFrame(const PhotoView& view, FrameDirection direction, float step) {
    return nudge(view, direction, step, true);
}

bool CropFrame::nudge(const PhotoView& view, FrameDirection direction, float step,
                      bool stopAtLimit) {
    const TwipsRect& box = view.box;
    // The nudge moves while the frame is short of its limit, and may end up to a step past it.
    const auto towardsLower = [&](float& place, float limit) {
        if (!(limit < place))
            return false;
        // With limit 310 and step 10, a start at 312 gives 302 unclamped and 310 when stopAtLimit
        // is set.
        place = stopAtLimit ? std::max(place - step, limit) : place - step;
        return true;
    };
    const auto towardsHigher = [&](float& place, float limit) {
        if (!(limit > place))
            return false;
        place = stopAtLimit ? std::min(place + step, limit) : place + step;
        return true;
    };
    switch (direction) {
    case FrameDirection::Up:
        if (!towardsLower(frame.top, box.top + NudgeStep))
            return false;
        store(keys::EditorFrameTop, frame.top);
        return true;
    case FrameDirection::Down:
        // For a box 6000 high at 300 and a frame 3600 high, the limit is 6000 + 300 - 3600 - 30 =
        // 2670.
        if (!towardsHigher(frame.top, box.height + box.top - frame.height - Margin))
            return false;
        store(keys::EditorFrameTop, frame.top);
        return true;
    case FrameDirection::Left:
        if (!towardsLower(frame.left, box.left + NudgeStep))
            return false;
        store(keys::EditorFrameLeft, frame.left);
        return true;
    case FrameDirection::Right:
        if (!towardsHigher(frame.left, box.width + box.left - frame.width - Margin))
            return false;
        store(keys::EditorFrameLeft, frame.left);
        return true;
    }
    return false;
}

// An empty FrameStore is allowed: the frame then moves without its place being stored.
void CropFrame::store(const SettingKey& key, float value) {
    if (m_store)
        m_store(key, value);
}

} // namespace kavrel
