#include "PendingRecords.h"

#include "OwnFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <functional>

namespace kavrel::roster {

namespace {

// Records of a desk that worked for days without its roster take a few megabytes; a larger file
// is not one of them and is left as it is.
constexpr qint64 MaxPendingFileBytes = 64 * 1024 * 1024;

QJsonObject jsonOf(const PendingRecord& record) {
    return {{QStringLiteral("number"), record.number},
            {QStringLiteral("file"), record.photo.fileName},
            {QStringLiteral("size"), QString::number(record.photo.size)},
            {QStringLiteral("sha256"), record.photo.sha256},
            {QStringLiteral("takenAt"), QString::number(record.photo.takenAtMs)},
            {QStringLiteral("desk"), record.photo.desk}};
}

PendingRecord recordOf(const QJsonObject& json) {
    PendingRecord record;
    record.number = json.value(QStringLiteral("number")).toString();
    record.photo.fileName = json.value(QStringLiteral("file")).toString();
    record.photo.size = json.value(QStringLiteral("size")).toString().toLongLong();
    record.photo.sha256 = json.value(QStringLiteral("sha256")).toString();
    record.photo.takenAtMs = json.value(QStringLiteral("takenAt")).toString().toLongLong();
    record.photo.desk = json.value(QStringLiteral("desk")).toString();
    return record;
}

} // namespace

PendingRecords::PendingRecords(QString file, QString rosterIdentity)
    : m_file(std::move(file)), m_identity(std::move(rosterIdentity)) {}

QList<PendingRecord> PendingRecords::records() const {
    m_readError.clear();
    QList<PendingRecord> records;
    // Opened without blocking and only when a regular file: a FIFO here would hold the start.
    const OwnFileRead file = ReadOwnFile(m_file, MaxPendingFileBytes);
    if (!file.error.isEmpty()) {
        m_readError =
            QStringLiteral("无法读取 %1：%2").arg(QDir::toNativeSeparators(m_file), file.error);
        return records;
    }
    if (!file.exists)
        return records;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        m_readError = QStringLiteral("%1 已损坏：%2")
                          .arg(QDir::toNativeSeparators(m_file), parseError.errorString());
        return records;
    }
    for (const QJsonValue& value : document.object().value(m_identity).toArray())
        records.append(recordOf(value.toObject()));
    return records;
}

bool PendingRecords::change(const std::function<void(QList<PendingRecord>&)>& edit,
                            QString* error) {
    // Never written through a link, nor onto a FIFO, a device or another account's file: the
    // replacement would destroy what stands there.
    if (const QString reason = UnwritableFileReason(m_file); !reason.isEmpty()) {
        *error = QStringLiteral("无法写入 %1：%2").arg(QDir::toNativeSeparators(m_file), reason);
        return false;
    }
    QJsonObject all;
    const OwnFileRead existing = ReadOwnFile(m_file, MaxPendingFileBytes);
    if (!existing.error.isEmpty()) {
        *error = QStringLiteral("%1 无法读取，没有改动它：%2")
                     .arg(QDir::toNativeSeparators(m_file), existing.error);
        return false;
    }
    if (existing.exists) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(existing.bytes, &parseError);
        // A damaged file is not overwritten: its records may still be read by hand.
        if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
            *error = QStringLiteral("%1 已损坏，没有改动它：%2")
                         .arg(QDir::toNativeSeparators(m_file), parseError.errorString());
            return false;
        }
        all = document.object();
    }
    QList<PendingRecord> records;
    for (const QJsonValue& value : all.value(m_identity).toArray())
        records.append(recordOf(value.toObject()));
    edit(records);
    QJsonArray array;
    for (const PendingRecord& record : std::as_const(records))
        array.append(jsonOf(record));
    if (array.isEmpty())
        all.remove(m_identity);
    else
        all.insert(m_identity, array);

    QDir().mkpath(QFileInfo(m_file).absolutePath());
    QSaveFile file(m_file);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(all).toJson()) < 0 ||
        !file.commit()) {
        *error = QStringLiteral("无法写入 %1：%2")
                     .arg(QDir::toNativeSeparators(m_file), file.errorString());
        return false;
    }
    return true;
}

bool PendingRecords::add(const PendingRecord& record, QString* error) {
    return change(
        [&](QList<PendingRecord>& records) {
            records.removeIf(
                [&](const PendingRecord& waiting) { return waiting.number == record.number; });
            records.append(record);
        },
        error);
}

bool PendingRecords::remove(const QString& number, const QString& sha256, QString* error) {
    return change(
        [&](QList<PendingRecord>& records) {
            records.removeIf([&](const PendingRecord& waiting) {
                return waiting.number == number &&
                       (sha256.isEmpty() || waiting.photo.sha256 == sha256);
            });
        },
        error);
}

QString DefaultPendingRecordsFile() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/pending-records.json");
}

} // namespace kavrel::roster
