#pragma once

// The program's start as main() runs it, in the room of the window it opens: the first editor
// window on the photo path that start-up builds, with the picture named on the command line;
// pictures handed over by later starts go to the shown editor; and once the event loop has shown
// the editor, the face landmark model (about 100 MB, most of a second) is read on a worker
// thread, so that the first 自动框选 does not wait for it.

#include "Main.h"

namespace kavrel {

// RunStartup(inputs) with the editor as its first window: true when the event loop should run.
bool StartWithEditor(const StartupInputs& inputs);

} // namespace kavrel
