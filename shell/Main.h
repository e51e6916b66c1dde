#pragma once

#include <QString>

namespace kavrel {

// Exit statuses of a start that did not reach the editor.
inline constexpr int AlreadyRunningExitCode = 3;
inline constexpr int StartupFailedExitCode = 1;

// What start-up works from; Main takes the real ones, tests their own.
struct StartupInputs {
    QString lockPath;          // single-instance lock file
    QString executableFolder;  // the folder the program runs from
    QString photoFolderText;   // built-in text 1001
    QString photoFileNameText; // built-in text 1002
    QString homeFolder;        // what a leading "~/" of the folder text stands for
    QString picture = {};      // named on the command line, if any
};

// The inputs of a real start: the lock in the user's runtime folder, the executable's folder,
// the built-in texts and the user's home folder.
StartupInputs RealStartupInputs();

// The start-up sequence on the given inputs: refuses a second instance ("Kavrel已运行！", stop
// icon, nothing logged) unless it names a picture that the running program takes (then it ends
// quietly, status 0), sets AppPath, has a crash logged (LogFatalSignals), listens for pictures
// handed by later starts, creates the last level of the photo folder, opens it to every account,
// and opens the editor with the photo path (folder and file name). A failure takes the error path:
// hide the wait window, log under "modPublic.Main", show the description, end the process. Returns
// true when the event loop should run; false after EndProcess (which only returns in tests).
bool RunStartup(const StartupInputs& inputs);

// RunStartup(RealStartupInputs()) for the picture named on the command line.
bool Main(const QString& picture = QString());

} // namespace kavrel
