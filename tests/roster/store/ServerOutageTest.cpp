// The PostgreSQL server going away in the middle of a desk's work, and coming back.

#include "Eventually.h"
#include "RosterFixtures.h"
#include "RosterSession.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace kavrel::roster {
namespace {

using namespace std::chrono_literals;

// Each test starts with an open session on a live server, two examinees imported and the first one
// called up. The server is shared with other tests, so m_stopped tracks whether this test has it
// down and TearDown brings it back.
class ServerOutage : public ::testing::Test {
protected:
    void SetUp() override {
        QString whyNot;
        std::optional<StoreConfig> server = test::PostgresTestConfig(u"desk-1"_qs, &whyNot);
        // A reachable server is not enough here. Dropping the configuration sends this reason
        // through the same fail-or-skip branch as a missing server.
        if (server && !qEnvironmentVariableIsSet("PGVERSION")) {
            server.reset();
            whyNot = u"PGVERSION is not set: the test cannot stop and start the server"_qs;
        }
        if (!server) {
            // Where PostgreSQL is required, a missing server fails the test instead of passing as
            // a skip. Either way SetUp returns here and the test body does not run.
            if (test::PostgresRequired()) {
                FAIL() << whyNot.toStdString();
            }
            GTEST_SKIP() << whyNot.toStdString();
        }
        ASSERT_EQ(test::ResetPostgresRoster(*server), QString());
        m_config.store = *server;
        // The file lies in the test's own folder, so records kept by one test are not picked up by
        // the next.
        m_config.pendingRecordsFile = m_folder.filePath(u"pending.json"_qs);
        m_config.retryInterval = 200ms;
        StoreError error;
        m_session = RosterSession::open(m_config, &error);
        ASSERT_TRUE(m_session) << error.message.toStdString();
        // Two are needed: one is still uncalled when the server goes down, so callNext cannot come
        // back empty-handed for lack of examinees.
        ASSERT_TRUE(m_session->store().importExaminees(test::RosterExaminees(2)).ok());
        ASSERT_TRUE(m_session->callNext().ok());
        ASSERT_TRUE(m_session->current());
    }

    void TearDown() override {
        // Also runs when an assertion ended the test early; otherwise the server would stay down
        // for the tests that follow.
        if (m_stopped) {
            EXPECT_EQ(test::StartPostgresServer(), QString());
        }
    }

    void stopServer() {
        ASSERT_EQ(test::StopPostgresServer(), QString());
        // Set only after the stop succeeded. startServer likewise clears it only after a
        // successful start, so a failed start is tried again in TearDown.
        m_stopped = true;
    }

    void startServer() {
        ASSERT_EQ(test::StartPostgresServer(), QString());
        m_stopped = false;
    }

    // Saves "the photo" of the current examinee while the server is down.
    QString saveWhileStopped() {
        // Read before saving: once the record is queued the session has no current examinee any
        // more.
        const QString number = m_session->current()->examinee.number;
        stopServer();
        const RecordResult result = m_session->recordSaved(number + u".jpg"_qs, m_photo);
        EXPECT_EQ(result.outcome, RecordOutcome::Queued) << result.message.toStdString();
        EXPECT_TRUE(result.message.contains(u"名单暂时无法连接"_qs))
            << result.message.toStdString();
        EXPECT_TRUE(result.message.contains(m_config.store.place())) << "says which server";
        EXPECT_EQ(m_session->pendingRecordCount(), 1);
        return number;
    }

    QTemporaryDir m_folder;
    SessionConfig m_config;
    std::unique_ptr<RosterSession> m_session;
    const QByteArray m_photo{"\xFF\xD8 the photo \xFF\xD9"};
    bool m_stopped = false;
};

TEST_F(ServerOutage, ARecordLostMidSaveIsKeptAndWrittenOnceTheServerIsBack) {
    // Listens from before the save, so it also catches the change when the record is queued. That
    // is why the last signal is checked below and not the first.
    QSignalSpy written(m_session.get(), &RosterSession::pendingRecordsChanged);
    const QString number = saveWhileStopped();
    EXPECT_FALSE(m_session->current()) << "the desk goes on";

    const auto next = m_session->callNext();
    // Only finished photos are kept for later. Calling an examinee needs the server's answer, so
    // it fails at once.
    EXPECT_EQ(next.error.kind, StoreErrorKind::Unreachable);
    EXPECT_TRUE(next.error.message.contains(m_config.store.place()))
        << next.error.message.toStdString();

    // While the server stays away each try waits longer: a try at a server that does not answer
    // holds the window up to the connect timeout.
    EXPECT_EQ(m_session->nextRetryIn(), 200ms);
    m_session->retryPendingRecords();
    EXPECT_EQ(m_session->nextRetryIn(), 400ms);
    // Three more failed tries would double 400 ms to 800, 1600 and 3200 ms; the cap of 8 × 200 ms
    // holds it at 1600.
    m_session->retryPendingRecords();
    m_session->retryPendingRecords();
    m_session->retryPendingRecords();
    EXPECT_EQ(m_session->nextRetryIn(), 1600ms) << "at most eight times the interval";

    startServer();
    // Nothing here calls retryPendingRecords, so the session's own timer has to do it. The wait
    // reached by now, 1.6 seconds, fits well into the ten allowed.
    EXPECT_TRUE(
        kavrel::test::Eventually([this] { return m_session->pendingRecordCount(); }, 0, 10000))
        << "the session offers the kept record again on its own";
    ASSERT_FALSE(written.isEmpty());
    EXPECT_EQ(written.last().first().toInt(), 0);
    const auto record = m_session->store().find(number);
    ASSERT_TRUE(record.ok()) << record.error.message.toStdString();
    ASSERT_TRUE(record.value);
    EXPECT_EQ(record.value->status, ExamineeStatus::Taken);
    EXPECT_EQ(record.value->photo.sha256, PhotoSha256(m_photo));
    EXPECT_EQ(record.value->photo.size, m_photo.size());
}

TEST_F(ServerOutage, AKeptRecordTheRosterRefusesLaterIsReportedToTheOperator) {
    QSignalSpy refused(m_session.get(), &RosterSession::pendingRecordRefused);
    const QString number = saveWhileStopped();
    startServer();
    // Removes the examinee behind the session's back. The retry then reaches a server that answers
    // and refuses, which is a different case from one that cannot be reached.
    ASSERT_EQ(test::ExecPostgres(m_config.store,
                                 u"DELETE FROM examinee WHERE number = '"_qs + number + u"'"_qs),
              QString());
    m_session->retryPendingRecords();
    // A refused record leaves the queue, since offering it again would bring the same refusal; the
    // signal is what remains of it for the operator.
    EXPECT_EQ(m_session->pendingRecordCount(), 0);
    ASSERT_EQ(refused.count(), 1);
    const QString message = refused.first().first().toString();
    EXPECT_TRUE(message.contains(number) && message.contains(number + u".jpg"_qs))
        << message.toStdString();
}

} // namespace
} // namespace kavrel::roster
