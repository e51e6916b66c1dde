#pragma once

#include <QString>
#include <QStringList>

namespace kavrel::batch {

struct PictureListing {
    // Relative to the folder, '/' between folders, in a stable order: each folder's files by
    // name before its subfolders.
    QStringList pictures;
    // Files left out because their names say they are no picture (a PDF, a spreadsheet).
    int otherFiles = 0;
};

// The picture files of a folder (and with `recursive` of its subfolders, except `skipFolder`,
// where a batch writes its photos): files whose suffix is a format the image plug-ins read,
// whatever its case, or .jpe. Hidden files and folders, and links to folders, are left out;
// the content of each file is judged only when it is read.
PictureListing ListPictures(const QString& folder, bool recursive,
                            const QString& skipFolder = QString());

} // namespace kavrel::batch
