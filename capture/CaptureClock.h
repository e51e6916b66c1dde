#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QtGlobal>

#include <functional>
#include <memory>

class QEventLoop;
class QTimer;

namespace kavrel {

// The time the capture layer runs on: the start-up's waits for the camera's first frame and
// between connection attempts, and the watch on the frames of a running preview. Tests put in
// a clock that jumps instead of waiting.
class CaptureClock {
public:
    virtual ~CaptureClock() = default;
    // Milliseconds since some fixed moment.
    virtual qint64 nowMs() const = 0;
    // Lets events run until nowMs() reaches untilMs, or until wake() is called.
    virtual void waitUntil(qint64 untilMs) = 0;
    // Ends a waitUntil in progress early (a frame or an error arrived).
    virtual void wake() = 0;
    // Calls tick every intervalMs from the event loop; an empty tick stops it.
    virtual void setTicker(int intervalMs, std::function<void()> tick) = 0;
};

// The real clock: a monotonic timer, a local event loop for the waits and a timer for the
// ticks.
class EventLoopClock final : public CaptureClock {
public:
    EventLoopClock();
    ~EventLoopClock() override;
    qint64 nowMs() const override;
    void waitUntil(qint64 untilMs) override;
    void wake() override;
    void setTicker(int intervalMs, std::function<void()> tick) override;

private:
    QElapsedTimer m_timer;
    QPointer<QEventLoop> m_loop;
    std::unique_ptr<QTimer> m_ticker;
};

} // namespace kavrel
