#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QtGlobal>

class QEventLoop;

namespace kavrel {

// The time the capture layer's start-up waits on: for the camera's first frame and between
// connection attempts. Tests put in a clock that jumps instead of waiting.
class CaptureClock {
public:
    virtual ~CaptureClock() = default;
    // Milliseconds since some fixed moment.
    virtual qint64 nowMs() const = 0;
    // Lets events run until nowMs() reaches untilMs, or until wake() is called.
    virtual void waitUntil(qint64 untilMs) = 0;
    // Ends a waitUntil in progress early (a frame or an error arrived).
    virtual void wake() = 0;
};

// The real clock: a monotonic timer, and a local event loop for the waits.
class EventLoopClock final : public CaptureClock {
public:
    EventLoopClock();
    qint64 nowMs() const override;
    void waitUntil(qint64 untilMs) override;
    void wake() override;

private:
    QElapsedTimer m_timer;
    QPointer<QEventLoop> m_loop;
};

} // namespace kavrel
