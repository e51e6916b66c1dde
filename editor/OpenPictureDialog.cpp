/*
 * Builds the open dialog's filter text from image format names and picks its starting folder from
 * a list of candidates in order of preference.
 */
#include "OpenPictureDialog.h"

#include <QFileInfo>
#include <QImageReader>
#include <QStringList>

namespace kavrel {

QString PictureFileFilter(const QList<QByteArray>& formats) {
    QStringList extensions;
    for (const QByteArray& format : formats) {
        const QString extension = QString::fromLatin1(format).toLower();
        if (extension.isEmpty())
            continue;
        extensions << extension;
        // Windows cameras and editors also write JPEG files as *.jpe.
        if (extension == QLatin1String("jpeg") || extension == QLatin1String("jpg"))
            extensions << QStringLiteral("jpe");
    }
    // With both "jpg" and "jpeg" present, "jpe" has been added twice. The formats JPG, jpeg and
    // png end as "*.jpe;*.jpeg;*.jpg;*.png".
    extensions.sort();
    extensions.removeDuplicates();
    QStringList patterns;
    for (const QString& extension : extensions)
        patterns << QStringLiteral("*.") + extension;
    const QString allFiles = QStringLiteral("所有文件|*");
    if (patterns.isEmpty())
        return allFiles;
    return QStringLiteral("图片文件|") + patterns.join(QLatin1Char(';')) + QLatin1Char('|') +
           allFiles;
}

QString PictureFileFilter() {
    return PictureFileFilter(QImageReader::supportedImageFormats());
}

QString OpenDialogFolder(const QString& remembered, const QString& pictures, const QString& home) {
    for (const QString& folder : {remembered, pictures}) {
        // isDir is false for a missing path as well as for a plain file, so either moves on to the
        // next candidate; home is returned unchecked.
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    }
    return home;
}

} // namespace kavrel
