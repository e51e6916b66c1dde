#pragma once

#include <QString>

namespace kavrel {

// The executable's folder without a trailing separator; set once at start-up. Holds the log.
extern QString AppPath;

} // namespace kavrel
