/*
 * Walks a folder depth first, gathering the relative paths of files whose suffix names a picture
 * format and counting the rest. ListPictures prepares the suffixes, the collator and the folder to
 * skip once; listFolder hands them down its recursion, and each level appends to the same listing.
 */
#include "PictureListing.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QSet>

#include <algorithm>

namespace kavrel::batch {

namespace {

QSet<QString> pictureSuffixes() {
    QSet<QString> suffixes{QStringLiteral("jpe")};
    // Lowered here because listFolder lowers each file's suffix before the lookup: IMG.JPG and
    // img.jpg both match.
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        suffixes.insert(QString::fromLatin1(format).toLower());
    return suffixes;
}

void listFolder(const QDir& folder, const QString& prefix, bool recursive, const QString& skip,
                const QSet<QString>& suffixes, const QCollator& order, PictureListing& listing) {
    QFileInfoList files = folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    std::sort(files.begin(), files.end(), [&order](const QFileInfo& a, const QFileInfo& b) {
        return order.compare(a.fileName(), b.fileName()) < 0;
    });
    for (const QFileInfo& file : std::as_const(files)) {
        if (suffixes.contains(file.suffix().toLower()))
            listing.pictures << prefix + file.fileName();
        else
            ++listing.otherFiles;
    }
    if (!recursive)
        return;
    QFileInfoList folders = folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    std::sort(folders.begin(), folders.end(), [&order](const QFileInfo& a, const QFileInfo& b) {
        return order.compare(a.fileName(), b.fileName()) < 0;
    });
    for (const QFileInfo& sub : std::as_const(folders)) {
        // A link to a folder may lead back up and round for ever.
        if (sub.isSymLink() || sub.absoluteFilePath() == skip)
            continue;
        // The prefix grows by one folder name a level: under "a/", subfolder "b" gets "a/b/", so
        // its x.jpg is listed as a/b/x.jpg.
        listFolder(QDir(sub.absoluteFilePath()), prefix + sub.fileName() + QLatin1Char('/'),
                   recursive, skip, suffixes, order, listing);
    }
}

} // namespace

PictureListing ListPictures(const QString& folder, bool recursive, const QString& skipFolder) {
    PictureListing listing;
    // Numbers in names in their numeric order: 2.jpg before 10.jpg.
    QCollator order;
    order.setNumericMode(true);
    // Made absolute to compare with the subfolders' absolute paths; left empty, it equals none of
    // them and nothing is skipped.
    const QString skip =
        skipFolder.isEmpty() ? QString() : QFileInfo(skipFolder).absoluteFilePath();
    listFolder(QDir(folder), QString(), recursive, skip, pictureSuffixes(), order, listing);
    return listing;
}

} // namespace kavrel::batch
