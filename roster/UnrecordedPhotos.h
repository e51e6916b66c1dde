#pragma once

#include "Examinee.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace kavrel::roster {

// A photo file in the photo folder that no record points to (a desk stopped between the file and
// the record, a retake that lost to another desk's record, a record that could not be kept).
struct UnrecordedPhoto {
    QString fileName;
    QString number; // the examinee whose photo name it has, or empty
    qint64 size = 0;
    QString sha256;
    qint64 modifiedMs = 0; // by the desk's clock
};

// What the folder's files are checked against: per file name, the recorded size and SHA-256;
// per file name an examinee's photo would get, their number; and the names of records this desk
// still has to write.
struct RecordedPhotos {
    QHash<QString, PhotoRecord> byFileName;
    QHash<QString, QString> numberByFileName;
    QSet<QString> waiting;
};

// The *.jpg regular files of folder that no record points to, by name or (for a name that a
// record has) by size and SHA-256, in file name order.
QList<UnrecordedPhoto> FindUnrecordedPhotos(const QString& folder, const RecordedPhotos& recorded);

} // namespace kavrel::roster
