#pragma once

#include "Examinee.h"

#include <QList>
#include <QString>

#include <functional>

namespace kavrel::roster {

struct PendingRecord {
    QString number;
    PhotoRecord photo; // its time is the database's clock as the desk knew it
    QString token;     // the claim it was made under; empty for a photo taken offline
    // The roster holds another desk's claim or record: the operator decides. What it holds:
    bool conflict = false;
    QString otherDesk;
    qint64 otherTimeMs = 0; // of the other record, 0 for a claim
    QString otherFile;
    QString otherSha256;
};

// Photo records that a desk saved and the roster has not confirmed yet (every record goes here
// first, so that none is lost whatever happens to the server or the program), kept in a local
// JSON file until they are written or the operator settles a conflict. The file holds the records
// of every roster the desk has used, each under the roster's identity; an instance reads and
// changes only its own roster's. Every change is written to the file at once (replaced whole, never
// left half-written).
class PendingRecords {
public:
    PendingRecords(QString file, QString rosterIdentity);

    const QString& file() const { return m_file; }
    // The records waiting, oldest first; empty when the file is missing. readError() says why
    // an existing file could not be read.
    QList<PendingRecord> records() const;
    const QString& readError() const { return m_readError; }
    // Keeps a record (replacing one waiting for the same examinee, whose photo it replaces).
    // False, with the reason, when the file cannot be written.
    bool add(const PendingRecord& record, QString* error);
    // Drops the waiting record of the examinee: only if it is of the photo with that SHA-256,
    // or whichever it is when sha256 is empty.
    bool remove(const QString& number, const QString& sha256, QString* error);
    // Replaces the waiting record of the same examinee and photo with record.
    bool update(const PendingRecord& record, QString* error);

private:
    bool change(const std::function<void(QList<PendingRecord>&)>& edit, QString* error);

    QList<PendingRecord> readRecords() const;

    struct Stamp {
        bool exists = false;
        qint64 modifiedMs = 0;
        qint64 size = 0;
        bool operator==(const Stamp&) const = default;
    };

    QString m_file;
    QString m_identity;
    mutable QString m_readError;
    mutable QList<PendingRecord> m_cache;
    mutable Stamp m_stamp;
    mutable bool m_cached = false;
};

// pending-records.json in the user's data folder.
QString DefaultPendingRecordsFile();

} // namespace kavrel::roster
