/*
 * Runs a batch on a worker thread and brings its rows, progress and outcome back as queued calls
 * that emit the signals on the runner's own thread. The atomic m_stop carries the stop request the
 * other way. The worker itself never touches m_running.
 */
#include "BatchRunner.h"

#include <QMetaObject>

namespace kavrel::batchwindow {

// Hands what the batch's thread hears to the runner's thread. A runner deleted meanwhile takes
// its pending events with it.
class BatchRunner::Relay final : public batch::BatchObserver {
public:
    explicit Relay(BatchRunner* runner) : m_runner(runner) {}

    void rowDone(const batch::BatchRow& row) override {
        QMetaObject::invokeMethod(
            m_runner, [runner = m_runner, row] { emit runner->rowDone(row); },
            Qt::QueuedConnection);
    }
    void progress(const batch::BatchProgress& progress) override {
        QMetaObject::invokeMethod(
            m_runner, [runner = m_runner, progress] { emit runner->progress(progress); },
            Qt::QueuedConnection);
    }

private:
    BatchRunner* m_runner;
};

BatchRunner::BatchRunner(QObject* parent) : QObject(parent) {}

BatchRunner::~BatchRunner() {
    // The worker uses this object until it ends, and destroying a joinable std::thread would
    // terminate the program.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void BatchRunner::start(const batch::BatchSettings& settings) {
    if (m_running)
        return;
    // The last worker has done its batch, but its std::thread stays joinable, and assigning over a
    // joinable one terminates the program.
    if (m_thread.joinable())
        m_thread.join();
    m_stop = false;
    m_running = true;
    m_thread = std::thread([this, settings] {
        Relay relay(this);
        batch::BatchOutcome outcome = batch::RunBatch(settings, relay, m_stop);
        QMetaObject::invokeMethod(
            this,
            [this, outcome = std::move(outcome)] {
                // Cleared before the signal, so that a slot sees running() false and may start the
                // next batch.
                m_running = false;
                emit finished(outcome);
            },
            Qt::QueuedConnection);
    });
}

void BatchRunner::cancel() {
    m_stop = true;
}

} // namespace kavrel::batchwindow
