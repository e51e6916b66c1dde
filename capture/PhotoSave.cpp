#include "PhotoSave.h"

#include "EncodeDIBToJPEG.h"
#include "Failure.h"
#include "GrabWindowPicture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryFile>
#include <QThread>

#include <string>
#include <vector>

namespace kavrel {

namespace {

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// The picture as the encoder takes it: 24-bit rows, bottom-up, blue-green-red, padded to four
// bytes. Returns false when the encoder refuses it; a failing write is a Failure.
bool encodePhoto(const QImage& picture, const QString& path, quint32 options) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull())
        return false;
    const int width = rgb.width();
    const int height = rgb.height();
    const std::size_t stride = jpeg::dibStride(width, 24);
    std::vector<std::uint8_t> rows(stride * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        const uchar* in = rgb.constScanLine(height - 1 - y);
        std::uint8_t* out = rows.data() + stride * std::size_t(y);
        for (int x = 0; x < width; ++x) {
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x];
        }
    }
    const jpeg::BitmapInfoHeader header{40, width, height, 1, 24, 0, 0, 0, 0, 0, 0};
    std::string error;
    if (jpeg::EncodeDIBToJPEG(&header, rows, QFileInfo(path).filesystemFilePath(), options, &error))
        return true;
    if (!error.empty())
        throw Failure(QStringLiteral("无法写入照片文件 %1：%2")
                          .arg(native(path), QString::fromStdString(error)));
    return false;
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

bool SavePhotoFile(QWidget* view, const QString& photoPath,
                   const std::function<void(const QImage&)>& showReloaded) {
    removeOldPhoto(photoPath);
    QThread::msleep(PhotoSavePauseMs);

    const QImage picture = GrabWindowPicture(view);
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

    return encodePhoto(bitmap, photoPath, PhotoJpegOptions);
}

} // namespace kavrel
