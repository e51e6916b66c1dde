/*
 * Builds the ready-made profiles, checks a profile for use, and turns one into the encoder's
 * options word or a short label. The built-in profile reads its size from the program's texts and
 * its quality from the encoder's constant, while the presets lean on the struct's defaults.
 * Nothing here calls ProfileProblem, so checking a profile before use is up to the caller.
 */
#include "PhotoProfile.h"

#include "BuiltInTexts.h"

#include "JpegTables.h"

#include <algorithm>

namespace kavrel {

quint32 PhotoProfile::encoderOptions(int withQuality) const {
    // The clamp keeps a bad quality out of the flag bits: -1 cast to quint32 would set all 32
    // bits, but clamped it becomes 0.
    quint32 options = quint32(std::clamp(withQuality, 0, MaxProfileQuality));
    if (chroma == ChromaSampling::Halved)
        options |= jpeg::HalveChromaWidth | jpeg::HalveChromaHeight;
    return options;
}

PhotoProfile BuiltInProfile() {
    PhotoProfile profile;
    profile.name = QStringLiteral("默认");
    profile.pixels = QSize(int(NumericValue(BuiltInText(TextId::PhotoWidth))),
                           int(NumericValue(BuiltInText(TextId::PhotoHeight))));
    profile.quality = int(jpeg::PhotoOptions & jpeg::QualityMask);
    profile.chroma = ChromaSampling::Halved;
    profile.ring = true;
    profile.builtIn = true;
    return profile;
}

std::vector<PhotoProfile> PresetProfiles() {
    // 25 x 35, 33 x 48 and 35 x 49 millimetres at 300 dots per inch.
    const auto preset = [](const char* name, int width, int height) {
        // Quality 50, halved chroma, no size window and no ring come from the member defaults, so
        // changing those defaults changes the presets too.
        PhotoProfile profile;
        profile.name = QString::fromUtf8(name);
        profile.pixels = QSize(width, height);
        profile.dotsPerInch = 300;
        return profile;
    };
    // Pixels are millimetres / 25.4 * 300, rounded: 25 mm gives 295.3, so 295, and 49 mm gives
    // 578.7, so 579.
    return {preset("一寸", 295, 413), preset("小二寸", 390, 567), preset("二寸", 413, 579)};
}

// Returns at the first problem found, so a profile with several shows them one at a time.
QString ProfileProblem(const PhotoProfile& profile) {
    if (profile.name.trimmed().isEmpty())
        return QStringLiteral("输出规格需要一个名称。");
    const auto side = [](int pixels) {
        return pixels >= 1 && pixels <= MaxProfileSide;
    };
    if (!side(profile.pixels.width()) || !side(profile.pixels.height()))
        return QStringLiteral("照片的宽和高须在 1 到 %1 像素之间（现为 %2 × %3）。")
            .arg(MaxProfileSide)
            .arg(profile.pixels.width())
            .arg(profile.pixels.height());
    if (profile.quality < 0 || profile.quality > MaxProfileQuality)
        return QStringLiteral("JPEG 质量须在 0 到 %1 之间（现为 %2）。")
            .arg(MaxProfileQuality)
            .arg(profile.quality);
    if (profile.fileSize) {
        const FileSizeWindow& window = *profile.fileSize;
        // A maximum of 0 would admit no file, while a minimum of 0 means no lower limit. A minimum
        // that is too large passes here and is caught by the comparison with the maximum below.
        if (window.minKB < 0 || window.maxKB < 1 || window.maxKB > MaxProfileKB)
            return QStringLiteral("文件大小须在 0 到 %1 KB 之间，上限至少 1 KB（现为 %2–%3 KB）。")
                .arg(MaxProfileKB)
                .arg(window.minKB)
                .arg(window.maxKB);
        if (window.minKB > window.maxKB)
            return QStringLiteral("文件大小的下限 %1 KB 大于上限 %2 KB。")
                .arg(window.minKB)
                .arg(window.maxKB);
    }
    // An explicit 0 is refused because encodeAt passes 0 for a profile without a density.
    if (profile.dotsPerInch &&
        (*profile.dotsPerInch < 1 || *profile.dotsPerInch > MaxProfileDotsPerInch))
        return QStringLiteral("分辨率须在 1 到 %1 dpi 之间（现为 %2）。")
            .arg(MaxProfileDotsPerInch)
            .arg(*profile.dotsPerInch);
    return face::FaceProfileProblem(profile.face);
}

QString ProfileSummary(const PhotoProfile& profile) {
    QString text =
        QStringLiteral("%1 × %2").arg(profile.pixels.width()).arg(profile.pixels.height());
    if (profile.fileSize)
        text +=
            QStringLiteral("，%1–%2 KB").arg(profile.fileSize->minKB).arg(profile.fileSize->maxKB);
    return text;
}

} // namespace kavrel
