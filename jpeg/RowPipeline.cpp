#include "RowPipeline.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kavrel::jpeg {

namespace {

constexpr std::chrono::microseconds SlotPoll{200};

class Pipeline {
public:
    Pipeline(int rows, int slots) : m_rows(rows), m_slots(slots), m_madeRow(slots, -1) {}

    // The next row a thread may make, or -1 when there is none (all claimed, or stopped).
    // Waits while every slot is taken, unless asked not to.
    int claim(std::unique_lock<std::mutex>& lock, bool wait) {
        for (;;) {
            if (m_stopped || m_nextRow >= m_rows) {
                return -1;
            }
            if (m_nextRow < m_usedRows + m_slots) {
                return m_nextRow++;
            }
            if (!wait) {
                return -1;
            }
            // Helpers look again a moment later rather than be woken: waking a thread costs
            // the calling thread, whose coding is what all others wait for, more than this
            // delay costs the helpers, who keep rows ready in the other slots meanwhile.
            m_slotFreed.wait_for(lock, SlotPoll);
        }
    }

    void helper(int worker, const std::function<void(int, int, int)>& make) {
        std::unique_lock lock(m_mutex);
        for (int row; (row = claim(lock, true)) >= 0;) {
            lock.unlock();
            try {
                make(row, row % m_slots, worker);
            } catch (...) {
                lock.lock();
                if (!m_failure) {
                    m_failure = std::current_exception();
                }
                stopLocked();
                return;
            }
            lock.lock();
            madeLocked(row);
        }
    }

    // The first exception of a helper's make, to be thrown on the calling thread.
    std::exception_ptr failure() {
        std::lock_guard lock(m_mutex);
        return m_failure;
    }

    // The calling thread makes rows too whenever the next one to use is not ready: using a row
    // is short beside making one.
    void caller(const std::function<void(int, int, int)>& make,
                const std::function<bool(int, int)>& use) {
        for (int row = 0; row < m_rows; ++row) {
            const int slot = row % m_slots;
            {
                std::unique_lock lock(m_mutex);
                while (m_madeRow[static_cast<std::size_t>(slot)] != row) {
                    if (m_stopped) {
                        return; // a helper failed
                    }
                    // Rather than wait, make a row of our own when one is free.
                    const int own = claim(lock, false);
                    if (own >= 0) {
                        lock.unlock();
                        make(own, own % m_slots, 0);
                        lock.lock();
                        madeLocked(own);
                        continue;
                    }
                    m_rowMade.wait(lock);
                }
            }
            const bool goOn = use(row, slot);
            {
                std::lock_guard lock(m_mutex);
                m_madeRow[static_cast<std::size_t>(slot)] = -1;
                m_usedRows = row + 1;
                // Never clears a stop a helper's failure set meanwhile.
                if (!goOn) {
                    stopLocked();
                }
            }
            if (!goOn) {
                return;
            }
        }
    }

    void stop() {
        std::lock_guard lock(m_mutex);
        stopLocked();
    }

private:
    void stopLocked() {
        m_stopped = true;
        m_slotFreed.notify_all();
        m_rowMade.notify_all();
    }

    void madeLocked(int row) {
        m_madeRow[static_cast<std::size_t>(row % m_slots)] = row;
        m_rowMade.notify_one(); // only the calling thread waits for rows
    }

    const int m_rows;
    const int m_slots;
    std::mutex m_mutex;
    std::condition_variable m_rowMade;   // the calling thread waits here for its next row
    std::condition_variable m_slotFreed; // helpers wait here for a free slot, or a stop
    std::vector<int> m_madeRow;          // per slot: the row made into it, or -1
    int m_nextRow = 0;
    int m_usedRows = 0;
    bool m_stopped = false;
    std::exception_ptr m_failure;
};

// The helper work of one pipeline handed to the pool: worker numbers 1..count, each run once
// on some thread of the pool, or taken back before it starts.
class HelperBatch {
public:
    HelperBatch(Pipeline& pipeline, const std::function<void(int, int, int)>& make)
        : m_pipeline(pipeline), m_make(make) {}

    void run(int worker) {
        m_pipeline.helper(worker, m_make);
        std::lock_guard lock(m_mutex);
        ++m_finished;
        m_changed.notify_all();
    }

    // Waits until count of the batch's workers have finished.
    void waitFor(int count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_finished >= count; });
    }

private:
    Pipeline& m_pipeline;
    const std::function<void(int, int, int)>& m_make;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_finished = 0;
};

// Threads kept for the helpers of every pipeline of the process, started when first needed
// and then kept waiting: starting and ending fourteen threads took a fifth of a 12-megapixel
// encode on fifteen. Several pipelines (several encodes at once) share them; a batch whose
// workers find no free thread is worked through by its calling thread, which makes rows
// itself whenever the next one is not ready.
class HelperPool {
public:
    // Made once and never destroyed: the threads end with the process.
    static HelperPool& instance() {
        static HelperPool* pool = new HelperPool;
        return *pool;
    }

    void submit(HelperBatch& batch, int workers) {
        std::lock_guard lock(m_mutex);
        for (int worker = 1; worker <= workers; ++worker) {
            m_queue.push_back({&batch, worker});
        }
        // A thread for every queued worker that no waiting thread will take.
        while (m_waiting + m_starting < static_cast<int>(m_queue.size()) &&
               static_cast<int>(m_threads.size()) < MaxThreads) {
            try {
                m_threads.emplace_back([this] { serve(); });
            } catch (const std::system_error&) {
                break; // the threads there are, and the calling thread, do the work
            }
            ++m_starting;
        }
        for (int i = 0; i < workers; ++i) {
            m_work.notify_one();
        }
    }

    // Takes back the batch's workers that have not started; returns how many.
    int withdraw(const HelperBatch& batch) {
        std::lock_guard lock(m_mutex);
        const auto before = m_queue.size();
        std::erase_if(m_queue, [&](const Entry& entry) { return entry.batch == &batch; });
        return static_cast<int>(before - m_queue.size());
    }

private:
    static constexpr int MaxThreads = 256;

    struct Entry {
        HelperBatch* batch;
        int worker;
    };

    HelperPool() = default;

    void serve() {
        std::unique_lock lock(m_mutex);
        --m_starting;
        for (;;) {
            if (m_queue.empty()) {
                ++m_waiting;
                m_work.wait(lock, [&] { return !m_queue.empty(); });
                --m_waiting;
            }
            const Entry entry = m_queue.front();
            m_queue.pop_front();
            lock.unlock();
            entry.batch->run(entry.worker);
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_work;
    std::deque<Entry> m_queue;
    std::vector<std::thread> m_threads; // never joined: see instance()
    int m_waiting = 0;
    int m_starting = 0;
};

} // namespace

void RunRowPipeline(int rows, int helpers, int slots,
                    const std::function<void(int row, int slot, int worker)>& make,
                    const std::function<bool(int row, int slot)>& use) {
    if (rows <= 0) {
        return;
    }
    if (helpers <= 0) {
        // One thread: nothing to hand over, so no ring, lock or wake-up either.
        for (int row = 0; row < rows; ++row) {
            make(row, 0, 0);
            if (!use(row, 0)) {
                return;
            }
        }
        return;
    }
    Pipeline pipeline(rows, slots < 1 ? 1 : slots);
    HelperBatch batch(pipeline, make);
    HelperPool& pool = HelperPool::instance();
    pool.submit(batch, helpers);
    // Every helper has finished, or was taken back before it started, when this returns.
    const auto finish = [&] {
        pipeline.stop(); // wakes helpers that wait for a slot after a stop
        batch.waitFor(helpers - pool.withdraw(batch));
    };
    try {
        pipeline.caller(make, use);
    } catch (...) {
        finish();
        throw;
    }
    finish();
    if (const std::exception_ptr failure = pipeline.failure()) {
        std::rethrow_exception(failure);
    }
}

} // namespace kavrel::jpeg
