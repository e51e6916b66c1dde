#pragma once

// Where the editor window's controls go for a given window size, and the window's size limits,
// in twips. Plain rules; the window places its widgets from the result.

#include "PhotoView.h"

#include "Twips.h"

namespace kavrel {

struct EditorLayout {
    // The window is never smaller than this; a smaller size is set back to it.
    static constexpr float MinWidth = 7000.0f;
    static constexpr float MinHeight = 5000.0f;
    // The toolbar's height and the scroll bars' thickness.
    static constexpr float ToolbarHeight = 375.0f;
    static constexpr float ScrollBarSize = 255.0f;
    // pic_Photo keeps its place; the scroll bars go against its right and bottom edges.
    static constexpr float BoxLeft = 30.0f;
    static constexpr float BoxTop = 405.0f;
    // Width of pic_Photo's sunken border, in pixels on each side.
    static constexpr int BoxBorderPixels = 2;

    TwipsRect toolbar;
    TwipsRect box; // pic_Photo, outer
    float boxInnerWidth = 0.0f;
    float boxInnerHeight = 0.0f;
    TwipsRect horizontal; // hs_Photo
    TwipsRect vertical;   // vs_Photo
};

// The layout for a window whose client area (inner size) is clientWidth x clientHeight twips.
EditorLayout LayOutEditor(float clientWidth, float clientHeight, TwipsPerPixel factors);

// The window's length after the size limit: at least the minimum.
inline float LimitedWidth(float width, float minimum = EditorLayout::MinWidth) {
    return width < minimum ? minimum : width;
}
// The window's least width: the minimum, or more where the toolbar needs more to show every
// button (its own width in twips).
inline float MinimumWidth(float toolbarWidth) {
    return toolbarWidth > EditorLayout::MinWidth ? toolbarWidth : EditorLayout::MinWidth;
}
inline float LimitedHeight(float height) {
    return height < EditorLayout::MinHeight ? EditorLayout::MinHeight : height;
}

// The window's own length on a screen: what it has, or less where it and what stands beside it
// (the roster panel's room, the window manager's frame) would pass the screen's available
// length; never below its least length. An unknown screen (no available length) changes nothing.
inline float FittedOnScreen(float length, float beside, float available, float least) {
    if (!(available > 0.0f))
        return length;
    const float room = available - beside;
    const float fitted = length < room ? length : room;
    return fitted > least ? fitted : least;
}

// The window's place for a size at the centre of an area (all twips).
TwipsRect CentredIn(const TwipsRect& area, float width, float height);

// Whole logical pixels for a twips rectangle, each value rounded by TwipsToPixels.
QRect TwipsToPixels(const TwipsRect& rect, TwipsPerPixel factors);

// A length in twips taken back from a widget: the model's own value while the widget still has
// the size the model gave it (so 8000 or 637.5 survive), else the widget's pixels in twips.
float TwipsFromPixels(int pixels, float modelTwips, float twipsPerPixel);

} // namespace kavrel
