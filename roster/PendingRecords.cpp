/*
 * Keeps the photo records that still wait for the roster in one JSON file: an object with an array
 * of records under each roster's identity. Reading goes through a cache that is renewed when the
 * file's stamp changes. Adding, removing and updating all go through change(), which reads the
 * file afresh, edits this roster's list in memory and replaces the file whole. A file that cannot
 * be read or parsed is reported and left alone.
 */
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

// Size and times are written as decimal strings, and recordOf depends on that: toString() on a
// JSON number gives an empty string, which would then be read as 0.
QJsonObject jsonOf(const PendingRecord& record) {
    QJsonObject json{{QStringLiteral("number"), record.number},
                     {QStringLiteral("file"), record.photo.fileName},
                     {QStringLiteral("size"), QString::number(record.photo.size)},
                     {QStringLiteral("sha256"), record.photo.sha256},
                     {QStringLiteral("takenAt"), QString::number(record.photo.takenAtMs)},
                     {QStringLiteral("desk"), record.photo.desk}};
    // These keys are written only when they say something; recordOf takes a missing one as empty
    // or false.
    if (!record.token.isEmpty())
        json.insert(QStringLiteral("claim"), record.token);
    if (record.photo.offline)
        json.insert(QStringLiteral("offline"), true);
    if (record.conflict)
        json.insert(QStringLiteral("conflict"),
                    QJsonObject{{QStringLiteral("desk"), record.otherDesk},
                                {QStringLiteral("takenAt"), QString::number(record.otherTimeMs)},
                                {QStringLiteral("file"), record.otherFile},
                                {QStringLiteral("sha256"), record.otherSha256}});
    return json;
}

// Missing or mistyped values become empty strings, 0 or false instead of an error. A record
// without a claim reads back as offline, whatever its flag was when it was written.
PendingRecord recordOf(const QJsonObject& json) {
    PendingRecord record;
    record.number = json.value(QStringLiteral("number")).toString();
    record.photo.fileName = json.value(QStringLiteral("file")).toString();
    record.photo.size = json.value(QStringLiteral("size")).toString().toLongLong();
    record.photo.sha256 = json.value(QStringLiteral("sha256")).toString();
    record.photo.takenAtMs = json.value(QStringLiteral("takenAt")).toString().toLongLong();
    record.photo.desk = json.value(QStringLiteral("desk")).toString();
    record.token = json.value(QStringLiteral("claim")).toString();
    // Records kept before claims had tokens were kept while the roster was away.
    record.photo.offline = json.value(QStringLiteral("offline")).toBool() || record.token.isEmpty();
    if (json.contains(QStringLiteral("conflict"))) {
        const QJsonObject other = json.value(QStringLiteral("conflict")).toObject();
        record.conflict = true;
        record.otherDesk = other.value(QStringLiteral("desk")).toString();
        record.otherTimeMs = other.value(QStringLiteral("takenAt")).toString().toLongLong();
        record.otherFile = other.value(QStringLiteral("file")).toString();
        record.otherSha256 = other.value(QStringLiteral("sha256")).toString();
    }
    return record;
}

} // namespace

// The identity is the key of this roster's array in the file, so it must be the same from one run
// to the next for waiting records to be found again. Nothing is read or created here.
PendingRecords::PendingRecords(QString file, QString rosterIdentity)
    : m_file(std::move(file)), m_identity(std::move(rosterIdentity)) {}

// Although const, this may renew the cache and the read error, so calls on one instance from
// several threads need a lock around them.
QList<PendingRecord> PendingRecords::records() const {
    // The window asks often (counts, the next call's skips): the file is read again only when
    // it changed on disk.
    const QFileInfo info(m_file);
    // Taken before the file is read: if the file changes in between, the next call sees another
    // stamp and reads again. Taken afterwards, old records could be kept under the new stamp. A
    // missing file has the stamp false, 0, 0 and is cached like any other.
    const Stamp stamp{info.exists(), info.exists() ? info.lastModified().toMSecsSinceEpoch() : 0,
                      info.exists() ? info.size() : 0};
    if (m_cached && stamp == m_stamp)
        return m_cache;
    m_cache = readRecords();
    m_stamp = stamp;
    m_cached = true;
    return m_cache;
}

QList<PendingRecord> PendingRecords::readRecords() const {
    // Cleared first, so the error belongs to the latest read; while the cache answers, it still
    // describes the file the cache came from.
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
    // A roster without an entry gives an empty array and so an empty list. The array's order is
    // kept, which is what makes the list run from oldest to newest.
    for (const QJsonValue& value : document.object().value(m_identity).toArray())
        records.append(recordOf(value.toObject()));
    return records;
}

// Calls edit once, and only after the file has been read and parsed, with this roster's list. When
// it returns false the file on disk is as it was.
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
    // Going on with an empty object would replace the records of every roster in the file with
    // this one's list.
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
    // Only this roster's records are taken apart and rebuilt, so keys unknown to recordOf are lost
    // from them; the other rosters' entries go back as they were read.
    QList<PendingRecord> records;
    for (const QJsonValue& value : all.value(m_identity).toArray())
        records.append(recordOf(value.toObject()));
    edit(records);
    QJsonArray array;
    for (const PendingRecord& record : std::as_const(records))
        array.append(jsonOf(record));
    // A roster with nothing waiting leaves no empty array behind. When it was the last one, the
    // file stays, holding an empty object.
    if (array.isEmpty())
        all.remove(m_identity);
    else
        all.insert(m_identity, array);

    // The folder may not exist before the first record is kept, and QSaveFile needs it for its
    // temporary file. If it cannot be made, opening fails below and gives the reason.
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    m_cached = false; // a change within the file time's resolution must still be read
    QSaveFile file(m_file);
    // The bytes go to a temporary file that takes the real name only in commit(), which also fails
    // if an earlier write did. Stopping at any of the three steps leaves the previous file in
    // place.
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
            // The new record goes to the end instead of taking the old one's place, which keeps
            // the order by age: with A and B waiting, a new photo of A gives B, A.
            records.removeIf(
                [&](const PendingRecord& waiting) { return waiting.number == record.number; });
            records.append(record);
        },
        error);
}

bool PendingRecords::remove(const QString& number, const QString& sha256, QString* error) {
    return change(
        [&](QList<PendingRecord>& records) {
            // The hash protects a retake: if photo 1 is confirmed after photo 2 was added for the
            // same examinee, removing with the hash of photo 1 leaves photo 2 waiting. Finding
            // nothing to remove still counts as success.
            records.removeIf([&](const PendingRecord& waiting) {
                return waiting.number == number &&
                       (sha256.isEmpty() || waiting.photo.sha256 == sha256);
            });
        },
        error);
}

bool PendingRecords::update(const PendingRecord& record, QString* error) {
    return change(
        [&](QList<PendingRecord>& records) {
            // Number and hash together pick the record, so neither can be changed this way. The
            // record keeps its place in the order; when none matches, nothing is added and the
            // result is still true.
            for (PendingRecord& waiting : records) {
                if (waiting.number == record.number && waiting.photo.sha256 == record.photo.sha256)
                    waiting = record;
            }
        },
        error);
}

// Qt builds this folder from the organization and application names, so they must be set before
// the call, or the path will be a different one.
QString DefaultPendingRecordsFile() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/pending-records.json");
}

} // namespace kavrel::roster
