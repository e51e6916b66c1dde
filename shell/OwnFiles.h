#pragma once
// Checks for the files the program keeps for itself (settings, the roster, the kept photo
// records, the log, the lock) in the user's own folders. A FIFO under such a name would hold
// the start for good, and a link would let a write that replaces the file through a temporary
// one beside the resolved target (as Qt's settings writer does) destroy whatever it points to.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

namespace kavrel {

// What a file is at one moment, enough to tell that it changed since: its identity, size and
// time of change. Equal for two moments when nothing was written between them.
struct FileStamp {
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 changedNs = 0;

    bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const QString& path);

// Why the file at path cannot be read: it is no regular file after links (a FIFO, a device, a
// socket, a folder), or it is larger than maxBytes. The file is opened without blocking to
// find out, so a FIFO swapped in meanwhile cannot hold the caller either. "" when it can be
// read, and when there is nothing at path.
QString UnreadableFileReason(const QString& path, qint64 maxBytes);

// Reads a whole file as UnreadableFileReason allows; error says why not. A missing file reads
// as empty with exists false.
struct OwnFileRead {
    bool exists = false;
    QByteArray bytes;
    QString error;
};
OwnFileRead ReadOwnFile(const QString& path, qint64 maxBytes);

// Why a file of the program's own may not be written (created, replaced or appended to): a
// link stands under its name or under its folder's, it is no regular file, or it belongs to
// another account. "" when it may; a missing file may be created. Checked just before each
// write.
QString UnwritableFileReason(const QString& path);

// Why a folder kept for this account alone (the state folder: the lock, the log, the photo's
// intermediate bitmap) may not be used: missing, a link, no folder, another account's, or
// writable by others. "" when it may.
QString UnprivateFolderReason(const QString& folder);

// Removes what a save of this program leaves in folder when it is killed part-way: regular files
// of this account's under the names the program gives its temporary files (".kavrel-" and six
// letters or digits and ".bmp", ".kavrel-" and 16 hex digits and ".tmp", and the 16 hex digits
// alone of earlier versions), last changed before `before`. Returns how many went.
int RemoveLeftoverFiles(const QString& folder, const QDateTime& before);

} // namespace kavrel
