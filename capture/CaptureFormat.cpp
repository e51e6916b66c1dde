/*
 * Chooses a capture format in one pass over the offered list, keeping the best entry so far.
 * PreviewScale turns the request into a ratio that sets the least camera width and height, and
 * preferred ranks two formats on the same side of that threshold. Nothing is kept between calls.
 */
#include "CaptureFormat.h"

#include <algorithm>
#include <tuple>

namespace kavrel {

namespace {

qint64 area(QSize size) {
    return qint64(size.width()) * size.height();
}

// The order of preference among formats that are all large enough, or all too small: true
// when a is better than b.
bool preferred(const CameraFormat& a, const CameraFormat& b, bool smallerFirst) {
    const bool aSmooth = a.maxFrameRate >= SmoothFrameRate;
    const bool bSmooth = b.maxFrameRate >= SmoothFrameRate;
    if (aSmooth != bSmooth)
        return aSmooth;
    // With smallerFirst false the test turns round and the larger area wins.
    if (area(a.resolution) != area(b.resolution))
        return smallerFirst == (area(a.resolution) < area(b.resolution));
    // The strict comparison makes full equals not preferred, so the earlier list entry stays.
    return std::tuple(!a.compressed, a.maxFrameRate) > std::tuple(!b.compressed, b.maxFrameRate);
}

} // namespace

double PreviewScale(const FormatRequest& request) {
    // Also keeps the divisions below, and the caller's 1 / scale, away from zero.
    if (request.photo.isEmpty() || request.frameOnPreview.isEmpty())
        return 1.0;
    // The tighter axis decides: a 600 x 800 photo under a 300 x 360 frame gives min(0.5, 0.45) =
    // 0.45.
    const double scale = std::min(double(request.frameOnPreview.width()) / request.photo.width(),
                                  double(request.frameOnPreview.height()) / request.photo.height());
    return std::min(scale, 1.0);
}

std::optional<CameraFormat> ChooseCaptureFormat(const QList<CameraFormat>& formats,
                                                const FormatRequest& request, QSize previewArea) {
    // Camera pixels the preview area needs on each axis; a hair of slack absorbs the division.
    const double cameraPerPreview = 1.0 / PreviewScale(request);
    const double neededWidth = previewArea.width() * cameraPerPreview - 1e-6;
    const double neededHeight = previewArea.height() * cameraPerPreview - 1e-6;
    const auto largeEnough = [&](const CameraFormat& format) {
        return format.resolution.width() >= neededWidth &&
               format.resolution.height() >= neededHeight;
    };

    std::optional<CameraFormat> best;
    if (request.wantsCif) {
        for (const CameraFormat& format : formats) {
            if (format.resolution == QSize(352, 288) && (!best || preferred(format, *best, true)))
                best = format;
        }
        return best;
    }
    bool bestLargeEnough = false;
    for (const CameraFormat& format : formats) {
        if (format.resolution.isEmpty())
            continue;
        const bool fits = largeEnough(format);
        // A format that fits replaces one that does not whatever their rates, so list order cannot
        // let a small smooth format win.
        if (!best || (fits && !bestLargeEnough) ||
            (fits == bestLargeEnough && preferred(format, *best, fits))) {
            best = format;
            bestLargeEnough = fits;
        }
    }
    return best;
}

} // namespace kavrel
