/*
 * Turns the stored roster settings into a session configuration and back. Reading stops at the
 * first value it cannot use, sets the error text and returns nothing, so the caller gets a
 * complete configuration or none. An empty desk name is replaced by the default one, and an empty
 * desk identity by a new one that is stored at once. Writing covers the same keys except the desk
 * identity.
 */
#include "RosterSettings.h"

#include "Settings.h"

#include <QUuid>

#include <chrono>

namespace kavrel::desk {

namespace {

QString keyName(const SettingKey& key) {
    return QStringLiteral("%1/%2").arg(QLatin1String(key.section), QLatin1String(key.key));
}

// The whole trimmed text as a number in [low, high], or nothing.
std::optional<int> wholeNumber(const QString& text, int low, int high) {
    // toInt takes the text only as a whole, so "54a", "5.4" and empty text give nothing; "70000"
    // is a number but lies outside a port's range.
    bool isNumber = false;
    const int value = text.trimmed().toInt(&isNumber);
    if (!isNumber || value < low || value > high)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<roster::SessionConfig> ReadRosterSettings(QString* error) {
    roster::SessionConfig config;
    roster::StoreConfig& store = config.store;

    const QString kind =
        ReadSetting(keys::RosterStore, QString::fromLatin1(defaults::RosterStore)).trimmed();
    // Letter case does not matter, so "SQLite" is accepted; other words, and empty text, are
    // refused.
    if (kind.compare(u"sqlite", Qt::CaseInsensitive) == 0) {
        store.kind = roster::StoreKind::Sqlite;
    } else if (kind.compare(u"postgresql", Qt::CaseInsensitive) == 0) {
        store.kind = roster::StoreKind::Postgres;
    } else {
        *error = QStringLiteral("设置 %1 的值“%2”不认识：应为 sqlite 或 postgresql")
                     .arg(keyName(keys::RosterStore), kind);
        return std::nullopt;
    }
    store.host = ReadSetting(keys::RosterHost, QString()).trimmed();
    const QString portText =
        ReadSetting(keys::RosterPort, QString::fromLatin1(defaults::RosterPort));
    const std::optional<int> port = wholeNumber(portText, 1, 65535);
    if (!port) {
        *error = QStringLiteral("设置 %1 的值“%2”不是 1 到 65535 之间的端口号")
                     .arg(keyName(keys::RosterPort), portText);
        return std::nullopt;
    }
    store.port = *port;
    store.database =
        ReadSetting(keys::RosterDatabase, QString::fromLatin1(defaults::RosterDatabase)).trimmed();
    store.user = ReadSetting(keys::RosterUser, QString()).trimmed();
    store.desk = ReadSetting(keys::RosterDesk, QString()).trimmed();
    if (store.desk.isEmpty())
        store.desk = roster::DefaultDeskName();
    store.deskIdentity = ReadSetting(keys::RosterDeskIdentity, QString()).trimmed();
    // Without the write, each read would give this desk a different identity. It is stored even
    // when a later check makes this read fail.
    if (store.deskIdentity.isEmpty()) {
        store.deskIdentity = QUuid::createUuid().toString(QUuid::WithoutBraces);
        WriteSetting(keys::RosterDeskIdentity, store.deskIdentity);
    }

    const QString minutesText =
        ReadSetting(keys::RosterClaimMinutes, QString::fromLatin1(defaults::RosterClaimMinutes));
    // One day, 1440 minutes: "1440" passes, "0" and "1441" are refused.
    constexpr int MaxClaimMinutes = 24 * 60;
    const std::optional<int> minutes = wholeNumber(minutesText, 1, MaxClaimMinutes);
    if (!minutes) {
        *error = QStringLiteral("设置 %1 的值“%2”不是 1 到 %3 之间的分钟数")
                     .arg(keyName(keys::RosterClaimMinutes), minutesText)
                     .arg(MaxClaimMinutes);
        return std::nullopt;
    }
    store.claimTimeout = std::chrono::minutes(*minutes);

    // The pattern text goes in untrimmed, and the pattern object itself judges whether it can be
    // used.
    config.pattern = roster::FileNamePattern(ReadSetting(
        keys::RosterFileNamePattern, QString::fromLatin1(defaults::RosterFileNamePattern)));
    if (!config.pattern.error().isEmpty()) {
        *error = QStringLiteral("设置 %1：%2")
                     .arg(keyName(keys::RosterFileNamePattern), config.pattern.error());
        return std::nullopt;
    }
    return config;
}

// The desk identity is not written here, so saving a configuration that lacks one leaves the
// stored identity as it was.
void WriteRosterSettings(const roster::SessionConfig& config) {
    const roster::StoreConfig& store = config.store;
    WriteSetting(keys::RosterStore, store.kind == roster::StoreKind::Postgres
                                        ? QStringLiteral("postgresql")
                                        : QStringLiteral("sqlite"));
    WriteSetting(keys::RosterHost, store.host);
    WriteSetting(keys::RosterPort, QString::number(store.port));
    WriteSetting(keys::RosterDatabase, store.database);
    WriteSetting(keys::RosterUser, store.user);
    WriteSetting(keys::RosterDesk, store.desk);
    WriteSetting(keys::RosterFileNamePattern, config.pattern.text());
    // Stored as a count of minutes, the unit ReadRosterSettings expects: two hours become "120".
    WriteSetting(keys::RosterClaimMinutes,
                 QString::number(
                     std::chrono::duration_cast<std::chrono::minutes>(store.claimTimeout).count()));
}

} // namespace kavrel::desk
