#include "PhotoView.h"

#include "TwipsRounding.h"

#include <algorithm>

namespace kavrel {

namespace {

constexpr double enlargeFactor = 1.1;
constexpr double narrowFactor = 0.9;
constexpr double zoomLimit = 5.0;
// One scroll unit is 1/500 of the view; the large change moves by a whole view.
constexpr double unitsPerView = 500.0;

struct Axis {
    float& place;
    float length;
    float view;
    ScrollBarModel& bar;
    qint32& offset;
};

void arrangeAxis(const Axis& axis, void (PhotoView::*change)(), PhotoView& view) {
    const qint32 length = RoundHalfEven(axis.length);
    const qint32 viewLength = RoundHalfEven(axis.view);
    if (viewLength < length) {
        axis.bar.enabled = true;
        axis.place = 0.0f;
        const double maximum =
            (static_cast<double>(length) / static_cast<double>(viewLength) - 1.0) * unitsPerView;
        axis.bar.setMaximum(std::max<qint32>(0, RoundHalfEven(maximum)));
        axis.offset = 20;
        (view.*change)();
    } else {
        axis.bar.enabled = false;
        axis.place = static_cast<float>(
            (static_cast<double>(viewLength) - static_cast<double>(length)) / 2.0);
        axis.offset = 10;
    }
}

float scrolledPlace(const ScrollBarModel& bar, float length, float view) {
    // At the end the far edges meet exactly, whatever value x view / 500 would give.
    if (bar.value == bar.maximum)
        return view - length;
    return static_cast<float>(
        -(static_cast<double>(bar.value) * static_cast<double>(view) / unitsPerView));
}

} // namespace

void ScrollBarModel::setMaximum(qint32 newMaximum) {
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

bool PhotoView::Enlarge() {
    stretched = true;
    picture.width = static_cast<float>(static_cast<double>(picture.width) * enlargeFactor);
    picture.height = static_cast<float>(static_cast<double>(picture.height) * enlargeFactor);
    const bool limit =
        static_cast<double>(picture.width) >= zoomLimit * static_cast<double>(PhotoWidth) ||
        static_cast<double>(picture.height) >= zoomLimit * static_cast<double>(PhotoHeight);
    ArrangePhoto();
    return limit;
}

bool PhotoView::Narrow() {
    stretched = true;
    picture.width = static_cast<float>(static_cast<double>(picture.width) * narrowFactor);
    picture.height = static_cast<float>(static_cast<double>(picture.height) * narrowFactor);
    const float fifthWidth = static_cast<float>(static_cast<double>(PhotoWidth) / zoomLimit);
    const float fifthHeight = static_cast<float>(static_cast<double>(PhotoHeight) / zoomLimit);
    const bool limit = fifthWidth >= picture.width || fifthHeight >= picture.height;
    ArrangePhoto();
    return limit;
}

} // namespace kavrel
