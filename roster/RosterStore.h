#pragma once

#include "Examinee.h"
#include "StoreConfig.h"
#include "StoreError.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QSqlError;
class QSqlQuery;

namespace kavrel::roster {

struct ImportCount {
    int added = 0;
    int updated = 0;
    bool cancelled = false;
};

struct SearchHits {
    QList<ExamineeRecord> examinees;
    bool truncated = false; // more examinees match than were asked for
};

// How a record is written: under the claim it was made under (token), or as a photo taken while
// the roster could not be reached (offline: written unless another desk holds the examinee or has
// recorded them since), or over whatever the roster holds (force: the operator chose so).
struct RecordClaim {
    QString token;
    bool offline = false;
    bool force = false;
    // The photo's time by the database's clock as the desk knows it (the desk measures the
    // difference of the clocks); 0: the time of the write, by the database's clock.
    qint64 takenAtMs = 0;
};

// A record written, or the row that stopped it (error Conflict: another desk's claim or record).
struct RecordWrite {
    qint64 takenAtMs = 0;
    std::optional<ExamineeRecord> holder;
};

// The roster in SQLite or PostgreSQL, through one connection used by the thread that opened
// it (open one store per thread). The schema is checked at open and created or brought up to
// date only when it is not; every value goes to the database as a bound parameter.
//
// Claims: a desk claims an examinee to photograph and gets a token for the claim; the claim
// holds while the desk renews it and lapses once it has not been renewed for the claim time
// (a desk that was killed or lost its link). On PostgreSQL a claim also holds for the claim time
// after the server itself restarted, so that desks cut off by the restart can renew it first.
// A claim is atomic on both databases (SQLite: one IMMEDIATE transaction; PostgreSQL: a row lock
// taken with SKIP LOCKED), so two desks never get the same examinee. A record is one statement
// that names its claim: it is written only while the claim is still this desk's.
// Times are the database's clock, so desks whose clocks differ agree on them.
//
// A failure says whether it may pass (StoreErrorKind::Unreachable: the server is down, the
// connection was lost, the file is busy) or not. A lost connection is reopened once, at the
// next call, before that call gives up.
class RosterStore {
public:
    // The schema version this program writes. An older roster is brought up to it at open; a
    // newer one is refused.
    static constexpr int SchemaVersion = 3;

    static std::unique_ptr<RosterStore> open(const StoreConfig& config, StoreError* error);
    ~RosterStore();
    RosterStore(const RosterStore&) = delete;
    RosterStore& operator=(const RosterStore&) = delete;

    const StoreConfig& config() const { return m_config; }

    // Writes the examinees in one transaction: new numbers go after the roster's last
    // examinee, in the given order; a number already on the roster takes the new name, ID
    // card, session and extra text and keeps its status and photo. progress is told the
    // number written so far; returning false cancels, and then nothing is written.
    StoreResult<ImportCount> importExaminees(const QList<Examinee>& examinees,
                                             const std::function<bool(int)>& progress = {});

    // Puts the desk's name on the roster under its identity. Conflict while a desk of another
    // identity used the name within the claim time.
    StoreError registerDesk();
    // The database's clock (milliseconds since the epoch); also tells the roster that the desk
    // is still there.
    StoreResult<qint64> now();
    // The names of the desks heard from within the claim time, in order.
    StoreResult<QStringList> liveDesks();

    // Claims an examinee who still needs a photo (pending or retake), other than those in skip:
    // first one this desk's identity already holds (a restarted desk gets its examinee back),
    // else the first in roster order with no live claim and not marked absent. Nothing when every
    // examinee is done or claimed.
    StoreResult<std::optional<ExamineeRecord>> claimNext(const QStringList& skip = {});
    // Claims a chosen examinee (whatever the status: a taken one is being photographed again).
    // NotFound, or Conflict while another desk's claim on them is live.
    StoreResult<ExamineeRecord> claim(const QString& number);
    // Keeps the claim alive; false when it is no longer this desk's.
    StoreResult<bool> renew(const QString& number, const QString& token);
    // Gives up this desk's claim on the examinee (the one with token, or any when empty).
    StoreError release(const QString& number, const QString& token = QString());
    // Marks the examinee taken with the photo as claim says, and ends the claim on them.
    // Conflict (with the row in holder) when the claim is no longer this desk's.
    StoreResult<RecordWrite> recordPhoto(const QString& number, const PhotoRecord& photo,
                                         const RecordClaim& claim);
    // The same over whatever the roster holds, at the photo's own time.
    StoreError recordPhoto(const QString& number, const PhotoRecord& photo);
    // Asks for another photo of a taken examinee (Rejected when there is no photo yet).
    StoreError markRetake(const QString& number);
    // 缺考: the examinee did not come. claimNext() passes them by, on every desk, until a claim
    // of them (calling them up) or a recorded photo ends it; this desk's claim on them ends.
    // Rejected once they have a photo taken, Conflict while another desk's claim holds them.
    StoreError markAbsent(const QString& number);

    StoreResult<std::optional<ExamineeRecord>> find(const QString& number);
    // The examinees whose recorded photo has this SHA-256 (lower-case hex), in roster order, at
    // most limit of them.
    StoreResult<QList<ExamineeRecord>> findByPhotoSha256(const QString& sha256, int limit = 8);
    // Examinees whose number or name holds text, without case: first those whose number
    // starts with it, in number order, then the others in roster order; at most limit of
    // them. An empty text lists the roster from the start.
    StoreResult<SearchHits> search(const QString& text, int limit);
    StoreResult<RosterCounts> counts();
    // Every examinee in roster order.
    StoreError forEach(const std::function<void(const ExamineeRecord&)>& visit);

    // From another thread: ends the call running now (a server that stopped answering); the
    // call fails as Unreachable and the connection is opened again at the next one.
    void abortCall();

private:
    explicit RosterStore(const StoreConfig& config);

    StoreError connect();
    StoreError ensureSchema();
    StoreResult<int> schemaVersion();
    // A statement that brings the schema on; one that adds a column is left out where the
    // table has it.
    struct SchemaStep {
        QString statement;
        QString addsColumn;
    };
    QList<SchemaStep> schemaSteps(int from) const;
    // Runs work, which executes its statements on m_db and returns the first failure (or an
    // invalid QSqlError). When the connection turns out to be lost, reopens it and runs work
    // once more.
    StoreError run(const std::function<QSqlError()>& work);
    bool openConnection();
    void closeConnection();
    bool connectionAlive();
    StoreError errorOf(const QSqlError& error) const;

    QSqlError beginWrite();
    // Ends the open transaction without its changes; returns error, for the caller's return.
    QSqlError rollBackWith(const QSqlError& error);
    QSqlError exec(QSqlQuery& query);
    QString nowMs() const;
    // Since when a claim counts: its last renewal (or the server's start, if later).
    QString claimedSince() const;
    // A claim that no longer holds the examinee (one parameter: the claim time).
    QString freeCondition() const;
    QString columns() const;
    StoreResult<std::optional<ExamineeRecord>> claimWhere(const QString& condition,
                                                          const QList<QVariant>& values);

    StoreConfig m_config;
    QString m_connectionName;
    QSqlDatabase m_db;
    std::mutex m_socketMutex;
    int m_socket = -1; // the server connection's socket while it is open, for abortCall()
    std::atomic<bool> m_aborted{false};
};

} // namespace kavrel::roster
