// Several desks, each a session with its own link and connection, on the PostgreSQL server of the
// test run while it stops, freezes or comes back: claims that cannot be doubled, records that
// name their claim, a window that never waits, and work that goes on through an outage.

#include "Eventually.h"
#include "RosterFixtures.h"
#include "RosterReport.h"
#include "RosterSession.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <thread>

namespace kavrel::roster {
namespace {

using namespace std::chrono_literals;
using kavrel::test::Eventually;

QString number(int n) {
    return test::RosterExaminees(n).last().number;
}

// The longest the window's thread went without running its events while the meter ran.
class StallMeter {
public:
    StallMeter() {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_clock.restart()); });
        m_clock.start();
        m_timer.start();
    }
    qint64 longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

class DeskFaults : public ::testing::Test {
protected:
    void SetUp() override {
        QString whyNot;
        std::optional<StoreConfig> server = test::PostgresTestConfig(QString(), &whyNot);
        if (server && !qEnvironmentVariableIsSet("PGVERSION")) {
            server.reset();
            whyNot = u"PGVERSION is not set: the test cannot stop and start the server"_qs;
        }
        if (!server) {
            if (test::PostgresRequired()) {
                FAIL() << whyNot.toStdString();
            }
            GTEST_SKIP() << whyNot.toStdString();
        }
        m_server = *server;
        ASSERT_EQ(test::ResetPostgresRoster(m_server), QString());
        ASSERT_TRUE(test::OpenStore(m_server)->importExaminees(test::RosterExaminees(6)).ok());
    }

    void TearDown() override {
        // A server left frozen by a failing test goes on first: closing desks wait on it.
        if (m_frozen) {
            EXPECT_EQ(test::ThawPostgresServer(), QString());
        }
        m_desks.clear();
        if (m_stopped) {
            EXPECT_EQ(test::StartPostgresServer(), QString());
        }
        SetDeskClockOffset(0);
    }

    // A desk of its own: its name, its identity, its kept records, its roster copy and its
    // photo folder, with the timings of a test (claims of timeout).
    RosterSession& desk(const QString& name, std::chrono::milliseconds timeout = 10min,
                        const QString& identity = QString(),
                        std::chrono::milliseconds abortAfter = 1500ms) {
        const QString folder = m_folder.filePath(name + u"-"_qs + QString::number(m_desks.size()));
        QDir().mkpath(folder + u"/photos"_qs);
        SessionConfig config;
        config.store = m_server;
        config.store.desk = name;
        config.store.deskIdentity = identity.isEmpty() ? name + u"-identity"_qs : identity;
        config.store.claimTimeout = timeout;
        config.pendingRecordsFile = folder + u"/pending.json"_qs;
        config.photoFolder = folder + u"/photos"_qs;
        config.link.heartbeat = 200ms;
        config.link.noAnswerAfter = 500ms;
        config.link.abortAfter = abortAfter;
        config.link.reconnectFirst = 100ms;
        config.link.reconnectLast = 500ms;
        StoreError error;
        m_desks.push_back(RosterSession::open(config, &error));
        EXPECT_TRUE(m_desks.back()) << error.message.toStdString();
        return *m_desks.back();
    }

    static bool connected(RosterSession& session, int timeoutMs = 5000) {
        return Eventually([&] { return session.serverState() == LinkState::Connected; }, true,
                          timeoutMs);
    }

    // Calls up and returns the number called up (empty: nobody, or the call failed).
    static QString next(RosterSession& session) {
        const StoreError error = test::CallNext(session);
        EXPECT_TRUE(error.ok()) << error.message.toStdString();
        return session.current() ? session.current()->examinee.number : QString();
    }

    std::optional<ExamineeRecord> find(const QString& number) {
        return test::FindExaminee(m_server, number);
    }

    void stopServer() {
        ASSERT_EQ(test::StopPostgresServer(), QString());
        m_stopped = true;
    }
    void startServer() {
        ASSERT_EQ(test::StartPostgresServer(), QString());
        m_stopped = false;
    }

    QTemporaryDir m_folder;
    StoreConfig m_server;
    std::vector<std::unique_ptr<RosterSession>> m_desks;
    const QByteArray m_photo{"\xFF\xD8 a photo \xFF\xD9"};
    bool m_stopped = false;
    bool m_frozen = false;
};

TEST_F(DeskFaults, AnOutageLongerThanTheClaimTimeDoesNotHandTheExamineeToAnotherDesk) {
    constexpr auto Timeout = 1500ms;
    RosterSession& a = desk(u"desk-a"_qs, Timeout);
    ASSERT_EQ(next(a), number(1));
    stopServer();
    EXPECT_EQ(a.recordSaved(number(1) + u".jpg"_qs, m_photo).outcome, RecordOutcome::Queued);
    QTest::qWait(2 * Timeout.count());
    startServer();
    // Another desk asks at once, before desk A has even run its events again: the claim holds
    // for the claim time after the server's return, so that A can write its record first.
    StoreConfig other = m_server;
    other.desk = u"desk-b"_qs;
    other.claimTimeout = Timeout;
    const std::unique_ptr<RosterStore> otherStore = test::OpenStore(other);
    ASSERT_TRUE(otherStore);
    const auto claimed = otherStore->claimNext();
    ASSERT_TRUE(claimed.ok()) << claimed.error.message.toStdString();
    ASSERT_TRUE(claimed.value);
    EXPECT_EQ(claimed.value->examinee.number, number(2));

    EXPECT_TRUE(Eventually([&] { return a.pendingRecordCount(); }, 0, 10000));
    const auto record = find(number(1));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status, ExamineeStatus::Taken);
    EXPECT_EQ(record->photo.desk, u"desk-a"_qs);
    EXPECT_EQ(record->photo.sha256, PhotoSha256(m_photo));
}

TEST_F(DeskFaults, AClaimOnScreenIsKeptAliveAndARecordUnderALostClaimIsAsked) {
    constexpr auto Timeout = 1200ms;
    RosterSession& a = desk(u"desk-a"_qs, Timeout);
    RosterSession& b = desk(u"desk-b"_qs, Timeout);
    ASSERT_EQ(next(a), number(1));
    // Three claim times on screen: renewed in the background, still desk A's.
    QTest::qWait(3 * Timeout.count());
    const StoreError refused = test::CallUp(b, number(1));
    EXPECT_EQ(refused.kind, StoreErrorKind::Conflict) << refused.message.toStdString();
    EXPECT_TRUE(refused.message.contains(u"desk-a"_qs)) << refused.message.toStdString();

    // Desk A's claim goes to desk B (as after a link lost for the claim time); B records.
    ASSERT_EQ(test::ExecPostgres(m_server, u"UPDATE examinee SET claimed_by = 'desk-b', "
                                           "claim_desk = 'desk-b-identity', claim_token = 'b' "
                                           "WHERE number = '"_qs +
                                               number(1) + u"'"_qs),
              QString());
    ASSERT_TRUE(test::CallUp(b, number(1)).ok());
    const QByteArray theirs("\xFF\xD8 desk b \xFF\xD9");
    ASSERT_EQ(test::RecordSaved(b, number(1) + u".jpg"_qs, theirs).outcome,
              RecordOutcome::Recorded);

    // A's save is not written over it: the operator is asked, told who and when.
    QSignalSpy asked(&a, &RosterSession::conflictFound);
    EXPECT_EQ(test::RecordSaved(a, number(1) + u".jpg"_qs, m_photo).outcome, RecordOutcome::Queued);
    ASSERT_EQ(asked.count(), 1);
    const auto conflict = asked.first().first().value<PendingRecord>();
    EXPECT_EQ(conflict.otherDesk, u"desk-b"_qs);
    EXPECT_GT(conflict.otherTimeMs, 0);
    EXPECT_EQ(conflict.otherSha256, PhotoSha256(theirs));
    EXPECT_EQ(find(number(1))->photo.sha256, PhotoSha256(theirs));
    ASSERT_EQ(a.conflicts().size(), 1) << "listed until settled";

    // Settled for A's photo: now it goes in.
    a.settleConflict(number(1), PhotoSha256(m_photo), true);
    ASSERT_TRUE(a.waitIdle());
    EXPECT_TRUE(a.conflicts().isEmpty());
    EXPECT_EQ(find(number(1))->photo.sha256, PhotoSha256(m_photo));
}

TEST_F(DeskFaults, AFrozenServerNeverHoldsUpTheWindowAndTheRecordGoesInOnceItAnswers) {
    RosterSession& a = desk(u"desk-a"_qs);
    ASSERT_EQ(next(a), number(1));
    ASSERT_TRUE(a.waitIdle());
    ASSERT_EQ(test::FreezePostgresServer(), QString());
    m_frozen = true;
    // Whatever happens here, the server goes on in the end.
    std::atomic<bool> done{false};
    std::thread safety([&] {
        for (int i = 0; i < 300 && !done; ++i)
            std::this_thread::sleep_for(100ms);
        if (!done)
            test::ThawPostgresServer();
    });
    const auto join = qScopeGuard([&] {
        done = true;
        safety.join();
    });

    QElapsedTimer since;
    since.start();
    qint64 longest = 0;
    {
        StallMeter meter;
        QTest::qWait(50);
        EXPECT_EQ(a.recordSaved(number(1) + u".jpg"_qs, m_photo).outcome, RecordOutcome::Queued);
        a.callNext();
        EXPECT_TRUE(Eventually([&] { return a.serverState(); }, LinkState::NoAnswer, 2000))
            << "the panel's line says so within two seconds";
        EXPECT_LT(since.elapsed(), 2000);
        EXPECT_TRUE(Eventually([&] { return a.currentOffline(); }, true, 3000))
            << "the next examinee is called up from the roster last read";
        QTest::qWait(2500);
        longest = meter.longestMs();
    }
    std::cout << "[ figure ] longest stall of the window's events during a save with a frozen "
                 "server: "
              << longest << " ms\n";
    EXPECT_LT(longest, 100);
    EXPECT_EQ(a.current()->examinee.number, number(2));
    EXPECT_EQ(a.pendingRecordCount(), 1);

    ASSERT_EQ(test::ThawPostgresServer(), QString());
    m_frozen = false;
    QElapsedTimer back;
    back.start();
    EXPECT_TRUE(Eventually([&] { return a.pendingRecordCount(); }, 0, 15000));
    std::cout << "[ figure ] from the server's return to the record written: " << back.elapsed()
              << " ms\n";
    EXPECT_EQ(find(number(1))->photo.sha256, PhotoSha256(m_photo));
}

TEST_F(DeskFaults, ADeskStartedWithoutItsServerConnectsByItself) {
    stopServer();
    RosterSession& a = desk(u"desk-b"_qs);
    EXPECT_TRUE(Eventually([&] { return a.serverState(); }, LinkState::Unreachable, 2000));
    EXPECT_FALSE(a.serverLine().isEmpty());
    EXPECT_FALSE(test::CallNext(a).ok()) << "this desk never read the roster";
    startServer();
    EXPECT_TRUE(connected(a, 8000)) << "no 设置 → 保存 and no restart needed";
    EXPECT_EQ(next(a), number(1));
}

TEST_F(DeskFaults, DuringAnOutageTheDeskGoesOnFromTheRosterItReadLast) {
    RosterSession& a = desk(u"desk-a"_qs);
    ASSERT_EQ(next(a), number(1));
    ASSERT_TRUE(a.waitIdle());
    stopServer();
    EXPECT_EQ(a.recordSaved(number(1) + u".jpg"_qs, m_photo).outcome, RecordOutcome::Queued);
    ASSERT_EQ(next(a), number(2));
    EXPECT_TRUE(a.currentOffline());
    const QByteArray second("\xFF\xD8 offline \xFF\xD9");
    EXPECT_EQ(a.recordSaved(number(2) + u".jpg"_qs, second).outcome, RecordOutcome::Queued);
    ASSERT_EQ(next(a), number(3));
    EXPECT_EQ(a.pendingRecordCount(), 2);

    startServer();
    EXPECT_TRUE(Eventually([&] { return a.pendingRecordCount(); }, 0, 10000));
    EXPECT_TRUE(Eventually([&] { return a.currentOffline(); }, false, 5000));
    const auto first = find(number(1));
    const auto taken = find(number(2));
    ASSERT_TRUE(first && taken);
    EXPECT_EQ(first->photo.sha256, PhotoSha256(m_photo));
    EXPECT_FALSE(first->photo.offline) << "claimed before the outage";
    EXPECT_EQ(taken->photo.sha256, PhotoSha256(second));
    EXPECT_TRUE(taken->photo.offline);
    EXPECT_EQ(find(number(3))->claimedBy, u"desk-a"_qs) << "claimed once the server is back";
    RosterSession& b = desk(u"desk-b"_qs);
    EXPECT_EQ(next(b), number(4));

    const QString report = m_folder.filePath(u"report.csv"_qs);
    ASSERT_EQ(WriteRosterReport(*test::OpenStore(m_server), report), QString());
    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u"\r\n"_qs);
    EXPECT_TRUE(lines[2].endsWith(u",离线叫号"_qs)) << lines[2].toStdString();
    EXPECT_FALSE(lines[1].endsWith(u",离线叫号"_qs)) << lines[1].toStdString();
}

// While the server is away the desk still answers from what it read last and kept: 缺考 passes the
// examinee by here and reaches the roster once it is back (no other desk calls them up then), and
// the check for a photo identical to another examinee's looks in the copy and the kept records.
TEST_F(DeskFaults, DuringAnOutageAbsencesAndTheSamePhotoCheckUseWhatTheDeskKept) {
    RosterSession& a = desk(u"desk-a"_qs);
    ASSERT_EQ(next(a), number(1));
    ASSERT_EQ(test::RecordSaved(a, number(1) + u".jpg"_qs, m_photo).outcome,
              RecordOutcome::Recorded);
    ASSERT_EQ(next(a), number(2));
    stopServer();
    const QByteArray kept("\xFF\xD8 kept offline \xFF\xD9");
    EXPECT_EQ(a.recordSaved(number(2) + u".jpg"_qs, kept).outcome, RecordOutcome::Queued);
    ASSERT_TRUE(Eventually([&] { return a.online(); }, false, 5000));
    struct Answer {
        QStringList numbers;
        bool answered = false;
        bool roster = true;
    };
    const auto owners = [&](const QByteArray& bytes) {
        auto answer = std::make_shared<Answer>();
        a.findPhotoOwners(PhotoSha256(bytes),
                          [answer](const QList<ExamineeRecord>& found, bool fromRoster) {
                              for (const ExamineeRecord& owner : found)
                                  answer->numbers << owner.examinee.number;
                              answer->roster = fromRoster;
                              answer->answered = true;
                          });
        EXPECT_TRUE(answer->answered) << "answered at once while the server is away";
        EXPECT_FALSE(answer->roster);
        return answer->numbers;
    };
    EXPECT_EQ(owners(m_photo), QStringList{number(1)}) << "from the copy";
    EXPECT_EQ(owners(kept), QStringList{number(2)}) << "from the kept record";
    EXPECT_TRUE(owners("\xFF\xD8 nobody's \xFF\xD9").isEmpty());

    ASSERT_EQ(next(a), number(3));
    QSignalSpy absent(&a, &RosterSession::markedAbsent);
    a.markCurrentAbsent();
    ASSERT_EQ(absent.count(), 1);
    EXPECT_TRUE(absent.first().at(1).toBool()) << "kept for the roster";
    EXPECT_FALSE(a.current());
    EXPECT_EQ(next(a), number(4)) << "passed by here";

    startServer();
    EXPECT_TRUE(Eventually([&] { return find(number(3))->status; }, ExamineeStatus::Absent, 10000));
    EXPECT_TRUE(Eventually([&] { return a.pendingRecordCount(); }, 0, 10000));
    RosterSession& b = desk(u"desk-b"_qs);
    EXPECT_EQ(next(b), number(5)) << "nor called up at another desk";
}

// 缺考 asked of a server that stops answering is kept as soon as the desk sees it does not answer,
// as a claim is: not once the call is ended (here only after a minute), and it reaches the roster.
TEST_F(DeskFaults, AnAbsenceAskedOfAFrozenServerIsKeptWithoutWaitingForTheCall) {
    RosterSession& a = desk(u"desk-a"_qs, 10min, QString(), 60s);
    ASSERT_EQ(next(a), number(1));
    ASSERT_TRUE(a.waitIdle());
    ASSERT_EQ(test::FreezePostgresServer(), QString());
    m_frozen = true;
    QSignalSpy absent(&a, &RosterSession::markedAbsent);
    a.markCurrentAbsent();
    EXPECT_TRUE(Eventually([&] { return absent.count(); }, 1, 20000));
    ASSERT_FALSE(absent.isEmpty());
    EXPECT_TRUE(absent.first().at(1).toBool()) << "kept for the roster";
    EXPECT_FALSE(a.current());
    ASSERT_EQ(test::ThawPostgresServer(), QString());
    m_frozen = false;
    EXPECT_TRUE(connected(a, 10000));
    EXPECT_EQ(next(a), number(2));
    EXPECT_TRUE(Eventually([&] { return find(number(1))->status; }, ExamineeStatus::Absent, 10000));
    EXPECT_EQ(absent.count(), 1) << "told once";
}

TEST_F(DeskFaults, ADeskStartingUpOrUpgradingDoesNotQueueTheOthers) {
    RosterSession& a = desk(u"desk-a"_qs);
    ASSERT_TRUE(connected(a));
    // A roster of the version before, as an older desk left it.
    ASSERT_EQ(test::ExecPostgres(m_server, u"ALTER TABLE examinee DROP COLUMN claim_token, DROP "
                                           "COLUMN claim_desk, DROP COLUMN taken_offline; DROP "
                                           "TABLE kavrel_schema"_qs),
              QString());
    m_desks.clear();

    // A desk at work holds a row of the roster in a transaction.
    const QString name = u"kavrel-writer"_qs;
    {
        QSqlDatabase writer = QSqlDatabase::addDatabase(u"QPSQL"_qs, name);
        writer.setHostName(m_server.host);
        writer.setPort(m_server.port);
        writer.setDatabaseName(m_server.database);
        writer.setUserName(m_server.user);
        ASSERT_TRUE(writer.open()) << writer.lastError().text().toStdString();
        QSqlQuery query(writer);
        ASSERT_TRUE(query.exec(u"BEGIN"_qs));
        ASSERT_TRUE(query.exec(u"UPDATE examinee SET name = name WHERE number = '"_qs + number(1) +
                               u"'"_qs));

        // The upgrade cannot have its table lock now: it gives up at once and leaves the others
        // alone, instead of waiting and making them wait behind it.
        QElapsedTimer clock;
        clock.start();
        StoreError error;
        StoreConfig upgrading = m_server;
        upgrading.desk = u"desk-c"_qs;
        EXPECT_FALSE(RosterStore::open(upgrading, &error));
        EXPECT_LT(clock.elapsed(), 1500);
        EXPECT_EQ(error.kind, StoreErrorKind::Unreachable) << error.message.toStdString();

        ASSERT_TRUE(query.exec(u"COMMIT"_qs));
    }
    QSqlDatabase::removeDatabase(name);
    // Once the roster is free the upgrade goes through, and a desk at the current version
    // opens without taking any lock that others would wait for.
    RosterSession& c = desk(u"desk-c"_qs);
    ASSERT_TRUE(connected(c));
    EXPECT_EQ(next(c), number(1));

    const QString writerName = u"kavrel-writer-2"_qs;
    {
        QSqlDatabase writer = QSqlDatabase::addDatabase(u"QPSQL"_qs, writerName);
        writer.setHostName(m_server.host);
        writer.setPort(m_server.port);
        writer.setDatabaseName(m_server.database);
        writer.setUserName(m_server.user);
        ASSERT_TRUE(writer.open());
        QSqlQuery query(writer);
        ASSERT_TRUE(query.exec(u"BEGIN"_qs));
        ASSERT_TRUE(query.exec(u"LOCK TABLE examinee IN ROW EXCLUSIVE MODE"_qs));
        QElapsedTimer clock;
        clock.start();
        StoreConfig starting = m_server;
        starting.desk = u"desk-d"_qs;
        StoreError error;
        EXPECT_TRUE(RosterStore::open(starting, &error)) << error.message.toStdString();
        EXPECT_LT(clock.elapsed(), 1000);
        query.exec(u"COMMIT"_qs);
    }
    QSqlDatabase::removeDatabase(writerName);
}

TEST_F(DeskFaults, ARestartedDeskGetsBackTheExamineeItHeld) {
    // What a desk killed while number 2 was called up leaves behind.
    StoreConfig killed = m_server;
    killed.desk = u"desk-a"_qs;
    killed.deskIdentity = u"desk-a-identity"_qs;
    const std::unique_ptr<RosterStore> before = test::OpenStore(killed);
    ASSERT_TRUE(before->claim(number(2)).ok());

    RosterSession& other = desk(u"desk-b"_qs);
    EXPECT_EQ(next(other), number(1));
    RosterSession& restarted = desk(u"desk-a"_qs, 10min, u"desk-a-identity"_qs);
    EXPECT_EQ(next(restarted), number(2)) << "its own examinee first, not the claim time later";
    EXPECT_EQ(next(other), number(3));
}

TEST_F(DeskFaults, PhotoFilesNoRecordPointsToAreListedAndRecordedAfterALook) {
    RosterSession& a = desk(u"desk-a"_qs);
    ASSERT_TRUE(test::CallUp(a, number(2)).ok());
    ASSERT_EQ(test::RecordSaved(a, number(2) + u".jpg"_qs, m_photo).outcome,
              RecordOutcome::Recorded);
    const QDir photos(a.config().photoFolder);
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(photos.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const QByteArray orphan("\xFF\xD8 killed before the record \xFF\xD9");
    write(number(1) + u".jpg"_qs, orphan);                       // no record at all
    write(number(2) + u".jpg"_qs, "\xFF\xD8 a retake \xFF\xD9"); // not the recorded photo
    write(u"notes.jpg"_qs, "\xFF\xD8?");                         // no examinee's name
    ASSERT_TRUE(a.waitIdle());
    a.lookForUnrecordedPhotos();
    ASSERT_TRUE(a.waitIdle());
    const QList<UnrecordedPhoto> found = a.unrecordedPhotos();
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(found[0].fileName, number(1) + u".jpg"_qs);
    EXPECT_EQ(found[0].number, number(1));
    EXPECT_EQ(found[1].number, number(2));
    EXPECT_EQ(found[2].fileName, u"notes.jpg"_qs);
    EXPECT_TRUE(found[2].number.isEmpty());

    QString error;
    ASSERT_TRUE(a.recordUnrecordedPhoto(found[0], &error)) << error.toStdString();
    ASSERT_TRUE(a.waitIdle());
    const auto record = find(number(1));
    EXPECT_EQ(record->status, ExamineeStatus::Taken);
    EXPECT_EQ(record->photo.sha256, PhotoSha256(orphan));
    EXPECT_FALSE(a.recordUnrecordedPhoto(found[2], &error));

    const QString report = m_folder.filePath(u"report.csv"_qs);
    ReportExtras extras{a.conflicts(), a.unrecordedPhotos()};
    ASSERT_EQ(WriteRosterReport(*test::OpenStore(m_server), report, extras), QString());
    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()).count(u",未登记照片,"_qs), 2);
}

TEST_F(DeskFaults, PhotoTimesAreTheDatabasesClockWhateverTheDesksSays) {
    constexpr qint64 Skew = 3 * 3600 * 1000 + 30 * 60 * 1000; // three and a half hours
    SetDeskClockOffset(Skew);
    RosterSession& a = desk(u"desk-a"_qs);
    ASSERT_TRUE(connected(a));
    QTest::qWait(300);                                      // a heartbeat measures the clocks
    const qint64 now = QDateTime::currentMSecsSinceEpoch(); // this machine is the server's
    ASSERT_EQ(next(a), number(1));
    ASSERT_EQ(test::RecordSaved(a, number(1) + u".jpg"_qs, m_photo).outcome,
              RecordOutcome::Recorded);
    ASSERT_EQ(next(a), number(2));
    stopServer();
    EXPECT_EQ(a.recordSaved(number(2) + u".jpg"_qs, m_photo).outcome, RecordOutcome::Queued);
    startServer();
    EXPECT_TRUE(Eventually([&] { return a.pendingRecordCount(); }, 0, 10000));
    for (int n : {1, 2}) {
        SCOPED_TRACE(n);
        const qint64 taken = find(number(n))->photo.takenAtMs;
        EXPECT_LT(std::abs(taken - now), 60 * 1000) << "off by " << (taken - now) << " ms";
    }
}

TEST_F(DeskFaults, ARecordTheRosterRefusesIsToldWithItsPhotoAndDropped) {
    RosterSession& a = desk(u"desk-a"_qs);
    ASSERT_EQ(next(a), number(1));
    ASSERT_EQ(test::ExecPostgres(m_server,
                                 u"DELETE FROM examinee WHERE number = '"_qs + number(1) + u"'"_qs),
              QString());
    QSignalSpy refused(&a, &RosterSession::pendingRecordRefused);
    test::RecordSaved(a, number(1) + u".jpg"_qs, m_photo);
    ASSERT_EQ(refused.count(), 1);
    const QString message = refused.first().first().toString();
    EXPECT_TRUE(message.contains(number(1) + u".jpg"_qs)) << message.toStdString();
    EXPECT_EQ(a.pendingRecordCount(), 0);
    EXPECT_TRUE(a.conflicts().isEmpty());
}

TEST_F(DeskFaults, ASecondDeskUnderANameInUseIsRefusedAndCallsNobody) {
    RosterSession& first = desk(u"desk-same"_qs, 10min, u"one"_qs);
    ASSERT_EQ(next(first), number(1));
    RosterSession& second = desk(u"desk-same"_qs, 10min, u"two"_qs);
    QSignalSpy refused(&second, &RosterSession::deskRefused);
    EXPECT_TRUE(Eventually([&] { return second.serverState(); }, LinkState::Refused, 3000));
    ASSERT_FALSE(refused.isEmpty());
    EXPECT_TRUE(refused.first().first().toString().contains(u"desk-same"_qs));
    EXPECT_FALSE(test::CallNext(second).ok());
    EXPECT_FALSE(second.current());
    EXPECT_EQ(next(first), number(2));
}

} // namespace
} // namespace kavrel::roster
