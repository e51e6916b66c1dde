#pragma once

#include "Examinee.h"
#include "PendingRecords.h"
#include "PhotoFileName.h"
#include "RosterLink.h"
#include "RosterStore.h"
#include "UnrecordedPhotos.h"

#include <QByteArray>
#include <QFutureWatcher>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kavrel::roster {

struct SessionConfig {
    StoreConfig store;
    FileNamePattern pattern;
    QString pendingRecordsFile; // empty: DefaultPendingRecordsFile()
    // The last roster read, for calling up examinees while the server is away; empty: beside the
    // kept records.
    QString rosterCopyFile;
    // Where this desk's photos go, for the photos no record points to; empty: none looked for.
    QString photoFolder;
    // How often the roster copy (and the photo folder) is read again while the server answers.
    std::chrono::milliseconds rosterCopyInterval = std::chrono::seconds(30);
    LinkConfig link; // its store is the one above
};

enum class RecordOutcome {
    Recorded, // the roster has the photo
    Queued,   // the record is kept on this machine and written in the background
    Failed,   // the record could not even be kept: the operator must act
};

struct RecordResult {
    RecordOutcome outcome = RecordOutcome::Recorded;
    QString message; // for the operator
};

// What the panel shows: the counts and the examinees found for a search, from the roster or,
// while it cannot be reached, from the copy last read.
struct RosterView {
    QString search;
    SearchHits hits;
    RosterCounts counts;
    bool fromCopy = false;
    bool ok = true;
};

// What a photo window holds while a roster is loaded: the examinee being photographed at this
// desk, the file name their photo gets, and the records of saved photos. Lives on the window's
// thread and never waits there for the database: the roster is reached through a RosterLink
// (its own thread and connection), and results come back as signals.
//
// Every record is kept on this machine first and then written in one statement that names the
// claim it was made under; kept records go to the roster before this desk claims anything new.
// While the server is away the desk calls up examinees from the copy of the roster it read last
// (called up offline), and their records are written once it is back. A record the roster holds
// otherwise (another desk's claim or newer record) is a conflict: kept and listed until the
// operator settles it.
class RosterSession : public QObject {
    Q_OBJECT

public:
    // Never fails for a server that is away: the session connects by itself.
    static std::unique_ptr<RosterSession> open(const SessionConfig& config, StoreError* error);
    ~RosterSession() override;

    const SessionConfig& config() const { return m_config; }
    LinkState serverState() const { return m_link->state(); }
    // A short line for the panel on how the server stands (empty while it answers).
    QString serverLine() const;
    // Why the roster refused this desk, or the last connection failure, for the operator.
    QString serverProblem() const { return m_link->problem(); }
    // True while calls go to the roster (not to the copy).
    bool online() const;

    // The examinee called up at this desk, if any.
    const std::optional<ExamineeRecord>& current() const { return m_current; }
    // The current examinee was called up from the copy while the server was away.
    bool currentOffline() const { return m_current && m_currentOffline; }
    // Calls up the next examinee who needs a photo and hands an unsaved current one back (to
    // be called up again later); currentChanged when done, callFailed when it fails. Nobody
    // left: no current examinee and noneLeft.
    void callNext();
    // Calls up a chosen examinee (for instance the one who stands at the desk).
    void callUp(const QString& number);
    // Hands the current examinee back unphotographed.
    void releaseCurrent();
    // 缺考: the examinee called up did not come. Marked so in the roster (no desk's callNext
    // brings them back until they are called up) and nobody is called up here; markedAbsent
    // when done, callFailed when the roster refuses. While the server is away they are marked
    // in the copy (this desk passes them by) and the mark is written once it answers.
    void markCurrentAbsent();
    // A callNext or callUp waits for the roster's answer.
    bool calling() const { return m_claimWaiting; }
    // Why the last callNext, callUp or markCurrentAbsent failed, or ok.
    const StoreError& lastCallError() const { return m_lastCallError; }

    // Calls and writes in flight; waitIdle lets events run until there are none (at most
    // timeoutMs) and says whether that happened.
    bool busy() const;
    bool waitIdle(int timeoutMs = 10000);

    // The examinees (other than none) whose recorded photo has this SHA-256, for done: asked of
    // the roster through the link, together with what this desk knows that the roster may not
    // have yet (its kept records, the copy). While the server is away, and when the roster
    // does not answer, the copy and the kept records alone (fromRoster false).
    void
    findPhotoOwners(const QString& sha256,
                    std::function<void(const QList<ExamineeRecord>& owners, bool fromRoster)> done);
    // The same from the copy and the kept records, at once.
    QList<ExamineeRecord> photoOwnersKnownHere(const QString& sha256) const;

    // The photo file name of the current examinee under the pattern (refused when there is
    // none, or when their values cannot make a safe name).
    FileNameResult targetFileName(const QString& extension = QStringLiteral(".jpg")) const;

    // Records the photo the window has just saved for the current examinee, under fileName,
    // with its size and the SHA-256 of bytes: kept on this machine at once and written in the
    // background (Queued); the current examinee is done. Failed when it cannot be kept.
    RecordResult recordSaved(const QString& fileName, const QByteArray& bytes);

    // Kept records not yet written (conflicts aside).
    int pendingRecordCount() const;
    QList<PendingRecord> conflicts() const;
    // The operator's answer to a conflict: this desk's photo goes in over what the roster
    // holds, or is dropped (its file stays, listed as unrecorded where it differs).
    void settleConflict(const QString& number, const QString& sha256, bool useThisPhoto);
    // Why the file of kept records cannot be read (it is left as it is), or empty.
    QString pendingRecordsProblem() const;
    // 重试: connect now and write the kept records.
    void retryNow();
    // When the last record was written (steady clock, ms), 0 before.
    qint64 lastWriteMs() const { return m_lastWriteMs; }

    // Asks for the panel's view; viewReady brings it.
    void requestView(const QString& search, int limit);

    // Photos in the photo folder that no record points to, as last looked for.
    const QList<UnrecordedPhoto>& unrecordedPhotos() const { return m_unrecorded; }
    void lookForUnrecordedPhotos();
    // Records an unrecorded photo for its examinee (after the operator looked at it).
    bool recordUnrecordedPhoto(const UnrecordedPhoto& photo, QString* error);

    // Writes the report (roster, conflicts, unrecorded photos) in the background; done gets the
    // error, or empty.
    void exportReport(const QString& path, const std::function<void(const QString&)>& done);

signals:
    void currentChanged();
    // Statuses or counts may have changed: the panel reloads what it shows.
    void rosterChanged();
    void pendingRecordsChanged(int count);
    // A kept record that the roster refused when it was offered; it is dropped, and the
    // message tells the operator which photo it was.
    void pendingRecordRefused(const QString& message);
    // The record of number's photo was refused so (before pendingRecordRefused tells why).
    void recordDropped(const QString& number);
    void conflictFound(const kavrel::roster::PendingRecord& record);
    void conflictsChanged();
    void recordWritten(const QString& number);
    void callFailed(const QString& message);
    void noneLeft();
    // markCurrentAbsent is done: the examinee is marked absent, in the roster, or only in the
    // copy for now (kept) while the server is away.
    void markedAbsent(const kavrel::roster::Examinee& examinee, bool kept);
    void serverStateChanged();
    // The roster refused this desk (its name in use): the operator must choose another.
    void deskRefused(const QString& message);
    void viewReady(const kavrel::roster::RosterView& view);
    void unrecordedPhotosChanged();

private:
    explicit RosterSession(const SessionConfig& config);
    void setCurrent(std::optional<ExamineeRecord> record, bool offline);
    void handBack(const std::optional<ExamineeRecord>& previous, bool offline);
    void claimed(const StoreError& error, const std::optional<ExamineeRecord>& record);
    // The answer to claim seq: used, or given back when it came too late.
    bool claimAnswered(int seq, const std::optional<ExamineeRecord>& record);
    void callOffline(const QString& number = QString());
    void flush();
    // 缺考 while the server is away (or did not answer): in the copy now, on the roster later.
    void keepAbsence();
    void writeAbsences();
    void onConnected();
    void refreshCopy();
    void setCopy(QList<ExamineeRecord> records, QStringList desks);
    void loadCopy();
    void saveCopy() const;
    void markInCopy(const QString& number, ExamineeStatus status, const PhotoRecord* photo);
    QStringList keptNumbers() const;
    qint64 databaseTimeNow() const;

    SessionConfig m_config;
    std::unique_ptr<RosterLink> m_link;
    PendingRecords m_pending;
    std::optional<ExamineeRecord> m_current;
    bool m_currentOffline = false;
    StoreError m_lastCallError;
    int m_calls = 0;
    // The claim asked of the roster and not answered yet (its number, empty for the next), by
    // sequence: one abandoned when the server stops answering is given back if it comes.
    int m_claimSeq = 0;
    bool m_claimWaiting = false;
    QString m_claimWanted;
    bool m_flushing = false;
    bool m_flushAgain = false;
    qint64 m_lastWriteMs = 0;

    QList<ExamineeRecord> m_copy;
    QStringList m_copyDesks;
    // The difference of the clocks when the copy was read (for a run started without server).
    qint64 m_copyClockOffset = 0;
    bool m_copyClockKnown = false;
    // Called up offline in this outage (not to be called again until the roster is back).
    QSet<QString> m_offlineCalled;
    // Marked absent while the server was away, written once it answers (a desk that stops
    // before then leaves them to be called up again: nothing is lost but a call).
    QStringList m_absencesToWrite;
    bool m_markingAbsent = false;
    QString m_markingAbsentNumber;
    QTimer m_copyTimer;

    QList<UnrecordedPhoto> m_unrecorded;
    QFutureWatcher<QList<UnrecordedPhoto>> m_unrecordedWatcher;
};

// The SHA-256 of bytes in lower-case hex, as the roster keeps it.
QString PhotoSha256(const QByteArray& bytes);
// The copy of the roster kept beside the kept records.
QString DefaultRosterCopyFile(const QString& pendingRecordsFile, const StoreConfig& store);
// The text that says the server's state, for the panel (empty while connected).
QString LinkStateLine(LinkState state, int keptRecords);

} // namespace kavrel::roster
