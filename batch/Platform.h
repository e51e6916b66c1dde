#pragma once

#include <atomic>
#include <cstdio>

// The few things a batch asks of the system, behind one small function each.
namespace kavrel::batch {

// The processors this process may run on (its affinity, not the machine's count).
int UsableCores();

// Whether the stream writes to a terminal (where a progress line can be redrawn in place).
bool IsTerminal(std::FILE* stream);

// While it lives, Ctrl+C (and on Linux SIGTERM, and a closed terminal's SIGHUP) sets `stop`
// instead of ending the process, so that the batch ends its pictures cleanly and writes its
// report. The earlier handling comes back when it goes.
class StopOnInterrupt {
public:
    explicit StopOnInterrupt(std::atomic<bool>& stop);
    ~StopOnInterrupt();
    StopOnInterrupt(const StopOnInterrupt&) = delete;
    StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;
};

} // namespace kavrel::batch
