#pragma once

#include <QString>

namespace kavrel::roster {

enum class StoreErrorKind {
    None,
    // The roster cannot be reached now (server down, connection lost, database busy): the
    // same call may well succeed later.
    Unreachable,
    // The roster refused the change and will refuse it again (a constraint, a damaged file).
    Rejected,
    NotFound, // no examinee with that number
    Conflict, // the examinee is claimed by another desk, or another desk's record is newer
};

struct StoreError {
    StoreErrorKind kind = StoreErrorKind::None;
    QString message; // for the operator: short, what failed and where
    QString detail;  // the database's own text, for the log only

    bool ok() const { return kind == StoreErrorKind::None; }
};

// A value of the store, or why there is none.
template <typename T> struct StoreResult {
    T value{};
    StoreError error;

    bool ok() const { return error.ok(); }
};

} // namespace kavrel::roster
