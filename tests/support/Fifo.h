#pragma once

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace kavrel::test {

// Runs work (on the calling thread) and says whether it finished within timeoutMs. If it still
// waits on the FIFO at fifo after that, a watcher lets it go (each open of the FIFO then meets
// a writer that closes at once, so it reads an empty file), so that a failing test does not
// hang its program.
inline bool FinishesWithoutWaitingOn(const QString& fifo, const std::function<void()>& work,
                                     int timeoutMs = 3000) {
    std::atomic<bool> done{false};
    std::atomic<bool> waited{false};
    std::thread watcher([&] {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        while (!done) {
            waited = true;
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    work();
    done = true;
    watcher.join();
    return !waited;
}

} // namespace kavrel::test
