#pragma once

// The editor's view onto the opened picture: the picture box pic_Photo, the picture img_Photo
// inside it and the two scroll bars, all in twips (float). Plain data and rules, no widgets.
//
// How the window drives it:
//   resize:      view.box = pic_Photo's place and outer size; view.VW/VH = its inner size;
//                view.ArrangePhoto(); then apply picture, hs, vs (see below)
//   scroll bar:  on valueChanged(v) call view.setHorizontalValue(v) / setVerticalValue(v),
//                then move img_Photo to view.picture
//   Enlarge/Narrow: use EditorModel (it also re-clamps the frame and the buttons), or call
//                Enlarge()/Narrow() here and pass the result to EditorButtons; likewise
//                FitToView() and, for Ctrl+wheel at a point of the view, EnlargeAround()/
//                NarrowAround()
//   wheel:       Wheel(angleDelta x, y, Shift held), then apply as after a scroll bar
//   apply:       img_Photo geometry = picture (twips -> pixels at the widget boundary),
//                stretched or natural as `stretched`; hs_Photo/vs_Photo: enabled, maximum,
//                value (set the maximum before the value; a QScrollBar clamps like the model).
// Read places back from here, never from the widgets, so fractional twips survive.

#include <QtGlobal>

namespace kavrel {

// A place and size in twips.
struct TwipsRect {
    float left = 0.0f;
    float top = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// One scroll bar: minimum 0, small change 10, large change 500.
struct ScrollBarModel {
    static constexpr qint32 SmallChange = 10;
    static constexpr qint32 LargeChange = 500;

    bool enabled = false;
    qint32 value = 0;
    qint32 maximum = 0;

    // Lowering the maximum below the value pulls the value down with it, as a scroll bar does.
    void setMaximum(qint32 newMaximum);
    // Clamped to 0..maximum.
    void setValue(qint32 newValue);
};

class PhotoView {
public:
    // Enlarge stops at this many times the natural size, Narrow at its inverse.
    static constexpr double ZoomLimit = 5.0;
    // pic_Photo: place in the window's client area and outer size (the frame rules use these).
    TwipsRect box{30.0f, 405.0f, 6585.0f, 4395.0f};
    // pic_Photo's inner (client) width and height.
    float VW = 6585.0f;
    float VH = 4395.0f;
    // img_Photo relative to the box's inner area: left, top, W, H.
    TwipsRect picture{0.0f, 0.0f, 2415.0f, 2025.0f};
    bool pictureVisible = false;
    // Drawn scaled to its size (after the first zoom step) rather than at its natural size.
    bool stretched = false;

    ScrollBarModel hs;
    ScrollBarModel vs;

    // Corrections used when the cut copy is laid out: 20 on a scrolled axis, 10 on a centred one.
    qint32 OffsetLeft = 0;
    qint32 OffsetTop = 0;

    // Natural size of the last opened picture, whole twips: the reference of the zoom limits.
    qint32 PhotoWidth = 0;
    qint32 PhotoHeight = 0;

    // A freshly loaded picture at its natural size (twips), unstretched and visible; its place
    // stays until the next ArrangePhoto.
    void LoadPicture(float naturalWidth, float naturalHeight);
    // PhotoWidth/PhotoHeight = the picture's current size rounded (halves to even).
    void TakeNaturalSize();

    // Fits picture and scroll bars to the view: centred on an axis where the view is at least
    // as large, otherwise scrollable with the position of the bar's current value.
    void ArrangePhoto();

    // The change handlers: the picture takes the position of the bar's value.
    void HorizontalChange();
    void VerticalChange();
    // The operator moved a bar: store the value (clamped) and run its change handler.
    void setHorizontalValue(qint32 value);
    void setVerticalValue(qint32 value);

    // One zoom step (x1.1 / x0.9), stretched display, then ArrangePhoto. Returns true when the
    // step reached the limit (5 x / one fifth of the natural size): that button goes off.
    bool Enlarge();
    bool Narrow();

    // The same step with the picture's point under (X, Y) of the view's inner area kept there:
    // each scrolled axis takes the bar value that brings the point back closest to X (Y), a
    // scroll unit (1/500 of the view) being the finest place; a centred axis stays centred.
    bool EnlargeAround(float X, float Y);
    bool NarrowAround(float X, float Y);

    // Which zoom limits the picture's size has reached, tested as Enlarge and Narrow test them.
    struct ZoomLimits {
        bool enlarge = false;
        bool narrow = false;
    };
    // The whole picture in the view: its natural size scaled, proportions kept, until it meets
    // the view's width or height (at most 5 x), stretched display, then ArrangePhoto. The size
    // may lie below Narrow's limit of one fifth.
    ZoomLimits FitToView();
    // The picture at `scale` times its natural size (kept at most 5 x; any smaller value is
    // taken, as the fit's may be), stretched display, then ArrangePhoto.
    ZoomLimits ZoomTo(double scale);
    // Scrolls a scrollable axis so that the picture's point at `point` twips from its left (top)
    // edge comes as close as a scroll unit allows to `place` of the view's inner area; a
    // centred axis does not move.
    void ScrollPointTo(float pointX, float placeX, float pointY, float placeY);

    // A turn of the mouse wheel over the view, in Qt's angle delta (eighths of a degree, 120 a
    // notch): three small changes a notch, on the bars that are enabled; turning away from
    // oneself scrolls towards the picture's top (left). Sideways (Shift held) turns the
    // vertical wheel into a horizontal one. Parts of a unit are kept for the next turn.
    void Wheel(int angleX, int angleY, bool sideways);

    // The width of pic_Photo's border on each side: the place of the inner area in the box.
    float borderX() const { return (box.width - VW) / 2.0f; }
    float borderY() const { return (box.height - VH) / 2.0f; }

    // The angle delta not yet turned into scroll units.
    int wheelRestX = 0;
    int wheelRestY = 0;

private:
    ZoomLimits zoomLimits() const;
    bool zoomAround(bool (PhotoView::*step)(), float X, float Y);
};

} // namespace kavrel
