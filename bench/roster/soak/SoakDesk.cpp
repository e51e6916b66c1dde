// One desk of the roster soak (tools/roster-soak.py): a RosterSession on the PostgreSQL server that
// PGHOST names, photographing one examinee after another as an operator would, with no window.
// Its log (standard output, one line per event) is what the soak's figures are made of:
//   P <number> <sha256> <replacing 0|1>   a photo file written (1: one was there: the operator was
//   asked) W <number> <ms>                      a record written (wall clock) C <number> <other
//   desk>              a conflict asked about S <ms> <wall ms>                     a longer stall
//   of the event loop than any before U <file> <number>                    a photo no record points
//   to, recorded after a look
// Arguments: desk name, desk identity, home folder, seconds per photo (min max); or --import N,
// which puts N examinees on an empty roster and ends.

#include "RosterSession.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSet>
#include <QTimer>

#include <cstdio>

using namespace kavrel::roster;

namespace {

void say(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

qint64 wallMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == u"--import") {
        StoreConfig store;
        store.kind = StoreKind::Postgres;
        store.host = qEnvironmentVariable("PGHOST");
        store.port = qEnvironmentVariableIntValue("PGPORT");
        store.database = qEnvironmentVariable("PGDATABASE");
        store.user = qEnvironmentVariable("PGUSER");
        StoreError error;
        std::unique_ptr<RosterStore> roster = RosterStore::open(store, &error);
        if (!roster) {
            say(QStringLiteral("E %1 %2").arg(error.message, error.detail));
            return 1;
        }
        QList<Examinee> examinees;
        for (int n = 1; n <= args[2].toInt(); ++n)
            examinees.append({QStringLiteral("S%1").arg(n, 6, 10, QLatin1Char('0')),
                              QStringLiteral("考生%1").arg(n),
                              QString(),
                              QString(),
                              {}});
        const StoreResult<ImportCount> imported = roster->importExaminees(examinees);
        say(QStringLiteral("I %1").arg(imported.value.added));
        return imported.ok() ? 0 : 1;
    }
    if (args.size() < 6) {
        std::fputs("usage: kavrel_roster_soak_desk NAME IDENTITY HOME MIN_S MAX_S\n", stderr);
        return 2;
    }
    const QString home = args[3];
    const double minSeconds = args[4].toDouble();
    const double maxSeconds = args[5].toDouble();

    SessionConfig config;
    config.store.kind = StoreKind::Postgres;
    config.store.host = qEnvironmentVariable("PGHOST");
    config.store.port = qEnvironmentVariableIntValue("PGPORT");
    config.store.database = qEnvironmentVariable("PGDATABASE");
    config.store.user = qEnvironmentVariable("PGUSER");
    config.store.desk = args[1];
    config.store.deskIdentity = args[2];
    config.store.claimTimeout =
        std::chrono::seconds(qEnvironmentVariableIsSet("KAVREL_SOAK_CLAIM_SECONDS")
                                 ? qEnvironmentVariableIntValue("KAVREL_SOAK_CLAIM_SECONDS")
                                 : 60);
    config.pendingRecordsFile = home + QStringLiteral("/pending.json");
    config.photoFolder = home + QStringLiteral("/photos");
    config.rosterCopyInterval = std::chrono::seconds(10);
    QDir().mkpath(config.photoFolder);
    StoreError error;
    std::unique_ptr<RosterSession> session = RosterSession::open(config, &error);
    if (!session) {
        say(QStringLiteral("E %1").arg(error.message));
        return 1;
    }

    // The event loop's longest stall, as a window would feel it.
    QElapsedTimer beat;
    beat.start();
    qint64 longest = 0;
    QTimer meter;
    meter.setInterval(5);
    QObject::connect(&meter, &QTimer::timeout, [&] {
        const qint64 gap = beat.restart();
        if (gap > longest) {
            longest = gap;
            say(QStringLiteral("S %1 %2").arg(longest).arg(wallMs()));
        }
    });
    meter.start();

    QObject::connect(session.get(), &RosterSession::recordWritten, [](const QString& number) {
        say(QStringLiteral("W %1 %2").arg(number).arg(wallMs()));
    });
    // The operator's answer: another desk's record stays (this photo is then an unrecorded
    // file, listed); this desk's own earlier record gives way to the photo on disk.
    QSet<QString> givenUp; // examinees whose conflict went to the other desk's record
    QObject::connect(session.get(), &RosterSession::conflictFound,
                     [&](const PendingRecord& record) {
                         say(QStringLiteral("C %1 %2").arg(record.number, record.otherDesk));
                         const bool mine = record.otherDesk == config.store.desk;
                         if (!mine)
                             givenUp.insert(record.number);
                         session->settleConflict(record.number, record.photo.sha256, mine);
                     });
    // Photos no record points to: looked at and recorded when their examinee has none.
    QSet<QString> looked; // each file is looked at once in a run
    QObject::connect(session.get(), &RosterSession::unrecordedPhotosChanged, [&] {
        const QList<UnrecordedPhoto> listed = session->unrecordedPhotos();
        for (const UnrecordedPhoto& photo : listed) {
            const QString seen = photo.fileName + photo.sha256;
            if (photo.number.isEmpty() || givenUp.contains(photo.number) || looked.contains(seen))
                continue;
            looked.insert(seen);
            QString why;
            if (session->recordUnrecordedPhoto(photo, &why))
                say(QStringLiteral("U %1 %2").arg(photo.fileName, photo.number));
        }
    });

    QTimer work;
    work.setSingleShot(true);
    int idleRounds = 0;
    auto schedule = [&] {
        const double seconds =
            minSeconds + (maxSeconds - minSeconds) * QRandomGenerator::global()->generateDouble();
        work.start(static_cast<int>(seconds * 1000));
    };
    QObject::connect(&work, &QTimer::timeout, [&] {
        if (session->busy()) {
            work.start(50);
            return;
        }
        if (!session->current()) {
            session->callNext();
            // The answer comes as currentChanged (which waits the operator's time) or noneLeft.
            work.start(200);
            if (++idleRounds > 600 && session->pendingRecordCount() == 0 &&
                session->conflicts().isEmpty())
                app.quit(); // a minute with nobody left and nothing kept
            return;
        }
        idleRounds = 0;
        const ExamineeRecord examinee = *session->current();
        const FileNameResult name = session->targetFileName();
        if (!name.ok()) {
            session->releaseCurrent();
            schedule();
            return;
        }
        const QString path = QDir(config.photoFolder).filePath(name.fileName);
        const bool replacing = QFile::exists(path) || examinee.hasPhoto;
        QByteArray bytes("\xFF\xD8");
        bytes += QStringLiteral("%1 %2 %3 ")
                     .arg(examinee.examinee.number, config.store.desk)
                     .arg(wallMs())
                     .toUtf8();
        for (int i = 0; i < 4000; ++i)
            bytes += char(QRandomGenerator::global()->bounded(256));
        bytes += "\xFF\xD9";
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
            !file.commit()) {
            say(QStringLiteral("E cannot write %1").arg(path));
            schedule();
            return;
        }
        say(QStringLiteral("P %1 %2 %3")
                .arg(examinee.examinee.number, PhotoSha256(bytes))
                .arg(replacing ? 1 : 0));
        const RecordResult result = session->recordSaved(name.fileName, bytes);
        if (result.outcome == RecordOutcome::Failed)
            say(QStringLiteral("E %1").arg(result.message));
        schedule();
    });
    QObject::connect(session.get(), &RosterSession::currentChanged, [&] {
        work.stop();
        if (session->current())
            schedule();
        else
            work.start(100);
    });
    // The session looks in the photo folder once it has read the roster.
    QTimer::singleShot(500, [&] { schedule(); });
    const int code = app.exec();
    say(QStringLiteral("D %1").arg(longest));
    return code;
}
