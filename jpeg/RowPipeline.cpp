#include "RowPipeline.h"

#include <chrono>
#include <condition_variable>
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
    std::vector<std::jthread> threads;
    threads.reserve(static_cast<std::size_t>(helpers > 0 ? helpers : 0));
    for (int worker = 1; worker <= helpers; ++worker) {
        try {
            threads.emplace_back([&pipeline, &make, worker] { pipeline.helper(worker, make); });
        } catch (const std::system_error&) {
            break; // the threads started so far, and the calling thread, do the work
        }
    }
    try {
        pipeline.caller(make, use);
    } catch (...) {
        pipeline.stop();
        throw;
    }
    pipeline.stop(); // wakes helpers that wait for a slot after a stop
    threads.clear(); // joins them
    if (const std::exception_ptr failure = pipeline.failure()) {
        std::rethrow_exception(failure);
    }
}

} // namespace kavrel::jpeg
