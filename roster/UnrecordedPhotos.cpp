/*
 * Finds photo files without a matching record by hashing the folder's files one by one and
 * comparing each with the size and SHA-256 recorded under its name.
 */
#include "UnrecordedPhotos.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kavrel::roster {

QList<UnrecordedPhoto> FindUnrecordedPhotos(const QString& folder, const RecordedPhotos& recorded) {
    QList<UnrecordedPhoto> found;
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*.jpg"), QStringLiteral("*.JPG")},
                                   QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& info : files) {
        const QString name = info.fileName();
        // A record this desk has still to write is no orphan.
        if (!info.isFile() || recorded.waiting.contains(name))
            continue;
        const auto record = recorded.byFileName.constFind(name);
        QFile file(info.filePath());
        // A file that cannot be opened or read to its end is left out of the result, since its
        // hash is unknown.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!hash.addData(&file))
            continue;
        const QString sha = QString::fromLatin1(hash.result().toHex());
        // A name with a record is still reported when its content differs, as when a file was
        // replaced after being recorded.
        if (record != recorded.byFileName.cend() && record->size == info.size() &&
            record->sha256 == sha)
            continue;
        found.append({name, recorded.numberByFileName.value(name), info.size(), sha,
                      info.lastModified().toMSecsSinceEpoch()});
    }
    return found;
}

} // namespace kavrel::roster
