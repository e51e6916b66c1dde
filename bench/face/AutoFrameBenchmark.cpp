// Times auto-frame end to end in the editor window on a 24-megapixel photo: from the key to
// the repainted window, the faces found on the picture's quarter copy off the user interface
// thread, the zoom, scroll and frame placed by the editor's rules. As at the program's start,
// the landmark model is read in the background once the window is shown; the first auto-frame
// follows after the operator's delay (opening the picture takes longer) and is reported on its
// own, with the time the model took. Runs offscreen.
//
//   bench_autoframe [repeats] [delay ms]   (default 10 and 2000)

#include "frmEditPhoto.h"

#include "FramingCommands.h"
#include "FramingNote.h"

#include "FaceDetector.h"

#include "PhotoPathTarget.h"

#include "BenchDialogs.h"
#include "Dialogs.h"
#include "EndProcess.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace kavrel;
using kavrel::bench::BenchDialogs;

namespace {

// The portrait six times its size, head and shoulders at the bottom middle of a plain 6000 x
// 4000 photo, as a camera at an ID-photo distance takes it.
QImage photo24MP() {
    const QImage portrait =
        QImage(QStringLiteral("/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg"))
            .convertToFormat(QImage::Format_RGB32);
    QImage image(6000, 4000, QImage::Format_RGB32);
    image.fill(QColor(214, 218, 224));
    if (portrait.isNull())
        return QImage();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF placed = QSizeF(portrait.size()) * 6.0;
    painter.drawImage(
        QRectF(QPointF((6000 - placed.width()) / 2.0, 4000 - placed.height()), placed), portrait);
    return image;
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir scratch;
    qputenv("XDG_CONFIG_HOME", scratch.filePath(QStringLiteral("config")).toLocal8Bit());
    QApplication application(argc, argv);
    SetEndProcessHandler([](int) {});
    const int repeats = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10;
    const int delay = argc > 2 ? std::max(0, QString::fromLocal8Bit(argv[2]).toInt()) : 2000;

    const QString file = scratch.filePath(QStringLiteral("photo24mp.bmp"));
    const QImage picture = photo24MP();
    if (picture.isNull() || !picture.save(file, "BMP")) {
        std::fprintf(stderr, "cannot make the photo (install python-matplotlib-data)\n");
        return 1;
    }
    BenchDialogs dialogs(file);
    SetAppDialogs(&dialogs);
    auto* window = new frmEditPhoto(
        std::make_shared<PhotoPathTarget>(scratch.filePath(QStringLiteral("Student.jpg"))));
    window->show();
    QElapsedTimer sinceShow;
    sinceShow.start();
    QTimer::singleShot(0, [] { face::PrepareSharedFaceDetector(); });
    application.processEvents();
    const double shown = double(sinceShow.nsecsElapsed()) / 1.0e6;
    window->tb_EditPhoto_ButtonClick(QStringLiteral("Open"));
    window->repaint();
    while (sinceShow.elapsed() < delay)
        application.processEvents(QEventLoop::AllEvents, 10);

    auto* note = window->findChild<FramingNote*>();
    QAction* autoFrame = window->framingCommands()->autoFrame();
    const QStringList detecting{QString::fromUtf8(FramingCommands::DetectingText)};
    // Key to repainted window; the frame is moved back by Fit first, outside the time.
    const auto once = [&] {
        window->tb_EditPhoto_ButtonClick(QStringLiteral("Fit"));
        window->repaint();
        QElapsedTimer timer;
        timer.start();
        autoFrame->trigger();
        while (note->lines() == detecting)
            application.processEvents(QEventLoop::WaitForMoreEvents, 5);
        window->repaint();
        return double(timer.nsecsElapsed()) / 1.0e6;
    };
    const double first = once();
    const QString said = note->lines().join(QLatin1Char(' '));
    std::vector<double> ms;
    for (int i = 0; i < repeats; ++i)
        ms.push_back(once());
    std::sort(ms.begin(), ms.end());

    std::printf("window %dx%d px, photo 6000x4000, auto-frame said: %s\n", window->width(),
                window->height(), qPrintable(said));
    std::printf("first show with the model's read started: %.0f ms\n", shown);
    std::printf("first auto-frame, %d ms after the window was shown: %.0f ms\n", delay, first);
    std::printf("auto-frame, key to repaint: %d runs, median %.1f ms, max %.1f ms\n", repeats,
                ms[ms.size() / 2], ms.back());
    delete window;
    SetAppDialogs(nullptr);
    return 0;
}
