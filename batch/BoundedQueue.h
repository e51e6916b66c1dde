#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace kavrel::batch {

// A first-in first-out queue between threads that holds at most `capacity` items: a producer
// that gets ahead waits (or, with tryPush, hears that it is full), so whatever the items
// stand for, only so many of them are in memory at once. Closing it wakes every waiting thread;
// pop then gives what is left and afterwards nothing.
template <typename T> class BoundedQueue {
public:
    explicit BoundedQueue(std::size_t capacity) : m_capacity(capacity > 0 ? capacity : 1) {}

    // False when the queue is closed (the item is dropped).
    bool push(T item) {
        std::unique_lock lock(m_mutex);
        m_notFull.wait(lock, [this] { return m_closed || m_items.size() < m_capacity; });
        if (m_closed)
            return false;
        m_items.push_back(std::move(item));
        m_notEmpty.notify_one();
        return true;
    }

    // False when the queue is full or closed.
    bool tryPush(T& item) {
        std::lock_guard lock(m_mutex);
        if (m_closed || m_items.size() >= m_capacity)
            return false;
        m_items.push_back(std::move(item));
        m_notEmpty.notify_one();
        return true;
    }

    // The next item; nothing once the queue is closed and empty.
    std::optional<T> pop() {
        std::unique_lock lock(m_mutex);
        m_notEmpty.wait(lock, [this] { return m_closed || !m_items.empty(); });
        return takeFront();
    }

    // The next item, waiting at most `wait`; nothing when none came.
    template <typename Rep, typename Period>
    std::optional<T> popFor(std::chrono::duration<Rep, Period> wait) {
        std::unique_lock lock(m_mutex);
        m_notEmpty.wait_for(lock, wait, [this] { return m_closed || !m_items.empty(); });
        return takeFront();
    }

    // Everything still queued, taken out at once.
    std::deque<T> drain() {
        std::lock_guard lock(m_mutex);
        std::deque<T> items;
        items.swap(m_items);
        m_notFull.notify_all();
        return items;
    }

    void close() {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_notEmpty.notify_all();
        m_notFull.notify_all();
    }

    std::size_t size() const {
        std::lock_guard lock(m_mutex);
        return m_items.size();
    }
    std::size_t capacity() const { return m_capacity; }

private:
    std::optional<T> takeFront() {
        if (m_items.empty())
            return std::nullopt;
        T item = std::move(m_items.front());
        m_items.pop_front();
        m_notFull.notify_one();
        return item;
    }

    const std::size_t m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_notEmpty;
    std::condition_variable m_notFull;
    std::deque<T> m_items;
    bool m_closed = false;
};

} // namespace kavrel::batch
