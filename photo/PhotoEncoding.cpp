/*
 * Turns a photo into JPEG bytes that fit a profile, and writes finished bytes to disk.
 * EncodeForProfile works in memory alone: without a size window it encodes once, otherwise it
 * searches the qualities and keeps each encoding it made. A window that cannot be met comes back
 * as a sentence in the variant, whereas a refusing encoder or a failed write is thrown as Failure.
 * WritePhotoFile takes just bytes and a path, so a caller can look at the encoding result before
 * the disk is touched.
 */
#include "PhotoEncoding.h"

#include "SavePictureAsJPEG.h"

#include "Failure.h"

#include "ByteSink.h"
#include "JpegFile.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <map>

namespace kavrel {

namespace {

constexpr int LowestQuality = 1;
constexpr int HighestQuality = 100;
constexpr double BytesPerKB = 1024.0;

std::vector<std::uint8_t> encodeAt(const QImage& photo, const PhotoProfile& profile, int quality) {
    jpeg::MemorySink sink;
    // A profile without a density passes 0 here. ProfileProblem caps the density at 65535, so the
    // cast to 16 bits loses nothing for a profile it accepts.
    const jpeg::JfifOptions jfif{profile.encoderOptions(quality),
                                 static_cast<std::uint16_t>(profile.dotsPerInch.value_or(0))};
    std::string error;
    if (!EncodePicture(photo, sink, jfif, &error)) {
        throw Failure(error.empty()
                          ? QStringLiteral("编码器拒绝了这张照片")
                          : QStringLiteral("无法编码照片：%1").arg(QString::fromStdString(error)));
    }
    return sink.takeBytes();
}

QString kilobytes(std::size_t bytes) {
    return QString::number(double(bytes) / BytesPerKB, 'f', 1);
}

} // namespace

std::variant<EncodedPhoto, QString> EncodeForProfile(const QImage& photo,
                                                     const PhotoProfile& profile) {
    if (!profile.fileSize)
        return EncodedPhoto{encodeAt(photo, profile, profile.quality), profile.quality};

    const std::size_t minimum = std::size_t(profile.fileSize->minKB) * 1024u;
    const std::size_t maximum = std::size_t(profile.fileSize->maxKB) * 1024u;
    // Holds each encoding by quality, so that the search, the limit checks and the messages can
    // ask for the same size repeatedly at the cost of one encoding.
    std::map<int, std::vector<std::uint8_t>> tried;
    const auto sizeAt = [&](int quality) {
        auto found = tried.find(quality);
        if (found == tried.end())
            found = tried.emplace(quality, encodeAt(photo, profile, quality)).first;
        return found->second.size();
    };
    const bool full = profile.chroma == ChromaSampling::Full;
    const QString window =
        QStringLiteral("%1–%2 KB").arg(profile.fileSize->minKB).arg(profile.fileSize->maxKB);

    int best = HighestQuality;
    if (sizeAt(HighestQuality) > maximum) {
        if (sizeAt(LowestQuality) > maximum) {
            return QStringLiteral("照片在最低质量下仍有 %1 KB，超过文件大小上限 %2 KB，无法保存。"
                                  "请用更小的像素尺寸%3。")
                .arg(kilobytes(sizeAt(LowestQuality)))
                .arg(profile.fileSize->maxKB)
                .arg(full ? QStringLiteral("或 4:2:0 色度抽样") : QString());
        }
        // sizeAt(low) fits, sizeAt(high) does not.
        int low = LowestQuality;
        int high = HighestQuality;
        // The first middle is (1 + 100) / 2 = 50; if that file is too large, high becomes 50 and
        // 25 is next. The loop ends with low and high adjacent, after at most seven encodings.
        while (high - low > 1) {
            const int middle = (low + high) / 2;
            (sizeAt(middle) <= maximum ? low : high) = middle;
        }
        best = low;
    }
    // Testing the minimum at best alone is enough while size grows with quality: lower qualities
    // would be smaller still.
    if (sizeAt(best) < minimum) {
        if (best == HighestQuality) {
            return QStringLiteral("照片在最高质量下也只有 %1 KB，达不到文件大小下限 %2 KB，无法"
                                  "保存。请用更大的像素尺寸%3。")
                .arg(kilobytes(sizeAt(best)))
                .arg(profile.fileSize->minKB)
                .arg(full ? QString() : QStringLiteral("或 4:4:4 色度抽样"));
        }
        // Here best came from the search, so best + 1 is its final high: at most 100, already
        // encoded, and above the maximum.
        return QStringLiteral("没有哪个质量能使照片落在 %1 之内：质量 %2 时为 %3 KB，质量 %4 "
                              "时为 %5 KB。请放宽文件大小范围。")
            .arg(window)
            .arg(best)
            .arg(kilobytes(sizeAt(best)))
            .arg(best + 1)
            .arg(kilobytes(sizeAt(best + 1)));
    }
    // The entry exists because sizeAt(best) ran above; the map is discarded on return, so its
    // bytes can be moved out.
    return EncodedPhoto{std::move(tried[best]), best};
}

void WritePhotoFile(const std::vector<std::uint8_t>& bytes, const QString& path) {
    // Every failure names the photo, the one file the operator knows, and the system's reason.
    const auto failure = [&path](const QString& reason) {
        return Failure(
            QStringLiteral("无法写入照片文件 %1：%2").arg(QDir::toNativeSeparators(path), reason));
    };
    jpeg::JpegFile file(QFileInfo(path).filesystemFilePath());
    // Cleared so that a value left by an earlier call is not reported as the reason for this open
    // failing.
    errno = 0;
    if (!file.open())
        throw failure(errno != 0 ? SystemReason(errno) : QStringLiteral("无法创建文件"));
    file.write(bytes.data(), bytes.size());
    if (!file.finish())
        throw failure(QString::fromStdString(file.error()));
}

} // namespace kavrel
