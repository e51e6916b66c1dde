#include "PhotoSave.h"

#include "Failure.h"
#include "SavePictureAsJPEG.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryFile>
#include <QThread>

namespace kavrel {

namespace {

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

void removeOldPhoto(const QString& photoPath) {
    const QFileInfo info(photoPath);
    // A dangling link does not "exist" but still occupies the name.
    if (!info.exists() && !info.isSymLink())
        return;
    QFile file(photoPath);
    if (!file.remove())
        throw Failure(QStringLiteral("无法删除原有照片文件 %1：%2")
                          .arg(native(photoPath), file.errorString()));
}

} // namespace

bool SavePhotoFile(const std::function<QImage()>& grabView, const QString& photoPath,
                   const std::function<void(const QImage&)>& showReloaded, bool deleteOldFirst) {
    if (deleteOldFirst)
        removeOldPhoto(photoPath);
    QThread::msleep(PhotoSavePauseMs);

    const QImage picture = grabView ? grabView() : QImage();
    if (picture.isNull())
        throw Failure(QStringLiteral("无法截取照片画面"));

    // The folder is open to every account: nothing is written there under a name that another
    // account could have prepared. The bitmap is read back through the same open file.
    const QString folder = QFileInfo(photoPath).absolutePath();
    QTemporaryFile bitmapFile(QDir(folder).filePath(QStringLiteral(".kavrel-XXXXXX.bmp")));
    if (!bitmapFile.open())
        throw Failure(QStringLiteral("无法在文件夹 %1 中创建临时文件：%2")
                          .arg(native(folder), bitmapFile.errorString()));
    QImageWriter writer(&bitmapFile, "bmp");
    if (!writer.write(picture) || !bitmapFile.flush())
        throw Failure(QStringLiteral("无法写入位图文件 %1：%2")
                          .arg(native(bitmapFile.fileName()),
                               bitmapFile.error() != QFileDevice::NoError ? bitmapFile.errorString()
                                                                          : writer.errorString()));
    QThread::msleep(PhotoSavePauseMs);

    if (!bitmapFile.seek(0))
        throw Failure(QStringLiteral("无法读回位图文件 %1：%2")
                          .arg(native(bitmapFile.fileName()), bitmapFile.errorString()));
    QImageReader reader(&bitmapFile, "bmp");
    const QImage bitmap = reader.read();
    if (bitmap.isNull())
        throw Failure(QStringLiteral("无法读回位图文件 %1：%2")
                          .arg(native(bitmapFile.fileName()), reader.errorString()));
    if (showReloaded)
        showReloaded(bitmap);

    return SavePictureAsJPEG(bitmap, photoPath, PhotoJpegOptions);
}

std::variant<EncodedPhoto, QString> SaveRenderedPhoto(const QImage& photo,
                                                      const PhotoProfile& profile,
                                                      const QString& photoPath,
                                                      bool deleteOldFirst) {
    if (photo.isNull())
        throw Failure(QStringLiteral("无法生成照片画面"));
    auto encoded = EncodeForProfile(photo, profile);
    if (const auto* photoFile = std::get_if<EncodedPhoto>(&encoded)) {
        if (deleteOldFirst)
            removeOldPhoto(photoPath);
        WritePhotoFile(photoFile->bytes, photoPath);
    }
    return encoded;
}

} // namespace kavrel
