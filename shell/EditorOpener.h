#pragma once

#include <functional>

namespace kavrel {

// Opens a fresh editor window. The program registers how (the editor lives above the shell);
// start-up and the camera window's Edit command call it.
void SetEditorOpener(std::function<void()> opener);
void OpenEditor();

} // namespace kavrel
