#include "DecodeBudget.h"

#include <chrono>

namespace kavrel::batch {

bool DecodeBudget::acquire(qint64 bytes, const std::atomic<bool>* stop) {
    using namespace std::chrono_literals;
    std::unique_lock lock(m_mutex);
    while (m_held > 0 && m_held + bytes > m_limit) {
        // Looks at the stop flag now and then: a stopped batch ends within its second.
        m_freed.wait_for(lock, 50ms);
        if (stop && stop->load(std::memory_order_relaxed))
            return false;
    }
    m_held += bytes;
    return true;
}

void DecodeBudget::release(qint64 bytes) {
    {
        std::lock_guard lock(m_mutex);
        m_held -= bytes;
    }
    m_freed.notify_all();
}

qint64 DecodeBudget::held() const {
    std::lock_guard lock(m_mutex);
    return m_held;
}

} // namespace kavrel::batch
