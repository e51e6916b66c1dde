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

using Clock = std::chrono::steady_clock;

// Rows are claimed in order, each by the thread that is free first, and made into any free
// slot. A thread that is descheduled while it makes a row would hold up the calling thread,
// which uses the rows strictly in order, for as long as the system keeps it off its core: so
// a row whose maker has taken well over the usual time is made once more, by the calling
// thread when it waits for that row, or by a helper that has no row left to claim, and the
// first copy to be done is the one used. Making a row has no effect beyond its slot and the
// worker's scratch memory, so a copy changes nothing but who is first.
class Pipeline {
public:
    Pipeline(int rows, int slots)
        : m_rows(rows), m_ownSlot(slots - 1), m_rowState(static_cast<std::size_t>(rows)) {
        for (int slot = 0; slot < m_ownSlot; ++slot) {
            m_freeSlots.push_back(slot);
        }
    }

    void helper(int worker, const std::function<void(int, int, int)>& make) {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_stopped || m_usedRows >= m_rows) {
                return;
            }
            int row = -1;
            if (!m_freeSlots.empty()) {
                // The next row nobody has claimed; once all are, a row whose maker is late,
                // or none, and the helper is done.
                row = m_nextRow < m_rows ? m_nextRow++ : overdueRowLocked(Clock::now());
                if (row < 0 && m_nextRow >= m_rows) {
                    return;
                }
            }
            if (row < 0) {
                // Helpers look again a moment later rather than be woken: waking a thread
                // costs the calling thread, whose coding is what all others wait for, more
                // than this delay costs the helpers, who keep rows ready in the other slots.
                m_slotFreed.wait_for(lock, SlotPoll);
                continue;
            }
            const int slot = m_freeSlots.back();
            m_freeSlots.pop_back();
            startLocked(row);
            lock.unlock();
            const Clock::time_point began = Clock::now();
            try {
                make(row, slot, worker);
            } catch (...) {
                lock.lock();
                if (!m_failure) {
                    m_failure = std::current_exception();
                }
                m_freeSlots.push_back(slot);
                stopLocked();
                return;
            }
            const Clock::time_point ended = Clock::now();
            lock.lock();
            madeLocked(row, slot, ended - began);
        }
    }

    // The first exception of a helper's make, to be thrown on the calling thread.
    std::exception_ptr failure() {
        std::lock_guard lock(m_mutex);
        return m_failure;
    }

    // The calling thread makes rows too whenever the next one to use is not ready: using a row
    // is short beside making one. Its own slot is never lent, so that it can always make the
    // row it waits for.
    void caller(const std::function<void(int, int, int)>& make,
                const std::function<bool(int, int)>& use) {
        for (int row = 0; row < m_rows; ++row) {
            int slot = -1;
            {
                std::unique_lock lock(m_mutex);
                RowState& state = m_rowState[static_cast<std::size_t>(row)];
                while (state.slot < 0) {
                    if (m_stopped) {
                        return; // a helper failed
                    }
                    const Clock::time_point now = Clock::now();
                    if (m_nextRow == row || overdueLocked(state, now)) {
                        // Nobody has started it, or its maker is late: make it here.
                        if (m_nextRow == row) {
                            ++m_nextRow;
                        }
                        startLocked(row);
                        lock.unlock();
                        const Clock::time_point began = Clock::now();
                        make(row, m_ownSlot, 0);
                        const Clock::time_point ended = Clock::now();
                        lock.lock();
                        madeLocked(row, m_ownSlot, ended - began);
                        continue;
                    }
                    if (m_nextRow < m_rows && !m_freeSlots.empty()) {
                        // Rather than wait, make a later row of our own.
                        const int own = m_nextRow++;
                        const int ownSlot = m_freeSlots.back();
                        m_freeSlots.pop_back();
                        startLocked(own);
                        lock.unlock();
                        const Clock::time_point began = Clock::now();
                        make(own, ownSlot, 0);
                        const Clock::time_point ended = Clock::now();
                        lock.lock();
                        madeLocked(own, ownSlot, ended - began);
                        continue;
                    }
                    m_rowMade.wait_until(lock, rescueTimeLocked(state, now));
                }
                slot = state.slot;
            }
            const bool goOn = use(row, slot);
            {
                std::lock_guard lock(m_mutex);
                if (slot != m_ownSlot) {
                    m_freeSlots.push_back(slot);
                }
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
    struct RowState {
        int slot = -1;  // the slot of its first copy made, once made
        int makers = 0; // copies begun
        Clock::time_point started{};
    };

    // A row's maker is late once it has taken this many times the mean of the rows made.
    static constexpr int LateFactor = 3;

    void stopLocked() {
        m_stopped = true;
        m_slotFreed.notify_all();
        m_rowMade.notify_all();
    }

    void startLocked(int row) {
        RowState& state = m_rowState[static_cast<std::size_t>(row)];
        if (state.makers++ == 0) {
            state.started = Clock::now();
        }
    }

    // Whether the row, claimed and not yet made, should be made once more.
    bool overdueLocked(const RowState& state, Clock::time_point now) const {
        return state.slot < 0 && state.makers == 1 && m_made > 0 &&
               now - state.started > LateFactor * (m_makeTime / m_made);
    }

    Clock::time_point rescueTimeLocked(const RowState& state, Clock::time_point now) const {
        if (m_made == 0 || state.makers != 1) {
            return now + SlotPoll;
        }
        return state.started + LateFactor * (m_makeTime / m_made);
    }

    // The first row not yet used whose maker is late, or -1.
    int overdueRowLocked(Clock::time_point now) {
        for (int row = m_usedRows; row < m_nextRow; ++row) {
            if (overdueLocked(m_rowState[static_cast<std::size_t>(row)], now)) {
                return row;
            }
        }
        return -1;
    }

    void madeLocked(int row, int slot, Clock::duration took) {
        RowState& state = m_rowState[static_cast<std::size_t>(row)];
        m_makeTime += took;
        ++m_made;
        if (state.slot >= 0 || row < m_usedRows) {
            // Another copy came first: this one is not needed.
            if (slot != m_ownSlot) {
                m_freeSlots.push_back(slot);
            }
            return;
        }
        state.slot = slot;
        m_rowMade.notify_one(); // only the calling thread waits for rows
    }

    const int m_rows;
    const int m_ownSlot; // the calling thread's own slot, the last
    std::mutex m_mutex;
    std::condition_variable m_rowMade;   // the calling thread waits here for its next row
    std::condition_variable m_slotFreed; // helpers wait here for a free slot, or a stop
    std::vector<RowState> m_rowState;
    std::vector<int> m_freeSlots;
    int m_nextRow = 0;
    int m_usedRows = 0;
    Clock::duration m_makeTime{};
    int m_made = 0;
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
    Pipeline pipeline(rows, slots < 2 ? 2 : slots);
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
