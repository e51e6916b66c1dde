#include "PhotoSaveCommand.h"

#include "PhotoSave.h"

#include "CheckPhoto.h"
#include "FaceDetector.h"

#include "Dialogs.h"
#include "Failure.h"

#include <QDir>
#include <QFile>

#include <optional>
#include <vector>

namespace kavrel {

namespace {

void tell(QWidget* parent, const QString& text) {
    AppDialogs().message(parent, text, MessageIcon::Warning);
}

// Nothing went wrong: the box only tells, and looks so.
void tellSaved(QWidget* parent, const QString& text) {
    AppDialogs().message(parent, text, MessageIcon::Information);
}

// The finished file's bytes, for the target's record (a roster keeps their size and hash). A
// file that cannot be read back is a failure: a record of no bytes would stand for a photo.
std::vector<std::uint8_t> fileBytes(const QString& path) {
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || bytes.size() != file.size() || bytes.isEmpty())
        throw Failure(
            QStringLiteral("照片已写入 %1，但无法读回：%2")
                .arg(QDir::toNativeSeparators(path), file.error() != QFileDevice::NoError
                                                         ? file.errorString()
                                                         : QStringLiteral("文件是空的或长度不符")));
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// True when the photo passes the checks, or the operator saves it anyway.
bool checkedOrSavedAnyway(QWidget* parent, const QImage& photo, const PhotoProfile& profile) {
    const face::PhotoCheckReport report =
        face::CheckPhoto(photo, profile.face, *face::SharedFaceDetector());
    if (report.passed())
        return true;
    // The photo beside the failures, so that the operator judges what the checks judged.
    PictureQuestion question;
    question.text = PhotoCheckQuestionText(report.summary());
    question.first = photo;
    question.firstCaption = QString::fromUtf8(CheckedPhotoCaption);
    question.yes = QString::fromUtf8(SaveAnywayText);
    question.no = QString::fromUtf8(GoBackText);
    return AppDialogs().askAboutPictures(parent, question);
}

} // namespace

QString PhotoCheckQuestionText(const QString& failures) {
    return QStringLiteral("照片没有通过检查：\n%1\n\n仍然保存这张照片吗？").arg(failures);
}

SaveOutcome RunPhotoSave(QWidget* parent, SaveTarget& target, const PhotoProfile& profile,
                         const PhotoSource& source, SavedReport report) {
    // The profile road's photo, once rendered for the checks.
    std::optional<QImage> rendered;
    if (profile.face.checks.anyOn()) {
        QImage photo;
        if (profile.builtIn) {
            photo = source.grabView ? source.grabView() : QImage();
        } else {
            photo = source.renderPhoto ? source.renderPhoto() : QImage();
            rendered = photo;
        }
        if (!checkedOrSavedAnyway(parent, photo, profile))
            return SaveOutcome::Declined;
    }

    const std::optional<QString> path = target.choosePath(parent, profile);
    if (!path)
        return SaveOutcome::Cancelled;

    if (profile.builtIn) {
        // The file the encoder will write for what the view shows now, made only when the
        // target looks at it.
        const auto builtInBytes = [&source] {
            return EncodeBuiltInPhoto(source.grabView ? source.grabView() : QImage());
        };
        if (!target.acceptPhoto(parent, builtInBytes))
            return SaveOutcome::Declined;
        if (!SavePhotoFile(source.grabView, *path, source.showReloaded,
                           target.deletesOldPhotoFirst())) {
            tell(parent, QString::fromUtf8(SaveFailedText));
            return SaveOutcome::NotSaved;
        }
        // The encoder wrote the file itself; the target sees what is on disk.
        const std::vector<std::uint8_t> bytes = fileBytes(*path);
        target.photoSaved({*path, profile.pixels, bytes, profile.quality});
    } else {
        const QImage photo = rendered             ? *rendered
                             : source.renderPhoto ? source.renderPhoto()
                                                  : QImage();
        if (photo.isNull())
            throw Failure(QStringLiteral("无法生成照片画面"));
        auto encoded = EncodeForProfile(photo, profile);
        if (const QString* refusal = std::get_if<QString>(&encoded)) {
            tell(parent, *refusal);
            return SaveOutcome::NotSaved;
        }
        const EncodedPhoto& photoFile = std::get<EncodedPhoto>(encoded);
        if (!target.acceptPhoto(parent, [&photoFile] { return photoFile.bytes; }))
            return SaveOutcome::Declined;
        PutEncodedPhoto(photoFile.bytes, *path, target.deletesOldPhotoFirst());
        target.photoSaved({*path, photo.size(), photoFile.bytes, photoFile.quality});
    }
    if (report == SavedReport::Box)
        tellSaved(parent, target.savedText());
    return SaveOutcome::Saved;
}

QString SaveTarget::savedText() const {
    return QString::fromUtf8(SaveSucceededText);
}

} // namespace kavrel
