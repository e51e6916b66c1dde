#pragma once
// A picture named when the program is started again while it runs ("kavrel photo.jpg", the file
// manager's "open with") is handed to the running program over a local socket beside the
// single-instance lock, in the folder only this account can use; the running program opens it
// as if chosen in its open dialog, with the same checks.

#include <QString>

#include <functional>

namespace kavrel {

// The socket for the lock at lockPath: the same folder and name, ".socket" for ".lock".
QString HandOffSocketPath(const QString& lockPath);

// What the running program does with a handed picture (an absolute path): true when a window
// took it, false when none can open it now (the camera window is up, a dialog is open).
using HandedPictureReceiver = std::function<bool(const QString& picture)>;
void SetHandedPictureReceiver(HandedPictureReceiver receiver);

// Listens at socketPath until the application ends, passing each handed picture to the
// registered receiver on the user-interface thread. The caller holds the lock, so a socket left
// there by a crash is replaced. Returns an empty string, or why it cannot listen.
QString ListenForHandedPictures(const QString& socketPath);
void StopListeningForHandedPictures();

// In the second start: hands the picture (made absolute) to the program that listens at
// socketPath; true when it was taken, false when nothing listens, it refused, or no answer came
// within timeoutMs.
bool HandPictureToRunningProgram(const QString& socketPath, const QString& picture,
                                 int timeoutMs = 3000);

} // namespace kavrel
