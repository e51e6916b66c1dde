/*
 * Counts seconds on a repeating timer, with m_left above zero as the one sign that a countdown
 * runs.
 */
#include "StillCountdown.h"

namespace kavrel {

StillCountdown::StillCountdown(QObject* parent) : QObject(parent) {
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &StillCountdown::tick);
}

void StillCountdown::start() {
    if (running())
        return;
    m_left = Seconds;
    m_timer.start();
    emit secondsLeftChanged(m_left);
}

void StillCountdown::cancel() {
    m_timer.stop();
    m_left = 0;
}

void StillCountdown::tick() {
    if (!running())
        return;
    if (--m_left > 0) {
        emit secondsLeftChanged(m_left);
        return;
    }
    // Stopped before the signal, so that a slot calling start() keeps its new countdown.
    m_timer.stop();
    emit finished();
}

} // namespace kavrel
