/*
 * Turns a desk's settings into the paths, message texts and identity strings used for its roster,
 * and supplies a desk clock with an adjustable offset.
 */
#include "StoreConfig.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>

#include <atomic>

namespace kavrel::roster {

QString StoreConfig::sqlitePath() const {
    return sqliteFile.isEmpty() ? DefaultSqliteFile() : sqliteFile;
}

QString StoreConfig::place() const {
    if (kind == StoreKind::Sqlite)
        return QStringLiteral("本机名单 %1").arg(QDir::toNativeSeparators(sqlitePath()));
    const QString server = host.isEmpty() ? QStringLiteral("（默认主机）") : host;
    return QStringLiteral("名单服务器 %1:%2/%3").arg(server).arg(port).arg(database);
}

QString StoreConfig::rosterIdentity() const {
    // Made absolute so that a relative and a full path to one file give the same identity.
    if (kind == StoreKind::Sqlite)
        return QStringLiteral("sqlite:") + QFileInfo(sqlitePath()).absoluteFilePath();
    return QStringLiteral("postgresql://%1@%2:%3/%4").arg(user, host).arg(port).arg(database);
}

QString DefaultSqliteFile() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/roster.sqlite");
}

QString DefaultDeskName() {
    const QString host = QSysInfo::machineHostName();
    return host.isEmpty() ? QStringLiteral("desk") : host;
}

} // namespace kavrel::roster

namespace kavrel::roster {

namespace {

// Read once at program start; a variable that is unset or not a number gives an offset of 0.
std::atomic<qint64> clockOffset{qEnvironmentVariable("KAVREL_CLOCK_OFFSET_MS").toLongLong()};

} // namespace

qint64 DeskClockMs() {
    return QDateTime::currentMSecsSinceEpoch() + clockOffset.load();
}

void SetDeskClockOffset(qint64 ms) {
    // Replaces the offset, the environment's included, and does not add to it.
    clockOffset = ms;
}

} // namespace kavrel::roster
