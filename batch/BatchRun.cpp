#include "BatchRun.h"

#include "BoundedQueue.h"
#include "DecodeBudget.h"
#include "PictureClaims.h"
#include "PictureListing.h"
#include "Platform.h"

#include "FaceDetector.h"

#include "PendingRecords.h"
#include "RosterStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <deque>
#include <memory>
#include <thread>
#include <vector>

namespace kavrel::batch {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long the conductor waits for a worker's row before it looks at the stop flag again:
// well inside the second a stopped batch may take.
constexpr auto ResultWait = 100ms;
// How often a worker of a shared batch looks whether other workers left it something, while
// they finish the last pictures.
constexpr auto SharedPoll = 500ms;
// How often a worker of a shared batch reads the whole batch's progress.
constexpr auto SharedProgressEvery = 1s;
// Pictures queued a worker: enough that no worker waits for the conductor.
constexpr int QueuedPerWorker = 2;

// One picture as the conductor plans it.
struct Plan {
    PictureJob job;
    std::optional<BatchRow> decided; // refused before any work (no match, a duplicate)
    // The examinee as the roster stood when the batch began (what a dry run goes by).
    std::optional<roster::ExamineeRecord> examinee;
};

struct Finished {
    int index = 0;
    PictureOutcome outcome;
};

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

BatchRow decidedRow(const Plan& plan, BatchResult result, const QString& reason, bool dryRun) {
    BatchRow row;
    row.source = plan.job.source;
    row.examinee = plan.job.examinee;
    row.result = result;
    row.reason = reason;
    row.dryRun = dryRun;
    return row;
}

// Folder and name of a picture's photo without a roster: the picture's name with .jpg, in the
// same subfolder of the output folder.
QString plainOutput(const QString& output, const QString& source) {
    const QFileInfo info(source);
    const QString folder = info.path() == u"." ? QString() : info.path() + QLatin1Char('/');
    return output + QLatin1Char('/') + folder + info.completeBaseName() + QStringLiteral(".jpg");
}

// The sources of a group, for the reason of each of them.
QString namesOf(const std::vector<Plan>& plans, const QList<int>& group) {
    QStringList names;
    for (int index : group)
        names << plans[std::size_t(index)].job.source;
    return names.join(QStringLiteral("、"));
}

class Conductor {
public:
    Conductor(const BatchSettings& settings, BatchObserver& observer, const std::atomic<bool>& stop)
        : m_settings(settings), m_observer(observer), m_stop(stop) {}

    BatchOutcome run();

private:
    bool prepare();
    void planPictures(const QStringList& pictures);
    void refuseDuplicates();
    bool openShared();

    std::optional<int> nextIndex();
    // Hands a picture to the workers, or decides its row at once. The roster's claim on the
    // examinee is taken here, before any work: an examinee with a photo is skipped unread.
    void feed(int index);
    void finish(int index, PictureOutcome outcome);
    void record(int index, BatchRow row);
    void recordPhoto(BatchRow& row, const QByteArray& bytes);
    void releaseExaminee(int index);
    void tellProgress();
    void keepClaimsAlive();
    bool sharedWorkLeft();
    void collectRows();

    const BatchSettings& m_settings;
    BatchObserver& m_observer;
    const std::atomic<bool>& m_stop;
    BatchOutcome m_outcome;

    QString m_input;
    QString m_output;
    std::vector<Plan> m_plans;
    QHash<QString, int> m_indexOf;
    std::vector<std::optional<BatchRow>> m_rows;
    QList<roster::ExamineeRecord> m_roster;
    std::unique_ptr<roster::RosterStore> m_store;
    // Examinees claimed in the roster for pictures under way (index -> number).
    QHash<int, QString> m_examineeClaims;
    std::unique_ptr<PictureClaims> m_claims;
    std::deque<int> m_claimed;

    std::size_t m_next = 0;
    int m_inFlight = 0;
    int m_done = 0;
    int m_doneAtStart = 0;
    int m_total = 0;
    Clock::time_point m_start = Clock::now();
    Clock::time_point m_lastRenew = Clock::now();
    Clock::time_point m_lastState = Clock::now();
    std::unique_ptr<BoundedQueue<int>> m_work;
};

bool Conductor::prepare() {
    m_input = QFileInfo(m_settings.input).absoluteFilePath();
    m_output = QFileInfo(m_settings.output).absoluteFilePath();
    if (!QFileInfo(m_input).isDir()) {
        m_outcome.failure = QStringLiteral("图片文件夹 %1 不存在").arg(shown(m_input));
        return false;
    }
    if (!m_settings.dryRun && !QDir().mkpath(m_output)) {
        m_outcome.failure = QStringLiteral("无法创建照片文件夹 %1").arg(shown(m_output));
        return false;
    }
    if (m_settings.roster) {
        roster::StoreConfig store = m_settings.roster->store;
        // The workers of a shared batch claim examinees under the batch's name, so that one
        // takes over what another left when it went away; the photos say which desk made them.
        if (!m_settings.sharedName.isEmpty()) {
            store.desk = SharedDeskName(m_settings.sharedName);
            store.deskIdentity = store.desk;
        }
        roster::StoreError error;
        m_store = roster::RosterStore::open(store, &error);
        if (!m_store) {
            m_outcome.failure = error.message;
            return false;
        }
        const roster::StoreError read = m_store->forEach(
            [this](const roster::ExamineeRecord& record) { m_roster.append(record); });
        if (!read.ok()) {
            m_outcome.failure = read.message;
            return false;
        }
    }
    const PictureListing listing = ListPictures(m_input, m_settings.recursive, m_output);
    m_outcome.otherFiles = listing.otherFiles;
    planPictures(listing.pictures);
    refuseDuplicates();
    m_rows.resize(m_plans.size());
    m_total = int(m_plans.size());
    return m_settings.sharedName.isEmpty() || openShared();
}

void Conductor::planPictures(const QStringList& pictures) {
    std::optional<RosterMatcher> matcher;
    if (m_settings.roster)
        matcher.emplace(m_settings.matchBy, m_roster);
    const bool dry = m_settings.dryRun;
    for (const QString& source : pictures) {
        Plan plan;
        plan.job.source = source;
        plan.job.path = m_input + QLatin1Char('/') + source;
        if (matcher) {
            const RosterMatch match = matcher->match(QFileInfo(source).completeBaseName());
            if (!match.examinee) {
                plan.decided = decidedRow(plan, BatchResult::Refused, match.problem, dry);
            } else {
                plan.job.examinee = match.examinee->examinee.number;
                plan.examinee = match.examinee;
                const roster::FileNameResult name =
                    m_settings.roster->pattern.fileNameFor(match.examinee->examinee);
                if (!name.ok())
                    plan.decided = decidedRow(plan, BatchResult::Refused,
                                              QStringLiteral("考生 %1 的照片文件名不能用：%2")
                                                  .arg(plan.job.examinee, name.error),
                                              dry);
                else
                    plan.job.output = m_output + QLatin1Char('/') + name.fileName;
            }
        } else {
            plan.job.output = plainOutput(m_output, source);
        }
        // Never the picture itself, whatever the folders.
        if (!plan.decided &&
            QFileInfo(plan.job.output)
                    .absoluteFilePath()
                    .compare(QFileInfo(plan.job.path).absoluteFilePath(), Qt::CaseInsensitive) == 0)
            plan.decided = decidedRow(plan, BatchResult::Refused,
                                      QStringLiteral("照片会覆盖这张图片本身"), dry);
        m_indexOf.insert(source, int(m_plans.size()));
        m_plans.push_back(std::move(plan));
    }
}

void Conductor::refuseDuplicates() {
    // One examinee, or one photo file (names that differ only in case are one file on
    // Windows), from two pictures: which is right is the operator's to say, not ours.
    QHash<QString, QList<int>> groups;
    for (int i = 0; i < int(m_plans.size()); ++i) {
        const Plan& plan = m_plans[std::size_t(i)];
        if (plan.decided)
            continue;
        const QString key = plan.job.examinee.isEmpty()
                                ? QStringLiteral("file:") + plan.job.output.toCaseFolded()
                                : QStringLiteral("examinee:") + plan.job.examinee;
        groups[key].append(i);
    }
    for (const QList<int>& group : std::as_const(groups)) {
        if (group.size() < 2)
            continue;
        const QString names = namesOf(m_plans, group);
        for (int index : group) {
            Plan& plan = m_plans[std::size_t(index)];
            const QString reason =
                plan.job.examinee.isEmpty()
                    ? QStringLiteral("%1 会得到同一个照片文件 %2，不知道该用哪一张")
                          .arg(names, QFileInfo(plan.job.output).fileName())
                    : QStringLiteral("%1 都是考生 %2 的图片，不知道该用哪一张")
                          .arg(names, plan.job.examinee);
            plan.decided = decidedRow(plan, BatchResult::Refused, reason, m_settings.dryRun);
        }
    }
}

bool Conductor::openShared() {
    if (!m_settings.roster) {
        m_outcome.failure = QStringLiteral("共同处理的批次需要名单");
        return false;
    }
    const roster::StoreConfig& store = m_settings.roster->store;
    const QString worker =
        QStringLiteral("%1 #%2-%3")
            .arg(store.desk)
            .arg(QCoreApplication::applicationPid())
            .arg(QRandomGenerator::global()->generate() & 0xFFFF, 4, 16, QLatin1Char('0'));
    roster::StoreError error;
    m_claims = PictureClaims::open(store, m_settings.sharedName, worker,
                                   m_settings.claimTimeout.value_or(store.claimTimeout), &error);
    if (!m_claims) {
        m_outcome.failure = error.message;
        return false;
    }
    QStringList items;
    for (const Plan& plan : m_plans)
        items << plan.job.source;
    if (const roster::StoreError added = m_claims->add(items); !added.ok()) {
        m_outcome.failure = added.message;
        return false;
    }
    const auto state = m_claims->state();
    if (!state.ok()) {
        m_outcome.failure = state.error.message;
        return false;
    }
    m_total = state.value.total;
    m_done = m_doneAtStart = state.value.done;
    return true;
}

std::optional<int> Conductor::nextIndex() {
    if (!m_claims) {
        if (m_next >= m_plans.size())
            return std::nullopt;
        return int(m_next++);
    }
    if (m_claimed.empty()) {
        const int room = int(m_work->capacity() - m_work->size());
        // Claimed a few at a time while the workers are busy: one round trip for several.
        if (room <= 0 || (m_inFlight > 0 && room < int(m_work->capacity()) / 2))
            return std::nullopt;
        const auto claimed = m_claims->claim(room);
        if (!claimed.ok()) {
            m_outcome.failure = claimed.error.message;
            return std::nullopt;
        }
        for (const QString& item : claimed.value) {
            const auto found = m_indexOf.constFind(item);
            if (found != m_indexOf.constEnd()) {
                m_claimed.push_back(*found);
                continue;
            }
            // Listed by another worker only (a file that is not here): said so in its row.
            BatchRow row;
            row.source = item;
            row.reason = QStringLiteral("这台电脑的图片文件夹里没有这张图片");
            if (const auto marked = m_claims->done(
                    item, QString::fromUtf8(
                              QJsonDocument(RowToJson(row)).toJson(QJsonDocument::Compact)));
                !marked.ok())
                m_outcome.failure = marked.error.message;
        }
        if (m_claimed.empty())
            return std::nullopt;
    }
    const int index = m_claimed.front();
    m_claimed.pop_front();
    return index;
}

void Conductor::feed(int index) {
    const Plan& plan = m_plans[std::size_t(index)];
    const bool dry = m_settings.dryRun;
    if (plan.decided) {
        record(index, *plan.decided);
        return;
    }
    if (m_store && !plan.job.examinee.isEmpty()) {
        const QString& number = plan.job.examinee;
        std::optional<roster::ExamineeRecord> examinee;
        if (dry) {
            examinee = plan.examinee;
        } else {
            // As a desk calls an examinee up: no desk photographs them meanwhile.
            const roster::StoreResult<roster::ExamineeRecord> claimed = m_store->claim(number);
            if (!claimed.ok()) {
                record(index, decidedRow(plan, BatchResult::Refused, claimed.error.message, dry));
                return;
            }
            examinee = claimed.value;
            m_examineeClaims.insert(index, number);
        }
        if (examinee && examinee->hasPhoto && !m_settings.replace) {
            releaseExaminee(index);
            BatchRow row = decidedRow(plan, BatchResult::Skipped,
                                      QStringLiteral("考生 %1 已有照片 %2，没有替换")
                                          .arg(number, examinee->photo.fileName),
                                      dry);
            row.output = m_output + QLatin1Char('/') + examinee->photo.fileName;
            record(index, row);
            return;
        }
    }
    const QFileInfo existing(plan.job.output);
    const bool fileThere = existing.exists() || existing.isSymLink();
    // An examinee without a recorded photo whose file is there: a worker may have written it
    // and gone away before recording it. The workers see whether it is this picture's photo.
    const bool unrecorded = m_store && !plan.job.examinee.isEmpty() && existing.isFile();
    if (fileThere && !m_settings.replace && unrecorded && !dry) {
        m_plans[std::size_t(index)].job.outputExists = true;
    } else if (fileThere && !m_settings.replace) {
        releaseExaminee(index);
        BatchRow row =
            decidedRow(plan, BatchResult::Skipped, QStringLiteral("照片文件已存在，没有替换"), dry);
        row.output = plan.job.output;
        record(index, row);
        return;
    }
    int queued = index;
    if (!m_work->tryPush(queued)) {
        m_work->push(index);
    }
    ++m_inFlight;
}

void Conductor::releaseExaminee(int index) {
    const auto claim = m_examineeClaims.constFind(index);
    if (claim == m_examineeClaims.constEnd())
        return;
    // A release that fails leaves a claim that lapses on its own.
    m_store->release(*claim);
    m_examineeClaims.erase(claim);
}

void Conductor::recordPhoto(BatchRow& row, const QByteArray& bytes) {
    const QString fileName = QFileInfo(row.output).fileName();
    roster::PendingRecord pending;
    pending.number = row.examinee;
    pending.photo = {fileName,
                     bytes.size(),
                     roster::PhotoSha256(bytes),
                     QDateTime::currentMSecsSinceEpoch(),
                     m_settings.roster->store.desk,
                     false};
    const roster::StoreError error = m_store->recordPhoto(pending.number, pending.photo);
    if (error.ok())
        return;
    if (error.kind == roster::StoreErrorKind::Unreachable) {
        // Kept where the desks keep theirs: the next desk to open this roster writes it.
        roster::PendingRecords kept(m_settings.roster->pendingRecordsFile.isEmpty()
                                        ? roster::DefaultPendingRecordsFile()
                                        : m_settings.roster->pendingRecordsFile,
                                    m_settings.roster->store.identity());
        QString keepError;
        if (kept.add(pending, &keepError)) {
            row.reason = QStringLiteral("名单暂时无法连接（%1）：记录已保留在本机，"
                                        "下次打开名单时写入")
                             .arg(error.message);
            return;
        }
        row.result = BatchResult::NeedsReview;
        row.reason = QStringLiteral("照片已写入，但名单无法连接（%1），记录也无法保留在本机（%2）")
                         .arg(error.message, keepError);
        return;
    }
    row.result = BatchResult::NeedsReview;
    row.reason = QStringLiteral("照片已写入，但名单没有记下它：%1").arg(error.message);
}

void Conductor::finish(int index, PictureOutcome outcome) {
    --m_inFlight;
    if (outcome.stopped) {
        // Left when the batch was stopped: no row, and the examinee goes back.
        releaseExaminee(index);
        return;
    }
    m_outcome.times += outcome.times;
    ++m_outcome.processed;
    BatchRow row = std::move(outcome.row);
    if (m_store && !m_settings.dryRun && row.result == BatchResult::Written &&
        m_examineeClaims.contains(index)) {
        recordPhoto(row, outcome.bytes);
        m_examineeClaims.remove(index);
    } else {
        releaseExaminee(index);
    }
    record(index, std::move(row));
}

void Conductor::record(int index, BatchRow row) {
    if (m_claims) {
        row.worker = m_claims->worker();
        const QString outcome =
            QString::fromUtf8(QJsonDocument(RowToJson(row)).toJson(QJsonDocument::Compact));
        const auto marked = m_claims->done(row.source, outcome);
        if (!marked.ok()) {
            m_outcome.failure = marked.error.message;
            return;
        }
        // Taken over by another worker after this one's claim lapsed: its row stands.
        if (!marked.value)
            return;
    }
    m_rows[std::size_t(index)] = row;
    ++m_done;
    m_observer.rowDone(row);
    tellProgress();
}

void Conductor::tellProgress() {
    BatchProgress progress;
    progress.done = m_done;
    progress.total = m_total;
    const double seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
    const int doneHere = m_done - m_doneAtStart;
    if (seconds > 0.0 && doneHere > 0) {
        progress.perSecond = doneHere / seconds;
        progress.secondsLeft = (m_total - m_done) / progress.perSecond;
    }
    m_observer.progress(progress);
}

void Conductor::keepClaimsAlive() {
    if (!m_claims)
        return;
    const auto now = Clock::now();
    const auto timeout = m_settings.claimTimeout.value_or(m_settings.roster->store.claimTimeout);
    if (now - m_lastRenew >= timeout / 3) {
        m_lastRenew = now;
        if (const roster::StoreError renewed = m_claims->renew(); !renewed.ok())
            m_outcome.failure = renewed.message;
    }
}

bool Conductor::sharedWorkLeft() {
    const auto state = m_claims->state();
    if (!state.ok()) {
        m_outcome.failure = state.error.message;
        return false;
    }
    m_total = state.value.total;
    if (state.value.done != m_done) {
        m_done = state.value.done;
        tellProgress();
    }
    return state.value.free > 0 || state.value.heldByOthers > 0;
}

void Conductor::collectRows() {
    if (!m_claims) {
        for (const std::optional<BatchRow>& row : m_rows) {
            if (row)
                m_outcome.rows.append(*row);
        }
        return;
    }
    const auto outcomes = m_claims->outcomes();
    if (!outcomes.ok()) {
        if (m_outcome.failure.isEmpty())
            m_outcome.failure = outcomes.error.message;
        for (const std::optional<BatchRow>& row : m_rows) {
            if (row)
                m_outcome.rows.append(*row);
        }
        return;
    }
    for (const auto& [item, outcome] : outcomes.value)
        m_outcome.rows.append(RowFromJson(QJsonDocument::fromJson(outcome.toUtf8()).object()));
}

BatchOutcome Conductor::run() {
    if (!prepare()) {
        m_outcome.total = m_total;
        return std::move(m_outcome);
    }
    const int threads = m_settings.threads > 0 ? m_settings.threads : UsableCores();
    m_work = std::make_unique<BoundedQueue<int>>(std::size_t(threads * QueuedPerWorker));
    BoundedQueue<Finished> results(std::size_t(threads * QueuedPerWorker));

    // One detector a worker, all on the landmark model read once.
    const std::shared_ptr<const face::FaceDetector> model = face::SharedFaceDetector();
    DecodeBudget budget(BatchDecodeBudget);
    std::atomic<int> working{threads};
    std::vector<std::thread> workers;
    workers.reserve(std::size_t(threads));
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([this, &model, &results, &working, &budget] {
            const std::unique_ptr<face::FaceDetector> detector = model->twin();
            const PictureWork work{m_settings.profile,       *detector, m_settings.dryRun,
                                   m_settings.reducedDecode, &m_stop,   &budget};
            while (const std::optional<int> index = m_work->pop()) {
                PictureOutcome outcome = ProcessPicture(m_plans[std::size_t(*index)].job, work);
                results.push({*index, std::move(outcome)});
            }
            --working;
        });
    }

    // Speed and time left count from here: the model is read, the workers are starting.
    m_start = Clock::now();
    const auto stopped = [this] {
        return m_stop.load(std::memory_order_relaxed) || !m_outcome.failure.isEmpty();
    };
    for (;;) {
        // Keep the workers' queue full.
        bool more = true;
        while (!stopped() && m_work->size() < m_work->capacity()) {
            const std::optional<int> index = nextIndex();
            if (!index) {
                more = false;
                break;
            }
            feed(*index);
        }
        if (stopped())
            break;
        keepClaimsAlive();
        // The other workers' progress shows in this one's too.
        if (m_claims && Clock::now() - m_lastState >= SharedProgressEvery) {
            m_lastState = Clock::now();
            sharedWorkLeft();
        }
        if (!more && m_inFlight == 0) {
            // A shared batch ends when every picture is done, by whichever worker; claims
            // of a worker that went away lapse and come back to the others.
            if (!m_claims || !sharedWorkLeft())
                break;
            std::this_thread::sleep_for(SharedPoll);
            continue;
        }
        if (std::optional<Finished> finished = results.popFor(ResultWait))
            finish(finished->index, std::move(finished->outcome));
    }

    // Stopping: what no worker started goes back; what they are doing ends with its step, and
    // a photo that was written by then is recorded.
    m_work->close();
    for (const int index : m_work->drain()) {
        --m_inFlight;
        releaseExaminee(index);
    }
    while (working.load() > 0 || results.size() > 0) {
        if (std::optional<Finished> finished = results.popFor(ResultWait))
            finish(finished->index, std::move(finished->outcome));
    }
    for (std::thread& worker : workers)
        worker.join();
    if (m_claims)
        m_claims->releaseAll();
    m_outcome.interrupted = m_stop.load();
    collectRows();
    m_outcome.total = m_total;
    m_outcome.elapsed = Clock::now() - m_start;
    return std::move(m_outcome);
}

} // namespace

QString SharedDeskName(const QString& batch) {
    return QStringLiteral("批量处理 %1").arg(batch);
}

int BatchOutcome::exitStatus() const {
    if (!failure.isEmpty())
        return BatchFailedExitCode;
    if (interrupted)
        return InterruptedExitCode;
    for (const BatchRow& row : rows) {
        if (row.result == BatchResult::NeedsReview || row.result == BatchResult::Refused)
            return 1;
    }
    return 0;
}

BatchOutcome RunBatch(const BatchSettings& settings, BatchObserver& observer,
                      const std::atomic<bool>& stop) {
    Conductor conductor(settings, observer, stop);
    return conductor.run();
}

} // namespace kavrel::batch
