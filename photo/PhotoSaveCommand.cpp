#include "PhotoSaveCommand.h"

#include "PhotoSave.h"

#include "Dialogs.h"

#include <QFile>

#include <vector>

namespace kavrel {

namespace {

void tell(QWidget* parent, const QString& text) {
    AppDialogs().message(parent, text, MessageIcon::Warning);
}

std::vector<std::uint8_t> fileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

} // namespace

SaveOutcome RunPhotoSave(QWidget* parent, SaveTarget& target, const PhotoProfile& profile,
                         const PhotoSource& source) {
    const std::optional<QString> path = target.choosePath(parent, profile);
    if (!path)
        return SaveOutcome::Cancelled;

    if (profile.builtIn) {
        if (!SavePhotoFile(source.grabView, *path, source.showReloaded,
                           target.deletesOldPhotoFirst())) {
            tell(parent, QString::fromUtf8(SaveFailedText));
            return SaveOutcome::NotSaved;
        }
        // The encoder wrote the file itself; the target sees what is on disk.
        const std::vector<std::uint8_t> bytes = fileBytes(*path);
        target.photoSaved({*path, profile.pixels, bytes, profile.quality});
    } else {
        const QImage photo = source.renderPhoto ? source.renderPhoto() : QImage();
        auto saved = SaveRenderedPhoto(photo, profile, *path, target.deletesOldPhotoFirst());
        if (const QString* refusal = std::get_if<QString>(&saved)) {
            tell(parent, *refusal);
            return SaveOutcome::NotSaved;
        }
        const EncodedPhoto& encoded = std::get<EncodedPhoto>(saved);
        target.photoSaved({*path, photo.size(), encoded.bytes, encoded.quality});
    }
    tell(parent, QString::fromUtf8(SaveSucceededText));
    return SaveOutcome::Saved;
}

} // namespace kavrel
