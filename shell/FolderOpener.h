#pragma once

#include <QString>

#include <functional>

namespace kavrel {

// Shows a folder in the desktop's file manager (QDesktopServices); false when the desktop has
// nothing that opens it.
bool OpenFolderInFileManager(const QString& folder);

// Replaces how folders are opened (tests); an empty function restores the desktop's.
void SetFolderOpener(std::function<bool(const QString& folder)> opener);

} // namespace kavrel
