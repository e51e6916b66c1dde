// A helper of the desktop test: makes its test picture, and finds coloured marks on the X
// screen, which the shell script cannot see by itself.
//   screen-probe picture OUT.jpg WIDTH HEIGHT   the test picture (see below)
//   screen-probe find COLOUR                    "count centreX centreY left top right bottom"
//                                               of the screen's pixels near the colour (hex)
//   screen-probe shot OUT.png                   the whole screen
//   screen-probe size FILE                      "width height" of a picture file

#include <QColor>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// A grey ramp, so that no pixel of it comes near a mark's colour; a small magenta square where
// the view shows it at natural size, clear of the frame and of the corners; a coloured square
// in each corner, green, blue, cyan, yellow clockwise from the top left.
int makePicture(const QString& path, int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int grey = 90 + (x * 37 + y * 23) / (width + height) % 80;
            row[x] = qRgb(grey, grey, grey);
        }
    }
    QPainter painter(&picture);
    painter.fillRect(QRect(316, 36, 16, 16), QColor(255, 0, 255));
    const int corner = std::max(width, height) / 25;
    painter.fillRect(QRect(0, 0, corner, corner), QColor(0, 255, 0));
    painter.fillRect(QRect(width - corner, 0, corner, corner), QColor(0, 0, 255));
    painter.fillRect(QRect(width - corner, height - corner, corner, corner), QColor(0, 255, 255));
    painter.fillRect(QRect(0, height - corner, corner, corner), QColor(255, 255, 0));
    painter.end();
    return picture.save(path, "JPEG", 92) ? 0 : 1;
}

QImage screenImage() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
}

int find(const QString& colourText) {
    const QColor colour(QLatin1Char('#') + colourText);
    if (!colour.isValid())
        return 2;
    const QImage screen = screenImage();
    long count = 0;
    double sumX = 0, sumY = 0;
    int left = screen.width(), top = screen.height(), right = -1, bottom = -1;
    for (int y = 0; y < screen.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
        for (int x = 0; x < screen.width(); ++x) {
            const int distance = std::abs(qRed(row[x]) - colour.red()) +
                                 std::abs(qGreen(row[x]) - colour.green()) +
                                 std::abs(qBlue(row[x]) - colour.blue());
            if (distance > 90)
                continue;
            ++count;
            sumX += x;
            sumY += y;
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x);
            bottom = std::max(bottom, y);
        }
    }
    if (count == 0) {
        std::printf("0 -1 -1 -1 -1 -1 -1\n");
        return 0;
    }
    std::printf("%ld %.1f %.1f %d %d %d %d\n", count, sumX / double(count), sumY / double(count),
                left, top, right, bottom);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const QString command = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const QString argument = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (command == QLatin1String("picture") && argc == 5) {
        QCoreApplication application(argc, argv);
        return makePicture(argument, std::atoi(argv[3]), std::atoi(argv[4]));
    }
    if (command == QLatin1String("size") && argc == 3) {
        QCoreApplication application(argc, argv);
        const QSize size = QImageReader(argument).size();
        std::printf("%d %d\n", size.width(), size.height());
        return size.isValid() ? 0 : 1;
    }
    if ((command == QLatin1String("find") || command == QLatin1String("shot")) && argc == 3) {
        QGuiApplication application(argc, argv);
        if (command == QLatin1String("shot"))
            return screenImage().save(argument, "PNG") ? 0 : 1;
        return find(argument);
    }
    std::fprintf(stderr, "usage: screen-probe picture OUT W H | find RRGGBB | shot OUT | size F\n");
    return 2;
}
