#pragma once

// The crop frame us_Photo and its rubber band sp_Border: drag, hover pointer, drop correction
// (PlaceFrame) and the w/a/s/d nudges, all in twips (float). Plain rules, no widgets.
//
// How the window drives it (X, Y converted from pixels to twips at the widget boundary;
// Button: 1 left, 2 right, 4 middle; in a move the buttons held; Shift: 1 Shift, 2 Ctrl, 4 Alt):
//   pic_Photo press/move/release (X, Y relative to the box's inner corner):
//       BoxMouseDown / BoxMouseMove / BoxMouseUp
//   img_Photo press/move/release (X, Y relative to the image's corner):
//       ImageMouseDown / ImageMouseMove / ImageMouseUp
//   us_Photo KeyPress(KeyAscii): KeyPress
//   arrow keys (the window's actions, while the frame shows): MoveFrame with one pixel or,
//       with Shift, ten pixels in twips
//   click on pic_Photo, img_Photo or the window, and the end of a command:
//       if (TakesFocus()) us_Photo->setFocus()
//   after each call apply: us_Photo at frame (visible = frameVisible), sp_Border at band
//       (inside pic_Photo, visible = bandVisible), the window's pointer from pointerShape
//       (0 arrow, 5 four-way arrow).
// Every placement (PlaceFrame) stores "Top" and then "Left" of section "EPSize"; a nudge stores
// only the key of its axis. The writes go through the FrameStore given at construction; the
// default one writes the settings store at once.

#include "PhotoView.h"

#include "PhotoProfile.h"

#include "Settings.h"
#include "Twips.h"

#include <QSize>

#include <functional>

namespace kavrel {

// Receives every write of the frame's place: key keys::EditorFrameTop or keys::EditorFrameLeft,
// value the frame's new place in twips.
using FrameStore = std::function<void(const SettingKey& key, float value)>;

// WriteSetting(key, SettingNumberText(value)).
FrameStore SettingsFrameStore();

enum class FrameDirection { Up, Down, Left, Right };

class CropFrame {
public:
    // Where the band stands after a load, inside the box, until the first placement.
    static constexpr float DesignedBandLeft = 3825.0f;
    static constexpr float DesignedBandTop = 1200.0f;
    // The fixed margin of the drop rules.
    static constexpr float Margin = 30.0f;
    // The nudge step.
    static constexpr float NudgeStep = 10.0f;

    explicit CropFrame(FrameStore store = SettingsFrameStore());

    // us_Photo: place in the window's client area and size.
    TwipsRect frame{1950.0f, 2100.0f, 4800.0f, 3600.0f};
    bool frameVisible = false;
    // sp_Border: place inside pic_Photo and size (the frame's size).
    TwipsRect band{DesignedBandLeft, DesignedBandTop, 2265.0f, 2235.0f};
    bool bandVisible = false;

    bool IsDragging = false;
    float DragOffsetX = 0.0f;
    float DragOffsetY = 0.0f;

    // The window's pointer shape as the hover rules last set it: 0 arrow, 5 four-way arrow.
    qint16 pointerShape = 0;

    // The window's load: frame size and restored place, band of the frame's size at its
    // designed place, both hidden, no drag.
    void Load(float width, float height, float top, float left);

    // The frame for a photo of photoPixels in a view box (place and outer size), in twips: the
    // photo's pixel size when it fits the box within the drop margins, else the largest size of its
    // aspect that does; scale is view pixels per photo pixel.
    struct FrameSize {
        float width = 0.0f;
        float height = 0.0f;
        double scale = 1.0;
    };
    static FrameSize SizeFor(const PhotoProfile& profile, const TwipsRect& box,
                             TwipsPerPixel factors);

    // Another frame size (another output profile): the frame keeps its centre, the band takes
    // the size, and a shown frame is placed again by the drop rules (corrected into the box and
    // the picture, and stored) as after a command.
    void Resize(const PhotoView& view, float width, float height);

    // Hover tests, all four bounds inclusive; they only change pointerShape, and only while the
    // frame is visible. Box point / image-relative point.
    void BoxHover(float X, float Y);
    void ImageHover(const PhotoView& view, float X, float Y);

    void BoxMouseDown(const PhotoView& view, int Button, int Shift, float X, float Y);
    void BoxMouseMove(const PhotoView& view, int Button, int Shift, float X, float Y);
    void BoxMouseUp(const PhotoView& view, int Button, int Shift, float X, float Y);
    void ImageMouseDown(const PhotoView& view, int Button, int Shift, float X, float Y);
    void ImageMouseMove(const PhotoView& view, int Button, int Shift, float X, float Y);
    void ImageMouseUp(const PhotoView& view, int Button, int Shift, float X, float Y);

    // Converts a point relative to img_Photo into pic_Photo coordinates, in place.
    static void ImagePointToBox(const PhotoView& view, float& X, float& Y);

    // The drop: when Button is 1, the frame visible and a drag pending, moves the frame to the
    // band's place corrected into the box and the picture, aligns and hides the band and
    // stores Top then Left. Always ends with IsDragging false. Only Button is used.
    void PlaceFrame(const PhotoView& view, int Button, int Shift, float X, float Y);
    // What the commands run after each change of picture, zoom or view state.
    void PlaceAfterCommand(const PhotoView& view);
    // Stores the frame's place as a placement does, "Top" then "Left" (an undo that puts the
    // frame back where it stood).
    void StorePlace();

    // The new top (or, with the left/width values, the new left) of the drop rules.
    struct AxisInput {
        float band;        // BandTop
        float image;       // ImgTop
        float boxPlace;    // BoxTop
        float boxLength;   // BoxHeight
        float imageLength; // ImgHeight
        float frameLength; // FrameHeight
    };
    struct AxisPlace {
        float place;
        int rule; // 1..7, the rule that decided
    };
    static AxisPlace DropPlace(const AxisInput& in);

    // w/a/s/d (either case): nudges the frame 10 twips within the box's limits and stores the
    // moved axis. Other codes do nothing. Returns true when the frame moved.
    bool KeyPress(const PhotoView& view, int KeyAscii);

    // The arrow keys: moves the frame `step` twips where the nudge of that direction would move
    // it (w, s, a, d), but never past the limit that stops the nudge, so that a long step
    // cannot carry the frame out of the box. Stores the moved axis; true when it moved.
    bool MoveFrame(const PhotoView& view, FrameDirection direction, float step);

    // The frame should get the keyboard focus (on clicks and at the end of commands).
    bool TakesFocus() const { return frameVisible; }

private:
    void startDrag(const PhotoView& view, int Button, float X, float Y);
    void followBand(int Button, float X, float Y);
    void store(const SettingKey& key, float value);
    bool nudge(const PhotoView& view, FrameDirection direction, float step, bool stopAtLimit);

    FrameStore m_store;
};

} // namespace kavrel
