#pragma once

// The desk's roster as the photo windows open it, for window tests (header only: the programs
// that include it link the desk).

#include "PendingRecords.h"
#include "RosterSettings.h"
#include "StoreConfig.h"

#include "Settings.h"

#include <QFile>
#include <QString>

namespace kavrel::test {

// Removes the desk's local roster and its kept records from the test's data folder.
inline void RemoveDeskRoster() {
    const QString file = roster::DefaultSqliteFile();
    for (const QString& suffix :
         {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(file + suffix);
    QFile::remove(roster::DefaultPendingRecordsFile());
}

// A fresh roster for the next window's desk: the local one emptied (or the server given), no
// kept records, and the settings saying that the desk works from it.
inline void UseFreshDeskRoster(const roster::StoreConfig& store = {}) {
    RemoveDeskRoster();
    roster::SessionConfig config;
    config.store = store;
    if (config.store.desk.isEmpty())
        config.store.desk = QStringLiteral("desk-1");
    desk::WriteRosterSettings(config);
    WriteSetting(keys::RosterInUse, QStringLiteral("1"));
}

} // namespace kavrel::test
