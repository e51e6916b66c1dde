#pragma once

#include "StoreConfig.h"
#include "StoreError.h"

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace kavrel::batch {

// Claims on the items of named batches, kept in a table of their own (batch_picture) in the
// roster's database, so that several workers (processes on one machine or on several) share one
// batch: each adds the items it lists, claims the next ones that nobody holds, and marks each
// done with its outcome, which every worker can read back for the batch's report. A claim holds
// for the timeout; a worker renews its claims while it lives, so the claims of a worker that
// went away lapse and another worker takes the items. Claiming is atomic on both databases
// (PostgreSQL: row locks taken with SKIP LOCKED, as the desks' claims; SQLite: one IMMEDIATE
// transaction), so no item is claimed twice. Times are the database's clock.
//
// One connection, used by the thread that opened it.
class PictureClaims {
public:
    static std::unique_ptr<PictureClaims> open(const roster::StoreConfig& config,
                                               const QString& batch, const QString& worker,
                                               std::chrono::milliseconds timeout,
                                               roster::StoreError* error);
    ~PictureClaims();
    PictureClaims(const PictureClaims&) = delete;
    PictureClaims& operator=(const PictureClaims&) = delete;

    const QString& batch() const { return m_batch; }
    const QString& worker() const { return m_worker; }

    // Adds the items, in this order, that the batch does not hold yet.
    roster::StoreError add(const QStringList& items);
    // Claims up to `count` items that are not done and that nobody holds (or whose claim
    // lapsed), in the order they were added.
    roster::StoreResult<QStringList> claim(int count);
    // Marks a held item done with its outcome. False (and no error) when this worker no
    // longer holds it: its claim lapsed and another worker took it.
    roster::StoreResult<bool> done(const QString& item, const QString& outcome);
    // Keeps this worker's claims alive for another timeout.
    roster::StoreError renew();
    // Gives back every claim of this worker on items not done.
    roster::StoreError releaseAll();

    struct State {
        int total = 0;
        int done = 0;
        int heldByOthers = 0; // live claims of other workers
        int free = 0;         // neither done nor held: claimable now
    };
    roster::StoreResult<State> state();
    // The outcome of every item done, in the order the items were added.
    roster::StoreResult<QList<QPair<QString, QString>>> outcomes();

private:
    PictureClaims(const roster::StoreConfig& config, QString batch, QString worker,
                  std::chrono::milliseconds timeout);
    roster::StoreError connect();
    roster::StoreError failure(const QString& what, const QSqlError& error) const;
    QString nowMs() const;
    bool postgres() const { return m_config.kind == roster::StoreKind::Postgres; }

    roster::StoreConfig m_config;
    QString m_batch;
    QString m_worker;
    std::chrono::milliseconds m_timeout;
    QString m_connectionName;
    QSqlDatabase m_db;
};

} // namespace kavrel::batch
