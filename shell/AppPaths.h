#pragma once

#include <QString>

namespace kavrel {

// The executable's folder without a trailing separator; set once at start-up. Holds the log.
extern QString AppPath;
// Full path of the photo file that both windows write; built at start-up, replaced by the file
// chosen in a save dialog for the rest of the run. Never stored.
extern QString PhotoPath;

} // namespace kavrel
