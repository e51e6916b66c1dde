#include "PhotoSave.h"

#include "Failure.h"
#include "SavePictureAsJPEG.h"
#include "ScratchFile.h"

#include "ByteSink.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QThread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kavrel {

namespace {

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Every failure names the photo, the one file the operator knows, never a temporary file.
Failure photoFailure(const QString& photoPath, const QString& reason) {
    return Failure(QStringLiteral("无法写入照片文件 %1：%2").arg(native(photoPath), reason));
}

Failure cannotDelete(const QString& photoPath, const QString& reason) {
    return Failure(QStringLiteral("无法删除原有照片文件 %1：%2").arg(native(photoPath), reason));
}

// True when something holds the photo's name. Only a file or a link (never what it points to)
// may be deleted or replaced; anything else there, a device such as /dev/full, a FIFO, a socket
// or a folder, is no photo: it stays, and the save fails.
bool checkOldPhotoReplaceable(const QString& photoPath) {
    const QString notAFile = QStringLiteral("不是普通文件，未删除");
#ifdef Q_OS_UNIX
    struct stat info {};
    if (::lstat(QFile::encodeName(photoPath).constData(), &info) != 0) {
        if (errno == ENOENT)
            return false;
        throw photoFailure(photoPath, SystemReason(errno));
    }
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
        throw cannotDelete(photoPath, notAFile);
#else
    const QFileInfo info(photoPath);
    // A dangling link does not "exist" but still occupies the name.
    if (!info.exists() && !info.isSymLink())
        return false;
    if (!info.isSymLink() && !info.isFile())
        throw cannotDelete(photoPath, notAFile);
#endif
    return true;
}

// Deletes what holds the photo's name, where checkOldPhotoReplaceable allows it.
void removeOldPhoto(const QString& photoPath) {
    if (!checkOldPhotoReplaceable(photoPath))
        return;
#ifdef Q_OS_UNIX
    if (::unlink(QFile::encodeName(photoPath).constData()) != 0)
        throw cannotDelete(photoPath, SystemReason(errno));
#else
    QFile file(photoPath);
    if (!file.remove())
        throw cannotDelete(photoPath, file.errorString());
#endif
}

// Before a save: the old photo goes first, or is checked to be one that the finished file may
// replace (the rename over it would remove a device or a FIFO as surely as a delete).
void prepareOldPhoto(const QString& photoPath, bool deleteOldFirst) {
    if (deleteOldFirst)
        removeOldPhoto(photoPath);
    else
        checkOldPhotoReplaceable(photoPath);
}

// Writes all of bytes to file; the system's reason when that fails, else "". QFile forgets the
// reason when a write stops part-way, as on a full disk, so the bytes go straight to its
// descriptor here.
QString writeAll(QFile& file, const QByteArray& bytes) {
#ifdef Q_OS_UNIX
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(file.handle(), data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return SystemReason(written < 0 ? errno : EIO);
        data += written;
        left -= written;
    }
    return QString();
#else
    if (file.write(bytes) != bytes.size() || !file.flush())
        return file.errorString();
    return QString();
#endif
}

} // namespace

bool SavePhotoFile(const std::function<QImage()>& grabView, const QString& photoPath,
                   const std::function<void(const QImage&)>& showReloaded, bool deleteOldFirst) {
    prepareOldPhoto(photoPath, deleteOldFirst);
    QThread::msleep(PhotoSavePauseMs);

    const QImage picture = grabView ? grabView() : QImage();
    if (picture.isNull())
        throw Failure(QStringLiteral("无法截取照片画面"));

    // The folder is open to every account, and the bitmap holds the examinee's face across the
    // pause: it waits in a file without a name, which a kill cannot leave behind. It is read
    // back through the same open file.
    QString reason;
    const std::unique_ptr<QFile> scratch =
        OpenUnnamedFile(QFileInfo(photoPath).absolutePath(), &reason);
    if (!scratch)
        throw photoFailure(photoPath, reason);
    QFile& bitmapFile = *scratch;
    QByteArray bitmapBytes;
    QBuffer bitmapBuffer(&bitmapBytes);
    bitmapBuffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&bitmapBuffer, "bmp");
    if (!writer.write(picture))
        throw photoFailure(photoPath, writer.errorString());
    if (const QString reason = writeAll(bitmapFile, bitmapBytes); !reason.isEmpty())
        throw photoFailure(photoPath, reason);
    QThread::msleep(PhotoSavePauseMs);

    if (!bitmapFile.seek(0))
        throw photoFailure(photoPath, bitmapFile.errorString());
    QImageReader reader(&bitmapFile, "bmp");
    const QImage bitmap = reader.read();
    if (bitmap.isNull())
        throw photoFailure(photoPath, reader.errorString());
    if (showReloaded)
        showReloaded(bitmap);

    return SavePictureAsJPEG(bitmap, photoPath, PhotoJpegOptions);
}

std::vector<std::uint8_t> EncodeBuiltInPhoto(const QImage& grab) {
    jpeg::MemorySink sink;
    if (!EncodePicture(grab, sink, {PhotoJpegOptions, 0}))
        return {};
    return sink.takeBytes();
}

void PutEncodedPhoto(const std::vector<std::uint8_t>& bytes, const QString& photoPath,
                     bool deleteOldFirst) {
    prepareOldPhoto(photoPath, deleteOldFirst);
    WritePhotoFile(bytes, photoPath);
}

std::variant<EncodedPhoto, QString> SaveRenderedPhoto(const QImage& photo,
                                                      const PhotoProfile& profile,
                                                      const QString& photoPath,
                                                      bool deleteOldFirst) {
    if (photo.isNull())
        throw Failure(QStringLiteral("无法生成照片画面"));
    auto encoded = EncodeForProfile(photo, profile);
    if (const auto* photoFile = std::get_if<EncodedPhoto>(&encoded))
        PutEncodedPhoto(photoFile->bytes, photoPath, deleteOldFirst);
    return encoded;
}

} // namespace kavrel
