#pragma once

#include "BatchRun.h"

#include <QObject>

#include <atomic>
#include <thread>

namespace kavrel::batchwindow {

// Runs a batch off the user-interface thread and reports on it with signals (on the thread
// that made the runner). cancel() stops it as Ctrl+C stops the command line's; deleting the
// runner cancels it and waits, a second at most.
class BatchRunner : public QObject {
    Q_OBJECT

public:
    explicit BatchRunner(QObject* parent = nullptr);
    ~BatchRunner() override;

    bool running() const { return m_running; }
    // Starts the batch; ignored while one runs.
    void start(const batch::BatchSettings& settings);
    void cancel();

signals:
    void rowDone(const batch::BatchRow& row);
    void progress(const batch::BatchProgress& progress);
    void finished(const batch::BatchOutcome& outcome);

private:
    class Relay;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    bool m_running = false;
};

} // namespace kavrel::batchwindow
