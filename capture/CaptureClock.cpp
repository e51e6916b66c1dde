#include "CaptureClock.h"

#include <QEventLoop>
#include <QTimer>

namespace kavrel {

EventLoopClock::EventLoopClock() {
    m_timer.start();
}

EventLoopClock::~EventLoopClock() = default;

qint64 EventLoopClock::nowMs() const {
    return m_timer.elapsed();
}

void EventLoopClock::waitUntil(qint64 untilMs) {
    const qint64 left = untilMs - nowMs();
    if (left <= 0)
        return;
    QEventLoop loop;
    // An event handled during the wait may wait in turn; the outer wait resumes afterwards.
    const QPointer<QEventLoop> outer = m_loop;
    m_loop = &loop;
    QTimer::singleShot(int(left), &loop, &QEventLoop::quit);
    loop.exec();
    m_loop = outer;
}

void EventLoopClock::wake() {
    if (m_loop)
        m_loop->quit();
}

void EventLoopClock::setTicker(int intervalMs, std::function<void()> tick) {
    if (m_ticker) {
        // Possibly from inside its own tick: the timer goes once that has returned.
        m_ticker->stop();
        m_ticker.release()->deleteLater();
    }
    if (!tick)
        return;
    m_ticker = std::make_unique<QTimer>();
    m_ticker->setInterval(intervalMs);
    QObject::connect(m_ticker.get(), &QTimer::timeout, std::move(tick));
    m_ticker->start();
}

} // namespace kavrel
