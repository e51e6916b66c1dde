#pragma once

// The editor's whole geometry and button state, and the commands that change them, in twips.
// The window does the file and dialog work, calls one of these, then applies the state:
//   view.picture / view.hs / view.vs  -> img_Photo, hs_Photo, vs_Photo   (PhotoView.h)
//   frame.frame / frame.band / frame.pointerShape -> us_Photo, sp_Border, cursor (CropFrame.h)
//   copyBox / copyPicture / copyVisible -> pic_StuPhoto and img_StuPhoto inside it
//   buttons.enabled(b) -> the action ButtonKey(b)                          (EditorButtons.h)
//   and, at the end of a command that has a common ending: if (frame.TakesFocus()) focus us_Photo.
//
//   load:    model.Load(frameWidth, frameHeight, storedTop, storedLeft)
//   resize:  model.Resize(boxPlaceAndOuterSize, innerWidth, innerHeight)
//   "Open":  after the file loaded into a new QImage: model.Open(naturalWidth, naturalHeight)
//   "Edit", "Delete", a successful "Save", "Enlarge", "Narrow", "Fit": the functions of those
//            names; Ctrl+wheel: ZoomAround; + and − keys: ZoomAtFrame; arrow keys: MoveFrame;
//            保存并下一个 done: Close.
//   auto-frame: once the face is found, AutoFrame(the crop as shares of the picture); Ctrl+Z:
//            UndoAutoFrame (while CanUndoAutoFrame).
// Mouse, key and scroll events go straight to frame / view (see their headers).

#include "CropFrame.h"
#include "EditorButtons.h"
#include "PhotoView.h"

#include <QRectF>

#include <optional>

namespace kavrel {

class EditorModel {
public:
    explicit EditorModel(FrameStore store = SettingsFrameStore());

    PhotoView view;
    CropFrame frame;
    EditorButtons buttons;

    // pic_StuPhoto: place in the window's client area and size (the frame's, after Edit).
    TwipsRect copyBox{3300.0f, 5460.0f, 2025.0f, 2115.0f};
    // img_StuPhoto inside pic_StuPhoto: the stretched copy of the picture, offset so that the
    // framed part shows.
    TwipsRect copyPicture{210.0f, 300.0f, 1245.0f, 1395.0f};
    bool copyVisible = false;

    void Load(float frameWidth, float frameHeight, float frameTop, float frameLeft);
    void Resize(const TwipsRect& box, float innerWidth, float innerHeight);

    // A picture of this natural size (twips) was loaded: back to Framing with it, arranged,
    // the frame corrected onto it and stored. fitLarger (打开时适合窗口): a picture larger than
    // the view is then fitted to it, as by Fit.
    void Open(float naturalWidth, float naturalHeight, bool fitLarger = false);
    void Edit();
    void Delete();
    void SaveSucceeded();
    // The picture is put away (保存并下一个 is done with it): back to Empty, as after load, the
    // frame's place kept for the next picture.
    void Close();
    // Another output profile: a cut is dropped (as by "Delete"), then the frame takes the new
    // size keeping its centre and is placed again.
    void ResizeFrame(float width, float height);
    // Returns true when the step reached its limit.
    bool Enlarge();
    bool Narrow();
    // The whole picture in the view; the zoom buttons follow the limits of the fitted size.
    void Fit();
    // Ctrl+wheel at (X, Y) of the view's inner area: one Enlarge (zoomIn) or Narrow step around
    // that point, only while that command's button is on. Returns true when it zoomed.
    bool ZoomAround(bool zoomIn, float X, float Y);
    // The keys + and −: one ZoomAround at the frame's centre, so that the part of the picture
    // under the frame stays under it (the buttons keep their own scroll rule). Returns true
    // when it zoomed.
    bool ZoomAtFrame(bool zoomIn);
    // A Ctrl+wheel turn (Qt's angle delta, 120 a notch): one ZoomAround a whole notch, in for a
    // turn away from oneself; parts of a notch are kept for the next turn.
    void ZoomWheel(int angle, float X, float Y);
    int zoomWheelRest = 0;
    // The frame moved by the arrow keys; see CropFrame::MoveFrame. Returns true when it moved.
    bool MoveFrame(FrameDirection direction, float step);

    // Auto-frame can run: a picture under the shown frame (Framing).
    bool CanAutoFrame() const;
    // Auto-frame: the picture zoomed so that `crop` (a part of the picture, as shares of its
    // width and height, in the photo's aspect) fills the frame, at any zoom up to Enlarge's
    // limit; scrolled so that the crop lies under the frame where it stands; and the frame
    // moved over the crop where scrolling cannot bring it there. The frame's place goes
    // through PlaceFrame's drop rules as after any command (corrected into the box and the
    // picture, stored, the band aligned and hidden); the zoom buttons follow the limits as
    // after Fit. Remembers the state before for UndoAutoFrame. Returns the part of the picture
    // the frame covers now, as shares; nothing (and nothing moves) outside Framing.
    std::optional<QRectF> AutoFrame(const QRectF& crop);
    // The part of the picture under the frame, as shares of its width and height.
    QRectF FramedPart() const;

    // Undo of the last auto-frame, while zoom, scroll and frame are as it left them (any other
    // framing command, or a cut, ends it; a resize of the window does not).
    bool CanUndoAutoFrame() const;
    // Zoom, scroll and frame back to where they were before the auto-frame, and the zoom
    // buttons with them; the frame's place is stored. Once: a second call does nothing.
    // Returns true when it undid.
    bool UndoAutoFrame();

private:
    // What an auto-frame changes, and what tells whether it still stands.
    struct FramingState {
        PhotoView view;
        TwipsRect frame;
        EditorButtons buttons;
        // Zoom, scroll and frame place, without the view's layout (a resize keeps them).
        bool sameFraming(const FramingState& other) const;
    };
    FramingState framingState() const;
    struct AutoFrameUndo {
        FramingState before;
        FramingState after;
    };
    std::optional<AutoFrameUndo> m_autoFrameUndo;
};

} // namespace kavrel
