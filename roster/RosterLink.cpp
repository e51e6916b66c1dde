/*
 * Keeps a connection to the roster store on a thread of its own, so that slow store calls do not
 * hold up the thread the link lives on. Jobs given to post() are queued to the worker, which runs
 * them one after another and queues each outcome back to the link. The held claims and the store
 * pointer are shared under a mutex each, and busySinceMs tells the link's watchdog how long the
 * current call has lasted. When a call finds the store unreachable the worker drops it and tries
 * again after growing delays; each new connection measures the server's clock and renews the
 * claims before it is announced.
 */
#include "RosterLink.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QUuid>

#include <algorithm>

namespace kavrel::roster {

Q_LOGGING_CATEGORY(linkLog, "kavrel.roster.link")

namespace {

// Measures intervals, so it must not jump when the system time is corrected. The server's clock is
// compared with the system clock instead.
qint64 steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void logFailure(const StoreError& error) {
    if (!error.ok())
        qCWarning(linkLog).noquote() << error.message << error.detail;
}

} // namespace

// The link's side on its own thread: the store, the heartbeat, the reconnection and the renewal
// of held claims. Talks to the link only through queued calls and the shared fields below.
class LinkWorker : public QObject {
public:
    LinkWorker(RosterLink* link, const LinkConfig& config)
        : m_link(link), m_config(config), m_backoff(config.reconnectFirst) {}

    // On the worker's thread, once it runs.
    void start() {
        // Made here and not in the constructor, so that the timers belong to the worker's thread:
        // a QTimer can be started and stopped only from the thread it lives in.
        m_heartbeat = new QTimer(this);
        m_heartbeat->setInterval(m_config.heartbeat);
        connect(m_heartbeat, &QTimer::timeout, this, &LinkWorker::beat);
        m_reconnect = new QTimer(this);
        m_reconnect->setSingleShot(true);
        connect(m_reconnect, &QTimer::timeout, this, [this] { connectNow(); });
        connectNow();
    }

    void stop() {
        m_heartbeat->stop();
        m_reconnect->stop();
        // abortCall() may be using the store from the other thread; the lock keeps it from being
        // destroyed under that call.
        const std::lock_guard lock(m_storeMutex);
        m_store.reset();
    }

    void run(const RosterLink::Job& job, const RosterLink::Done& done) {
        StoreError error;
        // A job that finds no store makes a try of its own instead of waiting for the timer,
        // unless the last try began less than 200 ms ago. It then fails at once with the problem
        // that try left.
        if (!m_store && (steadyMs() - m_lastAttemptMs >= FreshAttemptMs))
            connectNow();
        if (!m_store) {
            error = {StoreErrorKind::Unreachable, m_problem, QString()};
        } else {
            // Runs without m_storeMutex: only this thread replaces m_store, and holding the lock
            // would shut out abortCall() for as long as the call it should end. An error other
            // than Unreachable goes to the job's owner and leaves the connection in place.
            error = busy([&] { return job(*m_store); });
            if (error.kind == StoreErrorKind::Unreachable)
                lost(error);
        }
        deliver(done, error);
    }

    void hold(const QString& number, const QString& token) {
        const std::lock_guard lock(m_heldMutex);
        // A renewal time of 0 lies far back, so the claim is due at the next beat. Holding the
        // same number again replaces its token.
        m_held.insert(number, {token, 0});
    }

    void drop(const QString& number) {
        const std::lock_guard lock(m_heldMutex);
        m_held.remove(number);
    }

    // Does nothing when a store is open, so the timer, a waiting job and retryNow() may all call
    // it without regard to each other.
    void connectNow() {
        if (m_store)
            return;
        m_lastAttemptMs = steadyMs();
        StoreError error;
        // Kept in a local until registerDesk() has succeeded, so the rest of the worker never uses
        // a store whose desk is not registered.
        std::unique_ptr<RosterStore> store;
        error = busy([&] {
            StoreError failure;
            store = RosterStore::open(m_config.store, &failure);
            if (store)
                failure = store->registerDesk();
            return failure;
        });
        if (!error.ok()) {
            store.reset();
            // Once per outage, not at every try.
            if (m_problem != error.message)
                logFailure(error);
            m_problem = error.message;
            // Only an unreachable store is tried again by the timer. After a refusal the next try
            // comes from a job or from retryNow().
            const LinkState state = error.kind == StoreErrorKind::Unreachable
                                        ? LinkState::Unreachable
                                        : LinkState::Refused;
            tellState(state, error.message);
            if (state == LinkState::Unreachable)
                scheduleReconnect();
            return;
        }
        {
            const std::lock_guard lock(m_storeMutex);
            m_store = std::move(store);
        }
        // Reset before the first beat: if that beat fails, lost() schedules the next try from the
        // shortest delay again.
        m_backoff = m_config.reconnectFirst;
        m_problem.clear();
        beat();
        // beat() drops the store through lost() when it fails. Going on would start the heartbeat
        // and announce a connection that is already gone.
        if (!m_store)
            return;
        m_heartbeat->start();
        // Queued ahead of the connected signal, so a slot on that signal already finds the link in
        // the Connected state.
        tellState(LinkState::Connected, QString());
        QMetaObject::invokeMethod(m_link, [link = m_link] { emit link->connected(); });
    }

    // From the link's thread: ends the call in progress, if any.
    void abortCall() {
        const std::lock_guard lock(m_storeMutex);
        if (m_store)
            m_store->abortCall();
    }

    // The steady time at which the current store call began, or 0 between calls. Written by the
    // worker and read from the link's thread.
    std::atomic<qint64> busySinceMs{0};

private:
    static constexpr qint64 FreshAttemptMs = 200;

    // Every store call that may take long goes through here, or the watchdog would not see it.
    // Calls must not be nested: the inner one would set the mark to 0 while the outer one still
    // runs.
    template <typename Work> StoreError busy(Work&& work) {
        busySinceMs = steadyMs();
        StoreError error = work();
        busySinceMs = 0;
        return error;
    }

    void beat() {
        if (!m_store)
            return;
        const qint64 sent = QDateTime::currentMSecsSinceEpoch();
        StoreResult<qint64> now;
        busy([&] {
            now = m_store->now();
            return now.error;
        });
        if (!now.ok()) {
            lost(now.error);
            return;
        }
        // The server's clock at the middle of the round trip.
        const qint64 received = QDateTime::currentMSecsSinceEpoch();
        // Adding this offset to DeskClockMs() gives the server's time. Sent at 1000 and received
        // at 1040, an answer of 6020 is 5000 ahead of the system clock; if DeskClockMs() runs 300
        // ahead of that clock, the offset is 4700.
        m_link->m_clockOffset = now.value - (sent + received) / 2 -
                                (DeskClockMs() - QDateTime::currentMSecsSinceEpoch());
        m_link->m_clockKnown = true;
        renewHeld();
    }

    void renewHeld() {
        // A quarter of the claim time between renewals: three can fail before a claim lapses.
        const qint64 every = std::max<qint64>(m_config.store.claimTimeout.count() / 4, 50);
        // Copied out under the lock, which is then released, so a slow renewal does not block
        // hold() and drop() on the link's thread.
        QList<QPair<QString, QString>> due;
        {
            const std::lock_guard lock(m_heldMutex);
            const qint64 now = steadyMs();
            for (auto it = m_held.begin(); it != m_held.end(); ++it) {
                if (now - it->renewedMs >= every)
                    due.append({it.key(), it->token});
            }
        }
        for (const auto& [number, token] : std::as_const(due)) {
            StoreResult<bool> renewed;
            busy([&] {
                renewed = m_store->renew(number, token);
                return renewed.error;
            });
            // The store is gone after lost(), so the remaining claims cannot be tried now. Any
            // other error skips one claim and leaves its renewal time alone, which makes it due
            // again at the next beat.
            if (renewed.error.kind == StoreErrorKind::Unreachable) {
                lost(renewed.error);
                return;
            }
            if (!renewed.ok())
                continue;
            const std::lock_guard lock(m_heldMutex);
            // Looked up again because the link's thread may have dropped the number, or held it
            // under a new token, during the call. The answer is then about an old claim and is
            // ignored.
            auto it = m_held.find(number);
            if (it == m_held.end() || it->token != token)
                continue;
            // The claim is no longer this desk's. It leaves the list first, so it is not renewed
            // again, and the link then hears of it on its own thread.
            if (!renewed.value) {
                m_held.erase(it);
                QMetaObject::invokeMethod(
                    m_link, [link = m_link, number] { emit link->claimLost(number); });
            } else {
                it->renewedMs = steadyMs();
            }
        }
    }

    void lost(const StoreError& error) {
        logFailure(error);
        {
            const std::lock_guard lock(m_storeMutex);
            m_store.reset();
        }
        m_heartbeat->stop();
        m_problem = error.message;
        tellState(LinkState::Unreachable, error.message);
        scheduleReconnect();
    }

    // With a first delay of 1 s and a last of 30 s the waits are 1, 2, 4, 8, 16, 30, 30 and so on,
    // until a connection resets them.
    void scheduleReconnect() {
        m_reconnect->start(m_backoff);
        m_backoff = std::min(m_backoff * 2, m_config.reconnectLast);
    }

    void tellState(LinkState state, const QString& problem) {
        QMetaObject::invokeMethod(
            m_link, [link = m_link, state, problem] { link->setState(state, problem); });
    }

    void deliver(const RosterLink::Done& done, const StoreError& error) {
        QMetaObject::invokeMethod(m_link, [link = m_link, done, error] {
            // Counted down on the link's thread, where post() counts up, and before done runs, so
            // done no longer sees its own job in the count. Qt discards calls queued for a deleted
            // object, so jobs finished while the link is being destroyed do not reach their done.
            --link->m_inFlight;
            if (done)
                done(error);
        });
    }

    struct Held {
        QString token;
        qint64 renewedMs = 0;
    };

    RosterLink* m_link;
    LinkConfig m_config;
    std::mutex m_storeMutex; // m_store as abortCall() sees it
    std::unique_ptr<RosterStore> m_store;
    std::mutex m_heldMutex;
    QHash<QString, Held> m_held;
    QTimer* m_heartbeat = nullptr;
    QTimer* m_reconnect = nullptr;
    std::chrono::milliseconds m_backoff;
    qint64 m_lastAttemptMs = 0;
    // The text of the last failure, empty while connected. Jobs that find no store fail with it,
    // and a repeated try with the same text is not logged again.
    QString m_problem;
};

namespace {

// One run for every store the link opens: reconnecting is not restarting.
LinkConfig withRun(LinkConfig config) {
    if (config.store.run.isEmpty())
        config.store.run = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return config;
}

} // namespace

RosterLink::RosterLink(const LinkConfig& config, QObject* parent)
    : QObject(parent), m_config(withRun(config)), m_worker(new LinkWorker(this, m_config)) {
    m_thread.setObjectName(QStringLiteral("kavrel-roster-link"));
    // Possible only because the worker has no parent, which is also why the destructor has to
    // delete it by hand.
    m_worker->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->start(); });
    m_watchdog.setInterval(100);
    connect(&m_watchdog, &QTimer::timeout, this, &RosterLink::watch);
    m_watchdog.start();
}

RosterLink::~RosterLink() {
    // Calls posted before (a claim handed back at exit) still run, each bounded by the abort.
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] {
        // Queued behind the jobs already posted, so they run first; quitting in the same call ends
        // the event loop only after the store is closed.
        worker->stop();
        worker->thread()->quit();
    });
    // The watchdog timer cannot fire while this thread waits here, so the loop does its work:
    // every 100 ms it looks at the current call and aborts one that has lasted too long.
    while (!m_thread.wait(100)) {
        const qint64 since = m_worker->busySinceMs.load();
        if (since > 0 && steadyMs() - since > m_config.abortAfter.count())
            m_worker->abortCall();
    }
    delete m_worker;
}

void RosterLink::post(Job job, Done done) {
    ++m_inFlight;
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, job = std::move(job),
                                         done = std::move(done)] { worker->run(job, done); });
}

void RosterLink::hold(const QString& number, const QString& token) {
    // Called directly and not queued, so the claim is on the list at once even while the worker is
    // inside a long call. The mutex in hold() makes that possible.
    m_worker->hold(number, token);
}

void RosterLink::drop(const QString& number) {
    m_worker->drop(number);
}

void RosterLink::retryNow() {
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->connectNow(); });
}

void RosterLink::setState(LinkState state, const QString& problem) {
    // Kept even when nothing changes, as watch() goes back to it once an unanswered call returns.
    // Repeated failed tries emit no further signal.
    m_lastAnswered = state;
    if (state != LinkState::Connected)
        m_problem = problem;
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

// A worker stuck in a call cannot report its own silence, so NoAnswer is set from this side.
// Aborting and showing NoAnswer have separate limits, and the abort is repeated at each tick until
// the call returns.
void RosterLink::watch() {
    const qint64 since = m_worker->busySinceMs.load();
    const qint64 waited = since > 0 ? steadyMs() - since : 0;
    if (waited > m_config.abortAfter.count())
        m_worker->abortCall();
    if (waited > m_config.noAnswerAfter.count()) {
        if (m_state != LinkState::NoAnswer) {
            m_state = LinkState::NoAnswer;
            emit stateChanged(m_state);
        }
    } else if (m_state == LinkState::NoAnswer && since == 0) {
        // The call came back: the state is what the link last heard.
        m_state = m_lastAnswered;
        emit stateChanged(m_state);
    }
}

} // namespace kavrel::roster
