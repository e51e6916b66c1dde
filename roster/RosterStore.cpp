#include "RosterStore.h"

#include "OwnFiles.h"
#include "ServerSocket.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <QVariant>

#include <atomic>

namespace kavrel::roster {

namespace {

constexpr int ImportRowsPerStatement = 250;
constexpr int SqliteBusyTimeoutMs = 5000;
constexpr int PostgresConnectTimeoutSeconds = 3;
// How long a schema change waits for a table lock before it leaves the roster to the desks at
// work and is tried again later.
constexpr int SchemaLockTimeoutMs = 500;

// SQLite result codes that mean another connection holds the file for a moment.
const QStringList SqliteBusyCodes = {QStringLiteral("5"), QStringLiteral("6")};

// Qt keeps connections in one list for the whole program, keyed by name. The counter gives each
// store its own name, and is atomic so that stores made on different threads do not share one.
std::atomic<int> connectionCounter{0};

QString extraText(const QList<QPair<QString, QString>>& extra) {
    if (extra.isEmpty())
        return QString();
    // An array of pairs rather than an object, which would lose the order of the columns and merge
    // two with the same header. One column gives [["Class","3"]].
    QJsonArray pairs;
    for (const auto& [header, value] : extra)
        pairs.append(QJsonArray{header, value});
    return QString::fromUtf8(QJsonDocument(pairs).toJson(QJsonDocument::Compact));
}

QList<QPair<QString, QString>> extraFromText(const QString& text) {
    QList<QPair<QString, QString>> extra;
    if (text.isEmpty())
        return extra;
    const QJsonArray pairs = QJsonDocument::fromJson(text.toUtf8()).array();
    for (const QJsonValue& pair : pairs)
        extra.append({pair[0].toString(), pair[1].toString()});
    return extra;
}

ExamineeStatus storedStatus(const QString& text) {
    if (text == u"taken")
        return ExamineeStatus::Taken;
    if (text == u"retake")
        return ExamineeStatus::Retake;
    // Pending also stands for text that is not known. Claimed has no stored form: recordOf() works
    // it out from the claim columns.
    return ExamineeStatus::Pending;
}

// A row of RosterStore::columns() followed by the database's time (now_ms).
ExamineeRecord recordOf(const QSqlQuery& query, qint64 timeoutMs, const QString& identity) {
    constexpr int AbsentColumn = 16;
    constexpr int NowColumn = 17;
    ExamineeRecord record;
    Examinee& examinee = record.examinee;
    examinee.number = query.value(0).toString();
    examinee.name = query.value(1).toString();
    examinee.idCard = query.value(2).toString();
    examinee.session = query.value(3).toString();
    examinee.extra = extraFromText(query.value(4).toString());
    record.status = storedStatus(query.value(5).toString());
    if (record.status != ExamineeStatus::Taken && !query.value(AbsentColumn).isNull())
        record.status = ExamineeStatus::Absent;
    const qint64 now = query.value(NowColumn).toLongLong();
    if (!query.value(6).isNull() && query.value(7).toLongLong() >= now - timeoutMs) {
        record.status = ExamineeStatus::Claimed;
        record.claimedBy = query.value(6).toString();
    }
    if (!query.value(6).isNull() && query.value(13).toString() == identity)
        record.claimToken = query.value(14).toString();
    record.hasPhoto = !query.value(8).isNull();
    if (record.hasPhoto) {
        record.photo.fileName = query.value(8).toString();
        record.photo.size = query.value(9).toLongLong();
        record.photo.sha256 = query.value(10).toString();
        record.photo.takenAtMs = query.value(11).toLongLong();
        record.photo.desk = query.value(12).toString();
        record.photo.offline = query.value(15).toInt() != 0;
    }
    return record;
}

// Text for a NOT NULL column: Qt binds a null QString as NULL.
QString text(const QString& value) {
    return value.isNull() ? QStringLiteral("") : value;
}

// What a search matches: the number, a separator no typed text holds, and the name, without
// case. The number comes first, so that a number typed from its start is a prefix.
constexpr QChar SearchKeySeparator = u'\x1F';

// search() folds the typed text in the same way, so the two must change together; a stored key
// changes only when its examinee is imported again. Number A12 and name Li give a12, the
// separator, then li.
QString searchKey(const Examinee& examinee) {
    return examinee.number.toCaseFolded() + SearchKeySeparator + examinee.name.toCaseFolded();
}

// Escapes the wildcards of a LIKE pattern (with ESCAPE '\').
QString likeEscaped(const QString& text) {
    // The escape character has to be escaped as well. The text 5%_a becomes 5\%\_a, so that its
    // wildcards match only themselves.
    QString escaped;
    for (const QChar c : text) {
        if (c == u'%' || c == u'_' || c == u'\\')
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

// Neither database takes U+0000 in a text (PostgreSQL refuses it, and Qt's driver then shows the
// text of its statement; SQLite cuts the value there): a text holding one is refused first.
StoreError nulRefusal(std::initializer_list<QStringView> texts) {
    for (const QStringView text : texts) {
        if (text.contains(QChar(u'\0')))
            return {StoreErrorKind::Rejected,
                    QStringLiteral("文字中含有空字符（U+0000），没有使用"), QString()};
    }
    return {};
}

StoreError nulRefusal(const Examinee& examinee) {
    if (StoreError refused =
            nulRefusal({examinee.number, examinee.name, examinee.idCard, examinee.session});
        !refused.ok())
        return refused;
    for (const auto& [caption, value] : examinee.extra) {
        if (StoreError refused = nulRefusal({caption, value}); !refused.ok())
            return refused;
    }
    return {};
}

} // namespace

RosterStore::RosterStore(const StoreConfig& config)
    : m_config(config),
      m_connectionName(QStringLiteral("kavrel-roster-%1").arg(++connectionCounter)) {
    if (m_config.run.isEmpty())
        m_config.run = QUuid::createUuid().toString(QUuid::WithoutBraces);
}

RosterStore::~RosterStore() {
    closeConnection();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

std::unique_ptr<RosterStore> RosterStore::open(const StoreConfig& config, StoreError* error) {
    std::unique_ptr<RosterStore> store(new RosterStore(config));
    StoreError failure = store->connect();
    if (failure.ok())
        failure = store->ensureSchema();
    if (error)
        *error = failure;
    if (!failure.ok())
        return nullptr;
    return store;
}

StoreError RosterStore::connect() {
    if (StoreError refused = nulRefusal(
            {m_config.desk, m_config.host, m_config.database, m_config.user, m_config.sqliteFile});
        !refused.ok())
        return refused;
    const bool sqlite = m_config.kind == StoreKind::Sqlite;
    const QString driver = sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
    if (!QSqlDatabase::isDriverAvailable(driver))
        return {StoreErrorKind::Rejected,
                QStringLiteral("无法打开%1：Qt 的 %2 驱动没有安装").arg(m_config.place(), driver),
                QString()};
    m_db = QSqlDatabase::addDatabase(driver, m_connectionName);
    if (sqlite) {
        const QString path = m_config.sqlitePath();
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return {StoreErrorKind::Rejected,
                    QStringLiteral("无法打开%1：不能创建它的文件夹").arg(m_config.place()),
                    QString()};
        // SQLite opens the file and its journals blocking and through links: a FIFO there
        // would hold the desk for good, and a link would have it write wherever it points.
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"),
                                      QStringLiteral("-journal")}) {
            if (const QString reason = UnwritableFileReason(path + suffix); !reason.isEmpty())
                return {StoreErrorKind::Rejected,
                        QStringLiteral("无法打开%1：%2 %3")
                            .arg(m_config.place(), QDir::toNativeSeparators(path + suffix), reason),
                        QString()};
        }
        m_db.setDatabaseName(path);
        m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(SqliteBusyTimeoutMs));
    } else {
        m_db.setHostName(m_config.host);
        m_db.setPort(m_config.port);
        m_db.setDatabaseName(m_config.database);
        m_db.setUserName(m_config.user);
        // Notices such as "relation already exists" are of no use to the operator. A link that
        // dies after connecting (a cable pulled) is noticed within seconds, not after TCP's
        // quarter of an hour. The server ends a statement that runs (or waits for a lock) too
        // long; a server that answers nothing at all is the caller's to abort (abortCall).
        const qint64 statementMs = m_config.statementTimeout.count();
        m_db.setConnectOptions(
            QStringLiteral("connect_timeout=%1;application_name=kavrel;"
                           "keepalives_idle=5;keepalives_interval=2;"
                           "keepalives_count=3;tcp_user_timeout=10000;"
                           "options='-c client_min_messages=warning -c statement_timeout=%2 "
                           "-c lock_timeout=%3'")
                .arg(PostgresConnectTimeoutSeconds)
                .arg(statementMs)
                .arg(std::max<qint64>(statementMs / 2, 1)));
    }
    if (!openConnection())
        return {sqlite ? StoreErrorKind::Rejected : StoreErrorKind::Unreachable,
                QStringLiteral("无法打开%1").arg(m_config.place()), m_db.lastError().text()};
    if (sqlite) {
        // WAL lets desks on one machine read while another writes; NORMAL keeps it safe
        // against a crash of the program at a fraction of FULL's cost per claim.
        // SQLite answers a change of the journal mode that meets another connection opening
        // the same new file with "busy" at once, past its busy timeout: tried again for as
        // long (two desks, or a desk and its import, starting together).
        const QDeadlineTimer patience(SqliteBusyTimeoutMs);
        for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"}) {
            QSqlQuery query(m_db);
            while (!query.exec(QString::fromLatin1(pragma))) {
                if (!SqliteBusyCodes.contains(query.lastError().nativeErrorCode()) ||
                    patience.hasExpired())
                    return errorOf(query.lastError());
                QThread::msleep(10);
            }
        }
    }
    return {};
}

bool RosterStore::openConnection() {
    m_aborted = false;
    if (!m_db.open())
        return false;
    if (m_config.kind == StoreKind::Postgres) {
        const std::lock_guard lock(m_socketMutex);
        m_socket = ServerSocketOf(m_db.driver()->handle());
    }
    return true;
}

void RosterStore::closeConnection() {
    {
        const std::lock_guard lock(m_socketMutex);
        m_socket = -1;
    }
    m_db.close();
}

void RosterStore::abortCall() {
    const std::lock_guard lock(m_socketMutex);
    if (m_socket < 0)
        return;
    m_aborted = true;
    ShutDownSocket(m_socket);
}

// Version 1 had no version table; version 2 added the claim's token and desk identity and the
// desks' names; version 3 the time an examinee was marked absent (缺考). A roster is brought up
// to date in place, behind the lock ensureSchema() takes: the steps from its version on, each
// column added only when the table does not have it yet (a roster of a version 1 desk that had
// 缺考 already has absent_at), and the version written last, in the same transaction.
QList<RosterStore::SchemaStep> RosterStore::schemaSteps(int from) const {
    const bool postgres = m_config.kind == StoreKind::Postgres;
    QList<SchemaStep> steps;
    if (from < 1) {
        // SQLite: roster order is the table's own row order, so that a search scans in it.
        // PostgreSQL: the search key in byte order, so that its index serves LIKE 'prefix%' and
        // the order of the prefix matches whatever the database's collation.
        const QString keys = postgres
                                 ? QStringLiteral("number TEXT PRIMARY KEY, seq BIGINT NOT NULL, "
                                                  "search_key TEXT COLLATE \"C\" NOT NULL, ")
                                 : QStringLiteral("seq INTEGER PRIMARY KEY, "
                                                  "number TEXT NOT NULL UNIQUE, "
                                                  "search_key TEXT NOT NULL, ");
        steps << SchemaStep{QStringLiteral("CREATE TABLE IF NOT EXISTS examinee (") + keys +
                                QStringLiteral("name TEXT NOT NULL, "
                                               "id_card TEXT NOT NULL DEFAULT '', "
                                               "session TEXT NOT NULL DEFAULT '', "
                                               "extra TEXT NOT NULL DEFAULT '', "
                                               "status TEXT NOT NULL DEFAULT 'pending' "
                                               "CHECK (status IN ('pending', 'taken', 'retake')), "
                                               "claimed_by TEXT, "
                                               "claimed_at BIGINT, "
                                               "photo_file TEXT, "
                                               "photo_size BIGINT, "
                                               "photo_sha256 TEXT, "
                                               "taken_at BIGINT, "
                                               "taken_desk TEXT)"),
                            {}}
              // The examinees still to photograph, in roster order: what a claim scans.
              << SchemaStep{QStringLiteral("CREATE INDEX IF NOT EXISTS examinee_open ON examinee "
                                           "(seq) WHERE status <> 'taken'"),
                            {}}
              << SchemaStep{QStringLiteral("CREATE INDEX IF NOT EXISTS examinee_search ON "
                                           "examinee (search_key)"),
                            {}};
        if (postgres)
            steps << SchemaStep{
                QStringLiteral("CREATE INDEX IF NOT EXISTS examinee_seq ON examinee (seq)"), {}};
    }
    const auto addColumn = [](const char* column, const char* type) {
        return SchemaStep{QStringLiteral("ALTER TABLE examinee ADD COLUMN %1 %2")
                              .arg(QLatin1String(column), QLatin1String(type)),
                          QLatin1String(column)};
    };
    if (from < 2) {
        steps << addColumn("claim_token", "TEXT") << addColumn("claim_desk", "TEXT")
              << addColumn("taken_offline", "INTEGER NOT NULL DEFAULT 0");
    }
    if (from < 3) {
        // 缺考: a column beside the status, so that what a desk of version 2 wrote stays as
        // it was.
        steps << addColumn("absent_at", "BIGINT");
    }
    // The tables of version 2 on: made whatever the step before.
    steps << SchemaStep{QStringLiteral("CREATE TABLE IF NOT EXISTS kavrel_desk (name TEXT "
                                       "PRIMARY KEY, identity TEXT NOT NULL, seen_at BIGINT NOT "
                                       "NULL)"),
                        {}}
          << SchemaStep{
                 QStringLiteral("CREATE TABLE IF NOT EXISTS kavrel_schema (version INTEGER NOT "
                                "NULL)"),
                 {}};
    return steps;
}

StoreResult<int> RosterStore::schemaVersion() {
    StoreResult<int> result;
    const bool postgres = m_config.kind == StoreKind::Postgres;
    result.error = run([&]() -> QSqlError {
        QSqlQuery query(m_db);
        // The catalog alone: reading it takes no lock that a writing desk holds.
        const QString tables =
            postgres ? QStringLiteral("SELECT to_regclass('examinee') IS NOT NULL, "
                                      "to_regclass('kavrel_schema') IS NOT NULL")
                     : QStringLiteral("SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE name = "
                                      "'examinee'), EXISTS (SELECT 1 FROM sqlite_master WHERE "
                                      "name = 'kavrel_schema')");
        if (!query.exec(tables) || !query.next())
            return query.lastError();
        const bool examinee = query.value(0).toBool();
        const bool versioned = query.value(1).toBool();
        result.value = examinee ? 1 : 0;
        if (!versioned)
            return QSqlError();
        if (!query.exec(QStringLiteral("SELECT max(version) FROM kavrel_schema")) || !query.next())
            return query.lastError();
        result.value = std::max(result.value, query.value(0).toInt());
        return QSqlError();
    });
    return result;
}

StoreError RosterStore::ensureSchema() {
    const StoreResult<int> found = schemaVersion();
    if (!found.ok())
        return found.error;
    if (found.value == SchemaVersion)
        return {};
    if (found.value > SchemaVersion)
        return {StoreErrorKind::Rejected,
                QStringLiteral("%1 由较新版本的 Kavrel 建立（名单版本 %2）：请升级这个拍照台")
                    .arg(m_config.place())
                    .arg(found.value),
                QString()};
    const bool postgres = m_config.kind == StoreKind::Postgres;
    bool busy = false;
    StoreError error = run([&]() -> QSqlError {
        if (QSqlError error = beginWrite(); error.isValid())
            return error;
        QSqlQuery query(m_db);
        if (postgres) {
            // One desk makes the change; the others go on with their work meanwhile. A change
            // that would wait for a table lock behind a desk's transaction gives up at once
            // instead, so that nobody queues behind it, and is tried again later.
            if (!query.exec(
                    QStringLiteral("SET LOCAL lock_timeout = '%1ms'").arg(SchemaLockTimeoutMs)) ||
                !query.exec(QStringLiteral("SELECT pg_try_advisory_xact_lock(7310001)")) ||
                !query.next())
                return rollBackWith(query.lastError());
            if (!query.value(0).toBool()) {
                busy = true;
                return rollBackWith(QSqlError());
            }
        }
        // Read again under the lock, from the catalog: another desk may have done it meanwhile,
        // and a column already there (a SQLite step half done, 缺考 from before the versions)
        // is not added twice.
        if (!query.exec(postgres ? QStringLiteral("SELECT to_regclass('examinee') IS NOT NULL")
                                 : QStringLiteral("SELECT EXISTS (SELECT 1 FROM sqlite_master "
                                                  "WHERE name = 'examinee')")) ||
            !query.next())
            return rollBackWith(query.lastError());
        const bool table = query.value(0).toBool();
        QSet<QString> columns;
        if (table) {
            if (!query.exec(
                    postgres ? QStringLiteral("SELECT column_name FROM information_schema.columns "
                                              "WHERE table_schema = current_schema() AND "
                                              "table_name = 'examinee'")
                             : QStringLiteral("SELECT name FROM pragma_table_info('examinee')")))
                return rollBackWith(query.lastError());
            while (query.next())
                columns.insert(query.value(0).toString());
        }
        const int from = !table                                             ? 0
                         : !columns.contains(QStringLiteral("claim_token")) ? 1
                         : !columns.contains(QStringLiteral("absent_at"))   ? 2
                                                                            : 3;
        for (const SchemaStep& step : schemaSteps(from)) {
            if (!step.addsColumn.isEmpty() && columns.contains(step.addsColumn))
                continue;
            if (!query.exec(step.statement))
                return rollBackWith(query.lastError());
        }
        if (!query.exec(QStringLiteral("DELETE FROM kavrel_schema")) ||
            !query.exec(QStringLiteral("INSERT INTO kavrel_schema (version) VALUES (%1)")
                            .arg(SchemaVersion)) ||
            !query.exec(QStringLiteral("COMMIT")))
            return rollBackWith(query.lastError());
        return QSqlError();
    });
    if (error.ok() && busy)
        return {StoreErrorKind::Unreachable,
                QStringLiteral("%1 正由另一个拍照台建立或升级，稍后再试").arg(m_config.place()),
                QString()};
    if (error.kind == StoreErrorKind::Rejected && postgres)
        // A lock that was not had in time: another desk's work goes first; try again later.
        error.kind = StoreErrorKind::Unreachable;
    return error;
}

// An SQL expression, not a value, so that claim times and their age come from the database's clock
// rather than each desk's. In SQLite, 2440587.5 is the Julian day of the Unix epoch and 86400000
// the milliseconds in a day: half a day after the epoch gives 0.5 * 86400000 = 43200000. It must
// hold no ? of its own, since callers bind by position.
QString RosterStore::nowMs() const {
    if (m_config.kind == StoreKind::Sqlite)
        return QStringLiteral("CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER)");
    return QStringLiteral("CAST(EXTRACT(EPOCH FROM now()) * 1000 AS BIGINT)");
}

QString RosterStore::claimedSince() const {
    if (m_config.kind == StoreKind::Sqlite)
        return QStringLiteral("claimed_at");
    return QStringLiteral(
        "GREATEST(claimed_at, CAST(EXTRACT(EPOCH FROM pg_postmaster_start_time()) * 1000 AS "
        "BIGINT))");
}

QString RosterStore::freeCondition() const {
    return QStringLiteral("(claimed_by IS NULL OR %1 < %2 - ?)").arg(claimedSince(), nowMs());
}

QString RosterStore::columns() const {
    return QStringLiteral("number, name, id_card, session, extra, status, claimed_by, %1, "
                          "photo_file, photo_size, photo_sha256, taken_at, taken_desk, "
                          "claim_desk, claim_token, taken_offline, absent_at")
        .arg(claimedSince());
}

QSqlError RosterStore::beginWrite() {
    QSqlQuery query(m_db);
    // SQLite: take the write lock at once, so that two claims cannot both read the same
    // examinee as free; a waiting desk waits for the busy timeout.
    const QString begin = m_config.kind == StoreKind::Sqlite ? QStringLiteral("BEGIN IMMEDIATE")
                                                             : QStringLiteral("BEGIN");
    if (!query.exec(begin))
        return query.lastError();
    return QSqlError();
}

// The error is read from the query before ROLLBACK runs, and is the one reported whatever ROLLBACK
// does. In PostgreSQL a failed statement blocks its transaction until then, and connectionAlive()
// would take the refused probe for a lost connection.
QSqlError RosterStore::rollBackWith(const QSqlError& error) {
    QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
    return error;
}

QSqlError RosterStore::exec(QSqlQuery& query) {
    if (!query.exec())
        return query.lastError();
    return QSqlError();
}

bool RosterStore::connectionAlive() {
    if (m_config.kind == StoreKind::Sqlite)
        return true;
    if (m_aborted)
        return false;
    // Qt's PostgreSQL driver closes a connection it found broken.
    if (!m_db.isOpen())
        return false;
    QSqlQuery probe(m_db);
    return probe.exec(QStringLiteral("SELECT 1"));
}

StoreError RosterStore::errorOf(const QSqlError& error) const {
    const bool busy =
        m_config.kind == StoreKind::Sqlite && SqliteBusyCodes.contains(error.nativeErrorCode());
    if (busy)
        return {StoreErrorKind::Unreachable,
                QStringLiteral("%1 正被另一个程序占用").arg(m_config.place()), error.text()};
    // PostgreSQL: a statement or lock wait that ran out of time (57014, 55P03) may pass.
    const QString code = error.nativeErrorCode();
    if (m_config.kind == StoreKind::Postgres &&
        (code == u"57014" || code == u"55P03" || code.startsWith(u"08")))
        return {StoreErrorKind::Unreachable,
                QStringLiteral("%1 没有及时回答").arg(m_config.place()), error.text()};
    return {StoreErrorKind::Rejected, QStringLiteral("%1 拒绝了操作").arg(m_config.place()),
            error.text()};
}

StoreError RosterStore::run(const std::function<QSqlError()>& work) {
    for (int attempt = 0;; ++attempt) {
        // A connection that was lost is reopened at the next call, not in the background.
        if (!m_db.isOpen() && !openConnection())
            return {StoreErrorKind::Unreachable,
                    QStringLiteral("%1 暂时无法连接").arg(m_config.place()),
                    m_db.lastError().text()};
        const QSqlError failure = work();
        if (!failure.isValid())
            return {};
        const bool aborted = m_aborted;
        if (!aborted && connectionAlive())
            return errorOf(failure);
        closeConnection();
        // An aborted call is not tried again: the server did not answer it.
        if (attempt > 0 || aborted)
            return {StoreErrorKind::Unreachable,
                    QStringLiteral("与%1 的连接中断").arg(m_config.place()), failure.text()};
    }
}

StoreResult<ImportCount> RosterStore::importExaminees(const QList<Examinee>& examinees,
                                                      const std::function<bool(int)>& progress) {
    StoreResult<ImportCount> result;
    for (const Examinee& examinee : examinees) {
        if (result.error = nulRefusal(examinee); !result.error.ok())
            return result;
    }
    result.error = run([&]() -> QSqlError {
        result.value = ImportCount();
        if (QSqlError error = beginWrite(); error.isValid())
            return error;
        QSqlQuery query(m_db);
        if (!query.exec(QStringLiteral("SELECT count(*), COALESCE(max(seq), 0) FROM examinee")) ||
            !query.next())
            return rollBackWith(query.lastError());
        const qint64 before = query.value(0).toLongLong();
        const qint64 lastSeq = query.value(1).toLongLong();

        QString batchSql;
        int batchRows = -1;
        for (qsizetype start = 0; start < examinees.size(); start += ImportRowsPerStatement) {
            const int rows = static_cast<int>(
                std::min<qsizetype>(ImportRowsPerStatement, examinees.size() - start));
            if (rows != batchRows) {
                QStringList values;
                for (int i = 0; i < rows; ++i)
                    values << QStringLiteral("(?, ?, ?, ?, ?, ?, ?)");
                batchSql =
                    QStringLiteral("INSERT INTO examinee (number, name, id_card, session, extra, "
                                   "seq, search_key) VALUES ") +
                    values.join(QStringLiteral(", ")) +
                    QStringLiteral(" ON CONFLICT (number) DO UPDATE SET "
                                   "name = excluded.name, id_card = excluded.id_card, "
                                   "session = excluded.session, extra = excluded.extra, "
                                   "search_key = excluded.search_key");
                if (!query.prepare(batchSql))
                    return rollBackWith(query.lastError());
                batchRows = rows;
            }
            for (int i = 0; i < rows; ++i) {
                const Examinee& examinee = examinees[start + i];
                query.addBindValue(text(examinee.number));
                query.addBindValue(text(examinee.name));
                query.addBindValue(text(examinee.idCard));
                query.addBindValue(text(examinee.session));
                query.addBindValue(text(extraText(examinee.extra)));
                query.addBindValue(lastSeq + start + i + 1);
                query.addBindValue(searchKey(examinee));
            }
            if (QSqlError error = exec(query); error.isValid())
                return rollBackWith(error);
            if (progress && !progress(static_cast<int>(start + rows))) {
                result.value.cancelled = true;
                rollBackWith(QSqlError());
                return QSqlError();
            }
        }
        if (!query.exec(QStringLiteral("SELECT count(*) FROM examinee")) || !query.next())
            return rollBackWith(query.lastError());
        const qint64 added = query.value(0).toLongLong() - before;
        if (!query.exec(QStringLiteral("COMMIT")))
            return rollBackWith(query.lastError());
        // Fresh statistics, or PostgreSQL plans a search as if the table were small and sorts
        // every match instead of reading the first from the index. Only a speed-up: a desk
        // that may not analyse imports all the same.
        if (m_config.kind == StoreKind::Postgres)
            QSqlQuery(m_db).exec(QStringLiteral("ANALYZE examinee"));
        result.value.added = static_cast<int>(added);
        result.value.updated = static_cast<int>(examinees.size() - added);
        return QSqlError();
    });
    return result;
}

StoreError RosterStore::registerDesk() {
    if (StoreError refused = nulRefusal({m_config.desk, m_config.identity()}); !refused.ok())
        return refused;
    int changed = 0;
    const qint64 timeout = m_config.claimTimeout.count();
    StoreError error = run([&]() -> QSqlError {
        QSqlQuery query(m_db);
        // The name passes to another identity only once its desk has been silent for the claim
        // time (a machine set up anew under the old name).
        query.prepare(QStringLiteral("INSERT INTO kavrel_desk (name, identity, seen_at) "
                                     "VALUES (?, ?, %1) ON CONFLICT (name) DO UPDATE SET "
                                     "identity = excluded.identity, seen_at = excluded.seen_at "
                                     "WHERE kavrel_desk.identity = excluded.identity OR "
                                     "kavrel_desk.seen_at < excluded.seen_at - ?")
                          .arg(nowMs()));
        query.addBindValue(m_config.desk);
        query.addBindValue(m_config.identity());
        query.addBindValue(QVariant::fromValue<qint64>(timeout));
        const QSqlError failure = exec(query);
        changed = query.numRowsAffected();
        return failure;
    });
    if (error.ok() && changed == 0)
        return {
            StoreErrorKind::Conflict,
            QStringLiteral("拍照台名称“%1”已在另一台电脑上使用：请换一个名称").arg(m_config.desk),
            QString()};
    return error;
}

StoreResult<qint64> RosterStore::now() {
    StoreResult<qint64> result;
    result.error = run([&]() -> QSqlError {
        QSqlQuery query(m_db);
        query.prepare(QStringLiteral("UPDATE kavrel_desk SET seen_at = %1 WHERE name = ? AND "
                                     "identity = ? RETURNING seen_at")
                          .arg(nowMs()));
        query.addBindValue(m_config.desk);
        query.addBindValue(m_config.identity());
        if (QSqlError error = exec(query); error.isValid())
            return error;
        if (query.next()) {
            result.value = query.value(0).toLongLong();
            return QSqlError();
        }
        QSqlQuery clock(m_db);
        if (!clock.exec(QStringLiteral("SELECT ") + nowMs()) || !clock.next())
            return clock.lastError();
        result.value = clock.value(0).toLongLong();
        return QSqlError();
    });
    return result;
}

StoreResult<QStringList> RosterStore::liveDesks() {
    StoreResult<QStringList> result;
    result.error = run([&]() -> QSqlError {
        result.value.clear();
        QSqlQuery query(m_db);
        query.prepare(QStringLiteral("SELECT name FROM kavrel_desk WHERE seen_at >= %1 - ? "
                                     "ORDER BY name")
                          .arg(nowMs()));
        query.addBindValue(QVariant::fromValue<qint64>(m_config.claimTimeout.count()));
        if (QSqlError error = exec(query); error.isValid())
            return error;
        while (query.next())
            result.value << query.value(0).toString();
        return QSqlError();
    });
    return result;
}

StoreResult<std::optional<ExamineeRecord>> RosterStore::claimWhere(const QString& condition,
                                                                   const QList<QVariant>& values) {
    StoreResult<std::optional<ExamineeRecord>> result;
    const qint64 timeout = m_config.claimTimeout.count();
    const QString token =
        m_config.run + QLatin1Char(':') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    result.error = run([&]() -> QSqlError {
        result.value.reset();
        const bool sqlite = m_config.kind == StoreKind::Sqlite;
        if (sqlite) {
            if (QSqlError error = beginWrite(); error.isValid())
                return error;
        }
        QSqlError failure;
        {
            QSqlQuery query(m_db);
            // Calling up an examinee marked absent means they came after all.
            query.prepare(QStringLiteral("UPDATE examinee SET claimed_by = ?, claimed_at = %1, "
                                         "claim_desk = ?, claim_token = ?, absent_at = NULL "
                                         "WHERE %2 RETURNING %3, %1")
                              .arg(nowMs(), condition, columns()));
            query.addBindValue(m_config.desk);
            query.addBindValue(m_config.identity());
            query.addBindValue(token);
            for (const QVariant& value : values)
                query.addBindValue(value);
            failure = exec(query);
            if (!failure.isValid() && query.next())
                result.value = recordOf(query, timeout, m_config.identity());
        }
        if (sqlite) {
            QSqlQuery end(m_db);
            if (failure.isValid()) {
                rollBackWith(failure);
            } else if (!end.exec(QStringLiteral("COMMIT"))) {
                failure = rollBackWith(end.lastError());
            }
        }
        if (failure.isValid())
            result.value.reset();
        return failure;
    });
    return result;
}

StoreResult<std::optional<ExamineeRecord>> RosterStore::claimNext(const QStringList& skip) {
    // PostgreSQL: rows that another desk is claiming this very moment are skipped, not waited
    // for; a row claimed and committed meanwhile is checked again against the condition.
    const QString lock = m_config.kind == StoreKind::Postgres
                             ? QStringLiteral(" FOR UPDATE SKIP LOCKED")
                             : QString();
    QString skipped;
    QList<QVariant> skipValues;
    StoreResult<std::optional<ExamineeRecord>> refused;
    for (const QString& number : skip) {
        if (refused.error = nulRefusal({number}); !refused.error.ok())
            return refused;
    }
    for (const QString& number : skip) {
        skipped +=
            skipped.isEmpty() ? QStringLiteral(" AND number NOT IN (?") : QStringLiteral(", ?");
        skipValues << number;
    }
    if (!skipped.isEmpty())
        skipped += QLatin1Char(')');
    // First what an earlier run of this desk's identity still holds (a desk restarted after a
    // crash gets its examinee back).
    StoreResult<std::optional<ExamineeRecord>> own = claimWhere(
        QStringLiteral("number = (SELECT number FROM examinee WHERE status <> 'taken' "
                       "AND claimed_by IS NOT NULL AND claim_desk = ? AND claim_token NOT LIKE ?%1 "
                       "ORDER BY seq LIMIT 1%2)")
            .arg(skipped, lock),
        QList<QVariant>{m_config.identity(), m_config.run + QStringLiteral(":%")} + skipValues);
    if (!own.ok() || own.value)
        return own;
    return claimWhere(
        QStringLiteral("number = (SELECT number FROM examinee WHERE status <> 'taken' AND "
                       "absent_at IS NULL AND %1%2 ORDER BY seq LIMIT 1%3)")
            .arg(freeCondition(), skipped, lock),
        QList<QVariant>{QVariant::fromValue<qint64>(m_config.claimTimeout.count())} + skipValues);
}

StoreResult<ExamineeRecord> RosterStore::claim(const QString& number) {
    StoreResult<ExamineeRecord> result;
    if (result.error = nulRefusal({number}); !result.error.ok())
        return result;
    const auto claimed = claimWhere(
        QStringLiteral("number = ? AND (claim_desk = ? OR %1)").arg(freeCondition()),
        {number, m_config.identity(), QVariant::fromValue<qint64>(m_config.claimTimeout.count())});
    if (!claimed.ok()) {
        result.error = claimed.error;
        return result;
    }
    if (claimed.value) {
        result.value = *claimed.value;
        return result;
    }
    const auto current = find(number);
    if (!current.ok())
        result.error = current.error;
    else if (!current.value)
        result.error = {StoreErrorKind::NotFound, QStringLiteral("名单里没有考生号 %1").arg(number),
                        QString()};
    else
        result.error = {StoreErrorKind::Conflict,
                        QStringLiteral("考生 %1 %2 正在拍照台“%3”拍照")
                            .arg(number, current.value->examinee.name, current.value->claimedBy),
                        QString()};
    return result;
}

StoreResult<bool> RosterStore::renew(const QString& number, const QString& token) {
    StoreResult<bool> result;
    if (result.error = nulRefusal({number, token}); !result.error.ok())
        return result;
    result.error = run([&]() -> QSqlError {
        QSqlQuery query(m_db);
        query.prepare(QStringLiteral("UPDATE examinee SET claimed_at = %1 WHERE number = ? AND "
                                     "claim_token = ? AND claimed_by IS NOT NULL")
                          .arg(nowMs()));
        query.addBindValue(number);
        query.addBindValue(token);
        const QSqlError failure = exec(query);
        result.value = query.numRowsAffected() > 0;
        return failure;
    });
    return result;
}

StoreError RosterStore::release(const QString& number, const QString& token) {
    if (StoreError refused = nulRefusal({number, token}); !refused.ok())
        return refused;
    return run([&]() -> QSqlError {
        QSqlQuery query(m_db);
        query.prepare(QStringLiteral("UPDATE examinee SET claimed_by = NULL, claimed_at = NULL, "
                                     "claim_desk = NULL, claim_token = NULL WHERE number = ? AND "
                                     "claim_desk = ? AND (? = '' OR claim_token = ?)"));
        query.addBindValue(number);
        query.addBindValue(m_config.identity());
        query.addBindValue(text(token));
        query.addBindValue(text(token));
        return exec(query);
    });
}

StoreResult<RecordWrite> RosterStore::recordPhoto(const QString& number, const PhotoRecord& photo,
                                                  const RecordClaim& claim) {
    StoreResult<RecordWrite> result;
    if (result.error = nulRefusal({number, photo.fileName, photo.sha256, photo.desk, claim.token});
        !result.error.ok())
        return result;
    bool written = false;
    result.error = run([&]() -> QSqlError {
        QSqlQuery query(m_db);
        // One statement: the record goes in only while the claim it was made under is still
        // this desk's (or, for a photo taken offline, while nobody else holds or has recorded
        // the examinee), so that no other desk's newer record is replaced unasked.
        query.prepare(
            QStringLiteral(
                "UPDATE examinee SET status = 'taken', photo_file = ?, photo_size = ?, "
                "photo_sha256 = ?, taken_at = CASE WHEN CAST(? AS BIGINT) > 0 THEN CAST(? AS "
                "BIGINT) "
                "ELSE %1 END, "
                "taken_desk = ?, taken_offline = ?, absent_at = NULL, claimed_by = NULL, "
                "claimed_at = NULL, "
                "claim_desk = NULL, claim_token = NULL WHERE number = ? AND (claim_token = ? OR ? "
                "= 1 OR "
                "(? = 1 AND status <> 'taken' AND (claim_desk = ? OR %2))) RETURNING taken_at")
                .arg(nowMs(), freeCondition()));
        query.addBindValue(photo.fileName);
        query.addBindValue(photo.size);
        query.addBindValue(photo.sha256);
        query.addBindValue(QVariant::fromValue<qint64>(claim.takenAtMs));
        query.addBindValue(QVariant::fromValue<qint64>(claim.takenAtMs));
        query.addBindValue(photo.desk);
        query.addBindValue(claim.offline ? 1 : 0);
        query.addBindValue(number);
        query.addBindValue(text(claim.token));
        query.addBindValue(claim.force ? 1 : 0);
        query.addBindValue(claim.offline ? 1 : 0);
        query.addBindValue(m_config.identity());
        query.addBindValue(QVariant::fromValue<qint64>(m_config.claimTimeout.count()));
        if (QSqlError error = exec(query); error.isValid())
            return error;
        written = query.next();
        if (written)
            result.value.takenAtMs = query.value(0).toLongLong();
        return QSqlError();
    });
    if (!result.ok() || written)
        return result;
    const auto current = find(number);
    if (!current.ok()) {
        result.error = current.error;
    } else if (!current.value) {
        result.error = {StoreErrorKind::NotFound, QStringLiteral("名单里没有考生号 %1").arg(number),
                        QString()};
    } else {
        result.value.holder = current.value;
        const ExamineeRecord& holder = *current.value;
        const QString other = holder.status == ExamineeStatus::Claimed ? holder.claimedBy
                              : holder.hasPhoto                        ? holder.photo.desk
                                                                       : QString();
        result.error = {StoreErrorKind::Conflict,
                        QStringLiteral("考生 %1 %2 已由拍照台“%3”%4")
                            .arg(number, holder.examinee.name, other,
                                 holder.status == ExamineeStatus::Claimed
                                     ? QStringLiteral("叫号拍照")
                                     : QStringLiteral("拍照记录")),
                        QString()};
    }
    return result;
}

StoreError RosterStore::recordPhoto(const QString& number, const PhotoRecord& photo) {
    RecordClaim claim;
    claim.force = true;
    claim.takenAtMs = photo.takenAtMs;
    return recordPhoto(number, photo, claim).error;
}

StoreError RosterStore::markRetake(const QString& number) {
    if (StoreError refused = nulRefusal({number}); !refused.ok())
        return refused;
    int changed = 0;
    StoreError error = run([&]() -> QSqlError {
        QSqlQuery query(m_db);
        query.prepare(QStringLiteral("UPDATE examinee SET status = 'retake' "
                                     "WHERE number = ? AND photo_file IS NOT NULL"));
        query.addBindValue(number);
        const QSqlError failure = exec(query);
        changed = query.numRowsAffected();
        return failure;
    });
    if (!error.ok() || changed > 0)
        return error;
    const auto current = find(number);
    if (!current.ok())
        return current.error;
    if (!current.value)
        return {StoreErrorKind::NotFound, QStringLiteral("名单里没有考生号 %1").arg(number),
                QString()};
    return {StoreErrorKind::Rejected, QStringLiteral("考生 %1 还没有照片").arg(number), QString()};
}

StoreError RosterStore::markAbsent(const QString& number) {
    if (StoreError refused = nulRefusal({number}); !refused.ok())
        return refused;
    int changed = 0;
    StoreError error = run([&]() -> QSqlError {
        QSqlQuery query(m_db);
        // Not while another desk holds them: they came there.
        query.prepare(QStringLiteral("UPDATE examinee SET absent_at = %1, "
                                     "claimed_by = NULL, claimed_at = NULL, claim_desk = NULL, "
                                     "claim_token = NULL WHERE number = ? AND status <> 'taken' "
                                     "AND (claim_desk = ? OR %2)")
                          .arg(nowMs(), freeCondition()));
        query.addBindValue(number);
        query.addBindValue(m_config.identity());
        query.addBindValue(QVariant::fromValue<qint64>(m_config.claimTimeout.count()));
        const QSqlError failure = exec(query);
        changed = query.numRowsAffected();
        return failure;
    });
    if (!error.ok() || changed > 0)
        return error;
    const auto current = find(number);
    if (!current.ok())
        return current.error;
    if (!current.value)
        return {StoreErrorKind::NotFound, QStringLiteral("名单里没有考生号 %1").arg(number),
                QString()};
    if (current.value->status == ExamineeStatus::Claimed)
        return {StoreErrorKind::Conflict,
                QStringLiteral("考生 %1 %2 正在拍照台“%3”拍照")
                    .arg(number, current.value->examinee.name, current.value->claimedBy),
                QString()};
    return {StoreErrorKind::Rejected, QStringLiteral("考生 %1 已经拍过照片").arg(number),
            QString()};
}

StoreResult<std::optional<ExamineeRecord>> RosterStore::find(const QString& number) {
    StoreResult<std::optional<ExamineeRecord>> result;
    if (result.error = nulRefusal({number}); !result.error.ok())
        return result;
    const qint64 timeout = m_config.claimTimeout.count();
    result.error = run([&]() -> QSqlError {
        result.value.reset();
        QSqlQuery query(m_db);
        query.prepare(
            QStringLiteral("SELECT %1, %2 FROM examinee WHERE number = ?").arg(columns(), nowMs()));
        query.addBindValue(number);
        if (QSqlError error = exec(query); error.isValid())
            return error;
        if (query.next())
            result.value = recordOf(query, timeout, m_config.identity());
        return QSqlError();
    });
    return result;
}

StoreResult<QList<ExamineeRecord>> RosterStore::findByPhotoSha256(const QString& sha256,
                                                                  int limit) {
    StoreResult<QList<ExamineeRecord>> result;
    if (result.error = nulRefusal({sha256}); !result.error.ok())
        return result;
    const qint64 timeout = m_config.claimTimeout.count();
    result.error = run([&]() -> QSqlError {
        result.value.clear();
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        query.prepare(QStringLiteral(
                          "SELECT %1, %2 FROM examinee WHERE photo_sha256 = ? ORDER BY seq LIMIT ?")
                          .arg(columns(), nowMs()));
        query.addBindValue(sha256);
        query.addBindValue(limit);
        if (QSqlError error = exec(query); error.isValid())
            return error;
        while (query.next())
            result.value.append(recordOf(query, timeout, m_config.identity()));
        return QSqlError();
    });
    return result;
}

StoreResult<SearchHits> RosterStore::search(const QString& text, int limit) {
    StoreResult<SearchHits> result;
    if (result.error = nulRefusal({text}); !result.error.ok())
        return result;
    const QString needle = text.trimmed().toCaseFolded();
    const qint64 timeout = m_config.claimTimeout.count();
    // Numbers that start with the text come from the index in number order and stop at the
    // limit; the other examinees that hold the text anywhere are a scan in roster order, also
    // stopped by the limit. The prefix is a range of keys, which both databases take from
    // the index with the text as a parameter (a LIKE pattern would have to be a constant):
    // in byte order every key that starts with it lies below it followed by the last code
    // point.
    const QString numberPrefix = QStringLiteral("(search_key >= ? AND search_key < ?)");
    const QString prefixEnd = needle + QString::fromUcs4(U"\U0010FFFF", 1);
    const QString substring = QLatin1Char('%') + likeEscaped(needle) + QLatin1Char('%');

    result.error = run([&]() -> QSqlError {
        result.value = SearchHits();
        QList<ExamineeRecord>& found = result.value.examinees;
        auto collect = [&](const QString& where, const QString& order,
                           const QList<QVariant>& values, int wanted) -> QSqlError {
            QSqlQuery query(m_db);
            query.setForwardOnly(true);
            query.prepare(QStringLiteral("SELECT %1, %2 FROM examinee %3 ORDER BY %4 LIMIT ?")
                              .arg(columns(), nowMs(), where, order));
            for (const QVariant& value : values)
                query.addBindValue(value);
            query.addBindValue(wanted);
            if (QSqlError error = exec(query); error.isValid())
                return error;
            while (query.next())
                found.append(recordOf(query, timeout, m_config.identity()));
            return QSqlError();
        };
        if (needle.isEmpty()) {
            if (QSqlError error = collect(QString(), QStringLiteral("seq"), {}, limit + 1);
                error.isValid())
                return error;
        } else {
            if (QSqlError error =
                    collect(QStringLiteral("WHERE ") + numberPrefix, QStringLiteral("search_key"),
                            {needle, prefixEnd}, limit + 1);
                error.isValid())
                return error;
            const int wanted = limit + 1 - static_cast<int>(found.size());
            if (wanted > 0) {
                const QString where =
                    QStringLiteral("WHERE search_key LIKE ? ESCAPE '\\' AND NOT ") + numberPrefix;
                if (QSqlError error = collect(where, QStringLiteral("seq"),
                                              {substring, needle, prefixEnd}, wanted);
                    error.isValid())
                    return error;
            }
        }
        if (found.size() > limit) {
            found.resize(limit);
            result.value.truncated = true;
        }
        return QSqlError();
    });
    return result;
}

StoreResult<RosterCounts> RosterStore::counts() {
    StoreResult<RosterCounts> result;
    result.error = run([&]() -> QSqlError {
        QSqlQuery query(m_db);
        query.prepare(
            QStringLiteral("SELECT count(*), "
                           "COALESCE(sum(CASE WHEN status = 'taken' THEN 1 ELSE 0 END), 0), "
                           "COALESCE(sum(CASE WHEN status = 'retake' THEN 1 ELSE 0 END), 0), "
                           "COALESCE(sum(CASE WHEN claimed_by IS NOT NULL AND claimed_at >= %1 - ? "
                           "THEN 1 ELSE 0 END), 0), "
                           "COALESCE(sum(CASE WHEN absent_at IS NOT NULL AND status <> 'taken' "
                           "THEN 1 ELSE 0 END), 0) FROM examinee")
                .arg(nowMs()));
        query.addBindValue(QVariant::fromValue<qint64>(m_config.claimTimeout.count()));
        if (QSqlError error = exec(query); error.isValid())
            return error;
        if (!query.next())
            return query.lastError();
        result.value = {query.value(0).toInt(), query.value(1).toInt(), query.value(2).toInt(),
                        query.value(3).toInt(), query.value(4).toInt()};
        return QSqlError();
    });
    return result;
}

StoreError RosterStore::forEach(const std::function<void(const ExamineeRecord&)>& visit) {
    const qint64 timeout = m_config.claimTimeout.count();
    // Read whole before visiting, so that a connection lost half-way cannot hand the visitor
    // part of the roster twice or end it early with success.
    QList<ExamineeRecord> records;
    const StoreError error = run([&]() -> QSqlError {
        records.clear();
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!query.exec(
                QStringLiteral("SELECT %1, %2 FROM examinee ORDER BY seq").arg(columns(), nowMs())))
            return query.lastError();
        while (query.next())
            records.append(recordOf(query, timeout, m_config.identity()));
        return query.lastError();
    });
    if (!error.ok())
        return error;
    for (const ExamineeRecord& record : std::as_const(records))
        visit(record);
    return {};
}

} // namespace kavrel::roster
