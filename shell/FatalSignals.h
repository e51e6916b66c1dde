#pragma once

namespace kavrel {

// From now on a crash writes one entry to the error log before the process ends: on Linux a
// SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT, under the source "FatalSignal" with the signal's
// number, the fault's address or the process that sent the signal. The entry goes where
// WriteErrorLog writes (the log beside the program, else the one in the state folder, with the same
// refusals of links and of others' files), written by the signal handler through open(2) and
// write(2) alone, from paths, texts and the local time's offset prepared here; a log is still
// created only when there is something in it. Then the signal goes on as before: to the handler
// that was there before (a sanitizer's, which then reports as it would have), or, with its default
// action, it ends the process with its own status (and core). Call again when AppPath changes.
//
// Windows: not done yet (a no-op); its variant, an unhandled-exception filter, belongs to the
// Windows port of this room.
void LogFatalSignals();

} // namespace kavrel
