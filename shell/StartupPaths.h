#pragma once

#include <QString>

namespace kavrel {

// Which characters separate folders in a path. Windows takes "\" and "/" and writes "\";
// POSIX systems know only "/" (a backslash is an ordinary character in a file name there).
enum class PathStyle { Windows, Posix };

PathStyle NativePathStyle();

// AppPath from the executable's folder: one trailing separator dropped, so that a root folder
// ("/", "C:/") becomes "" or "C:" and "<AppPath>/<name>" is always a valid path.
QString AppPathOf(const QString& executableFolder, PathStyle style = NativePathStyle());

// The photo folder from the built-in folder text: leading and trailing spaces removed, a
// leading "~/" replaced by the home folder, then ONE trailing separator dropped. Empty when
// nothing is left; start-up rejects that rather than working on the root folder.
QString PhotoFolderOf(const QString& folderText, const QString& homeFolder,
                      PathStyle style = NativePathStyle());

// PhotoPath: folder + separator + file name text with its spaces removed, then every doubled
// separator replaced by a single one in one left-to-right pass over non-overlapping pairs.
QString PhotoPathOf(const QString& photoFolder, const QString& fileNameText,
                    PathStyle style = NativePathStyle());

// Creates the photo folder when nothing (neither folder nor file) exists under its name.
// Only the last level is created; its parent must exist. Throws Failure with the system's
// reason when the folder cannot be created.
void CreatePhotoFolder(const QString& photoFolder);

} // namespace kavrel
