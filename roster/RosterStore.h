#pragma once

#include "Examinee.h"
#include "StoreConfig.h"
#include "StoreError.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>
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

// The roster in SQLite or PostgreSQL, through one connection used by the thread that opened
// it (open one store per thread). The schema is created on first use; every value goes to the
// database as a bound parameter.
//
// Claims: a desk claims an examinee to photograph; the claim holds for the configured time and
// then simply stops counting, so an examinee whose desk went away is called up again. A claim
// is atomic on both databases (SQLite: one IMMEDIATE transaction; PostgreSQL: a row lock taken
// with SKIP LOCKED), so two desks never get the same examinee. Claim times are the database's
// clock, so desks whose clocks differ agree on what has expired; photo times are the desk's.
//
// A failure says whether it may pass (StoreErrorKind::Unreachable: the server is down, the
// connection was lost, the file is busy) or not. A lost connection is reopened once, at the
// next call, before that call gives up.
class RosterStore {
public:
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

    // Claims the first examinee, in roster order, who still needs a photo (pending or retake)
    // and has no live claim. Nothing when every examinee is done or claimed.
    StoreResult<std::optional<ExamineeRecord>> claimNext();
    // Claims a chosen examinee (whatever the status: a taken one is being photographed again).
    // NotFound, or Conflict while another desk's claim on them is live.
    StoreResult<ExamineeRecord> claim(const QString& number);
    // Gives up this desk's claim on the examinee.
    StoreError release(const QString& number);
    // Marks the examinee taken with the photo, and ends this desk's claim on them.
    StoreError recordPhoto(const QString& number, const PhotoRecord& photo);
    // Asks for another photo of a taken examinee (Rejected when there is no photo yet).
    StoreError markRetake(const QString& number);
    // 缺考: the examinee did not come. claimNext() passes them by until a claim of them (calling
    // them up) or a recorded photo ends it; this desk's claim on them ends. Rejected once they
    // have a photo taken.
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

private:
    explicit RosterStore(const StoreConfig& config);

    StoreError connect();
    StoreError createSchema();
    // Runs work, which executes its statements on m_db and returns the first failure (or an
    // invalid QSqlError). When the connection turns out to be lost, reopens it and runs work
    // once more.
    StoreError run(const std::function<QSqlError()>& work);
    bool connectionAlive();
    StoreError errorOf(const QSqlError& error) const;

    QSqlError beginWrite();
    // Ends the open transaction without its changes; returns error, for the caller's return.
    QSqlError rollBackWith(const QSqlError& error);
    QSqlError exec(QSqlQuery& query);
    QString nowMs() const;
    StoreResult<std::optional<ExamineeRecord>> claimWhere(const QString& condition,
                                                          const QList<QVariant>& values);

    StoreConfig m_config;
    QString m_connectionName;
    QSqlDatabase m_db;
};

} // namespace kavrel::roster
