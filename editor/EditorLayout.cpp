/*
 * Turns a client size in twips into rectangles for the toolbar, the picture box and both scroll
 * bars, and converts lengths between twips and whole widget pixels. Results come from the
 * arguments and the layout constants alone, with no state kept between calls.
 */
#include "EditorLayout.h"

#include <algorithm>
#include <cmath>

namespace kavrel {

EditorLayout LayOutEditor(float clientWidth, float clientHeight, TwipsPerPixel factors) {
    EditorLayout layout;
    layout.toolbar = {0.0f, 0.0f, clientWidth, EditorLayout::ToolbarHeight};

    TwipsRect& box = layout.box;
    box.left = EditorLayout::BoxLeft;
    box.top = EditorLayout::BoxTop;
    // At a client width of 7000 the box is 6685 wide, so the vertical bar runs from 6715 to 6970
    // and leaves 30 free.
    box.width = clientWidth - EditorLayout::ScrollBarSize - 60.0f;
    box.height = clientHeight - EditorLayout::ToolbarHeight - EditorLayout::ScrollBarSize - 90.0f;
    layout.boxInnerWidth = box.width - 2.0f * EditorLayout::BoxBorderPixels * factors.x;
    layout.boxInnerHeight = box.height - 2.0f * EditorLayout::BoxBorderPixels * factors.y;

    layout.vertical = {box.width + 30.0f, box.top, EditorLayout::ScrollBarSize, box.height};
    layout.horizontal = {box.left, box.height + 405.0f, box.width, EditorLayout::ScrollBarSize};
    return layout;
}

TwipsRect CentredIn(const TwipsRect& area, float width, float height) {
    return {area.left + (area.width - width) / 2.0f, area.top + (area.height - height) / 2.0f,
            width, height};
}

QRect TwipsToPixels(const TwipsRect& rect, TwipsPerPixel factors) {
    return QRect(TwipsToPixels(rect.left, factors.x), TwipsToPixels(rect.top, factors.y),
                 TwipsToPixels(rect.width, factors.x), TwipsToPixels(rect.height, factors.y));
}

float TwipsFromPixels(int pixels, float modelTwips, float twipsPerPixel) {
    // Converting back from pixels alone would lose fractions: at 15 twips a pixel only multiples
    // of 15 could return.
    if (TwipsToPixels(modelTwips, twipsPerPixel) == pixels)
        return modelTwips;
    return float(pixels) * twipsPerPixel;
}

} // namespace kavrel
