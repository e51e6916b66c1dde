#pragma once

// A whole batch: the pictures of a folder listed and matched, handed through a bounded queue to
// one worker a core (PicturePipeline), and their rows gathered. The conductor, on the calling
// thread, is the only one that talks to the roster and the claims: it claims what the workers
// do next, records each photo written and tells the observer. Memory stays bounded whatever the
// folder's size: the queues hold a few pictures a worker, and a worker holds one picture.
//
//   BatchSettings settings; ...                   // folders, profile, options, roster
//   BatchOutcome outcome = RunBatch(settings, observer, stop);
//   WriteBatchReport(outcome.rows, path); return outcome.exitStatus();

#include "BatchRow.h"
#include "PicturePipeline.h"
#include "RosterMatch.h"

#include "PhotoProfile.h"

#include "RosterSession.h"

#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <optional>

namespace kavrel::batch {

struct BatchSettings {
    QString input;  // the folder of pictures
    QString output; // the folder the photos go to (created when missing)
    PhotoProfile profile;
    bool recursive = false;
    bool replace = false;
    bool dryRun = false;
    int threads = 0; // 0: one a usable core
    // With a roster, pictures are matched to examinees, their photos named by the roster's
    // pattern and recorded as a desk records its saves.
    std::optional<roster::SessionConfig> roster;
    MatchBy matchBy = MatchBy::Number;
    // A batch that several workers share through the roster's database, by this name.
    QString sharedName;
    // How long a shared batch's claim holds (default: the roster's claim time).
    std::optional<std::chrono::milliseconds> claimTimeout;
    bool reducedDecode = true;
};

struct BatchProgress {
    int done = 0;  // rows so far (a shared batch: every worker's)
    int total = 0; // pictures in the batch
    double perSecond = 0.0;
    std::optional<double> secondsLeft;
};

// Told of the batch as it goes, on the thread that runs it.
class BatchObserver {
public:
    virtual ~BatchObserver() = default;
    // This process's row of a picture, as soon as it is done.
    virtual void rowDone(const BatchRow& row) { (void)row; }
    // After each row, and every second or so while other workers of a shared batch go on.
    virtual void progress(const BatchProgress& progress) { (void)progress; }
};

struct BatchOutcome {
    // Every picture's row in the listing's order (a shared batch: every worker's); an
    // interrupted batch has those done so far.
    QList<BatchRow> rows;
    int total = 0;
    int otherFiles = 0; // files in the folder that are no pictures
    bool interrupted = false;
    // Why the batch could not run or had to end early (the roster, a folder); empty when
    // it ran.
    QString failure;
    int processed = 0; // pictures this process worked on
    StageTimes times;  // their steps' time, summed over the workers
    std::chrono::nanoseconds elapsed{0};

    // 0: every picture written (or done before); 1: some need review or were refused;
    // 3: the batch could not run; 130: interrupted.
    int exitStatus() const;
};

inline constexpr int BatchFailedExitCode = 3;
inline constexpr int InterruptedExitCode = 130;

BatchOutcome RunBatch(const BatchSettings& settings, BatchObserver& observer,
                      const std::atomic<bool>& stop);

// The name under which the workers of a shared batch claim examinees in the roster.
QString SharedDeskName(const QString& batch);

} // namespace kavrel::batch
