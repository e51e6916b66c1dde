#include "PicturePipeline.h"

#include "DecodeBudget.h"

#include "AutoFrame.h"
#include "CheckPhoto.h"
#include "FaceDetector.h"

#include "PhotoEncoding.h"
#include "PhotoPicture.h"
#include "PhotoRender.h"

#include "Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <new>

namespace kavrel::batch {

namespace {

using Clock = std::chrono::steady_clock;

// Times one step after another.
class Lap {
public:
    std::chrono::nanoseconds next() {
        const Clock::time_point now = Clock::now();
        const auto spent = std::chrono::duration_cast<std::chrono::nanoseconds>(now - m_start);
        m_start = now;
        return spent;
    }

private:
    Clock::time_point m_start = Clock::now();
};

// The photo's pixels round the crop that the area average reads besides the crop's own: the
// pixels its edges cut through.
constexpr int CropMargin = 1;

// The faces of a picture down to the smallest whose head still has the photo's pixels. The
// large faces of most submitted photos are found on the detector's small working copy; only
// when it finds none, or one that a smaller face could rival, is the picture searched again
// for faces down to that size, which takes several times as long.
face::FaceDetection detectFaces(const face::FaceDetector& detector, const PartialPicture& picture,
                                QSize photoSize, const face::FramingTargets& targets) {
    const double usable =
        face::SmallestFaceToFill(picture.fullSize, photoSize.height(), 1.0, targets.headMin);
    const double quick = std::max(face::PictureSmallestFace, usable);
    face::FaceDetection detection = detector.detect(picture.image, picture.fullSize, quick);
    if (usable >= quick)
        return detection;
    double largest = 0.0;
    for (const face::DetectedFace& face : detection.faces)
        largest = std::max(largest, face.box.height());
    if (largest * face::ComparableFaceShare >= face::SmallestFaceFound(picture.fullSize, quick))
        return detection;
    return detector.detect(picture.image, picture.fullSize, usable);
}

} // namespace

StageTimes& StageTimes::operator+=(const StageTimes& other) {
    decode += other.decode;
    detect += other.detect;
    render += other.render;
    check += other.check;
    encode += other.encode;
    write += other.write;
    return *this;
}

int FirstDecodeEighths(QSize fullSize, QSize photoSize) {
    const int shorter = std::min(fullSize.width(), fullSize.height());
    if (shorter <= 0 || fullSize.height() <= 0)
        return 8;
    const double forDetection =
        double(face::DetectionShortSide(face::PictureSmallestFace)) / shorter;
    const double forPhoto = photoSize.height() / (TypicalCropShare * fullSize.height());
    const double wanted = std::max(forDetection, forPhoto);
    // libjpeg's scales of 1/2, 1/4 and 1/8 are its fast ones: the other eighths take longer
    // than the next larger of these.
    for (const int eighths : {1, 2, 4}) {
        if (eighths / 8.0 >= wanted)
            return eighths;
    }
    return 8;
}

bool DecodedCropSuffices(const QRectF& crop, double decodedScale, QSize photoSize) {
    // A hair of rounding in the decoded size must not send a crop of exactly the photo's
    // pixels for a second read.
    constexpr double Slack = 1e-6;
    return crop.width() * decodedScale + Slack >= photoSize.width() &&
           crop.height() * decodedScale + Slack >= photoSize.height();
}

QString CheckLabel(face::PhotoProblem problem) {
    using face::PhotoProblem;
    switch (problem) {
    case PhotoProblem::NoFace:
        return QStringLiteral("没有人脸");
    case PhotoProblem::SeveralFaces:
        return QStringLiteral("多张人脸");
    case PhotoProblem::HeadTooSmall:
        return QStringLiteral("头部太小");
    case PhotoProblem::HeadTooLarge:
        return QStringLiteral("头部太大");
    case PhotoProblem::OffCentre:
        return QStringLiteral("偏离中心");
    case PhotoProblem::TooDark:
        return QStringLiteral("太暗");
    case PhotoProblem::TooBright:
        return QStringLiteral("太亮");
    case PhotoProblem::LowContrast:
        return QStringLiteral("对比度低");
    case PhotoProblem::Blurred:
        return QStringLiteral("不清晰");
    case PhotoProblem::UnevenBackground:
        return QStringLiteral("背景不均匀");
    }
    return QString();
}

PictureOutcome ProcessPicture(const PictureJob& job, const PictureWork& work) {
    PictureOutcome outcome;
    BatchRow& row = outcome.row;
    row.source = job.source;
    row.examinee = job.examinee;
    row.dryRun = work.dryRun;
    const PhotoProfile& profile = work.profile;
    const QSize photoSize = profile.pixels;
    const auto stopped = [&] {
        outcome.stopped = work.stop && work.stop->load(std::memory_order_relaxed);
        return outcome.stopped;
    };
    const auto finish = [&](BatchResult result, QString reason) {
        row.result = result;
        row.reason = std::move(reason);
        return outcome;
    };
    // The decoded picture's pixels, and a second read of a part, held against the budget until
    // the picture is done.
    struct Held {
        DecodeBudget* budget = nullptr;
        qint64 bytes = 0;
        ~Held() {
            if (budget && bytes > 0)
                budget->release(bytes);
        }
    } held{work.budget};
    bool admitted = true;
    Lap lap;
    try {
        const PartialPicture picture =
            ReadPictureFile(job.path, [&](QSize fullSize, bool scalable) {
                PictureDecode decode;
                if (scalable && work.reducedDecode)
                    decode.eighths = FirstDecodeEighths(fullSize, photoSize);
                if (held.budget) {
                    const qint64 side = decode.eighths;
                    const qint64 pixels = (qint64(fullSize.width()) * side + 7) / 8 *
                                          ((qint64(fullSize.height()) * side + 7) / 8);
                    const qint64 bytes = 2 * 4 * pixels;
                    admitted = held.budget->acquire(bytes, work.stop);
                    if (admitted)
                        held.bytes = bytes;
                    else
                        decode.part = QRect(0, 0, 1, 1);
                }
                return decode;
            });
        if (!admitted) {
            outcome.stopped = true;
            return outcome;
        }
        outcome.times.decode += lap.next();
        row.pictureSize = picture.fullSize;
        if (stopped())
            return outcome;
        if (picture.fullSize.width() < photoSize.width() ||
            picture.fullSize.height() < photoSize.height())
            return finish(BatchResult::Refused,
                          QStringLiteral("图片只有 %1 × %2 像素，小于照片的 %3 × %4 像素")
                              .arg(picture.fullSize.width())
                              .arg(picture.fullSize.height())
                              .arg(photoSize.width())
                              .arg(photoSize.height()));

        const face::FaceDetection detection =
            detectFaces(work.detector, picture, photoSize, profile.face.targets);
        outcome.times.detect += lap.next();
        if (stopped())
            return outcome;
        // A head needs the photo's pixels at the least share of its height: a photo is never
        // enlarged from the picture.
        const double leastHead = profile.face.targets.headMin * photoSize.height();
        const face::AutoFramePlan plan =
            face::PlanAutoFrame(detection, photoSize, profile.face.targets, leastHead);
        if (!plan.framing)
            return finish(BatchResult::NeedsReview,
                          QStringLiteral("未检测到人脸（已查找脸高 %1 像素以上的人脸）")
                              .arg(std::lround(detection.smallestFace)));
        const face::Framing& framing = *plan.framing;
        row.crop = framing.crop;
        row.headShare = framing.headShare;
        row.eyeShare = framing.eyeShare;
        // What auto-frame says is off; of several faces it took one, which no batch may guess.
        QStringList problems = plan.messages;
        if (plan.choice.several() && !plan.notes.isEmpty())
            problems.removeOne(plan.notes.constFirst());
        if (plan.choice.several())
            problems.prepend(
                QStringLiteral("检测到 %1 张人脸，不能确定是哪一位。").arg(plan.choice.count));
        if (!problems.isEmpty())
            return finish(BatchResult::NeedsReview, problems.join(QLatin1Char(' ')));

        // The photo from the decoded pixels when they are enough, else from its part of the
        // picture read again at full scale.
        // libjpeg's scaled pixel stands for a whole block of full-scale pixels: edges map to
        // edges.
        const double scaleX = double(picture.image.width()) / picture.part.width();
        const double scaleY = double(picture.image.height()) / picture.part.height();
        QImage source = picture.image;
        QRectF crop(framing.crop.x() * scaleX, framing.crop.y() * scaleY,
                    framing.crop.width() * scaleX, framing.crop.height() * scaleY);
        if (!DecodedCropSuffices(framing.crop, std::min(scaleX, scaleY), photoSize)) {
            const QRect part = framing.crop.toAlignedRect().adjusted(-CropMargin, -CropMargin,
                                                                     CropMargin, CropMargin);
            const PartialPicture again = ReadPictureFile(job.path, [&part](QSize, bool) {
                return PictureDecode{8, part};
            });
            source = again.image;
            crop = framing.crop.translated(-QPointF(again.part.topLeft()));
        }
        PhotoLook look;
        if (profile.ring)
            look.ring = QColor(Qt::black);
        const QImage photo = RenderCrop(source, crop, photoSize, look);
        if (photo.isNull())
            throw std::bad_alloc();
        source = QImage();
        outcome.times.render += lap.next();
        if (stopped())
            return outcome;

        if (profile.face.checks.anyOn()) {
            const face::PhotoCheckReport report =
                face::CheckPhoto(photo, profile.face, work.detector);
            outcome.times.check += lap.next();
            if (!report.passed()) {
                for (const face::PhotoFinding& finding : report.failures)
                    row.checksFailed << CheckLabel(finding.problem);
                return finish(BatchResult::NeedsReview,
                              report.summary().replace(QLatin1Char('\n'), QLatin1Char(' ')));
            }
        }

        auto encoded = EncodeForProfile(photo, profile);
        outcome.times.encode += lap.next();
        if (const QString* refusal = std::get_if<QString>(&encoded))
            return finish(BatchResult::Refused, *refusal);
        const EncodedPhoto& bytes = std::get<EncodedPhoto>(encoded);
        row.quality = bytes.quality;
        row.bytes = qint64(bytes.bytes.size());
        if (stopped())
            return outcome;
        const QByteArray made(reinterpret_cast<const char*>(bytes.bytes.data()),
                              qsizetype(bytes.bytes.size()));
        if (job.outputExists) {
            row.output = job.output;
            QFile existing(job.output);
            if (!existing.open(QIODevice::ReadOnly) || existing.readAll() != made)
                return finish(BatchResult::Skipped, QStringLiteral("照片文件已存在，没有替换"));
            outcome.bytes = made;
            return finish(BatchResult::Written,
                          QStringLiteral("照片文件已经是这张图片的照片，没有重写"));
        }
        if (!work.dryRun) {
            const QString folder = QFileInfo(job.output).absolutePath();
            if (!QDir().mkpath(folder))
                throw Failure(
                    QStringLiteral("无法创建文件夹 %1").arg(QDir::toNativeSeparators(folder)));
            WritePhotoFile(bytes.bytes, job.output);
            outcome.times.write += lap.next();
            outcome.bytes = made;
        }
        row.output = job.output;
        return finish(BatchResult::Written, QString());
    } catch (const Failure& failure) {
        // The report names the picture already: its reason alone.
        const QString prefix = UnreadablePicturePrefix(job.path);
        const QString& description = failure.description();
        return finish(BatchResult::Refused,
                      description.startsWith(prefix)
                          ? QStringLiteral("无法读取：") + description.mid(prefix.size())
                          : description);
    } catch (const std::bad_alloc&) {
        return finish(BatchResult::Refused, QStringLiteral("内存不足，无法处理这张图片"));
    } catch (const std::exception& error) {
        // Whatever a library throws is this picture's, never the batch's end.
        return finish(
            BatchResult::Refused,
            QStringLiteral("无法处理这张图片：%1").arg(QString::fromLocal8Bit(error.what())));
    }
}

} // namespace kavrel::batch
