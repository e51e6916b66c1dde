#include "EndProcess.h"

#include "SingleInstance.h"

#include <cstdio>
#include <cstdlib>

namespace kavrel {

namespace {
std::function<void(int)>& handler() {
    static std::function<void(int)> installed;
    return installed;
}
} // namespace

void EndProcess(int exitCode) {
    if (handler()) {
        handler()(exitCode);
        return;
    }
    // Settings are synced on every write and the log is closed after every entry, so there is
    // nothing left to flush but the standard streams. The instance lock goes, so that the next
    // start does not depend on finding it stale.
    SingleInstance::Release();
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

void SetEndProcessHandler(std::function<void(int)> newHandler) {
    handler() = std::move(newHandler);
}

} // namespace kavrel
