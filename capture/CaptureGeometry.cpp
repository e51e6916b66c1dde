/*
 * Computes places and sizes for the capture frame and the still as pure functions on floats.
 * MoveCaptureFrame holds the limits, and placing or resizing goes through it, so a frame ends by
 * the same rules however it was moved.
 */
#include "CaptureGeometry.h"

#include "PhotoRender.h"

namespace kavrel {

CapturePlace DefaultCaptureFramePlace(float windowWidth, float windowHeight, float frameWidth,
                                      float frameHeight) {
    return {(windowWidth - frameWidth) / 2.0f,
            (windowHeight - frameHeight - capture_layout::ToolbarHeight) / 2.0f};
}

CapturePlace MoveCaptureFrame(const CaptureRect& frame, float dragStartX, float dragStartY, float X,
                              float Y, const CaptureRect& view) {
    float top = frame.top + (Y - dragStartY);
    float left = frame.left + (X - dragStartX);

    // The near edge is checked first and the far limit second, so the far limit has the last word
    // when the frame is larger than the view.
    if (top < view.top)
        top = view.top;
    const float bottomLimit = view.top + view.height - frame.height;
    if (top > bottomLimit)
        top = bottomLimit - capture_layout::PastLimitInset;

    if (left < view.left)
        left = view.left;
    // With the designed view and frame this is 30 + 5325 - 1815 = 3540: a left of 3540 stays, 3541
    // becomes 3535.
    const float rightLimit = view.left + view.width - frame.width;
    if (left > rightLimit)
        left = rightLimit - capture_layout::PastLimitInset;

    return {left, top};
}

CapturePlace PlaceCaptureFrame(const CaptureRect& frame, float left, float top,
                               const CaptureRect& view) {
    // A drag starting at zero whose length is the difference lands on (left, top) before the
    // limits apply.
    return MoveCaptureFrame(frame, 0.0f, 0.0f, left - frame.left, top - frame.top, view);
}

CapturePlace StillPlace(float viewLeft, float viewTop, float viewBorder, float frameLeft,
                        float frameTop, float photoBorder) {
    // A negative result shifts the still left or up: view 2, frame 96 and borders of 1 give 3 - 97
    // = -94.
    return {(viewLeft + viewBorder) - (frameLeft + photoBorder),
            (viewTop + viewBorder) - (frameTop + photoBorder)};
}

CaptureFrameSize CaptureFrameSizeFor(QSize photoPixels, const CaptureRect& view,
                                     TwipsPerPixel factors) {
    const float inset = 2.0f * capture_layout::PastLimitInset;
    const QSizeF room((view.width - inset) / factors.x, (view.height - inset) / factors.y);
    const double scale = FrameScaleFor(photoPixels, room);
    return {float(photoPixels.width() * scale) * factors.x,
            float(photoPixels.height() * scale) * factors.y, scale};
}

CapturePlace ResizeCaptureFrame(const CaptureRect& frame, float width, float height,
                                const CaptureRect& view) {
    const CaptureRect resized{frame.left + (frame.width - width) / 2.0f,
                              frame.top + (frame.height - height) / 2.0f, width, height};
    return MoveCaptureFrame(resized, 0.0f, 0.0f, 0.0f, 0.0f, view);
}

} // namespace kavrel
