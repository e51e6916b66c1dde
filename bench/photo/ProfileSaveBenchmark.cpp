// The save of a large output profile from a 24-megapixel picture, as the editor makes it with
// the frame shown below the photo's pixel size: render from the picture at full resolution,
// search the quality for a 20-50 KB window with the memory sink, write the file. Beside it one
// plain encode of the same photo, and the downscaling filters compared (time, and how far each
// is from the exact area average). Then the presets' saved files, their density read back by
// libjpeg. A timing tool: each figure is the median of repeated runs.
//
//   bench_photo [repeats]      (default 25)
//
// The picture is /usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg (Debian's
// mate-backgrounds; KAVREL_BENCH_PHOTO names another) enlarged to 6000 x 4000.

#include "PhotoEncoding.h"
#include "PhotoPicture.h"
#include "PhotoRender.h"
#include "PhotoSave.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <jpeglib.h>

using namespace kavrel;

namespace {

constexpr const char* DefaultPhoto = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";

double medianMs(int repeats, const std::function<void()>& run) {
    std::vector<double> ms;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        ms.push_back(double(timer.nsecsElapsed()) / 1.0e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

double psnr(const QImage& a, const QImage& b) {
    double squares = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                squares += double(d) * d;
        }
    const double mse = squares / (3.0 * a.width() * a.height());
    return mse == 0 ? INFINITY : 10.0 * std::log10(255.0 * 255.0 / mse);
}

struct Density {
    int unit = -1, x = 0, y = 0;
};

Density densityOf(const std::vector<std::uint8_t>& bytes) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    Density density;
    if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK)
        density = {info.density_unit, info.X_density, info.Y_density};
    jpeg_destroy_decompress(&info);
    return density;
}

// The frame of a 413 x 579 photo in the editor's first-run view (about 508 x 348 pixels): shown
// at the scale that fits, over the picture shown at `zoom`, the frame's corner 1000 x 600
// picture pixels into it.
PhotoFraming framingAt(double zoom, QSize picture) {
    const double scale = FrameScaleFor({413, 579}, QSizeF(504, 344));
    const QSize shown(int(std::lround(picture.width() * zoom)),
                      int(std::lround(picture.height() * zoom)));
    return {shown, QPoint(-int(1000 * zoom), -int(600 * zoom)), scale};
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 25;

    const char* photoPath = std::getenv("KAVREL_BENCH_PHOTO");
    QImage original(QString::fromLocal8Bit(photoPath ? photoPath : DefaultPhoto));
    if (original.isNull()) {
        std::printf("no photograph at %s: install mate-backgrounds or set KAVREL_BENCH_PHOTO\n",
                    photoPath ? photoPath : DefaultPhoto);
        return 0;
    }
    const PhotoPicture picture(
        original.scaled(6000, 4000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("photo.jpg"));

    PhotoProfile large;
    large.name = QStringLiteral("二寸 20–50 KB");
    large.pixels = QSize(413, 579);
    large.dotsPerInch = 300;
    large.fileSize = FileSizeWindow{20, 50};
    PhotoProfile plain = large;
    plain.fileSize.reset();

    std::printf("picture 6000 x 4000, photo 413 x 579, frame at %.3f view pixels per photo pixel, "
                "median of %d runs\n\n",
                framingAt(1.0, picture.size()).viewPixelsPerPhotoPixel, repeats);
    std::printf("%-6s %-8s %9s %9s %9s %11s %8s %7s %9s\n", "zoom", "px/photo", "render", "search",
                "save", "plain enc.", "ratio", "quality", "bytes");
    for (const double zoom : {1.0, 0.5, 0.25, 0.125}) {
        const PhotoFraming framing = framingAt(zoom, picture.size());
        const QImage photo = RenderPhoto(picture, framing, large.pixels, {});
        const double perPhoto = framing.viewPixelsPerPhotoPixel / zoom;
        const double renderMs =
            medianMs(repeats, [&] { (void)RenderPhoto(picture, framing, large.pixels, {}); });
        const double searchMs = medianMs(repeats, [&] { (void)EncodeForProfile(photo, large); });
        // The whole save as the editor runs it, fixed pauses aside (the profile road has none).
        EncodedPhoto saved;
        const double saveMs = medianMs(repeats, [&] {
            const QImage rendered = RenderPhoto(picture, framing, large.pixels, {});
            saved = std::get<EncodedPhoto>(SaveRenderedPhoto(rendered, large, target, true));
        });
        const double plainMs = medianMs(repeats, [&] { (void)EncodeForProfile(photo, plain); });
        std::printf("%-6.2f %-8.2f %7.2f ms %6.2f ms %6.2f ms %8.2f ms %8.1f %7d %9zu\n", zoom,
                    perPhoto, renderMs, searchMs, saveMs, plainMs, saveMs / plainMs, saved.quality,
                    saved.bytes.size());
    }

    // The filters, on the region under the frame at the natural zoom and at a quarter: the exact
    // area average (what the save uses), the view's sampling (reduced copy + bilinear) and Qt's
    // smooth scaling of the region cut at whole pixels.
    std::printf(
        "\nfilter (413 x 579 from the picture)        time     PSNR against the area average\n");
    for (const double zoom : {1.0, 0.25, 0.125}) {
        const PhotoFraming framing = framingAt(zoom, picture.size());
        const QImage exact = RenderPhoto(picture, framing, large.pixels, {});
        const double perPhoto = framing.viewPixelsPerPhotoPixel / zoom;
        const QRectF region(1000, 600, 413 * perPhoto, 579 * perPhoto);
        const auto viewSampling = [&] {
            QImage photo(large.pixels, QImage::Format_RGB32);
            QPainter painter(&photo);
            const QSizeF displayed = QSizeF(framing.pictureSize) / framing.viewPixelsPerPhotoPixel;
            PaintPicture(painter, picture,
                         QPointF(framing.picturePlace) / framing.viewPixelsPerPhotoPixel, displayed,
                         photo.rect());
            return photo;
        };
        const auto qtSmooth = [&] {
            return picture.image()
                .copy(region.toRect())
                .scaled(large.pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        };
        const double areaMs =
            medianMs(repeats, [&] { (void)RenderPhoto(picture, framing, large.pixels, {}); });
        const double viewMs = medianMs(repeats, [&] { (void)viewSampling(); });
        const double qtMs = medianMs(repeats, [&] { (void)qtSmooth(); });
        std::printf("  %.2f picture px per photo px: area average %6.2f ms      -\n", perPhoto,
                    areaMs);
        std::printf("  %29s %6.2f ms   %5.1f dB\n", "reduced copy + bilinear", viewMs,
                    psnr(viewSampling(), exact));
        std::printf("  %29s %6.2f ms   %5.1f dB\n", "Qt smooth scale of the cut", qtMs,
                    psnr(qtSmooth(), exact));
    }

    std::printf("\npreset files (picture at a quarter, frame as above)\n");
    std::printf("%-8s %-10s %7s %7s %s\n", "profile", "pixels", "bytes", "quality",
                "density read back");
    for (PhotoProfile preset : PresetProfiles()) {
        PhotoFraming framing = framingAt(0.25, picture.size());
        framing.viewPixelsPerPhotoPixel = FrameScaleFor(preset.pixels, QSizeF(504, 344));
        const QImage photo = RenderPhoto(picture, framing, preset.pixels, {});
        for (const bool window : {false, true}) {
            if (window)
                preset.fileSize = FileSizeWindow{20, 50};
            const auto encoded = std::get<EncodedPhoto>(EncodeForProfile(photo, preset));
            const Density density = densityOf(encoded.bytes);
            std::printf("%-8s %4d x %-4d %7zu %7d units %d, %d x %d dpi%s\n",
                        qPrintable(preset.name), preset.pixels.width(), preset.pixels.height(),
                        encoded.bytes.size(), encoded.quality, density.unit, density.x, density.y,
                        window ? "  (20-50 KB window)" : "");
        }
    }
    return 0;
}
