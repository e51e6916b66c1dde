#pragma once

// What the editor's open dialog shows: the picture types the loader reads on this machine and
// the folder it starts in. Plain rules; the window passes the results to the dialog.

#include <QByteArray>
#include <QList>
#include <QString>

namespace kavrel {

// The dialog's filters for these image formats (as QImageReader names them): one entry
// "图片文件" with every extension, lower case, sorted, each once ("jpe" joins "jpeg"/"jpg"),
// then "所有文件" with "*" (alone when there are no formats).
QString PictureFileFilter(const QList<QByteArray>& formats);
// The same for the formats QImageReader reads here.
QString PictureFileFilter();

// The folder the open dialog starts in: the folder of the last picture opened while it still
// exists, else the user's Pictures folder while it exists, else the home folder.
QString OpenDialogFolder(const QString& remembered, const QString& pictures, const QString& home);

} // namespace kavrel
