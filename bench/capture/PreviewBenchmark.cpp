// Times what the camera window does on the user-interface thread for each camera frame, at the
// format each output profile chooses on a common 1080p webcam: the conversion of the camera's
// frame (YUYV, as an uncompressed USB camera sends it) into an image, and the preview's repaint
// at the profile's layout, mirrored as a webcam's preview is. Runs offscreen.
//
//   bench_capture [frames]   frames per format (default 200)

#include "CaptureFormat.h"
#include "FramePreview.h"
#include "PreviewMapping.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace kavrel;

namespace {

// A YUYV frame of a smooth pattern, as the camera's driver hands it over.
QVideoFrame yuyvFrame(QSize size) {
    QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_YUYV));
    if (!frame.map(QVideoFrame::WriteOnly))
        return QVideoFrame();
    uchar* bits = frame.bits(0);
    const int stride = frame.bytesPerLine(0);
    for (int y = 0; y < size.height(); ++y) {
        uchar* line = bits + qsizetype(y) * stride;
        for (int x = 0; x < size.width(); ++x) {
            line[2 * x] = uchar((x + y) & 255);
            line[2 * x + 1] = uchar(x % 2 ? (y * 3) & 255 : (x * 3) & 255);
        }
    }
    frame.unmap();
    return frame;
}

double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;

    // The camera window's view: pic_Capture's inside, and each profile's frame on it.
    const QSize view(351, 287);
    struct Case {
        const char* profile;
        QSize photo;
        QSize frameOnView; // empty: the photo's own size
        QSize format;      // what ChooseCaptureFormat gives on a 1080p webcam
    };
    const Case cases[] = {
        {"默认 150 x 210", {150, 210}, {}, {352, 288}},
        {"一寸 295 x 413", {295, 413}, {207, 290}, {640, 480}},
        {"小二寸 390 x 567", {390, 567}, {200, 290}, {800, 600}},
        {"二寸 413 x 579", {413, 579}, {207, 290}, {800, 600}},
        // A 720p webcam has no 800 x 600.
        {"二寸, 720p webcam", {413, 579}, {207, 290}, {1280, 720}},
    };

    QWidget host;
    host.resize(view);
    auto* preview = new FramePreview(&host);
    QImage screen(view, QImage::Format_RGB32);
    std::printf("%-18s %-10s %8s %14s %14s %12s\n", "profile", "format", "scale", "convert ms",
                "repaint ms", "per frame");
    for (const Case& c : cases) {
        const FormatRequest request{c.photo, c.frameOnView};
        std::vector<double> convert;
        std::vector<double> repaint;
        PreviewMapping mapping;
        for (int i = 0; i < frames; ++i) {
            // A new frame each time: a frame keeps the image it was converted to.
            const QVideoFrame source = yuyvFrame(c.format);
            if (!source.isValid()) {
                std::fprintf(stderr, "cannot make a %d x %d frame\n", c.format.width(),
                             c.format.height());
                return 1;
            }
            QElapsedTimer timer;
            timer.start();
            const QImage image = source.toImage().convertToFormat(QImage::Format_RGB32);
            convert.push_back(double(timer.nsecsElapsed()) / 1e6);
            mapping = PreviewLayout(image.size(), request, view, true);
            timer.restart();
            preview->showFrame(image, mapping);
            host.render(&screen);
            repaint.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        const double convertMs = median(convert);
        const double repaintMs = median(repaint);
        std::printf("%-18s %4d x %-4d %8.4f %14.2f %14.2f %9.2f ms\n", c.profile, c.format.width(),
                    c.format.height(), mapping.scale, convertMs, repaintMs, convertMs + repaintMs);
    }
    return 0;
}
