/*
 * Looks at files before the program reads, replaces or deletes them, and gives a refusal back as a
 * short text, with an empty string meaning no objection. On Unix the checks work from stat data,
 * and reads go through openRegular, whose descriptor the caller must close; elsewhere QFileInfo
 * and QFile do the work with fewer checks. Reading follows links, while the write, folder and
 * clean-up checks look at the link itself. Nothing is remembered between calls, so an answer holds
 * only for the moment it was made.
 */
#include "OwnFiles.h"

#include "Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kavrel {

namespace {

// Rounds up to whole megabytes, so a file one byte over a 16 MB limit is reported as 17 MB and not
// as the limit itself.
QString tooLarge(qint64 size) {
    return QStringLiteral("文件太大（%1 MB）").arg((size + 1024 * 1024 - 1) / (1024 * 1024));
}

const QString NotRegular = QStringLiteral("不是普通文件");

#ifdef Q_OS_UNIX

QByteArray nameOf(const QString& path) {
    return QFile::encodeName(path);
}

// Opens path for reading when it is a regular file after links: checked before the open (so that
// a device is never opened at all) and on the open file (so that a name swapped meanwhile is
// refused too), and opened without blocking. -1 with the reason, or with an empty reason when
// nothing is there.
int openRegular(const QString& path, qint64 maxBytes, QString* reason, qint64* size) {
    const QByteArray name = nameOf(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) {
        *reason = errno == ENOENT ? QString() : SystemReason(errno);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        *reason = NotRegular;
        return -1;
    }
    // O_CLOEXEC keeps the descriptor from programs started later, and O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    const int descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) {
        *reason = errno == ENOENT ? QString() : SystemReason(errno);
        return -1;
    }
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        *reason = NotRegular;
        return -1;
    }
    // The size comes from the open descriptor, not the earlier look at the name, so it belongs to
    // the file that will be read. Exactly maxBytes still passes.
    if (info.st_size > maxBytes) {
        ::close(descriptor);
        *reason = tooLarge(info.st_size);
        return -1;
    }
    *size = info.st_size;
    return descriptor;
}

#endif

} // namespace

FileStamp StampOf(const QString& path) {
    FileStamp stamp;
#ifdef Q_OS_UNIX
    struct stat info {};
    // Any failure, not just a missing file, leaves the default stamp, so two failed looks compare
    // equal.
    if (::stat(nameOf(path).constData(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = quint64(info.st_dev);
    stamp.inode = quint64(info.st_ino);
    stamp.size = qint64(info.st_size);
    // The inode's change time also moves when only permissions or ownership change.
    stamp.changedNs = qint64(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
#else
    const QFileInfo info(path);
    if (!info.exists())
        return stamp;
    stamp.exists = true;
    stamp.size = info.size();
    // Milliseconds scaled to the field's nanoseconds; device and inode stay 0 here, so only
    // existence, size and time tell files apart.
    stamp.changedNs = info.lastModified().toMSecsSinceEpoch() * 1'000'000;
#endif
    return stamp;
}

QString UnreadableFileReason(const QString& path, qint64 maxBytes) {
#ifdef Q_OS_UNIX
    QString reason;
    qint64 size = 0;
    const int descriptor = openRegular(path, maxBytes, &reason, &size);
    if (descriptor >= 0)
        ::close(descriptor);
    return reason;
#else
    const QFileInfo info(path);
    if (!info.exists())
        return QString();
    if (!info.isFile())
        return NotRegular;
    return info.size() > maxBytes ? tooLarge(info.size()) : QString();
#endif
}

OwnFileRead ReadOwnFile(const QString& path, qint64 maxBytes) {
    OwnFileRead read;
#ifdef Q_OS_UNIX
    qint64 size = 0;
    // A missing file and a refused one both return with exists false; only the error text tells
    // them apart.
    const int descriptor = openRegular(path, maxBytes, &read.error, &size);
    if (descriptor < 0)
        return read;
    read.exists = true;
    read.bytes.resize(size);
    qint64 done = 0;
    // Reads at most the size found at opening, so bytes appended meanwhile are left out. One read
    // may return less than asked, hence the loop.
    while (done < size) {
        const ssize_t got = ::read(descriptor, read.bytes.data() + done, size_t(size - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            read.error = SystemReason(errno);
            break;
        }
        if (got == 0)
            break; // shortened meanwhile
        done += got;
    }
    ::close(descriptor);
    // Cuts off the unread tail of the buffer. After a read error the bytes got so far remain
    // beside the error, so callers must look at error first.
    read.bytes.truncate(done);
#else
    read.error = UnreadableFileReason(path, maxBytes);
    // An empty reason also covers a missing file, so existence is asked separately.
    if (!read.error.isEmpty() || !QFileInfo::exists(path))
        return read;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read.error = file.errorString();
        return read;
    }
    read.exists = true;
    read.bytes = file.readAll();
#endif
    return read;
}

QString UnwritableFileReason(const QString& path) {
#ifdef Q_OS_UNIX
    struct stat info {};
    const QString folder = QFileInfo(path).absolutePath();
    // Only the last folder of the path is tested for being a link; if it cannot be examined, the
    // check of the file itself decides.
    if (::lstat(nameOf(folder).constData(), &info) == 0 && S_ISLNK(info.st_mode))
        return QStringLiteral("文件夹 %1 是符号链接").arg(QDir::toNativeSeparators(folder));
    if (::lstat(nameOf(path).constData(), &info) != 0)
        return errno == ENOENT ? QString() : SystemReason(errno);
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("是符号链接");
    if (!S_ISREG(info.st_mode))
        return NotRegular;
    if (info.st_uid != ::geteuid())
        return QStringLiteral("属于其他账户");
    return QString();
#else
    const QFileInfo info(path);
    if (info.isSymLink())
        return QStringLiteral("是符号链接");
    if (info.exists() && !info.isFile())
        return NotRegular;
    return QString();
#endif
}

QString UnprivateFolderReason(const QString& folder) {
#ifdef Q_OS_UNIX
    struct stat info {};
    // Unlike the file checks, a missing folder is itself a reason here.
    if (::lstat(nameOf(folder).constData(), &info) != 0)
        return SystemReason(errno);
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("是符号链接");
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("不是文件夹");
    if (info.st_uid != ::geteuid())
        return QStringLiteral("不属于当前账户");
    // Only write permission counts: mode 0755 passes, 0775 is refused for its group bit.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return QStringLiteral("其他账户也可以写入");
    return QString();
#else
    const QFileInfo info(folder);
    if (info.isSymLink())
        return QStringLiteral("是符号链接");
    if (!info.isDir())
        return QStringLiteral("不是文件夹");
    return QString();
#endif
}

int RemoveLeftoverFiles(const QString& folder, const QDateTime& before) {
    static const QRegularExpression leftover(
        QStringLiteral("^\\.kavrel-[A-Za-z0-9]{6}\\.bmp$|^\\.(kavrel-)?[0-9a-f]{16}\\.tmp$"));
    const QDir dir(folder);
    int removed = 0;
    for (const QString& name :
         dir.entryList({QStringLiteral(".kavrel-*"), QStringLiteral(".*.tmp")},
                       QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
        // The listing patterns are wider than the real names: ".kavrel-notes.tmp" is listed but
        // fails the expression and stays.
        if (!leftover.match(name).hasMatch())
            continue;
        const QString path = dir.filePath(name);
#ifdef Q_OS_UNIX
        struct stat info {};
        // Times compare in whole seconds, so a file changed within the same second as before is
        // kept.
        if (::lstat(nameOf(path).constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid() || info.st_mtime >= before.toSecsSinceEpoch())
            continue;
        if (::unlink(nameOf(path).constData()) == 0)
            ++removed;
#else
        const QFileInfo info(path);
        if (!info.isFile() || info.isSymLink() || info.lastModified() >= before)
            continue;
        if (QFile::remove(path))
            ++removed;
#endif
    }
    return removed;
}

} // namespace kavrel
