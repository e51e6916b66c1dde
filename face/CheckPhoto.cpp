/*
 * Measures a finished photo and compares the figures with the limits of a profile, giving one
 * finding with its message for each check that fails. MeasurePhoto works on a grey copy: the
 * chosen face gives head size, position, brightness, contrast and sharpness, and strips along the
 * edges give the evenness of the background. CheckPhoto then tests those figures against the
 * checks that are switched on, and ShowFailed words each number so that it visibly lies beyond its
 * limit. The detection passed in has to come from the same photo, because its boxes are used as
 * pixel positions in it.
 */
#include "CheckPhoto.h"

#include "AutoFrame.h"
#include "FaceDetector.h"
#include "HeadEstimate.h"

#include <QRect>

#include <algorithm>
#include <cmath>

namespace kavrel::face {

namespace {

// The part of the face box that is skin whatever the hair and the background: the middle
// across, brows to chin.
constexpr double FaceInsetX = 0.2;
// Shares of the box's height, measured from its top: in a box 200 high the region runs from row 30
// to row 190.
constexpr double FaceTop = 0.15;
constexpr double FaceBottom = 0.95;

// The face is brought to this width before the Laplacian (about its width in a 413 x 579
// photo), so that one sharpness threshold holds for the photo sizes in use.
constexpr int SharpnessWidth = 128;

// The background strips: along the top, and down both sides to the eye line (below it the
// shoulders reach the edges), less the head: its box widened to the ears, from above the
// estimated crown (it may be off by a tenth, and hair stands higher) to the chin.
constexpr double TopStrip = 0.05;
// A share of the photo's width, while TopStrip is one of its height.
constexpr double SideStrip = 0.08;
// Stands in for the eye line, as a share of the photo's height, so that the side strips have a
// lower end without a face.
constexpr double EyeLineWithoutFace = 0.45;
constexpr double EarsBeyondBox = 0.15;
// A share of the estimated head height, added above the crown.
constexpr double HairAboveCrown = 0.1;

// Running sums, so that pixels from several regions can be pooled into one mean and one deviation
// without being stored. The values 10 and 20 give a sum of 30 and squares of 500, hence a mean of
// 15 and a deviation of 5.
struct Moments {
    double sum = 0.0;
    double squares = 0.0;
    double count = 0.0;

    void add(double value) {
        sum += value;
        squares += value * value;
        count += 1.0;
    }
    double mean() const { return count > 0.0 ? sum / count : 0.0; }
    double deviation() const {
        if (count <= 0.0)
            return 0.0;
        const double m = mean();
        // Rounding can bring the difference slightly below zero for even areas, and the square
        // root would then be NaN.
        return std::sqrt(std::max(0.0, squares / count - m * m));
    }
};

// The pixels of `region` outside `leftOut`.
void addRegion(Moments& moments, const QImage& grey, const QRect& region,
               const QRect& leftOut = {}) {
    // Clipping keeps the scan line access inside the image; a region wholly outside it adds
    // nothing.
    const QRect inside = region & grey.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const uchar* line = grey.constScanLine(y);
        // QRect's bottom and right are inclusive. The default leftOut has its bottom at -1, above
        // its top, so no row crosses it and nothing is left out.
        const bool crossesLeftOut = y >= leftOut.top() && y <= leftOut.bottom();
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (!crossesLeftOut || x < leftOut.left() || x > leftOut.right())
                moments.add(line[x]);
    }
}

// Variance of the 4-neighbour Laplacian over the image's inner pixels.
double laplacianVariance(const QImage& grey) {
    Moments moments;
    // The outermost pixels lack a neighbour and are skipped, so an image under 3 pixels in either
    // direction gives 0. A pixel of 200 among neighbours of 100 yields 400; an even slope yields
    // 0.
    for (int y = 1; y + 1 < grey.height(); ++y) {
        const uchar* above = grey.constScanLine(y - 1);
        const uchar* line = grey.constScanLine(y);
        const uchar* below = grey.constScanLine(y + 1);
        for (int x = 1; x + 1 < grey.width(); ++x)
            moments.add(4.0 * line[x] - line[x - 1] - line[x + 1] - above[x] - below[x]);
    }
    const double deviation = moments.deviation();
    return deviation * deviation;
}

// toAlignedRect rounds outwards, so the region can be a pixel larger than the shares say, and it
// may reach past the photo: the caller clips it.
QRect faceRegion(const QRectF& box) {
    return QRectF(box.left() + FaceInsetX * box.width(), box.top() + FaceTop * box.height(),
                  (1.0 - 2.0 * FaceInsetX) * box.width(), (FaceBottom - FaceTop) * box.height())
        .toAlignedRect();
}

// The most decimals a failed figure takes to read beyond its limit.
constexpr int MoreDecimals = 2;
// Limits come from single-precision settings: 72.5 may arrive as 72.4999.
constexpr double LimitSlack = 1e-4;

} // namespace

FailedFigures ShowFailed(double measured, double limit, bool above, int decimals, double scale) {
    const double value = measured * scale;
    const double bound = limit * scale;
    // The limit as it is, with no more decimals than it has (72, 72.5).
    int limitDecimals = decimals;
    // Adds decimals until the text matches the limit: 72.5 with decimals 0 first reads as a whole
    // number, is half a unit off, and so gets one decimal.
    while (limitDecimals < decimals + MoreDecimals &&
           std::abs(QString::number(bound, 'f', limitDecimals).toDouble() - bound) > LimitSlack)
        ++limitDecimals;
    const QString limitText = QString::number(bound, 'f', limitDecimals);
    const double shownLimit = limitText.toDouble();
    const auto beyond = [&](double shown) {
        return above ? shown > shownLimit : shown < shownLimit;
    };
    // The figure with the limit's decimals, then one more at a time; at the last one rounded
    // towards the side it failed on.
    const int most = std::max(limitDecimals, decimals + MoreDecimals);
    // The test is made on the rounded text read back, as that is what the operator sees. For 69.96
    // against a minimum of 70, no decimals and one decimal both round to 70, so 69.96 is shown.
    for (int shown = limitDecimals; shown <= most; ++shown) {
        const double rounded = QString::number(value, 'f', shown).toDouble();
        if (beyond(rounded))
            return {QString::number(value, 'f', shown), limitText};
    }
    // Reached when even the longest form rounds onto the limit: 69.999 against a minimum of 70 is
    // cut down to 69.99, so the message does not claim that 70 is below 70.
    const double unit = std::pow(10.0, most);
    const double towards = (above ? std::ceil(value * unit) : std::floor(value * unit)) / unit;
    return {QString::number(towards, 'f', most), limitText};
}

bool PhotoCheckReport::failed(PhotoProblem problem) const {
    return std::any_of(failures.begin(), failures.end(),
                       [problem](const PhotoFinding& f) { return f.problem == problem; });
}

QString PhotoCheckReport::summary() const {
    QStringList lines;
    for (const PhotoFinding& finding : failures)
        lines << finding.message;
    // One message per line, in the order the checks ran; empty when nothing failed.
    return lines.join(QLatin1Char('\n'));
}

PhotoMeasures MeasurePhoto(const QImage& photo, const FaceDetection& facesInPhoto) {
    PhotoMeasures measures;
    measures.faceCount = int(facesInPhoto.faces.size());
    // A null photo keeps its face count but gets no other figure.
    if (photo.isNull())
        return measures;
    // One byte per pixel, which the indexing of scan lines in addRegion and laplacianVariance
    // relies on.
    const QImage grey = photo.convertToFormat(QImage::Format_Grayscale8);
    const double width = grey.width();
    const double height = grey.height();

    double eyeLine = EyeLineWithoutFace * height;
    QRect headArea;
    const FaceChoice choice = ChooseFace(facesInPhoto);
    // Without a face the figures below stay unset and CheckPhoto skips their checks, while the
    // background is still measured, with an empty headArea.
    if (choice.index >= 0) {
        const DetectedFace& face = facesInPhoto.faces[std::size_t(choice.index)];
        const HeadEstimate head = EstimateHead(face);
        eyeLine = head.eyeY;
        const double ears = EarsBeyondBox * face.box.width();
        // For a box from x 100 to 300 the ears add 30 on each side, giving 70 to 330. With the
        // crown at y 100 and a head 300 high, the area starts at y 70.
        headArea =
            QRectF(QPointF(face.box.left() - ears, head.crownY - HairAboveCrown * head.height()),
                   QPointF(face.box.right() + ears, head.chinY))
                .toAlignedRect();
        measures.headShare = head.height() / height;
        measures.centreOffset = (head.centreX - width / 2.0) / width;

        const QRect region = faceRegion(face.box) & grey.rect();
        // A face box can lie so far out that nothing of its region is left; brightness, contrast
        // and sharpness then stay unset.
        if (!region.isEmpty()) {
            Moments skin;
            addRegion(skin, grey, region);
            measures.faceLuminance = skin.mean();
            // Deviation relative to the mean, so brightening all pixels by one factor leaves it
            // unchanged: 30 at a mean of 120 is 0.25. A black region has no mean to divide by and
            // counts as 0.
            measures.faceContrast = skin.mean() > 0.0 ? skin.deviation() / skin.mean() : 0.0;
            // Keeps the region's proportions at the new width: 240 x 320 becomes 128 x 171. At
            // least 3 rows are needed for the Laplacian to have an inner row.
            const int sharpHeight = std::max(
                3, int(std::lround(double(region.height()) * SharpnessWidth / region.width())));
            // Dividing by the region's own variance takes its contrast out of the sharpness:
            // doubling all grey differences multiplies both variances by four. A perfectly flat
            // region would divide by zero and is given 0.
            const double variance = skin.deviation() * skin.deviation();
            measures.sharpness = variance > 0.0
                                     ? 100.0 *
                                           laplacianVariance(grey.copy(region).scaled(
                                               SharpnessWidth, sharpHeight, Qt::IgnoreAspectRatio,
                                               Qt::SmoothTransformation)) /
                                           variance
                                     : 0.0;
        }
    }

    // A 413 x 579 photo gets a top strip of 29 rows and side strips of 33 columns; the minimum of
    // 1 keeps a strip in a very small photo.
    const int top = std::max(1, int(std::lround(TopStrip * height)));
    const int side = std::max(1, int(std::lround(SideStrip * width)));
    // Clamped so that the side strips cannot have a negative height: an eye line within the top
    // strip leaves them empty, and one below the photo ends them at its last row.
    const int sideBottom = std::clamp(int(std::lround(eyeLine)), top, grey.height());
    Moments background;
    addRegion(background, grey, QRect(0, 0, grey.width(), top), headArea);
    // The side strips start below the top one, so the corner pixels are not counted twice.
    addRegion(background, grey, QRect(0, top, side, sideBottom - top), headArea);
    addRegion(background, grey, QRect(grey.width() - side, top, side, sideBottom - top), headArea);
    // One deviation over all strips together, so a difference between them counts as well as
    // unevenness within one: two equal areas, flat at 100 and at 200, give 50.
    measures.backgroundVariation = background.deviation();
    return measures;
}

PhotoCheckReport CheckPhoto(const QImage& photo, const FaceDetection& facesInPhoto,
                            const FaceProfile& profile) {
    PhotoCheckReport report;
    const PhotoChecks& checks = profile.checks;
    // With every check off the report is empty, its measures included.
    if (!checks.anyOn())
        return report;
    report.measures = MeasurePhoto(photo, facesInPhoto);
    const PhotoMeasures& m = report.measures;
    // The finding keeps the raw figures, such as a share of 0.55; the conversion to per cent is
    // confined to the message.
    const auto fail = [&](PhotoProblem problem, double measured, double limit, QString message) {
        report.failures.push_back({problem, measured, limit, std::move(message)});
    };
    const auto message = [](const char* text, const FailedFigures& figures) {
        return QString::fromUtf8(text).arg(figures.measured, figures.limit);
    };

    if (checks.faceCount && m.faceCount == 0)
        fail(PhotoProblem::NoFace, 0, 1, QStringLiteral("照片中没有检测到人脸。"));
    // Every detected face counts here, also a small one in the background, although the other
    // figures describe the single chosen face.
    if (checks.faceCount && m.faceCount > 1)
        fail(PhotoProblem::SeveralFaces, m.faceCount, 1,
             QStringLiteral("照片中有 %1 张人脸。").arg(m.faceCount));
    if (checks.headSize && m.headShare) {
        // The tolerance widens the range on both sides: a headMin of 0.60 with a tolerance of 0.05
        // fails below 0.55. The comparisons are strict, so a figure exactly on a limit passes.
        const double low = profile.targets.headMin - checks.headTolerance;
        const double high = profile.targets.headMax + checks.headTolerance;
        if (*m.headShare < low)
            fail(PhotoProblem::HeadTooSmall, *m.headShare, low,
                 message("头部太小：占照片高度 %1%，应不小于 %2%。",
                         ShowFailed(*m.headShare, low, false, 0, 100.0)));
        if (*m.headShare > high)
            fail(PhotoProblem::HeadTooLarge, *m.headShare, high,
                 message("头部太大：占照片高度 %1%，应不大于 %2%。",
                         ShowFailed(*m.headShare, high, true, 0, 100.0)));
    }
    // The size of the offset decides, while the finding keeps the sign and the message names the
    // side from it. The lambda is called on the spot, so the text is built just when the check
    // fails.
    if (checks.centring && m.centreOffset && std::abs(*m.centreOffset) > checks.centringTolerance)
        fail(PhotoProblem::OffCentre, *m.centreOffset, checks.centringTolerance, [&] {
            const FailedFigures figures =
                ShowFailed(std::abs(*m.centreOffset), checks.centringTolerance, true, 0, 100.0);
            return QStringLiteral("人脸偏离中心：偏%1 %2%，应不超过 %3%。")
                .arg(*m.centreOffset < 0 ? QStringLiteral("左") : QStringLiteral("右"),
                     figures.measured, figures.limit);
        }());
    if (checks.exposure && m.faceLuminance && *m.faceLuminance < checks.minFaceLuminance)
        fail(PhotoProblem::TooDark, *m.faceLuminance, checks.minFaceLuminance,
             message("脸部太暗：平均亮度 %1，应不低于 %2。",
                     ShowFailed(*m.faceLuminance, checks.minFaceLuminance, false)));
    if (checks.exposure && m.faceLuminance && *m.faceLuminance > checks.maxFaceLuminance)
        fail(PhotoProblem::TooBright, *m.faceLuminance, checks.maxFaceLuminance,
             message("脸部太亮：平均亮度 %1，应不高于 %2。",
                     ShowFailed(*m.faceLuminance, checks.maxFaceLuminance, true)));
    if (checks.contrast && m.faceContrast && *m.faceContrast < checks.minFaceContrast)
        fail(PhotoProblem::LowContrast, *m.faceContrast, checks.minFaceContrast,
             message("脸部对比度太低：%1%，应不低于 %2%。",
                     ShowFailed(*m.faceContrast, checks.minFaceContrast, false, 0, 100.0)));
    if (checks.sharpness && m.sharpness && *m.sharpness < checks.minSharpness)
        fail(PhotoProblem::Blurred, *m.sharpness, checks.minSharpness,
             message("照片不够清晰：清晰度 %1，应不低于 %2。",
                     ShowFailed(*m.sharpness, checks.minSharpness, false, 1)));
    // Needs no test for a missing value, since the strips are measured with or without a face.
    if (checks.background && m.backgroundVariation > checks.maxBackgroundVariation)
        fail(PhotoProblem::UnevenBackground, m.backgroundVariation, checks.maxBackgroundVariation,
             message("背景不均匀：亮度波动 %1，应不大于 %2。",
                     ShowFailed(m.backgroundVariation, checks.maxBackgroundVariation, true)));
    return report;
}

PhotoCheckReport CheckPhoto(const QImage& photo, const FaceProfile& profile,
                            const FaceDetector& detector) {
    // Tested here as well as in the other overload, so that the detector does not run for a report
    // that would come out empty.
    if (!profile.checks.anyOn())
        return {};
    return CheckPhoto(photo, detector.detect(photo, PhotoSmallestFace), profile);
}

} // namespace kavrel::face
