#pragma once

#include "RosterStore.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

namespace kavrel::roster {

// How a desk's link to its roster stands.
enum class LinkState {
    Connecting,  // not yet tried, or trying
    Connected,   // the roster answers
    NoAnswer,    // a call has waited over a second: the server may have stopped answering
    Unreachable, // cannot connect; tried again by itself, less and less often
    Refused,     // the roster refused this desk (its name in use, a newer schema): see the message
};

struct LinkConfig {
    StoreConfig store;
    // How often the link asks the server whether it is there (and measures its clock).
    std::chrono::milliseconds heartbeat = std::chrono::seconds(1);
    // A call unanswered this long makes the state NoAnswer.
    std::chrono::milliseconds noAnswerAfter = std::chrono::seconds(1);
    // A call unanswered this long is ended from the desk's side (the statement timeout is the
    // server's; a server that answers nothing cannot end it).
    std::chrono::milliseconds abortAfter = std::chrono::seconds(4);
    // Reconnecting waits this long first, then twice as long each time, up to the last.
    std::chrono::milliseconds reconnectFirst = std::chrono::milliseconds(250);
    std::chrono::milliseconds reconnectLast = std::chrono::seconds(4);
};

class LinkWorker;

// A roster store on a thread of its own, so that the thread that uses it (a window's) never
// waits for the database: calls are posted and their results come back as calls on the owner's
// thread. The link connects by itself, reconnects with back-off after a loss, keeps the claims
// it is told of alive, and says how it stands. Plain code: any desk or batch that claims work
// from the roster can use it.
class RosterLink : public QObject {
    Q_OBJECT

public:
    using Job = std::function<StoreError(RosterStore&)>;
    using Done = std::function<void(const StoreError&)>;

    explicit RosterLink(const LinkConfig& config, QObject* parent = nullptr);
    ~RosterLink() override;

    const LinkConfig& config() const { return m_config; }
    LinkState state() const { return m_state; }
    // The message of the last refusal or connection failure (for the operator; the driver's
    // text went to the log).
    const QString& problem() const { return m_problem; }

    // Runs job with the connected store on the link's thread, in the order posted, then done
    // with its result on this object's thread. Without a connection the job does not run and
    // done gets Unreachable at once.
    void post(Job job, Done done = {});
    // Jobs posted and not yet done.
    int callsInFlight() const { return m_inFlight; }

    // Keeps the claim alive in the background until dropped (claimLost when it is no longer
    // this desk's).
    void hold(const QString& number, const QString& token);
    void drop(const QString& number);

    // Tries to connect now, without waiting for the back-off.
    void retryNow();
    // The database's clock minus the desk's, as last measured (0 before the first answer).
    qint64 clockOffsetMs() const { return m_clockOffset.load(); }
    bool clockKnown() const { return m_clockKnown.load(); }

signals:
    void stateChanged(kavrel::roster::LinkState state);
    // A connection was (re)made: the schema is there and the desk's name is its own.
    void connected();
    void claimLost(const QString& number);

private:
    friend class LinkWorker;
    void setState(LinkState state, const QString& problem = QString());
    void watch();

    LinkConfig m_config;
    QThread m_thread;
    LinkWorker* m_worker;
    QTimer m_watchdog;
    LinkState m_state = LinkState::Connecting;
    LinkState m_lastAnswered = LinkState::Connecting;
    QString m_problem;
    int m_inFlight = 0;
    std::atomic<qint64> m_clockOffset{0};
    std::atomic<bool> m_clockKnown{false};
};

} // namespace kavrel::roster
