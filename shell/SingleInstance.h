#pragma once

#include <QString>

#include <memory>

class QLockFile;

namespace kavrel {

// The lock that keeps a second instance of the program from running. The lock file holds the
// owner's process id; a lock left behind by a process that has died (a crash) does not block
// the next start.
class SingleInstance {
public:
    enum class Result { Acquired, AlreadyRunning };

    // "<folder>/<executable base name>.lock", the folder being the user's runtime folder when
    // Qt accepts it (the account's own, mode 0700), else the account's own state folder
    // (UserStateFolder), made with mode 0700. Never a fixed name in a shared folder.
    static QString DefaultLockPath();

    // Takes the lock at lockPath (or keeps it when this object already holds it). Throws
    // Failure when the lock's folder is not this account's alone (another account could plant
    // a lock there), something other than a regular file holds the lock's name (a FIFO would
    // hold the start for good), or the lock file cannot be created or read for another reason.
    static Result Acquire(const QString& lockPath);

    // Releases the lock held by this process, if any (the end of the program).
    static void Release();
};

} // namespace kavrel
