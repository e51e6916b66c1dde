/*
 * Supplies face tests with pictures whose crown, eyes and chin are known, and derives harder ones
 * from them. HandMarked() reads the originals from a tab-separated table. Placed(), Mirrored() and
 * CutOut() change where the face lies and so recompute its marks, while Darkened(), Flattened()
 * and Blurred() change only colours and keep them. Each derivation works on a copy and adds a
 * suffix to the name. A file that cannot be read is reported as a test failure, and the code goes
 * on without it.
 */
#include "Portraits.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kavrel::face::test {

namespace {

QImage readInstalled(const char* path, const char* package) {
    QImage image(QString::fromLatin1(path));
    if (image.isNull())
        ADD_FAILURE() << "cannot read " << path << " (Debian package " << package
                      << ", installed by tools/setup.sh)";
    // The other functions read scan lines as QRgb, which needs this 32-bit format. A null image
    // stays null.
    return image.convertToFormat(QImage::Format_RGB32);
}

// Horizontal then vertical running mean over 2r+1 pixels, three times: close to a Gaussian of
// sigma r.
QImage boxBlur(QImage image, int radius) {
    // One running mean along rows (across) or columns. Indices past an end repeat the edge pixel:
    // with radius 2, position 0 averages pixels 0, 0, 0, 1, 2.
    const auto pass = [radius](QImage& img, bool across) {
        const int w = img.width(), h = img.height();
        const int lines = across ? h : w, length = across ? w : h;
        std::vector<QRgb> buffer(static_cast<std::size_t>(length));
        for (int l = 0; l < lines; ++l) {
            const auto at = [&](int i) -> QRgb& {
                return reinterpret_cast<QRgb*>(img.scanLine(across ? l : i))[across ? i : l];
            };
            // The line is copied first, because at() writes in place and blurred pixels would
            // otherwise feed into the next sums.
            for (int i = 0; i < length; ++i)
                buffer[std::size_t(i)] = at(i);
            for (int i = 0; i < length; ++i) {
                int r = 0, g = 0, b = 0;
                for (int k = -radius; k <= radius; ++k) {
                    const QRgb p = buffer[std::size_t(std::clamp(i + k, 0, length - 1))];
                    r += qRed(p);
                    g += qGreen(p);
                    b += qBlue(p);
                }
                const int n = 2 * radius + 1;
                at(i) = qRgb(r / n, g / n, b / n);
            }
        }
    };
    // A mean over 2r+1 pixels has variance r(r+1)/3, and three in a row add up to r(r+1): for
    // radius 4 that is 20, a sigma of about 4.5.
    for (int round = 0; round < 3; ++round) {
        pass(image, true);
        pass(image, false);
    }
    return image;
}

// Copies the marks unchanged; a caller that moves the face must correct them afterwards.
Portrait withImage(const Portrait& portrait, QImage image, const QString& suffix) {
    Portrait derived = portrait;
    derived.image = std::move(image);
    derived.name = portrait.name + suffix;
    return derived;
}

} // namespace

std::vector<Portrait> HandMarked() {
    std::vector<Portrait> portraits;
    QFile table(QStringLiteral(KAVREL_HAND_MARKED));
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text)) {
        ADD_FAILURE() << "cannot read " << KAVREL_HAND_MARKED;
        return portraits;
    }
    // name, package, path, crown y, left eye x y, right eye x y, chin y
    while (!table.atEnd()) {
        // Trimming also drops trailing tabs, so a row without its chin value comes out short and
        // is reported below.
        const QString line = QString::fromUtf8(table.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList cells = line.split(QLatin1Char('\t'));
        if (cells.size() != 9) {
            ADD_FAILURE() << "bad line in the hand-marked table: " << line.toStdString();
            continue;
        }
        Portrait portrait;
        portrait.name = cells[0];
        // A row whose picture cannot be read is still added, with a null image.
        portrait.image =
            readInstalled(cells[2].toUtf8().constData(), cells[1].toUtf8().constData());
        portrait.crownY = cells[3].toDouble();
        portrait.eyes = Eyes{QPointF(cells[4].toDouble(), cells[5].toDouble()),
                             QPointF(cells[6].toDouble(), cells[7].toDouble())};
        portrait.chinY = cells[8].toDouble();
        portraits.push_back(portrait);
    }
    return portraits;
}

Portrait GraceHopper() {
    // The table is read once per program, and its first row must stay this portrait.
    static const Portrait hopper = HandMarked().front();
    return hopper;
}

QImage Landscape() {
    return readInstalled("/usr/share/backgrounds/mate/nature/Dune.jpg", "mate-backgrounds");
}

QImage Garden() {
    return readInstalled("/usr/share/backgrounds/mate/nature/Garden.jpg", "mate-backgrounds");
}

Portrait Placed(const Portrait& portrait, QSize canvas, QPointF at, double scale,
                const QImage& background) {
    QImage image(canvas, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The background is stretched to the canvas without keeping its proportions; without one the
    // grey stays.
    if (!background.isNull())
        painter.drawImage(image.rect(), background);
    painter.drawImage(QRectF(at, QSizeF(portrait.image.size()) * scale), portrait.image);
    painter.end();
    Portrait placed = withImage(portrait, image, QStringLiteral("_placed"));
    // Marks count from pixel centres, hence the half pixels. With scale 2 and an offset of 10,
    // pixel 3 covers pixels 16 and 17, and its mark becomes 10 + 3.5 * 2 - 0.5 = 16.5.
    const auto map = [&](QPointF p) {
        return at + (p + QPointF(0.5, 0.5)) * scale - QPointF(0.5, 0.5);
    };
    placed.eyes = Eyes{map(portrait.eyes.left), map(portrait.eyes.right)};
    placed.chinY = map(QPointF(0, portrait.chinY)).y();
    placed.crownY = map(QPointF(0, portrait.crownY)).y();
    return placed;
}

// Fractions are cut off: factor 0.5 turns 201 into 100. A factor above 1 brightens, up to 255.
Portrait Darkened(const Portrait& portrait, double factor) {
    QImage image = portrait.image;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb(std::min(255, int(qRed(line[x]) * factor)),
                           std::min(255, int(qGreen(line[x]) * factor)),
                           std::min(255, int(qBlue(line[x]) * factor)));
    }
    return withImage(portrait, image, QStringLiteral("_dark"));
}

Portrait Flattened(const Portrait& portrait, double contrast) {
    QImage image = portrait.image;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Pulls a value towards middle grey: contrast 0.5 turns 28 into 78 and 228 into 178.
        // Nothing is clamped, so contrast must lie between 0 and 1 to keep results within a byte.
        const auto flat = [contrast](int v) {
            return int(128 + (v - 128) * contrast);
        };
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb(flat(qRed(line[x])), flat(qGreen(line[x])), flat(qBlue(line[x])));
    }
    return withImage(portrait, image, QStringLiteral("_flat"));
}

Portrait Blurred(const Portrait& portrait, int radius) {
    return withImage(portrait, boxBlur(portrait.image, radius), QStringLiteral("_blurred"));
}

Portrait Mirrored(const Portrait& portrait) {
    Portrait mirrored =
        withImage(portrait, portrait.image.mirrored(true, false), QStringLiteral("_mirrored"));
    // Column x becomes width - 1 - x, and the eyes change places: in a picture 100 wide, eyes at
    // 40 and 70 land at 59 and 29, so the former right eye is the new left one. Heights stay.
    const double w = portrait.image.width() - 1;
    mirrored.eyes = Eyes{QPointF(w - portrait.eyes.right.x(), portrait.eyes.right.y()),
                         QPointF(w - portrait.eyes.left.x(), portrait.eyes.left.y())};
    return mirrored;
}

Portrait CutOut(const Portrait& portrait, const QImage& background, QSize canvas, QPointF at) {
    // The outline of cap, head, neck and shoulders, drawn by hand on the portrait.
    const QPolygonF points({{200, 22},
                            {330, 22},
                            {360, 50},
                            {372, 100},
                            {378, 180},
                            {370, 260},
                            {345, 310},
                            {330, 335},
                            {500, 360},
                            {512, 600},
                            {15, 600},
                            {25, 380},
                            {200, 340},
                            {175, 300},
                            {155, 250},
                            {150, 180},
                            {150, 100},
                            {165, 50}});
    QPainterPath outline;
    outline.addPolygon(points);
    outline.closeSubpath();
    // Called for the canvas and the moved marks; the portrait it draws, surroundings included, is
    // painted over next.
    Portrait placed = Placed(portrait, canvas, at, 1.0, background);
    QPainter painter(&placed.image);
    painter.drawImage(placed.image.rect(), background);
    // The outline is in the portrait's own pixels, so it moves by the same offset as the picture
    // and fits only at scale 1.
    painter.setClipPath(outline.translated(at));
    painter.drawImage(at, portrait.image);
    painter.end();
    placed.name = portrait.name + QStringLiteral("_cutout");
    return placed;
}

QImage SideBySide(const QImage& left, const QImage& right) {
    QImage image(left.width() + right.width(), std::max(left.height(), right.height()),
                 QImage::Format_RGB32);
    // Black remains below the shorter picture: 400x600 beside 300x500 gives 700x600 with a 300x100
    // strip under the right one.
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.drawImage(0, 0, left);
    painter.drawImage(left.width(), 0, right);
    return image;
}

QImage PlainBackground(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(214, 218, 224));
    return image;
}

// The crop is rounded to whole pixels, and any part outside the picture comes out black for an
// RGB32 one. The result has exactly photoSize, so a crop of other proportions is distorted.
QImage Cut(const QImage& picture, const QRectF& crop, QSize photoSize) {
    return picture.copy(crop.toRect())
        .scaled(photoSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

} // namespace kavrel::face::test
