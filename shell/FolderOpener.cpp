/*
 * Opens a folder through the installed replacement, or through the desktop when there is none.
 */
#include "FolderOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace kavrel {

namespace {
std::function<bool(const QString&)>& opener() {
    static std::function<bool(const QString&)> installed;
    return installed;
}
} // namespace

bool OpenFolderInFileManager(const QString& folder) {
    if (opener())
        return opener()(folder);
    // fromLocalFile keeps characters such as # in a folder name part of the path.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void SetFolderOpener(std::function<bool(const QString& folder)> newOpener) {
    opener() = std::move(newOpener);
}

} // namespace kavrel
