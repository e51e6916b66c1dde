#pragma once

#include <QString>

#include <chrono>

namespace kavrel::roster {

enum class StoreKind { Sqlite, Postgres };

// Where a desk keeps its roster and who it is there. The PostgreSQL password is never part of
// it: libpq takes it from its password file (~/.pgpass, or the file PGPASSFILE names) or from
// PGPASSWORD.
struct StoreConfig {
    StoreKind kind = StoreKind::Sqlite;
    QString sqliteFile; // empty: DefaultSqliteFile()
    QString host;       // empty: libpq's default (PGHOST, else the local socket)
    int port = 5432;
    QString database; // empty: libpq's default (PGDATABASE, else the user name)
    QString user;     // empty: libpq's default (PGUSER, else the login name)
    QString desk;     // the name claims and photos are recorded under
    // Who the desk is, whatever its name: a text made once and kept on the desk's machine. Two
    // desks under one name are told apart by it; a restarted desk gets its claims back by it.
    // Empty: the desk name stands for it.
    QString deskIdentity;
    // This run of the desk: its claims are told from those an earlier run left (a desk killed
    // and started again). Empty: each store is a run of its own.
    QString run;
    // A claim not turned into a photo within this time no longer holds the examinee.
    std::chrono::milliseconds claimTimeout = std::chrono::minutes(10);
    // The longest a statement may run on the server (its lock waits included).
    std::chrono::milliseconds statementTimeout = std::chrono::seconds(3);

    const QString& identity() const { return deskIdentity.isEmpty() ? desk : deskIdentity; }

    // The SQLite file in use.
    QString sqlitePath() const;
    // For messages: "本机名单 /home/…/roster.sqlite", "名单服务器 exam-db:5432/kavrel".
    QString place() const;
    // One text per roster, to tell records kept for one roster from another's.
    QString rosterIdentity() const;
};

// roster.sqlite in the user's data folder (QStandardPaths::AppDataLocation).
QString DefaultSqliteFile();
// The machine's host name: the desk name unless the operator set one.
QString DefaultDeskName();
// The desk's clock in milliseconds since the epoch. KAVREL_CLOCK_OFFSET_MS moves it (for trying
// desks whose clocks disagree); nothing the roster keeps depends on it.
qint64 DeskClockMs();
void SetDeskClockOffset(qint64 ms);

} // namespace kavrel::roster
