/*
 * Shares the items of a batch among workers through one database table, on SQLite or PostgreSQL.
 * An item is added once, claimed by a worker for a limited time, and marked done with an outcome
 * text; a claim not renewed within the timeout can be taken by another worker. Opening connects
 * and creates the table first, and the other calls rely on both. Workers meet only in the table's
 * rows and the database's locks, and time is read from the database. Qt ties a connection to the
 * thread that created it, so opening and all later calls belong on one thread.
 */
#include "PictureClaims.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>

namespace kavrel::batch {

namespace {

using roster::StoreError;
using roster::StoreErrorKind;
using roster::StoreResult;

// Each row binds three values, so a full statement binds 750, which stays under the limit of 999
// that SQLite has long had by default. A further column in the insert must be counted against that
// limit.
constexpr int RowsPerInsert = 250;
constexpr int SqliteBusyTimeoutMs = 5000;
constexpr int PostgresConnectTimeoutSeconds = 5;

// Qt keeps connections by name for the whole process, and adding one under a name in use replaces
// the old one. The counter gives each object its own name, and is atomic so that objects made on
// different threads cannot get the same number.
std::atomic<int> connectionCounter{0};

} // namespace

PictureClaims::PictureClaims(const roster::StoreConfig& config, QString batch, QString worker,
                             std::chrono::milliseconds timeout)
    : m_config(config), m_batch(std::move(batch)), m_worker(std::move(worker)), m_timeout(timeout),
      m_connectionName(QStringLiteral("kavrel-batch-claims-%1").arg(++connectionCounter)) {}

PictureClaims::~PictureClaims() {
    // The member must let go of its handle before the name is removed, because Qt warns and leaves
    // queries unusable when a connection is removed while a QSqlDatabase still refers to it.
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

std::unique_ptr<PictureClaims> PictureClaims::open(const roster::StoreConfig& config,
                                                   const QString& batch, const QString& worker,
                                                   std::chrono::milliseconds timeout,
                                                   StoreError* error) {
    std::unique_ptr<PictureClaims> claims(new PictureClaims(config, batch, worker, timeout));
    const StoreError failure = claims->connect();
    // Written on success too, so a caller's earlier error does not linger. After a failure the
    // half-open object is destroyed on return, which also removes its connection name.
    if (error)
        *error = failure;
    if (!failure.ok())
        return nullptr;
    return claims;
}

// Sorts a database error into one worth retrying and one that is not. The native codes are
// compared for SQLite only, since each driver has its own set.
StoreError PictureClaims::failure(const QString& what, const QSqlError& error) const {
    // A connection the driver found broken, or a file another program holds for a moment:
    // the same call may succeed later.
    const bool unreachable =
        !m_db.isOpen() || error.type() == QSqlError::ConnectionError ||
        (!postgres() && (error.nativeErrorCode() == u"5" || error.nativeErrorCode() == u"6"));
    return {unreachable ? StoreErrorKind::Unreachable : StoreErrorKind::Rejected,
            QStringLiteral("%1（%2）：%3").arg(what, m_config.place(), error.text()), QString()};
}

// An SQL expression for the present time in milliseconds since 1970, evaluated by the database, so
// that claims of workers on different machines are not compared across their own clocks. For
// SQLite, Julian day 2440587.5 is the start of 1970: a day later, 2440588.5, gives 1 * 86400000.
QString PictureClaims::nowMs() const {
    if (!postgres())
        return QStringLiteral("CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER)");
    return QStringLiteral("CAST(EXTRACT(EPOCH FROM now()) * 1000 AS BIGINT)");
}

StoreError PictureClaims::connect() {
    const QString driver = postgres() ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
    if (!QSqlDatabase::isDriverAvailable(driver))
        return {StoreErrorKind::Rejected,
                QStringLiteral("无法打开%1：Qt 的 %2 驱动没有安装").arg(m_config.place(), driver),
                QString()};
    m_db = QSqlDatabase::addDatabase(driver, m_connectionName);
    if (postgres()) {
        m_db.setHostName(m_config.host);
        m_db.setPort(m_config.port);
        m_db.setDatabaseName(m_config.database);
        m_db.setUserName(m_config.user);
        // With these keepalives a silent server is noticed after about 5 + 3 * 2 = 11 seconds
        // instead of the system's far longer default. The message level hides the notice
        // PostgreSQL sends when CREATE ... IF NOT EXISTS finds the table already there.
        m_db.setConnectOptions(QStringLiteral("connect_timeout=%1;application_name=kavrel-batch;"
                                              "keepalives_idle=5;keepalives_interval=2;"
                                              "keepalives_count=3;"
                                              "options='-c client_min_messages=warning'")
                                   .arg(PostgresConnectTimeoutSeconds));
    } else {
        const QString path = m_config.sqlitePath();
        // SQLite creates a missing database file but not the folders above it.
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return {StoreErrorKind::Rejected,
                    QStringLiteral("无法打开%1：不能创建它的文件夹").arg(m_config.place()),
                    QString()};
        m_db.setDatabaseName(path);
        m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(SqliteBusyTimeoutMs));
    }
    if (!m_db.open())
        return {postgres() ? StoreErrorKind::Unreachable : StoreErrorKind::Rejected,
                QStringLiteral("无法打开%1：%2").arg(m_config.place(), m_db.lastError().text()),
                QString()};
    QSqlQuery query(m_db);
    // Lets readers go on while one worker writes. It has to come before BEGIN, as SQLite cannot
    // switch to or from WAL inside a transaction.
    if (!postgres() && !query.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
        return failure(QStringLiteral("无法准备批量处理的记录"), query.lastError());
    const QStringList statements = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS batch_picture ("
                       "batch TEXT NOT NULL, "
                       "item TEXT NOT NULL, "
                       "seq BIGINT NOT NULL, "
                       "done INTEGER NOT NULL DEFAULT 0, "
                       "claimed_by TEXT, "
                       "claimed_at BIGINT, "
                       "outcome TEXT, "
                       "PRIMARY KEY (batch, item))"),
        // What a claim scans: the items of the batch still to do, in order.
        QStringLiteral("CREATE INDEX IF NOT EXISTS batch_picture_open "
                       "ON batch_picture (batch, seq) WHERE done = 0"),
    };
    // Workers starting together must not create the table twice.
    const QString begin = postgres() ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE");
    if (!query.exec(begin))
        return failure(QStringLiteral("无法准备批量处理的记录"), query.lastError());
    // IF NOT EXISTS alone does not keep two PostgreSQL sessions from colliding when both create
    // the table at once. This lock makes them take turns and ends with the transaction, on COMMIT
    // or ROLLBACK; it works only while every worker uses the same number.
    if (postgres() && !query.exec(QStringLiteral("SELECT pg_advisory_xact_lock(7310002)"))) {
        const QSqlError error = query.lastError();
        query.exec(QStringLiteral("ROLLBACK"));
        return failure(QStringLiteral("无法准备批量处理的记录"), error);
    }
    for (const QString& statement : statements) {
        if (!query.exec(statement)) {
            // Copied before the rollback, which runs on the same query and would overwrite its
            // last error.
            const QSqlError error = query.lastError();
            query.exec(QStringLiteral("ROLLBACK"));
            return failure(QStringLiteral("无法准备批量处理的记录"), error);
        }
    }
    if (!query.exec(QStringLiteral("COMMIT")))
        return failure(QStringLiteral("无法准备批量处理的记录"), query.lastError());
    return {};
}

// Adds the items in one transaction, so a failure leaves none of them behind. Items already in the
// batch keep their place, claim and outcome, so workers may each add the same list. An empty list
// changes nothing.
StoreError PictureClaims::add(const QStringList& items) {
    const QString what = QStringLiteral("无法登记批量处理的图片");
    QSqlQuery query(m_db);
    if (!query.exec(postgres() ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE")))
        return failure(what, query.lastError());
    const auto rollBack = [&](const QSqlError& error) {
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        return failure(what, error);
    };
    // Whatever another worker added first keeps its place.
    qint64 base = 0;
    {
        QSqlQuery last(m_db);
        last.prepare(
            QStringLiteral("SELECT COALESCE(max(seq), 0) FROM batch_picture WHERE batch = ?"));
        last.addBindValue(m_batch);
        if (!last.exec() || !last.next())
            return rollBack(last.lastError());
        // New items are numbered after the highest seq so far, or from 1 in an empty batch. With a
        // base of 10, the first item of the second block (start 250, i 0) gets 10 + 250 + 0 + 1 =
        // 261. Items skipped as duplicates leave gaps, which do no harm because seq only gives the
        // order.
        base = last.value(0).toLongLong();
    }
    int prepared = -1;
    for (qsizetype start = 0; start < items.size(); start += RowsPerInsert) {
        const int rows = int(std::min<qsizetype>(RowsPerInsert, items.size() - start));
        // The statement is prepared again only when the number of rows changes: 600 items go in as
        // 250, 250 and 100, with two prepares.
        if (rows != prepared) {
            QStringList values;
            for (int i = 0; i < rows; ++i)
                values << QStringLiteral("(?, ?, ?)");
            if (!query.prepare(
                    QStringLiteral("INSERT INTO batch_picture (batch, item, seq) VALUES ") +
                    values.join(QStringLiteral(", ")) +
                    QStringLiteral(" ON CONFLICT (batch, item) DO NOTHING")))
                return rollBack(query.lastError());
            prepared = rows;
        }
        for (int i = 0; i < rows; ++i) {
            query.addBindValue(m_batch);
            query.addBindValue(items[start + i]);
            query.addBindValue(base + start + i + 1);
        }
        if (!query.exec())
            return rollBack(query.lastError());
    }
    if (!query.exec(QStringLiteral("COMMIT")))
        return rollBack(query.lastError());
    return {};
}

// Takes up to count items for this worker, lowest seq first. An empty list without an error means
// nothing is free just now, not that the batch is finished: others may still hold items, which
// state() tells.
StoreResult<QStringList> PictureClaims::claim(int count) {
    StoreResult<QStringList> result;
    const QString what = QStringLiteral("无法领取要处理的图片");
    QSqlQuery query(m_db);
    // Takes SQLite's write lock before the items are picked, so two workers cannot pick the same
    // ones. PostgreSQL needs no explicit transaction here, as the single UPDATE is one by itself.
    if (!postgres() && !query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        result.error = failure(what, query.lastError());
        return result;
    }
    // PostgreSQL: items another worker is claiming this very moment are passed over, not
    // waited for.
    const QString lock = postgres() ? QStringLiteral(" FOR UPDATE SKIP LOCKED") : QString();
    // A claim lapses once it is older than the timeout: with 60000 ms, one made at 1000000 still
    // holds at 1060000 and is free at 1060001. The worker's own live claims are not handed out
    // again. The values below are bound by position, in the order of the question marks.
    query.prepare(QStringLiteral("UPDATE batch_picture SET claimed_by = ?, claimed_at = %1 "
                                 "WHERE batch = ? AND item IN (SELECT item FROM batch_picture "
                                 "WHERE batch = ? AND done = 0 AND "
                                 "(claimed_by IS NULL OR claimed_at < %1 - ?) "
                                 "ORDER BY seq LIMIT ?%2) RETURNING item, seq")
                      .arg(nowMs(), lock));
    query.addBindValue(m_worker);
    query.addBindValue(m_batch);
    query.addBindValue(m_batch);
    query.addBindValue(QVariant::fromValue<qint64>(m_timeout.count()));
    query.addBindValue(count);
    if (!query.exec()) {
        result.error = failure(what, query.lastError());
        if (!postgres())
            QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        return result;
    }
    // The seq comes first in the pair so that the sort below orders by it.
    QList<QPair<qint64, QString>> claimed;
    while (query.next())
        claimed.append({query.value(1).toLongLong(), query.value(0).toString()});
    // SQLite refuses to commit while a writing statement is still running, so the UPDATE is ended
    // first.
    query.finish();
    if (!postgres() && !query.exec(QStringLiteral("COMMIT"))) {
        result.error = failure(what, query.lastError());
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        return result;
    }
    // RETURNING gives the rows in no particular order.
    std::sort(claimed.begin(), claimed.end());
    for (const auto& [seq, item] : std::as_const(claimed))
        result.value << item;
    return result;
}

// Records the outcome only if the item is still claimed by this worker. The value is false,
// without an error, when another worker took the item over after the claim lapsed or the item is
// already done. A lapsed claim that nobody took still counts.
StoreResult<bool> PictureClaims::done(const QString& item, const QString& outcome) {
    StoreResult<bool> result;
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("UPDATE batch_picture SET done = 1, outcome = ?, "
                                 "claimed_by = NULL, claimed_at = NULL "
                                 "WHERE batch = ? AND item = ? AND claimed_by = ? AND done = 0"));
    query.addBindValue(outcome);
    query.addBindValue(m_batch);
    query.addBindValue(item);
    query.addBindValue(m_worker);
    if (!query.exec()) {
        result.error = failure(QStringLiteral("无法记下处理结果"), query.lastError());
        return result;
    }
    result.value = query.numRowsAffected() == 1;
    return result;
}

// Restarts the time of all this worker's open claims at once. It must run more often than the
// timeout, or others may take the items; those already taken are left alone and not reported.
StoreError PictureClaims::renew() {
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("UPDATE batch_picture SET claimed_at = %1 "
                                 "WHERE batch = ? AND claimed_by = ? AND done = 0")
                      .arg(nowMs()));
    query.addBindValue(m_batch);
    query.addBindValue(m_worker);
    if (!query.exec())
        return failure(QStringLiteral("无法延续领取的图片"), query.lastError());
    return {};
}

// Frees the worker's unfinished items at once, so others need not wait for the timeout. Claims are
// told apart by worker name alone, so two workers of one name in a batch would release each
// other's.
StoreError PictureClaims::releaseAll() {
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("UPDATE batch_picture SET claimed_by = NULL, claimed_at = NULL "
                                 "WHERE batch = ? AND claimed_by = ? AND done = 0"));
    query.addBindValue(m_batch);
    query.addBindValue(m_worker);
    if (!query.exec())
        return failure(QStringLiteral("无法交还领取的图片"), query.lastError());
    return {};
}

// Counts, in order: all items, those done, those other workers hold with live claims, and those
// free to claim, lapsed ones included. This worker's own live claims are in neither of the last
// two. Of 10 items with 4 done, 3 held by others, 2 by this worker and 1 lapsed, it gives 10, 4,
// 3, 1.
StoreResult<PictureClaims::State> PictureClaims::state() {
    StoreResult<State> result;
    QSqlQuery query(m_db);
    // A sum over no rows is NULL, so COALESCE makes an unknown batch all zeros. The comparisons >=
    // and < are exact opposites and must match the one in claim(), or an item could be counted
    // twice or not at all.
    query.prepare(QStringLiteral("SELECT count(*), "
                                 "COALESCE(sum(CASE WHEN done = 1 THEN 1 ELSE 0 END), 0), "
                                 "COALESCE(sum(CASE WHEN done = 0 AND claimed_by IS NOT NULL AND "
                                 "claimed_by <> ? AND claimed_at >= %1 - ? THEN 1 ELSE 0 END), 0), "
                                 "COALESCE(sum(CASE WHEN done = 0 AND (claimed_by IS NULL OR "
                                 "claimed_at < %1 - ?) THEN 1 ELSE 0 END), 0) "
                                 "FROM batch_picture WHERE batch = ?")
                      .arg(nowMs()));
    query.addBindValue(m_worker);
    query.addBindValue(QVariant::fromValue<qint64>(m_timeout.count()));
    query.addBindValue(QVariant::fromValue<qint64>(m_timeout.count()));
    query.addBindValue(m_batch);
    if (!query.exec() || !query.next()) {
        result.error = failure(QStringLiteral("无法读取批量处理的进度"), query.lastError());
        return result;
    }
    result.value = {query.value(0).toInt(), query.value(1).toInt(), query.value(2).toInt(),
                    query.value(3).toInt()};
    return result;
}

StoreResult<QList<QPair<QString, QString>>> PictureClaims::outcomes() {
    StoreResult<QList<QPair<QString, QString>>> result;
    QSqlQuery query(m_db);
    // Has to be set before the query runs; it lets Qt read the rows once without keeping them for
    // going back.
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT item, outcome FROM batch_picture "
                                 "WHERE batch = ? AND done = 1 ORDER BY seq"));
    query.addBindValue(m_batch);
    if (!query.exec()) {
        result.error = failure(QStringLiteral("无法读取批量处理的结果"), query.lastError());
        return result;
    }
    while (query.next())
        result.value.append({query.value(0).toString(), query.value(1).toString()});
    return result;
}

} // namespace kavrel::batch
