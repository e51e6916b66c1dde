/*
 * Checks the framing targets first and the thresholds after them, and returns the message for the
 * first value that fails, so a second problem shows once the first is put right. A threshold is
 * tested even while its check is switched off. Shares are held as fractions and appear in the
 * messages as percentages.
 */
#include "FaceProfile.h"

#include "AutoFrame.h"

#include <cmath>

namespace kavrel::face {

namespace {

// Four significant digits without trailing zeros: 0.655 gives 65.5 and 0.6 gives 60.
QString percent(double share) {
    return QString::number(share * 100.0, 'g', 4);
}

// Both ends count as inside. NaN fails the comparisons and so is refused.
bool within(double value, double low, double high) {
    return value >= low && value <= high;
}

// The largest tolerances that still mean something: beyond them a check passes everything.
constexpr double MaxHeadTolerance = 0.5;
// A face centred on the photo's very edge is half the width off the middle.
constexpr double MaxCentringTolerance = 0.5;
constexpr double MaxLuminance = 255.0;
constexpr double MaxSharpness = 1000.0;

} // namespace

QString FaceProfileProblem(const FaceProfile& profile) {
    const FramingTargets& t = profile.targets;
    // The condition is negated as a whole so that NaN, for which each comparison is false, is
    // refused too.
    if (!(t.headMin > 0.0 && t.headMin <= t.headMax && t.headMax <= 1.0))
        return QStringLiteral("头部高度须在照片高度的 0% 到 100% 之间，且下限不大于上限（现为 "
                              "%1%–%2%）。")
            .arg(percent(t.headMin), percent(t.headMax));
    if (!(t.eyeMin > 0.0 && t.eyeMin <= t.eyeMax && t.eyeMax < 1.0))
        return QStringLiteral("眼睛高度须在照片高度的 0% 到 100% 之间，且下限不大于上限（现为 "
                              "%1%–%2%）。")
            .arg(percent(t.eyeMin), percent(t.eyeMax));
    // Judged on a tall photo so that rounding to its pixels does not count.
    const FramingGuides guides = GuidesFor(t, QSize(1000, 1000000));
    // Each range can pass alone and the two still not fit together. The message quotes the
    // middles, so a range of 60% to 70% appears as 65%.
    if (guides.crownY < 0.0 || guides.chinY > 1000000.0)
        return QStringLiteral(
                   "头部 %1% 高、眼睛在 %2% 高度时，头顶或下巴会超出照片，请调整这两项。")
            .arg(percent(t.head()), percent(t.eye()));

    const PhotoChecks& c = profile.checks;
    if (!within(c.headTolerance, 0.0, MaxHeadTolerance))
        return QStringLiteral("头部大小的容差须在 0% 到 %1% 之间（现为 %2%）。")
            .arg(percent(MaxHeadTolerance), percent(c.headTolerance));
    if (!within(c.centringTolerance, 0.0, MaxCentringTolerance))
        return QStringLiteral("居中的容差须在 0% 到 %1% 之间（现为 %2%）。")
            .arg(percent(MaxCentringTolerance), percent(c.centringTolerance));
    // Equal limits pass.
    if (!(within(c.minFaceLuminance, 0.0, MaxLuminance) &&
          within(c.maxFaceLuminance, 0.0, MaxLuminance) &&
          c.minFaceLuminance <= c.maxFaceLuminance))
        return QStringLiteral("脸部亮度须在 0 到 255 之间，且下限不大于上限（现为 %1–%2）。")
            .arg(c.minFaceLuminance)
            .arg(c.maxFaceLuminance);
    if (!within(c.minFaceContrast, 0.0, 1.0))
        return QStringLiteral("脸部对比度须在 0% 到 100% 之间（现为 %1%）。")
            .arg(percent(c.minFaceContrast));
    if (!within(c.minSharpness, 0.0, MaxSharpness))
        return QStringLiteral("清晰度须在 0 到 %1 之间（现为 %2）。")
            .arg(MaxSharpness)
            .arg(c.minSharpness);
    if (!within(c.maxBackgroundVariation, 0.0, MaxLuminance))
        return QStringLiteral("背景亮度波动须在 0 到 255 之间（现为 %1）。")
            .arg(c.maxBackgroundVariation);
    return {};
}

} // namespace kavrel::face
