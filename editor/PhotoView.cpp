/*
 * Computes where the picture lies in the view and what the two scroll bars hold, with all lengths
 * in twips. A zoom or fit first changes the picture's size and then runs ArrangePhoto, which sets
 * each axis's bar range and derives the picture's place from the bar's value, or centres it.
 * Scrolling takes the other half of that path: a clamped bar value, then the change handler. The
 * zoom limits are measured against PhotoWidth and PhotoHeight, so TakeNaturalSize has to follow
 * LoadPicture before any zoom.
 */
#include "PhotoView.h"

#include "TwipsRounding.h"

#include <algorithm>
#include <utility>

namespace kavrel {

namespace {

constexpr double enlargeFactor = 1.1;
constexpr double narrowFactor = 0.9;
constexpr double zoomLimit = PhotoView::ZoomLimit;
// One scroll unit is 1/500 of the view; the large change moves by a whole view.
constexpr double unitsPerView = 500.0;

// One axis of a PhotoView, so that the same code serves both. The references write straight into
// the view; length and view are copies taken when the call is made.
struct Axis {
    float& place;
    float length;
    float view;
    ScrollBarModel& bar;
    qint32& offset;
};

// Lengths are compared after rounding, so an excess that rounds away counts as fitting. A picture
// of 13170 in a view of 6585 gives a maximum of (2 - 1) x 500 = 500.
void arrangeAxis(const Axis& axis, void (PhotoView::*change)(), PhotoView& view) {
    const qint32 length = RoundHalfEven(axis.length);
    const qint32 viewLength = RoundHalfEven(axis.view);
    if (viewLength < length) {
        axis.bar.enabled = true;
        axis.place = 0.0f;
        const double maximum =
            (static_cast<double>(length) / static_cast<double>(viewLength) - 1.0) * unitsPerView;
        // Has to come before the change handler: it clamps the value from which the handler takes
        // the place.
        axis.bar.setMaximum(std::max<qint32>(0, RoundHalfEven(maximum)));
        axis.offset = 20;
        (view.*change)();
    } else {
        // Value and maximum stay as they are, so the scroll position is still there when the
        // picture outgrows the view again.
        axis.bar.enabled = false;
        // A picture of 2415 in a view of 6585 is placed at 2085.
        axis.place = static_cast<float>(
            (static_cast<double>(viewLength) - static_cast<double>(length)) / 2.0);
        axis.offset = 10;
    }
}

// The maximum is a rounded number of units, so the formula alone can miss the far edge. With
// length 10000 and view 6585 the maximum is 259, which would give -3411.03; the first branch
// returns -3415.
float scrolledPlace(const ScrollBarModel& bar, float length, float view) {
    // At the end the far edges meet exactly, whatever value x view / 500 would give.
    if (bar.value == bar.maximum)
        return view - length;
    return static_cast<float>(
        -(static_cast<double>(bar.value) * static_cast<double>(view) / unitsPerView));
}

} // namespace

void ScrollBarModel::setMaximum(qint32 newMaximum) {
    // Floored at 0 first, because std::clamp needs an upper bound that is not below its lower one.
    maximum = std::max<qint32>(0, newMaximum);
    value = std::clamp(value, 0, maximum);
}

void ScrollBarModel::setValue(qint32 newValue) {
    value = std::clamp(newValue, 0, maximum);
}

void PhotoView::LoadPicture(float naturalWidth, float naturalHeight) {
    stretched = false;
    picture.width = naturalWidth;
    picture.height = naturalHeight;
    pictureVisible = true;
}

// Reads the current size, so calling it after a zoom step would make the zoomed size the new
// reference.
void PhotoView::TakeNaturalSize() {
    PhotoWidth = RoundHalfEven(picture.width);
    PhotoHeight = RoundHalfEven(picture.height);
}

void PhotoView::ArrangePhoto() {
    arrangeAxis({picture.left, picture.width, VW, hs, OffsetLeft}, &PhotoView::HorizontalChange,
                *this);
    arrangeAxis({picture.top, picture.height, VH, vs, OffsetTop}, &PhotoView::VerticalChange,
                *this);
}

// Does not look at hs.enabled; callers check it, since running this on a centred axis would undo
// the centring.
void PhotoView::HorizontalChange() {
    picture.left = scrolledPlace(hs, picture.width, VW);
}

void PhotoView::VerticalChange() {
    picture.top = scrolledPlace(vs, picture.height, VH);
}

void PhotoView::setHorizontalValue(qint32 value) {
    hs.setValue(value);
    // A disabled bar belongs to a centred picture; its value only waits for the next picture.
    if (hs.enabled)
        HorizontalChange();
}

void PhotoView::setVerticalValue(qint32 value) {
    vs.setValue(value);
    if (vs.enabled)
        VerticalChange();
}

// Either side reaching its limit is enough. For a natural size of 2415 x 2025, enlarge is set from
// a width of 12075 or a height of 10125, narrow from 483 or 405 downwards.
PhotoView::ZoomLimits PhotoView::zoomLimits() const {
    ZoomLimits limits;
    limits.enlarge =
        static_cast<double>(picture.width) >= zoomLimit * static_cast<double>(PhotoWidth) ||
        static_cast<double>(picture.height) >= zoomLimit * static_cast<double>(PhotoHeight);
    const float fifthWidth = static_cast<float>(static_cast<double>(PhotoWidth) / zoomLimit);
    const float fifthHeight = static_cast<float>(static_cast<double>(PhotoHeight) / zoomLimit);
    limits.narrow = fifthWidth >= picture.width || fifthHeight >= picture.height;
    return limits;
}

// The step is applied first and tested afterwards, so the size can pass the limit: from natural
// size the 17th step reports it, at about 5.05 times.
bool PhotoView::Enlarge() {
    stretched = true;
    picture.width = static_cast<float>(static_cast<double>(picture.width) * enlargeFactor);
    picture.height = static_cast<float>(static_cast<double>(picture.height) * enlargeFactor);
    const bool limit = zoomLimits().enlarge;
    ArrangePhoto();
    return limit;
}

// Not the exact inverse of Enlarge: one step each way leaves 0.99 of the size.
bool PhotoView::Narrow() {
    stretched = true;
    picture.width = static_cast<float>(static_cast<double>(picture.width) * narrowFactor);
    picture.height = static_cast<float>(static_cast<double>(picture.height) * narrowFactor);
    const bool limit = zoomLimits().narrow;
    ArrangePhoto();
    return limit;
}

bool PhotoView::EnlargeAround(float X, float Y) {
    return zoomAround(&PhotoView::Enlarge, X, Y);
}

bool PhotoView::NarrowAround(float X, float Y) {
    return zoomAround(&PhotoView::Narrow, X, Y);
}

bool PhotoView::zoomAround(bool (PhotoView::*step)(), float X, float Y) {
    // The point as a fraction of the picture, which the step keeps.
    const auto fraction = [](float point, float place, float length) {
        return length > 0.0f ? (static_cast<double>(point) - static_cast<double>(place)) /
                                   static_cast<double>(length)
                             : 0.0;
    };
    // Both fractions are taken before the step, which changes the place and the length they depend
    // on.
    const double fx = fraction(X, picture.left, picture.width);
    const double fy = fraction(Y, picture.top, picture.height);
    const bool limit = (this->*step)();
    // The bar value whose place puts the point back under the pointer (place = -value x V/500).
    const auto anchor = [](ScrollBarModel& bar, float point, double f, float length, float view) {
        if (!bar.enabled || !(view > 0.0f))
            return false;
        // With the point at 3000, the place at -1000 and the length going from 10000 to 11000, f
        // is 0.4 and the wanted place -1400. In a view of 6585 that is bar value 106, clamped to
        // the maximum the step has just set.
        const double place = static_cast<double>(point) - f * static_cast<double>(length);
        bar.setValue(RoundHalfEven(-place * unitsPerView / static_cast<double>(view)));
        return true;
    };
    if (anchor(hs, X, fx, picture.width, VW))
        HorizontalChange();
    if (anchor(vs, Y, fy, picture.height, VH))
        VerticalChange();
    return limit;
}

PhotoView::ZoomLimits PhotoView::FitToView() {
    if (PhotoWidth <= 0 || PhotoHeight <= 0)
        return zoomLimits();
    // The smaller ratio keeps both sides inside: a view of 6585 x 4395 and a picture of 2415 x
    // 2025 give 2.73 and 2.17, so the height decides.
    return ZoomTo(std::min(static_cast<double>(VW) / static_cast<double>(PhotoWidth),
                           static_cast<double>(VH) / static_cast<double>(PhotoHeight)));
}

PhotoView::ZoomLimits PhotoView::ZoomTo(double scale) {
    // Written as a negated comparison so that a NaN scale is turned away too.
    if (PhotoWidth <= 0 || PhotoHeight <= 0 || !(scale > 0.0))
        return zoomLimits();
    scale = std::min(scale, zoomLimit);
    stretched = true;
    // Scales from the natural size rather than the current one, so earlier zoom steps leave no
    // trace.
    picture.width = static_cast<float>(static_cast<double>(PhotoWidth) * scale);
    picture.height = static_cast<float>(static_cast<double>(PhotoHeight) * scale);
    const ZoomLimits limits = zoomLimits();
    ArrangePhoto();
    return limits;
}

// Relies on bar ranges that match the current size, so after a size change ArrangePhoto has to run
// first.
void PhotoView::ScrollPointTo(float pointX, float placeX, float pointY, float placeY) {
    // The bar value whose place (-value x V / 500) puts the point at the wanted place.
    const auto valueFor = [](float point, float place, float view) {
        const double pictureLeft = static_cast<double>(place) - static_cast<double>(point);
        return RoundHalfEven(-pictureLeft * unitsPerView / static_cast<double>(view));
    };
    if (hs.enabled && VW > 0.0f) {
        hs.setValue(valueFor(pointX, placeX, VW));
        HorizontalChange();
    }
    if (vs.enabled && VH > 0.0f) {
        vs.setValue(valueFor(pointY, placeY, VH));
        VerticalChange();
    }
}

void PhotoView::Wheel(int angleX, int angleY, bool sideways) {
    if (sideways)
        std::swap(angleX, angleY);
    // Three small changes (30 units) a notch of 120: one unit for every 4 of the angle.
    constexpr int anglePerUnit = 120 / (3 * ScrollBarModel::SmallChange);
    const auto turn = [](ScrollBarModel& bar, int& rest, int angle) {
        if (!bar.enabled) {
            // Drops the remainder, so that it cannot add to a turn made once the bar is enabled
            // again.
            rest = 0;
            return false;
        }
        // A notch or two of rest is all a turn can leave.
        rest = static_cast<int>(std::clamp<qint64>(qint64(rest) + angle, -100000, 100000));
        // Division truncates towards zero, so the remainder keeps its sign. Two turns of 6 give 1
        // unit with 2 left over, then 2 units with nothing left.
        const int units = rest / anglePerUnit;
        rest -= units * anglePerUnit;
        if (units == 0)
            return false;
        // Subtracted because a positive angle scrolls towards the start; the 64-bit arithmetic
        // keeps the difference from overflowing before it is clamped.
        bar.setValue(static_cast<qint32>(
            std::clamp<qint64>(static_cast<qint64>(bar.value) - units, 0, bar.maximum)));
        return true;
    };
    if (turn(hs, wheelRestX, angleX))
        HorizontalChange();
    if (turn(vs, wheelRestY, angleY))
        VerticalChange();
}

} // namespace kavrel
