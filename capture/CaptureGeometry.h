#pragma once

#include "Twips.h"

#include <QSize>

// The camera window's geometry rules, on twips (float) as the window holds its places. The
// window converts to pixels only where a widget is placed.

namespace kavrel {

struct CaptureRect {
    float left = 0.0f;
    float top = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    bool operator==(const CaptureRect&) const = default;
};

struct CapturePlace {
    float left = 0.0f;
    float top = 0.0f;
};

// The designed layout of the camera window.
namespace capture_layout {
inline constexpr float WindowWidth = 5385.0f;
inline constexpr float WindowHeight = 4785.0f;
inline constexpr float ToolbarHeight = 360.0f;
inline constexpr CaptureRect pic_Capture{30.0f, 390.0f, 5325.0f, 4365.0f};
inline constexpr CaptureRect us_Frame{1440.0f, 1350.0f, 1815.0f, 1995.0f};
inline constexpr CaptureRect pic_Photo{1590.0f, 5910.0f, 1875.0f, 945.0f};
inline constexpr CaptureRect Pic_SaveView{5760.0f, 1680.0f, 855.0f, 855.0f};
// How far inside a limit a frame dragged past the right or bottom edge ends.
inline constexpr float PastLimitInset = 5.0f;
} // namespace capture_layout

// The frame's place before any move has been stored: centred across the window, and centred
// down the part of the window below the toolbar's height.
CapturePlace DefaultCaptureFramePlace(float windowWidth, float windowHeight, float frameWidth,
                                      float frameHeight);

// The frame's place after a drag on its border from (dragStartX, dragStartY) to (X, Y), both
// relative to the frame's corner. It stops on the view's left or top edge, and a frame that
// would go past the right or bottom limit ends 5 twips inside it. A frame larger than the view
// therefore ends above or left of the view's edge.
CapturePlace MoveCaptureFrame(const CaptureRect& frame, float dragStartX, float dragStartY, float X,
                              float Y, const CaptureRect& view);

// The frame moved to (left, top) as a move ends: held inside the view by the same rules as a
// drag (auto-frame on the still places it so).
CapturePlace PlaceCaptureFrame(const CaptureRect& frame, float left, float top,
                               const CaptureRect& view);

// The frame for a photo of photoPixels over the preview view, in twips: the photo's pixel size
// when it fits inside the view (within the 5-twip inset of the move rules), else the largest
// size of its aspect that does; scale is view pixels per photo pixel.
struct CaptureFrameSize {
    float width = 0.0f;
    float height = 0.0f;
    double scale = 1.0;
};
CaptureFrameSize CaptureFrameSizeFor(QSize photoPixels, const CaptureRect& view,
                                     TwipsPerPixel factors);

// The frame's place after it takes another size (another output profile): it keeps its centre
// and is then held inside the view by the same rules as a move.
CapturePlace ResizeCaptureFrame(const CaptureRect& frame, float width, float height,
                                const CaptureRect& view);

// Where the still goes inside the photo box laid over the frame, relative to the box's client
// area, so that its pixels lie where the preview showed them: the preview starts at the
// view's inner corner (place plus border width), the still's box at the frame's place plus
// its own border. Any unit; the window uses the pixel places of the placed widgets.
CapturePlace StillPlace(float viewLeft, float viewTop, float viewBorder, float frameLeft,
                        float frameTop, float photoBorder);

} // namespace kavrel
