#pragma once

#include <QObject>
#include <QTimer>

namespace kavrel {

// The countdown before a still, in whole seconds: shows 3, 2, 1 a second apart and then says
// that the still is due. A timer drives it; tests call tick() in the timer's place.
class StillCountdown final : public QObject {
    Q_OBJECT
public:
    static constexpr int Seconds = 3;

    explicit StillCountdown(QObject* parent = nullptr);

    // Starts from Seconds (secondsLeftChanged(3) at once); a countdown running goes on as it is.
    void start();
    // Stops without taking the still.
    void cancel();
    bool running() const { return m_left > 0; }
    int secondsLeft() const { return m_left; }
    // One second has passed.
    void tick();

signals:
    void secondsLeftChanged(int secondsLeft);
    // The countdown has reached zero: take the still now.
    void finished();

private:
    QTimer m_timer;
    int m_left = 0;
};

} // namespace kavrel
