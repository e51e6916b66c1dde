/*
 * Works out the program's start-up paths by string work alone, then makes the photo folder. The
 * path style is an argument throughout, so either style can be computed on either system.
 * PhotoFolderOf's result has lost one trailing separator, which suits PhotoPathOf, as that puts in
 * its own. Only CreatePhotoFolder touches the disk or throws Failure.
 */
#include "StartupPaths.h"

#include "Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace kavrel {

namespace {

QChar separatorOf(PathStyle style) {
    return style == PathStyle::Windows ? QLatin1Char('\\') : QLatin1Char('/');
}

bool isSeparator(QChar c, PathStyle style) {
    return c == QLatin1Char('/') || (style == PathStyle::Windows && c == QLatin1Char('\\'));
}

QString dropOneTrailingSeparator(QString path, PathStyle style) {
    if (!path.isEmpty() && isSeparator(path.back(), style))
        path.chop(1);
    return path;
}

// Spaces only, as the built-in texts are padded with spaces.
QString trimSpaces(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == QLatin1Char(' '))
        ++first;
    while (last > first && text.at(last - 1) == QLatin1Char(' '))
        --last;
    return text.mid(first, last - first);
}

std::filesystem::path fileSystemPath(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

} // namespace

PathStyle NativePathStyle() {
#ifdef Q_OS_WIN
    return PathStyle::Windows;
#else
    return PathStyle::Posix;
#endif
}

QString AppPathOf(const QString& executableFolder, PathStyle style) {
    return dropOneTrailingSeparator(executableFolder, style);
}

// With home "/home/u/", the text " ~/Photos/ " becomes "~/Photos/", then "/home/u/Photos/" and
// finally "/home/u/Photos". The spaces must go first, or the "~/" would not be at the start. A
// lone "~" is not expanded.
QString PhotoFolderOf(const QString& folderText, const QString& homeFolder, PathStyle style) {
    QString folder = trimSpaces(folderText);
    if (folder.startsWith(QLatin1String("~/"))) {
        QString home = homeFolder;
        if (!home.isEmpty() && isSeparator(home.back(), style))
            home.chop(1);
        folder = home + separatorOf(style) + folder.mid(2);
    }
    return dropOneTrailingSeparator(folder, style);
}

// Folder "/p" and text " /a.jpg" join to "/p//a.jpg", which collapses to "/p/a.jpg". In the
// Windows style only doubled backslashes collapse; "//" stays.
QString PhotoPathOf(const QString& photoFolder, const QString& fileNameText, PathStyle style) {
    const QChar separator = separatorOf(style);
    QString path = photoFolder + separator + trimSpaces(fileNameText);
    // QString::replace scans left to right and does not rescan what it wrote, so "\\\" keeps
    // two separators: exactly one pass over non-overlapping pairs.
    path.replace(QString(2, separator), QString(separator), Qt::CaseSensitive);
    return path;
}

void CreatePhotoFolder(const QString& photoFolder) {
    if (photoFolder.isEmpty())
        throw Failure(QStringLiteral("照片文件夹的名称为空，无法创建照片文件夹"));
    if (QFileInfo::exists(photoFolder))
        return;
    // create_directory also returns false, with no error, when the folder is already there, for
    // instance made since the check above; so only false together with an error counts as failure.
    std::error_code error;
    // create_directory makes the last level only, like mkdir; a missing parent is an error.
    if (!std::filesystem::create_directory(fileSystemPath(photoFolder), error) && error) {
        throw Failure(QStringLiteral("无法创建照片文件夹 %1：%2")
                          .arg(QDir::toNativeSeparators(photoFolder),
                               QString::fromLocal8Bit(error.message().c_str())),
                      error.value());
    }
}

} // namespace kavrel
