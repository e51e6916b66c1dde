#pragma once

#include "RosterSession.h"

#include <QString>

#include <optional>

namespace kavrel::desk {

// The desk's roster as the settings describe it (keys::Roster*): where it is, the desk's name,
// the file name pattern and the claim time. A value that cannot be used (an unknown store, a
// port or a claim time that is not a whole number in range, a bad pattern) is an error that
// names the key and the value; nothing is opened with a guess.
std::optional<roster::SessionConfig> ReadRosterSettings(QString* error);

// Stores the roster settings (never a password: the configuration holds none).
void WriteRosterSettings(const roster::SessionConfig& config);

} // namespace kavrel::desk
