#pragma once

#include <QString>

#include <functional>

namespace kavrel {

// Opens the first editor window with the photo path that start-up built (the editor makes its
// save target from it). The program registers how: the editor lives above the shell.
void SetEditorOpener(std::function<void(const QString& photoPath)> opener);
void OpenEditor(const QString& photoPath);

} // namespace kavrel
