#pragma once

#include <QList>
#include <QSize>

#include <optional>

namespace kavrel {

// One frame format a camera offers.
struct CameraFormat {
    QSize resolution;
    float minFrameRate = 0.0f;
    float maxFrameRate = 0.0f;
    // Frames come JPEG-compressed from the camera (MJPEG): at one size, a still from an
    // uncompressed format is sharper.
    bool compressed = false;

    friend bool operator==(const CameraFormat&, const CameraFormat&) = default;
};

// What the window wants of the camera: the photo's pixel size and the size of the frame that
// marks it on the preview, in the view's (logical) pixels, so that the choice is the same on
// every screen. Empty sizes stand for a frame shown at the photo's own size, as the built-in
// photo is.
struct FormatRequest {
    QSize photo;
    QSize frameOnPreview;
    // The built-in photo asks for 352 x 288 as the window always has: that format when the
    // camera offers it, else none, and the camera keeps the size its driver gives.
    bool wantsCif = false;
};

// Frames per second below which framing a person becomes jerky.
inline constexpr float SmoothFrameRate = 15.0f;

// The preview's scale (preview pixels per camera pixel) at which the camera pixels under the
// frame are exactly the photo's pixels: the frame's own scale, never above 1, so that neither
// the preview nor the still ever enlarges camera pixels. 1 for a frame at the photo's size.
double PreviewScale(const FormatRequest& request);

// The capture format for a request, given the preview area (the view's inside, in its pixels):
// the smallest format that, shown at PreviewScale, still covers the whole preview area, so
// that wherever the frame is placed the camera pixels under it are at least the photo's
// pixels. Formats of SmoothFrameRate or more come first; at one size an uncompressed format,
// then a higher rate, wins. When no format is large enough, the largest one (again the
// smooth ones first). Nothing when the camera lists no usable format.
std::optional<CameraFormat> ChooseCaptureFormat(const QList<CameraFormat>& formats,
                                                const FormatRequest& request, QSize previewArea);

} // namespace kavrel
