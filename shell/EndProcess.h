#pragma once

#include <functional>

namespace kavrel {

// Ends the process at once: no window's close handling runs and nothing else is done.
// Tests install a handler that records the call instead; then EndProcess returns and the
// caller must return without doing anything more.
void EndProcess(int exitCode = 0);

// nullptr-like empty function restores the real end.
void SetEndProcessHandler(std::function<void(int)> handler);

} // namespace kavrel
