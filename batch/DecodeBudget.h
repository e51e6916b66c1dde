#pragma once

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace kavrel::batch {

// The decoded pixels the workers may hold at once. A phone photo decoded for a photo takes a
// few megabytes and never waits; a folder that holds a few 100-megapixel scans has them decoded
// a few at a time instead of one a core, so the batch's memory stays bounded whatever the
// pictures. A picture larger than the whole budget is decoded alone.
class DecodeBudget {
public:
    explicit DecodeBudget(qint64 bytes) : m_limit(bytes) {}

    // Waits until `bytes` fit (or nothing else is held); false when stop was set meanwhile.
    bool acquire(qint64 bytes, const std::atomic<bool>* stop);
    void release(qint64 bytes);
    qint64 held() const;

private:
    const qint64 m_limit;
    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    qint64 m_held = 0;
};

// What the batch's workers may decode at once: 1 GB of 32-bit pixels.
inline constexpr qint64 BatchDecodeBudget = qint64(1) << 30;

} // namespace kavrel::batch
