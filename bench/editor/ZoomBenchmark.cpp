// Times the editor's Enlarge and Narrow on a 24-megapixel photo, each step including the
// repaint of the window, over the whole zoom range (from the natural size up to five times,
// then down to a fifth, three times over), and reports the peak memory the zooming adds. Runs
// offscreen.
//
//   bench_editor [width height]   window size in pixels (default: the editor's first-run size)

#include "frmEditPhoto.h"

#include "PhotoPathTarget.h"

#include "BenchDialogs.h"
#include "Dialogs.h"
#include "EndProcess.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace kavrel;
using kavrel::bench::BenchDialogs;

namespace {

// Resident memory figures of this process, in megabytes.
double statusMegabytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1.0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').front().toDouble() / 1024.0;
    }
    return -1.0;
}

// Starts a new peak: the kernel sets the high-water mark back to the current resident size.
void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

struct Samples {
    std::vector<double> ms;
    double median() {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0.0 : ms[ms.size() / 2];
    }
    double max() const { return ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()); }
};

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir scratch;
    qputenv("XDG_CONFIG_HOME", scratch.filePath(QStringLiteral("config")).toLocal8Bit());
    QApplication application(argc, argv);
    SetEndProcessHandler([](int) {});

    const QString photo = scratch.filePath(QStringLiteral("photo24mp.bmp"));
    {
        // 6000 x 4000 with detail everywhere, so that no drawing shortcut applies.
        QImage picture(6000, 4000, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                line[x] = qRgb((x * 7 + y) & 0xFF, (y * 5 + x / 3) & 0xFF, (x ^ y) & 0xFF);
        }
        if (!picture.save(photo, "BMP"))
            return 1;
    }
    BenchDialogs dialogs(photo);
    SetAppDialogs(&dialogs);

    resetPeak();
    const double before = statusMegabytes("VmRSS:");
    auto* window = new frmEditPhoto(
        std::make_shared<PhotoPathTarget>(scratch.filePath(QStringLiteral("Student.jpg"))));
    if (argc == 3)
        window->resize(QString::fromLocal8Bit(argv[1]).toInt(),
                       QString::fromLocal8Bit(argv[2]).toInt());
    window->show();
    application.processEvents();
    QElapsedTimer openTimer;
    openTimer.start();
    window->tb_EditPhoto_ButtonClick(QStringLiteral("Open"));
    window->repaint();
    const double openMs = double(openTimer.nsecsElapsed()) / 1.0e6;
    const double opened = statusMegabytes("VmRSS:");
    const double decodedMB = 6000.0 * 4000.0 * 4.0 / (1024.0 * 1024.0);

    const double openPeak = statusMegabytes("VmHWM:");
    resetPeak();
    const double zoomBase = statusMegabytes("VmRSS:");
    Samples enlarge, narrow;
    // Through the buttons, as the operator zooms: a button at its limit is off.
    QAction* enlargeButton = window->findChild<QAction*>(QStringLiteral("Enlarge"));
    QAction* narrowButton = window->findChild<QAction*>(QStringLiteral("Narrow"));
    const auto zoomToLimit = [&](QAction* button, Samples& samples) {
        while (button->isEnabled()) {
            QElapsedTimer timer;
            timer.start();
            button->trigger();
            window->repaint();
            samples.ms.push_back(double(timer.nsecsElapsed()) / 1.0e6);
        }
    };
    for (int round = 0; round < 3; ++round) {
        zoomToLimit(enlargeButton, enlarge);
        zoomToLimit(narrowButton, narrow);
    }
    const double peak = statusMegabytes("VmHWM:");

    std::printf("window %dx%d px, photo 6000x4000 (decoded %.0f MB)\n", window->width(),
                window->height(), decodedMB);
    std::printf("Open (decode, reduced copies, first paint): %.0f ms, peak %.0f MB (+%.0f over "
                "before open)\n",
                openMs, openPeak, openPeak - before);
    std::printf("Enlarge: %zu steps, median %.2f ms, max %.2f ms\n", enlarge.ms.size(),
                enlarge.median(), enlarge.max());
    std::printf("Narrow:  %zu steps, median %.2f ms, max %.2f ms\n", narrow.ms.size(),
                narrow.median(), narrow.max());
    std::printf("memory: %.0f MB before open, %.0f MB after open (+%.0f), peak while zooming "
                "%.0f MB (+%.0f over the opened state, +%.0f over before open)\n",
                before, opened, opened - before, peak, peak - zoomBase, peak - before);
    delete window;
    SetAppDialogs(nullptr);
    return 0;
}
