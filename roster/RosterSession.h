#pragma once

#include "Examinee.h"
#include "PendingRecords.h"
#include "PhotoFileName.h"
#include "RosterStore.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

namespace kavrel::roster {

struct SessionConfig {
    StoreConfig store;
    FileNamePattern pattern;
    QString pendingRecordsFile; // empty: DefaultPendingRecordsFile()
    // How often records kept while the roster was unreachable are offered to it again.
    std::chrono::milliseconds retryInterval = std::chrono::seconds(15);
};

enum class RecordOutcome {
    Recorded, // the roster has the photo
    Queued,   // the roster could not be reached; the record is kept and written when it can be
    Failed,   // the roster refused the record, or it could not be kept: the operator must act
};

struct RecordResult {
    RecordOutcome outcome = RecordOutcome::Recorded;
    QString message; // for the operator; empty when recorded
};

// What a photo window holds while a roster is loaded: the examinee being photographed at this
// desk, the file name their photo gets, and the record of a saved photo. Lives on the window's
// thread. The window saves the file itself (the photo road), then hands the bytes it wrote to
// recordSaved().
class RosterSession : public QObject {
    Q_OBJECT

public:
    static std::unique_ptr<RosterSession> open(const SessionConfig& config, StoreError* error);
    ~RosterSession() override;

    RosterStore& store() { return *m_store; }
    const SessionConfig& config() const { return m_config; }

    // The examinee called up at this desk, if any.
    const std::optional<ExamineeRecord>& current() const { return m_current; }
    // Calls up the next examinee who needs a photo and hands an unsaved current one back (to
    // be called up again later). Nothing (and no error) when nobody else is left.
    StoreResult<std::optional<ExamineeRecord>> callNext();
    // Calls up a chosen examinee (for instance the one who stands at the desk).
    StoreError callUp(const QString& number);
    // Hands the current examinee back unphotographed.
    StoreError releaseCurrent();
    // 缺考: the examinee called up did not come; marked so in the roster (callNext passes them
    // by until they are called up), and nobody is called up here.
    StoreError markCurrentAbsent();

    // The photo file name of the current examinee under the pattern (refused when there is
    // none, or when their values cannot make a safe name).
    FileNameResult targetFileName(const QString& extension = QStringLiteral(".jpg")) const;

    // Records the photo the window has just saved for the current examinee, under fileName,
    // with its size and the SHA-256 of bytes. When the roster cannot be reached the record is
    // kept on this machine and written later (Queued); the current examinee is done either way
    // except when Failed.
    RecordResult recordSaved(const QString& fileName, const QByteArray& bytes);

    int pendingRecordCount() const;
    // How long until the kept records are offered again (0 when none are kept): the retry
    // interval, doubled for each try in a row that found the roster unreachable, up to 8 times.
    std::chrono::milliseconds nextRetryIn() const;
    // Why the file of kept records cannot be read (it is left as it is), or empty.
    QString pendingRecordsProblem() const;
    // Offers the kept records to the roster now (the session also does so on a timer).
    void retryPendingRecords();

signals:
    void currentChanged();
    // Statuses or counts may have changed: the panel reloads what it shows.
    void rosterChanged();
    void pendingRecordsChanged(int count);
    // A kept record that the roster refused when it was offered again; it is dropped, and
    // the message tells the operator which photo it was.
    void pendingRecordRefused(const QString& message);

private:
    RosterSession(const SessionConfig& config, std::unique_ptr<RosterStore> store);
    void setCurrent(std::optional<ExamineeRecord> record);
    void scheduleRetry();

    SessionConfig m_config;
    std::unique_ptr<RosterStore> m_store;
    PendingRecords m_pending;
    std::optional<ExamineeRecord> m_current;
    QTimer m_retryTimer;
    // Tries in a row that found the roster unreachable; the next one waits longer.
    int m_unreachableRetries = 0;
    static constexpr int MaxRetryDoublings = 3;
};

// The SHA-256 of bytes in lower-case hex, as the roster keeps it.
QString PhotoSha256(const QByteArray& bytes);

} // namespace kavrel::roster
