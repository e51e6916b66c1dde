/*
 * Tells the batch its processor count and whether a stream is a terminal, and turns interrupts
 * into a flag. StopOnInterrupt publishes the flag's address in stopFlag, where the system's
 * handler finds it. That pointer is shared by the whole process, so only one such object may live
 * at a time.
 */
#include "Platform.h"

#include <QtGlobal>

#include <thread>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <sched.h>
#include <unistd.h>
#endif

namespace kavrel::batch {

namespace {

std::atomic<std::atomic<bool>*> stopFlag{nullptr};

#ifdef Q_OS_WIN
BOOL WINAPI consoleHandler(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    if (std::atomic<bool>* stop = stopFlag.load())
        stop->store(true);
    // TRUE marks the event as handled, which keeps the default handler from ending the process.
    return TRUE;
}
#else
constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Slot i keeps the earlier action of StopSignals[i], for the destructor to put back.
struct sigaction previous[std::size(StopSignals)];

extern "C" void onStopSignal(int) {
    // Only a lock-free atomic store: all a signal handler may do.
    if (std::atomic<bool>* stop = stopFlag.load())
        stop->store(true);
}
#endif

} // namespace

int UsableCores() {
#ifndef Q_OS_WIN
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
#endif
    // The standard allows 0 here when the count is unknown; the caller then gets 1.
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? int(count) : 1;
}

bool IsTerminal(std::FILE* stream) {
#ifdef Q_OS_WIN
    return _isatty(_fileno(stream)) != 0;
#else
    return ::isatty(::fileno(stream)) != 0;
#endif
}

StopOnInterrupt::StopOnInterrupt(std::atomic<bool>& stop) {
    // Set before the handlers go in, so that a signal arriving at once finds the flag.
    stopFlag.store(&stop);
#ifdef Q_OS_WIN
    SetConsoleCtrlHandler(consoleHandler, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    // The workers' reads and writes go on where the signal found them.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(StopSignals); ++i)
        sigaction(StopSignals[i], &action, &previous[i]);
#endif
}

StopOnInterrupt::~StopOnInterrupt() {
#ifdef Q_OS_WIN
    SetConsoleCtrlHandler(consoleHandler, FALSE);
#else
    for (std::size_t i = 0; i < std::size(StopSignals); ++i)
        sigaction(StopSignals[i], &previous[i], nullptr);
#endif
    stopFlag.store(nullptr);
}

} // namespace kavrel::batch
