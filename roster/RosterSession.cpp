#include "RosterSession.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <algorithm>

namespace kavrel::roster {

QString PhotoSha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

std::unique_ptr<RosterSession> RosterSession::open(const SessionConfig& config, StoreError* error) {
    StoreError failure;
    std::unique_ptr<RosterStore> store = RosterStore::open(config.store, &failure);
    if (error)
        *error = failure;
    if (!store)
        return nullptr;
    std::unique_ptr<RosterSession> session(new RosterSession(config, std::move(store)));
    // Records kept from an earlier run go in first.
    session->retryPendingRecords();
    return session;
}

RosterSession::RosterSession(const SessionConfig& config, std::unique_ptr<RosterStore> store)
    : m_config(config), m_store(std::move(store)),
      m_pending(config.pendingRecordsFile.isEmpty() ? DefaultPendingRecordsFile()
                                                    : config.pendingRecordsFile,
                m_store->config().identity()) {
    m_retryTimer.setInterval(m_config.retryInterval);
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &RosterSession::retryPendingRecords);
}

RosterSession::~RosterSession() {
    // A desk that closes gives its examinee back at once rather than after the claim time.
    if (m_current)
        m_store->release(m_current->examinee.number);
}

void RosterSession::setCurrent(std::optional<ExamineeRecord> record) {
    m_current = std::move(record);
    emit currentChanged();
    emit rosterChanged();
}

StoreResult<std::optional<ExamineeRecord>> RosterSession::callNext() {
    // Claimed before the current examinee is handed back, so that the next one is not the
    // same person again; a release that fails leaves a claim that lapses on its own.
    StoreResult<std::optional<ExamineeRecord>> claimed = m_store->claimNext();
    if (!claimed.ok())
        return claimed;
    if (m_current)
        m_store->release(m_current->examinee.number);
    setCurrent(claimed.value);
    return claimed;
}

StoreError RosterSession::callUp(const QString& number) {
    if (m_current && m_current->examinee.number == number)
        return {};
    StoreResult<ExamineeRecord> claimed = m_store->claim(number);
    if (!claimed.ok())
        return claimed.error;
    if (m_current)
        m_store->release(m_current->examinee.number);
    setCurrent(claimed.value);
    return {};
}

StoreError RosterSession::releaseCurrent() {
    if (!m_current)
        return {};
    const StoreError error = m_store->release(m_current->examinee.number);
    // Unreachable: the claim runs out on its own; the desk moves on either way.
    if (error.ok() || error.kind == StoreErrorKind::Unreachable)
        setCurrent(std::nullopt);
    return error.kind == StoreErrorKind::Unreachable ? StoreError() : error;
}

StoreError RosterSession::markCurrentAbsent() {
    if (!m_current)
        return {};
    const StoreError error = m_store->markAbsent(m_current->examinee.number);
    if (error.ok())
        setCurrent(std::nullopt);
    return error;
}

FileNameResult RosterSession::targetFileName(const QString& extension) const {
    if (!m_current) {
        FileNameResult refused;
        refused.error = QStringLiteral("没有叫到考生");
        return refused;
    }
    return m_config.pattern.fileNameFor(m_current->examinee, extension);
}

RecordResult RosterSession::recordSaved(const QString& fileName, const QByteArray& bytes) {
    if (!m_current)
        return {RecordOutcome::Failed, QStringLiteral("照片已保存为 %1，但没有叫到考生，"
                                                      "名单里没有记录")
                                           .arg(fileName)};
    const PendingRecord record{m_current->examinee.number,
                               {fileName, bytes.size(), PhotoSha256(bytes),
                                QDateTime::currentMSecsSinceEpoch(), m_store->config().desk}};
    const StoreError error = m_store->recordPhoto(record.number, record.photo);
    if (error.ok()) {
        m_unreachableRetries = 0; // the server answers again
        setCurrent(std::nullopt);
        if (pendingRecordCount() > 0) {
            // A record kept earlier for the same examinee is older than this one.
            QString keepError;
            m_pending.remove(record.number, QString(), &keepError);
            retryPendingRecords();
        }
        return {};
    }
    const QString saved = QStringLiteral("考生 %1 的照片已保存为 %2").arg(record.number, fileName);
    if (error.kind != StoreErrorKind::Unreachable)
        return {RecordOutcome::Failed,
                QStringLiteral("%1，但名单没有记下它：%2").arg(saved, error.message)};
    QString keepError;
    if (!m_pending.add(record, &keepError))
        return {RecordOutcome::Failed,
                QStringLiteral("%1，但名单无法连接（%2），记录也无法保留在本机（%3）："
                               "请记下考生号，稍后重拍或补记")
                    .arg(saved, error.message, keepError)};
    setCurrent(std::nullopt);
    emit pendingRecordsChanged(pendingRecordCount());
    scheduleRetry();
    return {RecordOutcome::Queued,
            QStringLiteral("%1，但名单暂时无法连接（%2）。记录已保留在本机，连接恢复后自动写入。")
                .arg(saved, error.message)};
}

int RosterSession::pendingRecordCount() const {
    return static_cast<int>(m_pending.records().size());
}

QString RosterSession::pendingRecordsProblem() const {
    m_pending.records();
    return m_pending.readError();
}

void RosterSession::retryPendingRecords() {
    const QList<PendingRecord> records = m_pending.records();
    if (records.isEmpty())
        return;
    bool changed = false;
    bool unreachable = false;
    for (const PendingRecord& record : records) {
        const StoreError error = m_store->recordPhoto(record.number, record.photo);
        if (error.kind == StoreErrorKind::Unreachable) {
            unreachable = true;
            break;
        }
        QString keepError;
        if (!m_pending.remove(record.number, record.photo.sha256, &keepError)) {
            emit pendingRecordRefused(keepError);
            break;
        }
        changed = true;
        if (!error.ok())
            emit pendingRecordRefused(
                QStringLiteral("考生 %1 的照片 %2 的记录无法写入名单：%3。请核对这张照片。")
                    .arg(record.number, record.photo.fileName, error.message));
    }
    if (changed) {
        emit pendingRecordsChanged(pendingRecordCount());
        emit rosterChanged();
    }
    m_unreachableRetries = unreachable ? m_unreachableRetries + 1 : 0;
    scheduleRetry();
}

std::chrono::milliseconds RosterSession::nextRetryIn() const {
    return m_retryTimer.isActive() ? std::chrono::milliseconds(m_retryTimer.interval())
                                   : std::chrono::milliseconds(0);
}

void RosterSession::scheduleRetry() {
    if (pendingRecordCount() == 0) {
        m_retryTimer.stop();
        return;
    }
    // Each try at a server that does not answer holds the window up to the connect timeout:
    // while it stays away, try less often (15 s, 30 s, 60 s, then every 2 minutes).
    const int doublings = std::min(m_unreachableRetries, MaxRetryDoublings);
    m_retryTimer.start(m_config.retryInterval * (1 << doublings));
}

} // namespace kavrel::roster
