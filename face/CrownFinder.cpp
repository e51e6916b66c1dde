#include "CrownFinder.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kavrel::face {

namespace {

struct Colour {
    double r = 0.0, g = 0.0, b = 0.0;
};

double distance(const Colour& a, const Colour& b) {
    return std::sqrt((a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) +
                     (a.b - b.b) * (a.b - b.b));
}

// Geometry in units of the face: across in face widths from the upright axis, up in eye-to-chin
// distances from the eye line. A head's crown lies 0.8 to 1.4 of the latter above the eyes; the
// search runs a little beyond both.
constexpr double SearchTop = 1.9;
constexpr double ForeheadStart = 0.25; // above the brows, where the head surely is
constexpr double StripHalfWidth = 0.2;
// Beside the head's top, where there is background above a crown.
constexpr double SideNear = 0.6;
constexpr double SideFar = 1.0;
constexpr double RowsPerUnit = 60.0;
constexpr int StripSamples = 9;
constexpr int SideSamples = 4;
// A strip pixel this far (RGB, 0..441) from every background sample is the head's.
constexpr double HeadDistance = 26.0;
constexpr double HeadRowShare = 0.3;
// The background a row is compared with is the strip above it, leaving out the rows just above:
// a soft edge of hair is not taken for background that slowly changes.
constexpr double EdgeWidth = 0.05;
// Background seen above the crown, at least: with less, the top of the picture may be hair or
// a cap that runs past it.
constexpr double LeastBackground = 0.1;
// Head rows that must follow the crown downwards: a glint or a stray hair is thinner.
constexpr double HeadRun = 0.05;
// The strip's background must look like the background beside the head.
constexpr double BackgroundAgreement = 0.45;
// ... within this distance: the background may shade across the picture.
constexpr double SideDistance = 3.0 * HeadDistance;
// Sides that change with the strip, as a share of their samples: an edge across, not a crown.
constexpr double WideEdgeShare = 0.5;
constexpr double LowestCrown = 0.8;
constexpr double HighestCrown = 1.6;

} // namespace

std::optional<double> FindCrown(const QImage& source, const FaceOutline& face) {
    if (source.isNull())
        return std::nullopt;
    const QImage image =
        source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32
            ? source
            : source.convertToFormat(QImage::Format_RGB32);
    const QPointF eyes = (face.leftEye + face.rightEye) / 2.0;
    const double eyeToChin = face.chin.y() - eyes.y();
    const double width = face.faceWidth;
    if (!(eyeToChin > 4.0) || !(width > 4.0))
        return std::nullopt;
    // Up the face: square to the eye line.
    QPointF across = face.rightEye - face.leftEye;
    const double eyeDistance = std::hypot(across.x(), across.y());
    if (!(eyeDistance > 0.0))
        return std::nullopt;
    across /= eyeDistance;
    const QPointF up(across.y(), -across.x());

    const int radius = std::max(0, int(eyeToChin / RowsPerUnit / 2.0));
    // Across along the eye line, or (level) along the picture's rows.
    const auto sample = [&](double u, double v, bool level = false) -> std::optional<Colour> {
        const QPointF at =
            eyes + (level ? QPointF(1.0, 0.0) : across) * (u * width) + up * (v * eyeToChin);
        const int cx = int(std::lround(at.x())), cy = int(std::lround(at.y()));
        if (cx - radius < 0 || cy - radius < 0 || cx + radius >= image.width() ||
            cy + radius >= image.height())
            return std::nullopt;
        Colour sum;
        for (int y = cy - radius; y <= cy + radius; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = cx - radius; x <= cx + radius; ++x) {
                sum.r += qRed(line[x]);
                sum.g += qGreen(line[x]);
                sum.b += qBlue(line[x]);
            }
        }
        const double n = double(2 * radius + 1) * double(2 * radius + 1);
        return Colour{sum.r / n, sum.g / n, sum.b / n};
    };
    const auto nearest = [](const Colour& c, const std::vector<Colour>& set) {
        double best = 1e9;
        for (const Colour& s : set)
            best = std::min(best, distance(c, s));
        return best;
    };

    // Rows numbered upwards from the eye line, each with its strip of samples across, from the
    // forehead to the top of the search or of the picture.
    const double browV = (eyes.y() - face.browY) / eyeToChin;
    const int firstRow = int(std::ceil(std::max(0.2, browV + ForeheadStart) * RowsPerUnit));
    std::vector<std::vector<std::optional<Colour>>> strip;
    for (int row = firstRow; row <= int(SearchTop * RowsPerUnit); ++row) {
        std::vector<std::optional<Colour>> samples;
        int inside = 0;
        for (int i = 0; i < StripSamples; ++i) {
            samples.push_back(
                sample(-StripHalfWidth + 2.0 * StripHalfWidth * i / (StripSamples - 1),
                       row / RowsPerUnit));
            inside += samples.back().has_value();
        }
        if (inside * 2 < StripSamples)
            break; // past the picture's top
        strip.push_back(std::move(samples));
    }
    const int rows = int(strip.size());
    const int edge = std::max(2, int(std::lround(EdgeWidth * RowsPerUnit)));
    const int least = std::max(3, int(std::lround(LeastBackground * RowsPerUnit)));
    const int run = std::max(2, int(std::lround(HeadRun * RowsPerUnit)));
    if (rows < edge + least + run)
        return std::nullopt;

    // The strip's highest rows must look like the background beside them, each half like its
    // own side: else they may be a cap or hair that runs past the picture's top.
    {
        int agreeing = 0, judged = 0;
        for (int i = rows - least; i < rows; ++i) {
            const double v = (firstRow + i) / RowsPerUnit;
            std::vector<Colour> left, right;
            for (int k = 0; k < SideSamples; ++k) {
                const double u = SideNear + (SideFar - SideNear) * k / (SideSamples - 1);
                if (const auto c = sample(-u, v))
                    left.push_back(*c);
                if (const auto c = sample(u, v))
                    right.push_back(*c);
            }
            for (int k = 0; k < StripSamples; ++k) {
                const auto& c = strip[std::size_t(i)][std::size_t(k)];
                if (!c)
                    continue;
                const int middle = StripSamples / 2;
                double best = 1e9;
                if (k <= middle && !left.empty())
                    best = std::min(best, nearest(*c, left));
                if (k >= middle && !right.empty())
                    best = std::min(best, nearest(*c, right));
                ++judged;
                agreeing += best <= SideDistance;
            }
        }
        if (judged == 0 || agreeing < BackgroundAgreement * judged)
            return std::nullopt;
    }

    // Beside the strip, on both sides, level with it: a real crown is narrow at its top, so
    // there the sides stay background; an edge that runs across them (a shelf, the border of
    // a picture within the picture) is not a crown.
    const auto sideSamples = [&](int i) {
        std::vector<std::optional<Colour>> samples;
        for (int k = 0; k < SideSamples; ++k) {
            const double u = SideNear + (SideFar - SideNear) * k / (SideSamples - 1);
            samples.push_back(sample(-u, (firstRow + i) / RowsPerUnit, true));
            samples.push_back(sample(u, (firstRow + i) / RowsPerUnit, true));
        }
        return samples;
    };
    std::vector<std::vector<std::optional<Colour>>> sides;
    for (int i = 0; i < rows; ++i)
        sides.push_back(sideSamples(i));

    // Down from the top, each column of the strip against what that column showed above (less
    // the edge): a background that differs across, a flag beside a wall, is judged piece by
    // piece. The crown is the top of the first run of rows that most columns call head.
    const auto columns = [](const std::vector<std::vector<std::optional<Colour>>>& table) {
        return table.empty() ? std::size_t(0) : table.front().size();
    };
    std::vector<std::vector<Colour>> background(columns(strip));
    std::vector<std::vector<Colour>> sideBackground(columns(sides));
    const auto headShareOf = [&](const std::vector<std::optional<Colour>>& row,
                                 const std::vector<std::vector<Colour>>& model) {
        int head = 0, judged = 0;
        for (std::size_t k = 0; k < row.size(); ++k) {
            if (!row[k] || model[k].empty())
                continue;
            ++judged;
            head += nearest(*row[k], model[k]) > HeadDistance;
        }
        return judged == 0 ? 0.0 : double(head) / judged;
    };
    int added = rows; // rows from `added` up are in the models
    int headRows = 0;
    for (int i = rows - 1; i >= 0; --i) {
        while (added > i + edge) {
            --added;
            for (std::size_t k = 0; k < background.size(); ++k)
                if (const auto& c = strip[std::size_t(added)][k])
                    background[k].push_back(*c);
            for (std::size_t k = 0; k < sideBackground.size(); ++k)
                if (const auto& c = sides[std::size_t(added)][k])
                    sideBackground[k].push_back(*c);
        }
        if (rows - added < least)
            continue;
        if (headShareOf(strip[std::size_t(i)], background) < HeadRowShare) {
            headRows = 0;
            continue;
        }
        if (++headRows < run)
            continue;
        const int top = i + run - 1;
        double across = 0.0;
        for (int r = i; r <= top; ++r)
            across += headShareOf(sides[std::size_t(r)], sideBackground);
        if (across / run >= WideEdgeShare) {
            headRows = 0;
            continue;
        }
        const double v = (firstRow + top + 0.5) / RowsPerUnit;
        if (v < LowestCrown || v > HighestCrown)
            return std::nullopt;
        return (eyes + up * (v * eyeToChin)).y();
    }
    return std::nullopt;
}

} // namespace kavrel::face
