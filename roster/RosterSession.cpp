/*
 * Runs one photo desk: calls up examinees, records their photos and absences, and goes on from a
 * local copy of the roster while the server is away. Work for the database is posted to the link;
 * the job fills a shared result on the link's thread, and its callback changes the session on the
 * session's own thread. A saved photo is first kept in the pending records, then flush() writes it
 * and removes it or marks it as a conflict. Jobs run in the order posted, and kept writes rely on
 * this to go in before a new claim or a fresh copy.
 */
#include "RosterSession.h"

#include "RosterReport.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QtConcurrent>

#include <algorithm>
#include <utility>

namespace kavrel::roster {

namespace {

// For measuring spans of time only: it does not jump when the system clock is set, but its values
// mean nothing as a date.
qint64 steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The words stored in the copy file, which statusOfKey reads back. Claimed has no word of its own
// and goes out as pending; who holds the claim is stored beside it as claimedBy, so callOffline
// can still pass over the examinee after a restart.
QString statusKey(ExamineeStatus status) {
    switch (status) {
    case ExamineeStatus::Taken:
        return QStringLiteral("taken");
    case ExamineeStatus::Retake:
        return QStringLiteral("retake");
    case ExamineeStatus::Absent:
        return QStringLiteral("absent");
    default:
        return QStringLiteral("pending");
    }
}

// An unknown or missing word reads as Pending, so a damaged row offers the examinee again rather
// than hiding them.
ExamineeStatus statusOfKey(const QString& key) {
    if (key == u"taken")
        return ExamineeStatus::Taken;
    if (key == u"retake")
        return ExamineeStatus::Retake;
    if (key == u"absent")
        return ExamineeStatus::Absent;
    return ExamineeStatus::Pending;
}

// Whether the copy's examinee is one for 下一个, as far as the copy knows: still without a photo
// and not marked absent.
bool needsPhoto(const ExamineeRecord& record) {
    // Claimed and Retake pass as well as Pending; callOffline checks separately who holds the
    // claim.
    return record.status != ExamineeStatus::Taken && record.status != ExamineeStatus::Absent;
}

} // namespace

// Gives 64 lower-case hex digits. Photos are matched by comparing these strings, so the form must
// stay the same as in records and copies already stored.
QString PhotoSha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Puts the copy beside the pending records, with the first 12 hex digits (48 bits) of the SHA-256
// of the roster's identity in its name. Two rosters used from one folder therefore get separate
// copies, and the same roster finds its copy again on the next run.
QString DefaultRosterCopyFile(const QString& pendingRecordsFile, const StoreConfig& store) {
    const QString tag = QString::fromLatin1(
        QCryptographicHash::hash(store.rosterIdentity().toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(12));
    return QFileInfo(pendingRecordsFile).absolutePath() +
           QStringLiteral("/roster-copy-%1.json").arg(tag);
}

// Only the two states in which the desk works offline mention kept records. serverLine passes a
// count without conflicts, as those wait for the operator and not for the server.
QString LinkStateLine(LinkState state, int keptRecords) {
    const QString kept =
        keptRecords > 0 ? QStringLiteral("，%1 条记录待写入").arg(keptRecords) : QString();
    switch (state) {
    case LinkState::Connected:
        return QString();
    case LinkState::Connecting:
        return QStringLiteral("正在连接名单…");
    case LinkState::NoAnswer:
        return QStringLiteral("名单服务器没有响应，离线叫号") + kept;
    case LinkState::Unreachable:
        return QStringLiteral("名单服务器断开，离线叫号，自动重连") + kept;
    case LinkState::Refused:
        return QStringLiteral("名单拒绝了这个拍照台：请查看名单设置");
    }
    return QString();
}

// Does not wait for the server: the link connects in the background and the session reports
// through serverStateChanged and deskRefused. The error is only cleared here, and a session comes
// back either way.
std::unique_ptr<RosterSession> RosterSession::open(const SessionConfig& config, StoreError* error) {
    if (error)
        *error = {};
    return std::unique_ptr<RosterSession>(new RosterSession(config));
}

RosterSession::RosterSession(const SessionConfig& config)
    : m_config(config), m_pending(config.pendingRecordsFile.isEmpty() ? DefaultPendingRecordsFile()
                                                                      : config.pendingRecordsFile,
                                  config.store.rosterIdentity()) {
    // m_pending was built above from config and not from m_config, so the same default has to be
    // filled in here too; the copy's default path is then derived from it.
    if (m_config.pendingRecordsFile.isEmpty())
        m_config.pendingRecordsFile = DefaultPendingRecordsFile();
    if (m_config.rosterCopyFile.isEmpty())
        m_config.rosterCopyFile = DefaultRosterCopyFile(m_config.pendingRecordsFile, config.store);
    // The session's store settings replace whatever the link's own config carried.
    m_config.link.store = m_config.store;
    // Read before the link exists, so that a desk starting without a server already has examinees
    // to call up.
    loadCopy();

    m_link = std::make_unique<RosterLink>(m_config.link);
    connect(m_link.get(), &RosterLink::stateChanged, this, [this](LinkState state) {
        if (state == LinkState::Refused)
            emit deskRefused(m_link->problem());
        // A 缺考 waiting on a server that stopped answering is kept for the roster, and a claim
        // waiting on it is called up from the copy: the desk goes on.
        if (m_markingAbsent && !online()) {
            // Lowered before keepAbsence, so that the callback still under way finds the flag down
            // and leaves the matter alone.
            m_markingAbsent = false;
            if (m_current && m_current->examinee.number == m_markingAbsentNumber)
                keepAbsence();
        }
        if (m_claimWaiting && !online()) {
            // Lowered first for the same reason: claimAnswered then sees that nobody waits and
            // gives a late claim back. An empty m_claimWanted means the next examinee rather than
            // a given number.
            m_claimWaiting = false;
            callOffline(m_claimWanted);
        }
        emit serverStateChanged();
    });
    connect(m_link.get(), &RosterLink::connected, this, &RosterSession::onConnected);
    connect(m_link.get(), &RosterLink::claimLost, this, [this](const QString& number) {
        // Another desk took the examinee after this desk lost its link for the claim time: the
        // record, when it comes, is a conflict for the operator; until then nothing to do.
        if (m_current && m_current->examinee.number == number)
            m_current->claimToken.clear();
    });

    m_copyTimer.setInterval(m_config.rosterCopyInterval);
    // onConnected reads the copy at once; this timer keeps it fresh afterwards. A tick that comes
    // while still connecting does no harm, as a failed read leaves the old copy in place.
    connect(&m_copyTimer, &QTimer::timeout, this, [this] {
        if (online())
            refreshCopy();
    });
    m_copyTimer.start();
    connect(&m_unrecordedWatcher, &QFutureWatcher<QList<UnrecordedPhoto>>::finished, this, [this] {
        // What was recorded or kept while the folder was read is no orphan.
        QList<UnrecordedPhoto> found = m_unrecordedWatcher.result();
        // Name and hash together make the key, so a file overwritten with other bytes since its
        // record was kept stays in the list.
        QSet<QString> waiting;
        for (const PendingRecord& record : m_pending.records())
            waiting.insert(record.photo.fileName + record.photo.sha256);
        QHash<QString, QString> recorded;
        for (const ExamineeRecord& record : std::as_const(m_copy)) {
            if (record.hasPhoto)
                recorded.insert(record.photo.fileName, record.photo.sha256);
        }
        found.removeIf([&](const UnrecordedPhoto& photo) {
            return waiting.contains(photo.fileName + photo.sha256) ||
                   recorded.value(photo.fileName) == photo.sha256;
        });
        m_unrecorded = found;
        emit unrecordedPhotosChanged();
    });
}

RosterSession::~RosterSession() {
    m_copyTimer.stop();
    // A scan started with QtConcurrent::run cannot be cancelled, so closing waits for it to end.
    m_unrecordedWatcher.waitForFinished();
    // A desk that closes gives its examinee back at once rather than after the claim time; the
    // link runs the release before it stops.
    if (m_current && !m_current->claimToken.isEmpty()) {
        // Copied because the job runs on the link's thread, where m_current must not be read.
        const QString number = m_current->examinee.number;
        const QString token = m_current->claimToken;
        m_link->post([number, token](RosterStore& store) { return store.release(number, token); });
    }
    // Callbacks of posted jobs capture this, so the link goes while the members they touch still
    // exist.
    m_link.reset();
}

// Connecting counts as online: a call posted without a connection gets Unreachable at once, and
// its callback takes the offline path. Refused is offline here too, which is why callNext and
// markCurrentAbsent test for it before they ask this.
bool RosterSession::online() const {
    const LinkState state = m_link->state();
    return state == LinkState::Connected || state == LinkState::Connecting;
}

QString RosterSession::serverLine() const {
    return LinkStateLine(m_link->state(), pendingRecordCount());
}

// m_calls is raised before a post and lowered in its callback. callsInFlight also covers the jobs
// that m_calls leaves out, such as releases, kept absences and refreshes of the copy.
bool RosterSession::busy() const {
    return m_calls > 0 || m_flushing || m_link->callsInFlight() > 0 ||
           m_unrecordedWatcher.isRunning();
}

// Runs a nested event loop, because callbacks arrive as events on this thread and blocking it
// would keep them from ever coming. Other slots can run meanwhile, so the session may have changed
// on return. The state is looked at every 5 ms; false means that time ran out with work still
// going.
bool RosterSession::waitIdle(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(5);
    connect(&tick, &QTimer::timeout, &loop, [&] {
        if (!busy() || deadline.hasExpired())
            loop.quit();
    });
    tick.start();
    // Without this check an idle session would still spin the loop for one tick.
    if (busy())
        loop.exec();
    return !busy();
}

// Does not look after the previous examinee: the caller must already have handed them back or
// dropped their claim, or it would go on being renewed. A record called up offline has no token,
// so nothing is held for it. Without a record the offline flag is down whatever was passed.
void RosterSession::setCurrent(std::optional<ExamineeRecord> record, bool offline) {
    m_current = std::move(record);
    m_currentOffline = m_current && offline;
    if (m_current && !m_current->claimToken.isEmpty())
        m_link->hold(m_current->examinee.number, m_current->claimToken);
    emit currentChanged();
    emit rosterChanged();
}

// Ends this desk's hold on an examinee without touching m_current, which the callers replace
// afterwards. The claim is dropped before the release is posted, so that it is not renewed while
// being given up. An empty token, as after claimLost, leaves nothing to release.
void RosterSession::handBack(const std::optional<ExamineeRecord>& previous, bool offline) {
    if (!previous)
        return;
    const QString number = previous->examinee.number;
    if (offline) {
        // Called up from the copy: nothing on the roster to give back; called again later.
        m_offlineCalled.remove(number);
        return;
    }
    m_link->drop(number);
    if (previous->claimToken.isEmpty())
        return;
    const QString token = previous->claimToken;
    // A release that fails leaves a claim that lapses on its own.
    m_link->post([number, token](RosterStore& store) { return store.release(number, token); });
}

// Conflicts are included: their examinees already have a photo from this desk and must not come up
// as the next one.
QStringList RosterSession::keptNumbers() const {
    QStringList numbers;
    for (const PendingRecord& record : m_pending.records())
        numbers << record.number;
    return numbers;
}

// Asks the roster for the next examinee, or turns to the copy when the link is down. The current
// one stays until the answer is in, and an error other than Unreachable leaves them in place. A
// refused desk calls nobody.
void RosterSession::callNext() {
    m_lastCallError = {};
    if (m_link->state() == LinkState::Refused) {
        m_lastCallError = {StoreErrorKind::Rejected, m_link->problem(), QString()};
        emit callFailed(m_lastCallError.message);
        return;
    }
    if (!online()) {
        callOffline();
        return;
    }
    // Kept records and absences first: they go in before this desk claims anything new.
    flush();
    writeAbsences();
    // Kept absences too: written before this claim, but not yet when it was asked.
    QStringList skip = keptNumbers() + m_absencesToWrite;
    if (m_current)
        skip << m_current->examinee.number;
    // Filled by the job and read by the callback, which runs only after the job has ended, so the
    // two never touch it at the same time.
    auto result = std::make_shared<StoreResult<std::optional<ExamineeRecord>>>();
    ++m_calls;
    // Numbers the claims, so that only the newest answer counts when the operator asks again
    // before the first has come. With claims 4 and 5 under way, the answer to 4 finds m_claimSeq
    // at 5 and its examinee is released.
    const int seq = ++m_claimSeq;
    m_claimWaiting = true;
    m_claimWanted.clear();
    m_link->post(
        [skip, result](RosterStore& store) {
            *result = store.claimNext(skip);
            return result->error;
        },
        [this, result, seq](const StoreError& error) {
            --m_calls;
            if (claimAnswered(seq, result->value))
                claimed(error, result->value);
        });
}

// Says whether the desk still waits for this answer. It does not when a newer claim was asked for,
// or when the link went down and callOffline took over. The claim won on the roster is then given
// back, or the examinee would be blocked until it lapsed.
bool RosterSession::claimAnswered(int seq, const std::optional<ExamineeRecord>& record) {
    if (seq == m_claimSeq && m_claimWaiting) {
        m_claimWaiting = false;
        return true;
    }
    // Too late: the desk went on without it.
    if (record && !record->claimToken.isEmpty()) {
        const QString number = record->examinee.number;
        const QString token = record->claimToken;
        m_link->post([number, token](RosterStore& store) { return store.release(number, token); });
    }
    return false;
}

// Last step of both callNext and callUp. No error and no record means that nobody is left: the
// current examinee is still handed back and the desk ends up empty.
void RosterSession::claimed(const StoreError& error, const std::optional<ExamineeRecord>& record) {
    if (error.kind == StoreErrorKind::Unreachable) {
        callOffline();
        return;
    }
    if (!error.ok()) {
        m_lastCallError = error;
        emit callFailed(error.message);
        return;
    }
    // Claimed before the current examinee is handed back, so that the next one is not the
    // same person again.
    handBack(m_current, m_currentOffline);
    if (record)
        markInCopy(record->examinee.number, ExamineeStatus::Claimed, nullptr);
    setCurrent(record, false);
    if (!record)
        emit noneLeft();
}

// Claims a given examinee without looking at their status in the copy; while online, the roster
// decides. Asking for the one already called up does nothing, as claiming them again would end in
// handing back the examinee just claimed.
void RosterSession::callUp(const QString& number) {
    m_lastCallError = {};
    if (m_current && m_current->examinee.number == number)
        return;
    // Called up after all: a kept 缺考 of theirs is not written.
    m_absencesToWrite.removeAll(number);
    if (!online()) {
        callOffline(number);
        return;
    }
    flush();
    auto result = std::make_shared<StoreResult<ExamineeRecord>>();
    ++m_calls;
    const int seq = ++m_claimSeq;
    m_claimWaiting = true;
    m_claimWanted = number;
    m_link->post(
        [number, result](RosterStore& store) {
            *result = store.claim(number);
            return result->error;
        },
        [this, number, result, seq](const StoreError& error) {
            --m_calls;
            // result->value is a plain record even after an error, so it is passed on as a claim
            // only when the call succeeded.
            if (!claimAnswered(seq, error.ok() ? std::optional(result->value) : std::nullopt))
                return;
            if (error.kind == StoreErrorKind::Unreachable)
                return callOffline(number);
            if (!error.ok()) {
                m_lastCallError = error;
                emit callFailed(error.message);
                return;
            }
            claimed(error, result->value);
        });
}

// Calls up from the copy. A given number is taken whatever the copy says of it; without a number
// the examinee must pass callable. The choice is made before the current one is handed back, so
// the same person does not come straight up again.
void RosterSession::callOffline(const QString& number) {
    if (m_copy.isEmpty()) {
        m_lastCallError = {StoreErrorKind::Unreachable,
                           QStringLiteral("名单服务器无法连接，本机也没有读过名单"), QString()};
        emit callFailed(m_lastCallError.message);
        return;
    }
    const QStringList kept = keptNumbers();
    const QString currentNumber = m_current ? m_current->examinee.number : QString();
    // Passes over examinees with a kept record, those already called up offline and those the copy
    // shows as claimed by another desk. A claim under this desk's own name does not stand in the
    // way.
    auto callable = [&](const ExamineeRecord& record) {
        const QString& n = record.examinee.number;
        return needsPhoto(record) && n != currentNumber && !kept.contains(n) &&
               !m_offlineCalled.contains(n) &&
               (record.claimedBy.isEmpty() || record.claimedBy == m_config.store.desk);
    };
    // Points into m_copy, so the list must not change until *chosen has been copied below. The
    // loops go through std::as_const so that they do not detach it.
    const ExamineeRecord* chosen = nullptr;
    if (!number.isEmpty()) {
        for (const ExamineeRecord& record : std::as_const(m_copy)) {
            if (record.examinee.number == number) {
                chosen = &record;
                break;
            }
        }
        if (!chosen) {
            m_lastCallError = {StoreErrorKind::NotFound,
                               QStringLiteral("名单里没有考生号 %1").arg(number), QString()};
            emit callFailed(m_lastCallError.message);
            return;
        }
    } else {
        // Desks cut off together take turns through the copy: each its own share first, so
        // that two of them seldom call up the same examinee.
        const int desks = std::max<int>(1, static_cast<int>(m_copyDesks.size()));
        // indexOf gives -1 for a desk that is not in the list, which becomes share 0. An empty
        // list counts as one desk, so the remainder below never divides by zero.
        const int mine =
            std::max<int>(0, static_cast<int>(m_copyDesks.indexOf(m_config.store.desk)));
        // By the examinee's place on the roster, which every desk's copy shares.
        int position = 0;
        const ExamineeRecord* anyFree = nullptr;
        for (const ExamineeRecord& record : std::as_const(m_copy)) {
            if (callable(record)) {
                if (!anyFree)
                    anyFree = &record;
                // With three desks and mine at 1, this takes positions 1, 4, 7 and so on. Position
                // also counts those who are not callable; counting only the free ones would shift
                // the shares as soon as two desks' copies differ.
                if (position % desks == mine) {
                    chosen = &record;
                    break;
                }
            }
            ++position;
        }
        // When the desk's own share is used up, it takes the first free examinee of any share, so
        // that it does not stop while people still wait.
        if (!chosen)
            chosen = anyFree;
    }
    handBack(m_current, m_currentOffline);
    if (!chosen) {
        setCurrent(std::nullopt, true);
        emit noneLeft();
        return;
    }
    ExamineeRecord record = *chosen;
    // This claim exists only at the desk. The empty token tells setCurrent that there is nothing
    // to renew, until onConnected gets a real claim.
    record.claimToken.clear();
    record.status = ExamineeStatus::Claimed;
    record.claimedBy = m_config.store.desk;
    // Only an absence has to be undone in the copy; for the others m_offlineCalled is enough to
    // keep them from being called twice.
    if (chosen->status == ExamineeStatus::Absent)
        markInCopy(record.examinee.number, ExamineeStatus::Claimed, nullptr);
    m_offlineCalled.insert(record.examinee.number);
    setCurrent(record, true);
}

// Puts the examinee back without calling another. setCurrent comes last because the steps before
// it still read m_current.
void RosterSession::releaseCurrent() {
    if (!m_current)
        return;
    handBack(m_current, m_currentOffline);
    markInCopy(m_current->examinee.number, ExamineeStatus::Pending, nullptr);
    setCurrent(std::nullopt, false);
}

// While online, the examinee stays current until the roster has taken the mark, and a second
// request meanwhile does nothing. Whoever lowers m_markingAbsent first deals with the outcome: the
// callback here, or the stateChanged handler, which keeps the absence for later.
void RosterSession::markCurrentAbsent() {
    if (!m_current || m_markingAbsent)
        return;
    m_lastCallError = {};
    if (m_link->state() == LinkState::Refused) {
        m_lastCallError = {StoreErrorKind::Rejected, m_link->problem(), QString()};
        emit callFailed(m_lastCallError.message);
        return;
    }
    if (!online()) {
        keepAbsence();
        return;
    }
    const Examinee absent = m_current->examinee;
    m_markingAbsent = true;
    m_markingAbsentNumber = absent.number;
    ++m_calls;
    m_link->post([number = absent.number](RosterStore& store) { return store.markAbsent(number); },
                 [this, absent](const StoreError& error) {
                     --m_calls;
                     // Too late: the desk went on without it (kept for the roster).
                     if (!std::exchange(m_markingAbsent, false))
                         return;
                     // Someone else may have been called up while the mark was under way; then
                     // only the copy is changed and the new examinee is left alone.
                     const bool stillCurrent =
                         m_current && m_current->examinee.number == absent.number;
                     if (error.kind == StoreErrorKind::Unreachable) {
                         if (stillCurrent)
                             keepAbsence();
                         return;
                     }
                     if (!error.ok()) {
                         m_lastCallError = error;
                         emit callFailed(error.message);
                         return;
                     }
                     markInCopy(absent.number, ExamineeStatus::Absent, nullptr);
                     if (!stillCurrent)
                         return emit rosterChanged();
                     // The mark ended the claim on the roster.
                     m_link->drop(absent.number);
                     setCurrent(std::nullopt, false);
                     emit markedAbsent(absent, false);
                 });
}

// Needs a current examinee. They are copied first because setCurrent clears m_current and the
// signal still needs them. handBack may post a release; writeAbsences posts the mark later, so the
// two are run in that order.
void RosterSession::keepAbsence() {
    const Examinee absent = m_current->examinee;
    if (!m_absencesToWrite.contains(absent.number))
        m_absencesToWrite << absent.number;
    handBack(m_current, m_currentOffline);
    markInCopy(absent.number, ExamineeStatus::Absent, nullptr);
    setCurrent(std::nullopt, false);
    emit markedAbsent(absent, true);
}

// Numbers stay in the list until the roster has answered for them. With A, B and C waiting and the
// server lost at B, only A gets into done, and B and C go out again on the next call.
void RosterSession::writeAbsences() {
    if (m_absencesToWrite.isEmpty() || !online())
        return;
    const QStringList numbers = m_absencesToWrite;
    auto done = std::make_shared<QStringList>();
    m_link->post(
        [numbers, done](RosterStore& store) {
            for (const QString& number : numbers) {
                const StoreError error = store.markAbsent(number);
                if (error.kind == StoreErrorKind::Unreachable)
                    return error;
                // Refused: photographed or called up at another desk meanwhile; they came.
                *done << number;
            }
            return StoreError();
        },
        [this, done](const StoreError&) {
            // Taken out one by one instead of clearing the list, because more absences may have
            // been kept while the job ran.
            for (const QString& number : std::as_const(*done))
                m_absencesToWrite.removeAll(number);
            if (!done->isEmpty())
                emit rosterChanged();
        });
}

// Looks through the copy first, then through the pending records, adding from those only examinees
// not yet listed. A pending record makes its examinee count as Taken although the roster may not
// have it yet.
QList<ExamineeRecord> RosterSession::photoOwnersKnownHere(const QString& sha256) const {
    QList<ExamineeRecord> owners;
    QSet<QString> listed;
    for (const ExamineeRecord& record : m_copy) {
        if (record.hasPhoto && record.photo.sha256 == sha256) {
            owners << record;
            listed.insert(record.examinee.number);
        }
    }
    // Kept on a desk that never read the roster: the number alone.
    for (const PendingRecord& record : m_pending.records()) {
        if (record.photo.sha256 != sha256 || listed.contains(record.number))
            continue;
        ExamineeRecord kept;
        kept.examinee.number = record.number;
        kept.status = ExamineeStatus::Taken;
        kept.hasPhoto = true;
        kept.photo = record.photo;
        owners << kept;
        listed.insert(record.number);
    }
    return owners;
}

// Tells done who owns the photo and whether the roster itself said so. Offline, done runs before
// this method returns; otherwise it runs later from the event loop, so callers must cope with
// both. A failed query falls back to what the desk knows.
void RosterSession::findPhotoOwners(
    const QString& sha256,
    std::function<void(const QList<ExamineeRecord>& owners, bool fromRoster)> done) {
    if (!online()) {
        done(photoOwnersKnownHere(sha256), false);
        return;
    }
    auto found = std::make_shared<QList<ExamineeRecord>>();
    m_link->post(
        [sha256, found](RosterStore& store) {
            StoreResult<QList<ExamineeRecord>> owners = store.findByPhotoSha256(sha256);
            *found = owners.value;
            return owners.error;
        },
        [this, sha256, found, done](const StoreError& error) {
            if (!error.ok())
                return done(photoOwnersKnownHere(sha256), false);
            // What the roster holds, and the records this desk keeps that it has not had yet
            // (not the rest of the copy: the roster's answer is newer).
            QList<ExamineeRecord> owners = *found;
            for (const PendingRecord& record : m_pending.records()) {
                if (record.photo.sha256 != sha256 ||
                    std::any_of(owners.begin(), owners.end(), [&](const ExamineeRecord& owner) {
                        return owner.examinee.number == record.number;
                    }))
                    continue;
                // The copy supplies name and session where it knows the examinee; otherwise the
                // number stands alone. Status and photo come from the kept record in either case.
                const auto known = std::find_if(m_copy.begin(), m_copy.end(), [&](const auto& r) {
                    return r.examinee.number == record.number;
                });
                ExamineeRecord kept = known != m_copy.end() ? *known : ExamineeRecord();
                kept.examinee.number = record.number;
                kept.status = ExamineeStatus::Taken;
                kept.hasPhoto = true;
                kept.photo = record.photo;
                owners << kept;
            }
            done(owners, true);
        });
}

// The name depends on who is current, so it has to be asked for before recordSaved, which clears
// the current examinee.
FileNameResult RosterSession::targetFileName(const QString& extension) const {
    if (!m_current) {
        FileNameResult refused;
        refused.error = QStringLiteral("没有叫到考生");
        return refused;
    }
    return m_config.pattern.fileNameFor(m_current->examinee, extension);
}

// Adds the measured difference to the desk's clock: 10:00:00 at the desk and an offset of 2500 ms
// give 10:00:02.5. A result of 0 stands for unknown, so it must not be used in sums.
qint64 RosterSession::databaseTimeNow() const {
    // Not measured yet in this run (started while the server was away): the last difference of
    // the clocks this desk knew, else nothing (the record takes the time of its writing).
    if (m_link->clockKnown())
        return DeskClockMs() + m_link->clockOffsetMs();
    if (m_copyClockKnown)
        return DeskClockMs() + m_copyClockOffset;
    return 0;
}

// To be called once the photo file is saved. The record is kept before anything else changes; if
// that fails, the examinee stays current and the message asks for a note by hand. Queued means
// kept at this desk, not yet written to the roster, even when the link is up.
RecordResult RosterSession::recordSaved(const QString& fileName, const QByteArray& bytes) {
    if (!m_current)
        return {RecordOutcome::Failed, QStringLiteral("照片已保存为 %1，但没有叫到考生，"
                                                      "名单里没有记录")
                                           .arg(fileName)};
    PendingRecord record;
    record.number = m_current->examinee.number;
    record.photo = {fileName,          bytes.size(),        PhotoSha256(bytes),
                    databaseTimeNow(), m_config.store.desk, m_currentOffline};
    record.token = m_current->claimToken;
    QString keepError;
    if (!m_pending.add(record, &keepError))
        return {RecordOutcome::Failed,
                QStringLiteral("照片已保存为 %1，但记录无法保留在本机（%2）：请记下考生号 %3，"
                               "稍后补记")
                    .arg(fileName, keepError, record.number)};
    // Marked at once and not after the write, so that the copy stops offering the examinee in the
    // meantime.
    markInCopy(record.number, ExamineeStatus::Taken, &record.photo);
    // The claim stays held (renewed) until the record is written.
    m_current.reset();
    m_currentOffline = false;
    emit currentChanged();
    emit pendingRecordsChanged(pendingRecordCount());
    flush();
    return {RecordOutcome::Queued, online() ? QString()
                                            : QStringLiteral("名单暂时无法连接，记录已保留在本机，"
                                                             "连接恢复后自动写入")};
}

// Conflicts are left out because flush does not send them; they wait for settleConflict.
int RosterSession::pendingRecordCount() const {
    int count = 0;
    for (const PendingRecord& record : m_pending.records())
        count += record.conflict ? 0 : 1;
    return count;
}

QList<PendingRecord> RosterSession::conflicts() const {
    QList<PendingRecord> found;
    for (const PendingRecord& record : m_pending.records()) {
        if (record.conflict)
            found << record;
    }
    return found;
}

QString RosterSession::pendingRecordsProblem() const {
    m_pending.records();
    return m_pending.readError();
}

// Writes the kept records in one job, with only one such job at a time. A call during it just asks
// for another round, which the callback starts; two jobs side by side would send the same records
// twice. Conflicts are passed over until the operator settles them.
void RosterSession::flush() {
    if (m_flushing) {
        m_flushAgain = true;
        return;
    }
    QList<PendingRecord> records;
    for (const PendingRecord& record : m_pending.records()) {
        if (!record.conflict)
            records << record;
    }
    if (records.isEmpty() || !online())
        return;
    m_flushing = true;
    struct Written {
        PendingRecord record;
        StoreResult<RecordWrite> result;
    };
    auto results = std::make_shared<QList<Written>>();
    m_link->post(
        [records, results](RosterStore& store) {
            for (const PendingRecord& record : records) {
                RecordClaim claim;
                claim.token = record.token;
                claim.offline = record.photo.offline;
                claim.takenAtMs = record.photo.takenAtMs;
                Written written{record, store.recordPhoto(record.number, record.photo, claim)};
                const StoreError error = written.result.error;
                results->append(written);
                // The first unreachable record ends the round. Those after it are not tried and do
                // not appear in results, so they stay kept for the next flush.
                if (error.kind == StoreErrorKind::Unreachable)
                    return error;
            }
            return StoreError();
        },
        [this, results](const StoreError&) {
            m_flushing = false;
            bool changed = false;
            for (const Written& written : std::as_const(*results)) {
                const PendingRecord& record = written.record;
                const StoreError& error = written.result.error;
                // An unreachable record can only be the last in the list. It stays kept and its
                // claim stays held, so the next round can send it with the same token.
                if (error.kind == StoreErrorKind::Unreachable)
                    break;
                QString keepError;
                changed = true;
                // The claim was held for this write alone. Whether the record was taken, met a
                // conflict or was refused, nothing is left to renew.
                if (!record.token.isEmpty())
                    m_link->drop(record.number);
                if (error.ok()) {
                    m_pending.remove(record.number, record.photo.sha256, &keepError);
                    PhotoRecord photo = record.photo;
                    // The copy takes the time the roster stored, which matters when the desk did
                    // not know the database's clock and sent 0.
                    photo.takenAtMs = written.result.value.takenAtMs;
                    markInCopy(record.number, ExamineeStatus::Taken, &photo);
                    m_lastWriteMs = steadyMs();
                    emit recordWritten(record.number);
                } else if (error.kind == StoreErrorKind::Conflict) {
                    PendingRecord conflict = record;
                    conflict.conflict = true;
                    // Names who stands in the way: the desk that holds the claim if the examinee
                    // is called up elsewhere, otherwise the desk whose photo is on record. Time,
                    // file and hash are filled in only in the second case.
                    if (const auto& holder = written.result.value.holder) {
                        conflict.otherDesk = holder->status == ExamineeStatus::Claimed
                                                 ? holder->claimedBy
                                                 : holder->photo.desk;
                        if (holder->hasPhoto && holder->status != ExamineeStatus::Claimed) {
                            conflict.otherTimeMs = holder->photo.takenAtMs;
                            conflict.otherFile = holder->photo.fileName;
                            conflict.otherSha256 = holder->photo.sha256;
                        }
                    }
                    // Kept with the conflict mark instead of removed, so that the operator can
                    // still choose this photo and flush does not send it again by itself.
                    m_pending.update(conflict, &keepError);
                    emit conflictFound(conflict);
                    emit conflictsChanged();
                } else {
                    // Any other error drops the record instead of trying it again on every flush.
                    // The photo file is not touched, and the message names it so that it can be
                    // checked.
                    m_pending.remove(record.number, record.photo.sha256, &keepError);
                    emit recordDropped(record.number);
                    emit pendingRecordRefused(
                        QStringLiteral("考生 %1 的照片 %2 的记录无法写入名单：%3。请核对这张照片。")
                            .arg(record.number, record.photo.fileName, error.message));
                }
                if (!keepError.isEmpty())
                    emit pendingRecordRefused(keepError);
            }
            if (changed) {
                emit pendingRecordsChanged(pendingRecordCount());
                emit rosterChanged();
            }
            // Started only now, when finished records are removed or marked; an earlier round
            // would read them from the list and send them again.
            if (std::exchange(m_flushAgain, false))
                flush();
        });
}

// Deciding for the other photo only drops this desk's record; the file stays in the folder.
// Deciding for this one writes it with force, and the conflict is removed only after the roster
// has taken it, so a failure leaves it there to be settled again. A number and hash that match no
// open conflict do nothing.
void RosterSession::settleConflict(const QString& number, const QString& sha256,
                                   bool useThisPhoto) {
    PendingRecord found;
    bool there = false;
    for (const PendingRecord& record : m_pending.records()) {
        if (record.conflict && record.number == number && record.photo.sha256 == sha256) {
            found = record;
            there = true;
        }
    }
    if (!there)
        return;
    QString keepError;
    if (!useThisPhoto) {
        m_pending.remove(number, sha256, &keepError);
        emit conflictsChanged();
        emit pendingRecordsChanged(pendingRecordCount());
        return;
    }
    ++m_calls;
    m_link->post(
        [found](RosterStore& store) {
            RecordClaim claim;
            claim.force = true;
            claim.offline = found.photo.offline;
            claim.takenAtMs = found.photo.takenAtMs;
            return store.recordPhoto(found.number, found.photo, claim).error;
        },
        [this, found](const StoreError& error) {
            --m_calls;
            if (!error.ok()) {
                emit pendingRecordRefused(QStringLiteral("考生 %1 的照片还没有写入名单：%2")
                                              .arg(found.number, error.message));
                return;
            }
            QString keepError;
            m_pending.remove(found.number, found.photo.sha256, &keepError);
            markInCopy(found.number, ExamineeStatus::Taken, &found.photo);
            m_lastWriteMs = steadyMs();
            emit recordWritten(found.number);
            emit conflictsChanged();
            emit rosterChanged();
        });
}

// While the link is still down the flush does nothing; onConnected makes up for it once the
// connection stands.
void RosterSession::retryNow() {
    m_link->retryNow();
    flush();
}

void RosterSession::onConnected() {
    // Calls made from the old copy no longer count, as the roster decides again who is next.
    m_offlineCalled.clear();
    // Kept records and absences are posted before the copy is read at the end, so that the new
    // copy already shows them.
    flush();
    writeAbsences();
    // The examinee called up offline is claimed now, so that no other desk calls them too.
    if (m_current && m_currentOffline) {
        const QString number = m_current->examinee.number;
        auto result = std::make_shared<StoreResult<ExamineeRecord>>();
        m_link->post(
            [number, result](RosterStore& store) {
                *result = store.claim(number);
                return result->error;
            },
            [this, number, result](const StoreError& error) {
                // The examinee may have been photographed or replaced while the claim was under
                // way. If the roster refuses the claim, they stay called up offline, and
                // recordSaved marks their photo as an offline one.
                if (!error.ok() || !m_current || m_current->examinee.number != number)
                    return;
                m_current->claimToken = result->value.claimToken;
                m_currentOffline = false;
                m_link->hold(number, m_current->claimToken);
                emit currentChanged();
            });
    }
    refreshCopy(); // and then looks in the photo folder
    emit rosterChanged();
}

// Reads examinees and live desks in one job and takes them over together, only if both succeeded,
// so an incomplete read never replaces a good copy.
void RosterSession::refreshCopy() {
    auto records = std::make_shared<QList<ExamineeRecord>>();
    auto desks = std::make_shared<QStringList>();
    m_link->post(
        [records, desks](RosterStore& store) {
            const StoreError error =
                store.forEach([&](const ExamineeRecord& record) { records->append(record); });
            if (!error.ok())
                return error;
            StoreResult<QStringList> live = store.liveDesks();
            *desks = live.value;
            return live.error;
        },
        [this, records, desks](const StoreError& error) {
            if (!error.ok())
                return;
            setCopy(std::move(*records), std::move(*desks));
            // The photo folder against the records just read.
            lookForUnrecordedPhotos();
        });
}

// Replaces the copy as a whole. The kept records are marked before saving, so the file on disk has
// them as taken too.
void RosterSession::setCopy(QList<ExamineeRecord> records, QStringList desks) {
    m_copy = std::move(records);
    m_copyDesks = std::move(desks);
    // What this desk has kept but not written is taken, as far as the copy goes.
    for (const PendingRecord& record : m_pending.records())
        markInCopy(record.number, ExamineeStatus::Taken, &record.photo);
    saveCopy();
}

// Changes the copy in memory; the file follows with the next setCopy. A claim sets claimedBy and
// leaves the status alone, so a Retake stays one, while any other status ends the claim. A null
// photo leaves the photo details as they were, and a number that is not in the copy changes
// nothing.
void RosterSession::markInCopy(const QString& number, ExamineeStatus status,
                               const PhotoRecord* photo) {
    for (ExamineeRecord& record : m_copy) {
        if (record.examinee.number != number)
            continue;
        if (status == ExamineeStatus::Claimed) {
            record.claimedBy = m_config.store.desk;
            // Calling up one marked absent ends it.
            if (record.status == ExamineeStatus::Absent)
                record.status = ExamineeStatus::Pending;
        } else {
            record.claimedBy.clear();
            record.status = status;
        }
        if (photo) {
            record.hasPhoto = true;
            record.photo = *photo;
        }
        return;
    }
}

// A missing or unreadable file leaves the copy empty. Fields go by position and must match the
// order in saveCopy. A short row gives empty strings and zeros, and a row without a number is
// skipped.
void RosterSession::loadCopy() {
    QFile file(m_config.rosterCopyFile);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    // A missing offset and an offset of 0 are different things: the flag tells databaseTimeNow
    // whether the value may be used.
    if (root.contains(QStringLiteral("clockOffset"))) {
        m_copyClockOffset = root.value(QStringLiteral("clockOffset")).toString().toLongLong();
        m_copyClockKnown = true;
    }
    for (const QJsonValue& desk : root.value(QStringLiteral("desks")).toArray())
        m_copyDesks << desk.toString();
    for (const QJsonValue& value : root.value(QStringLiteral("examinees")).toArray()) {
        const QJsonArray row = value.toArray();
        ExamineeRecord record;
        record.examinee.number = row.at(0).toString();
        record.examinee.name = row.at(1).toString();
        record.examinee.idCard = row.at(2).toString();
        record.examinee.session = row.at(3).toString();
        record.status = statusOfKey(row.at(4).toString());
        record.claimedBy = row.at(5).toString();
        // The file name doubles as the photo flag: saveCopy writes it empty for an examinee
        // without a photo.
        record.hasPhoto = !row.at(6).toString().isEmpty();
        record.photo.fileName = row.at(6).toString();
        // Sizes and times are stored as text, because a JSON number handled as a double is exact
        // only up to 2^53.
        record.photo.size = row.at(7).toString().toLongLong();
        record.photo.sha256 = row.at(8).toString();
        record.photo.desk = row.at(9).toString();
        record.photo.takenAtMs = row.at(10).toString().toLongLong();
        if (!record.examinee.number.isEmpty())
            m_copy << record;
    }
}

// loadCopy reads positions 0 to 10 of each row, so a new field belongs at the end and in both
// methods; older files then still load.
void RosterSession::saveCopy() const {
    QJsonArray examinees;
    for (const ExamineeRecord& record : m_copy) {
        examinees.append(QJsonArray{
            record.examinee.number, record.examinee.name, record.examinee.idCard,
            record.examinee.session, statusKey(record.status), record.claimedBy,
            record.hasPhoto ? record.photo.fileName : QString(), QString::number(record.photo.size),
            record.photo.sha256, record.photo.desk, QString::number(record.photo.takenAtMs)});
    }
    QJsonObject root{{QStringLiteral("desks"), QJsonArray::fromStringList(m_copyDesks)},
                     {QStringLiteral("examinees"), examinees}};
    // Left out until the clock has been measured, or loadCopy would take the starting 0 for a real
    // difference.
    if (m_link && m_link->clockKnown())
        root.insert(QStringLiteral("clockOffset"), QString::number(m_link->clockOffsetMs()));
    QDir().mkpath(QFileInfo(m_config.rosterCopyFile).absolutePath());
    // QSaveFile replaces the old copy only on commit, so a write that breaks off halfway leaves
    // the previous one readable.
    QSaveFile file(m_config.rosterCopyFile);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
        file.commit();
    }
}

// Answers through viewReady, from the copy before this method returns and from the roster later.
// The search text travels in the view, so a receiver can tell the answer to an older search from
// the one it wants.
void RosterSession::requestView(const QString& search, int limit) {
    if (online()) {
        auto view = std::make_shared<RosterView>();
        view->search = search;
        m_link->post(
            [view, search, limit](RosterStore& store) {
                StoreResult<SearchHits> hits = store.search(search, limit);
                if (!hits.ok())
                    return hits.error;
                view->hits = hits.value;
                StoreResult<RosterCounts> counts = store.counts();
                view->counts = counts.value;
                return counts.error;
            },
            [this, view, search, limit](const StoreError& error) {
                if (error.ok())
                    return emit viewReady(*view);
                // The link is known to be down by now, so the second call goes straight to the
                // copy. While the link is still connecting, online() is true and the view goes out
                // with ok lowered instead of asking over and over.
                if (error.kind == StoreErrorKind::Unreachable && !online())
                    return requestView(search, limit);
                view->ok = false;
                emit viewReady(*view);
            });
        return;
    }
    // From the copy: the same order as the roster's search (number prefix, then the rest).
    RosterView view;
    view.search = search;
    view.fromCopy = true;
    const QString needle = search.trimmed().toCaseFolded();
    QList<ExamineeRecord> prefix;
    QList<ExamineeRecord> rest;
    for (const ExamineeRecord& record : std::as_const(m_copy)) {
        // The counts cover the whole copy and not just the hits, so they are taken before the
        // search is looked at.
        ++view.counts.total;
        view.counts.taken += record.status == ExamineeStatus::Taken ? 1 : 0;
        view.counts.retake += record.status == ExamineeStatus::Retake ? 1 : 0;
        view.counts.absent += record.status == ExamineeStatus::Absent ? 1 : 0;
        const QString number = record.examinee.number.toCaseFolded();
        if (needle.isEmpty() || number.startsWith(needle))
            prefix << record;
        else if (number.contains(needle) || record.examinee.name.toCaseFolded().contains(needle))
            rest << record;
    }
    // A search for 12 gives 1201 and 1250 first, sorted by number, then 3120 and names containing
    // 12 in the copy's order. An empty search puts everyone in prefix, and skipping the sort keeps
    // the order of the roster.
    if (!needle.isEmpty())
        std::stable_sort(prefix.begin(), prefix.end(), [](const auto& a, const auto& b) {
            return a.examinee.number < b.examinee.number;
        });
    prefix += rest;
    // Noted before the cut: 51 hits with a limit of 50 give 50 rows and the mark, exactly 50 hits
    // give no mark.
    view.hits.truncated = prefix.size() > limit;
    if (view.hits.truncated)
        prefix.resize(limit);
    view.hits.examinees = prefix;
    emit viewReady(view);
}

// The scan runs on a pool thread with its own copies of the folder path and the lookup tables, so
// the session may change meanwhile; the finished handler checks the result against newer records.
// While a scan is running no second one starts, and the next refresh of the copy asks again.
void RosterSession::lookForUnrecordedPhotos() {
    if (m_config.photoFolder.isEmpty() || m_unrecordedWatcher.isRunning())
        return;
    RecordedPhotos recorded;
    for (const ExamineeRecord& record : std::as_const(m_copy)) {
        if (record.hasPhoto)
            recorded.byFileName.insert(record.photo.fileName, record.photo);
        // Works out the name each examinee's photo would have, so that a file without a record can
        // be traced back to a number.
        const FileNameResult name =
            m_config.pattern.fileNameFor(record.examinee, QStringLiteral(".jpg"));
        if (name.ok())
            recorded.numberByFileName.insert(name.fileName, record.examinee.number);
    }
    for (const PendingRecord& record : m_pending.records())
        recorded.waiting.insert(record.photo.fileName);
    m_unrecordedWatcher.setFuture(
        QtConcurrent::run(FindUnrecordedPhotos, m_config.photoFolder, recorded));
}

// Turns a listed file into a pending record and lets flush write it. True means kept at this desk,
// not yet on the roster. On failure the reason goes into *error, which must not be null.
bool RosterSession::recordUnrecordedPhoto(const UnrecordedPhoto& photo, QString* error) {
    if (photo.number.isEmpty()) {
        *error = QStringLiteral("照片 %1 的文件名对不上名单里的考生").arg(photo.fileName);
        return false;
    }
    // Read again: the file may have changed since it was listed.
    QFile file(QDir(m_config.photoFolder).filePath(photo.fileName));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法读取照片 %1：%2").arg(photo.fileName, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    PendingRecord record;
    record.number = photo.number;
    // The file's time is this machine's clock; the record's is the database's (unknown: the
    // time of the write).
    const qint64 known = databaseTimeNow();
    // Moves the file's time to the desk clock first and to the database's clock below. With the
    // desk clock 1 s ahead of the system clock and the database 3 s ahead of the desk clock, a
    // file time of 10:00:00 is recorded as 10:00:04.
    const qint64 deskTime =
        photo.modifiedMs + (DeskClockMs() - QDateTime::currentMSecsSinceEpoch());
    // The final true marks the photo as an offline one, and no claim token goes with it.
    record.photo = {photo.fileName,      bytes.size(),
                    PhotoSha256(bytes),  known > 0 ? deskTime + (known - DeskClockMs()) : 0,
                    m_config.store.desk, true};
    if (!m_pending.add(record, error))
        return false;
    m_unrecorded.removeIf(
        [&](const UnrecordedPhoto& listed) { return listed.fileName == photo.fileName; });
    emit unrecordedPhotosChanged();
    emit pendingRecordsChanged(pendingRecordCount());
    flush();
    return true;
}

// Conflicts and unrecorded photos are copied here, because the job runs on the link's thread and
// must not read the session's members. The report shows them as they stood at this call. Without a
// link, done is called before this returns.
void RosterSession::exportReport(const QString& path,
                                 const std::function<void(const QString&)>& done) {
    if (!online()) {
        done(QStringLiteral("名单服务器暂时无法连接，报告稍后再导出"));
        return;
    }
    ReportExtras extras{conflicts(), m_unrecorded};
    auto message = std::make_shared<QString>();
    ++m_calls;
    m_link->post(
        [path, extras, message](RosterStore& store) {
            *message = WriteRosterReport(store, path, extras);
            return StoreError();
        },
        [this, message, done](const StoreError& error) {
            --m_calls;
            // The job itself reports no store error, so one seen here comes from the link. Trouble
            // with reading the roster or writing the file arrives in message, and an empty text
            // means success.
            done(error.ok() ? *message : error.message);
        });
}

} // namespace kavrel::roster
