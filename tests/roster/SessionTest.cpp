// A desk's session on a SQLite roster: calling up, file names, photo records, kept records,
// the asynchronous import and the report.

#include "Fifo.h"
#include "Eventually.h"
#include "PendingRecords.h"
#include "RosterFixtures.h"
#include "RosterImport.h"
#include "RosterReport.h"
#include "RosterSession.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace kavrel::roster {
namespace {

// Runs desk sessions on a real SQLite roster in a temporary folder and checks both what a session
// reports and what a separately opened store then finds. The Session fixture imports three
// examinees before each of its tests, and the tests that need a session open one on the same
// configuration. The PendingRecords tests need no roster: they work on the file of kept records
// alone, for which RecordOf gives a record with just its number set.
PendingRecord RecordOf(const QString& number) {
    PendingRecord record;
    record.number = number;
    return record;
}

class Session : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running. The store closes at the end of this
    // method, before a session opens the same roster.
    void SetUp() override {
        m_config = test::SqliteSessionConfig(m_folder.path(), u"desk-1"_qs);
        StoreError error;
        std::unique_ptr<RosterStore> store = RosterStore::open(m_config.store, &error);
        ASSERT_TRUE(store) << error.message.toStdString();
        ASSERT_TRUE(store->importExaminees(test::RosterExaminees(3)).ok());
    }

    // ASSERT needs a function returning void, so this only records the failure and may return
    // null; callers have to check the pointer.
    std::unique_ptr<RosterSession> open() {
        StoreError error;
        std::unique_ptr<RosterSession> session = RosterSession::open(m_config, &error);
        EXPECT_TRUE(session) << error.message.toStdString();
        return session;
    }

    // Destroyed after the locals of a test body, so a session still open there is closed before
    // its folder is deleted.
    QTemporaryDir m_folder;
    SessionConfig m_config;
};

// Counts from 1. It relies on RosterExaminees giving the same first examinees whatever the length
// asked for, so that number(2) is the second of the three imported.
QString number(int n) {
    return test::RosterExaminees(n).last().number;
}

TEST_F(Session, CallsUpInOrderHandingBackAnUnsavedExaminee) {
    std::unique_ptr<RosterSession> session = open();
    ASSERT_TRUE(session);
    QSignalSpy changed(session.get(), &RosterSession::currentChanged);
    EXPECT_EQ(session->targetFileName().error, u"没有叫到考生"_qs);

    ASSERT_TRUE(test::CallNext(*session).ok());
    ASSERT_TRUE(session->current());
    EXPECT_EQ(session->current()->examinee.number, number(1));
    EXPECT_EQ(session->targetFileName().fileName, number(1) + u".jpg"_qs);
    // Moving on without a photo gives examinee 1 back, yet the call goes on to 2 rather than
    // handing out 1 again.
    ASSERT_TRUE(test::CallNext(*session).ok());
    EXPECT_EQ(session->current()->examinee.number, number(2));
    // One signal for each call: giving back the old examinee does not add one of its own.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(test::FindExaminee(m_config.store, number(1))->status, ExamineeStatus::Pending)
        << "the skipped examinee is free for the next desk at once";

    ASSERT_TRUE(test::CallUp(*session, number(3)).ok());
    EXPECT_EQ(session->current()->examinee.number, number(3));
    EXPECT_EQ(test::FindExaminee(m_config.store, number(2))->status, ExamineeStatus::Pending);
    // The session has to go before the count, since the examinee is given back when it is
    // destroyed.
    session.reset();
    StoreError error;
    EXPECT_EQ(RosterStore::open(m_config.store, &error)->counts().value.claimed, 0)
        << "a closing desk gives its examinee back";
}

TEST_F(Session, RecordsTheSavedPhotosSizeAndHash) {
    std::unique_ptr<RosterSession> session = open();
    ASSERT_TRUE(session);
    ASSERT_TRUE(test::CallNext(*session).ok());
    // The space after \xD8 also ends the escape; without it the letter a would be read as another
    // hex digit. The literal comes to 13 bytes.
    const QByteArray bytes("\xFF\xD8 a photo \xFF\xD9");
    const RecordResult recorded = test::RecordSaved(*session, number(1) + u".jpg"_qs, bytes);
    EXPECT_EQ(recorded.outcome, RecordOutcome::Recorded) << recorded.message.toStdString();
    EXPECT_FALSE(session->current()) << "the desk goes on to the next examinee";
    const auto record = test::FindExaminee(m_config.store, number(1));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status, ExamineeStatus::Taken);
    EXPECT_EQ(record->photo.size, bytes.size());
    EXPECT_EQ(record->photo.sha256,
              u"aacd31f5ade1a235f36a38943dc3b195d304396ced2194395ff0032b9f072327"_qs);
    EXPECT_EQ(record->photo.desk, u"desk-1"_qs);
    EXPECT_EQ(session->recordSaved(u"x.jpg"_qs, bytes).outcome, RecordOutcome::Failed)
        << "no examinee is called up";
}

TEST_F(Session, RecordsKeptFromAnEarlierRunAreWrittenWhenTheSessionOpens) {
    {
        const StoreConfig store = m_config.store;
        // Both objects use one file and tell their records apart by the roster identity.
        // otherRoster is created before pending writes, yet its later add must leave the record of
        // pending in the file.
        PendingRecords pending(m_config.pendingRecordsFile, store.rosterIdentity());
        PendingRecords otherRoster(m_config.pendingRecordsFile, u"postgresql://elsewhere"_qs);
        QString error;
        const PhotoRecord photo{number(2) + u".jpg"_qs, 99,   QString(64, u'b'), 1000,
                                u"desk-1"_qs,           false};
        // Both records have the same number, so the later one wins; were the older kept, the
        // checks below would find old.jpg and size 1.
        PendingRecord older;
        older.number = number(2);
        older.photo = {u"old.jpg"_qs, 1, QString(64, u'a'), 1, {}, false};
        ASSERT_TRUE(pending.add(older, &error));
        PendingRecord newer = older;
        newer.photo = photo;
        ASSERT_TRUE(pending.add(newer, &error)) << "replaces the older record";
        PendingRecord other = newer;
        other.number = u"X1"_qs;
        ASSERT_TRUE(otherRoster.add(other, &error));
        ASSERT_EQ(pending.records().size(), 1);
    }
    std::unique_ptr<RosterSession> session = open();
    ASSERT_TRUE(session);
    // Opening need not wait for the records to be written, so the count is polled until it is 0.
    EXPECT_TRUE(kavrel::test::Eventually([&] { return session->pendingRecordCount(); }, 0));
    const auto record = test::FindExaminee(m_config.store, number(2));
    EXPECT_EQ(record->status, ExamineeStatus::Taken);
    EXPECT_EQ(record->photo.fileName, number(2) + u".jpg"_qs);
    EXPECT_EQ(record->photo.size, 99);
    EXPECT_EQ(
        PendingRecords(m_config.pendingRecordsFile, u"postgresql://elsewhere"_qs).records().size(),
        1)
        << "another roster's records stay";
}

TEST(PendingRecords, ADamagedFileIsNeitherReadNorOverwritten) {
    QTemporaryDir folder;
    const QString path = folder.filePath(u"pending.json"_qs);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{ not json");
    file.close();
    PendingRecords pending(path, u"sqlite:/roster"_qs);
    EXPECT_TRUE(pending.records().isEmpty());
    EXPECT_FALSE(pending.readError().isEmpty());
    QString error;
    PendingRecord record;
    record.number = u"1"_qs;
    // The file could not be read, so writing it anew would lose whatever it still holds; add
    // refuses and leaves the bytes alone.
    EXPECT_FALSE(pending.add(record, &error));
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("{ not json"));
}

// The kept records are read at start: a FIFO under their name would hold it for good. Nothing is
// written through a link (here to a file of the test's own), onto a FIFO, or onto another
// account's file.
TEST(PendingRecords, NeitherReadsAFifoNorWritesThroughALink) {
    QTemporaryDir folder;
    const QString path = folder.filePath(u"pending.json"_qs);
    // Opening a FIFO for reading normally waits until somebody opens it for writing, and nobody
    // does here; hence the wrapper around records and add.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    PendingRecords pending(path, u"sqlite:/roster"_qs);
    EXPECT_TRUE(kavrel::test::FinishesWithoutWaitingOn(
        path, [&] { EXPECT_TRUE(pending.records().isEmpty()); }));
    EXPECT_TRUE(pending.readError().contains(path)) << pending.readError().toStdString();
    QString error;
    EXPECT_TRUE(kavrel::test::FinishesWithoutWaitingOn(path, [&] {
        EXPECT_FALSE(pending.add(RecordOf(u"1"_qs), &error));
    }));
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    // isFile is false for a missing file as well; the remove below, which has to succeed, shows
    // that the FIFO is still there.
    EXPECT_FALSE(QFileInfo(path).isFile()) << "the FIFO was replaced";
    ASSERT_TRUE(QFile::remove(path));

    const QString target = folder.filePath(u"target.txt"_qs);
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{}");
    }
    ASSERT_TRUE(QFile::link(target, path));
    error.clear();
    EXPECT_FALSE(pending.add(RecordOf(u"1"_qs), &error));
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("{}"));
    file.close();
    // The link must stay too, as replacing it by a regular file would leave the target untouched
    // just the same.
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    ASSERT_TRUE(QFile::remove(path));

    // Comes last because GTEST_SKIP returns from the test: nothing after it runs for an ordinary
    // account, while failures above still count.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another account";
    ASSERT_TRUE(QFile::copy(target, path));
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    EXPECT_FALSE(pending.add(RecordOf(u"1"_qs), &error));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QFile(path).size(), 2);
}

TEST_F(Session, ImportsOffTheWindowsThreadAndACancelledWriteWritesNothing) {
    const QString path = m_folder.filePath(u"more.csv"_qs);
    QList<QStringList> rows = test::RosterRows(600);
    // Index 10 is source row 12: one more for the header and one because source rows count from 1.
    // That leaves 599 of the 600 to import.
    rows[10][0].clear();
    ASSERT_EQ(test::WriteCsvFixture(path, test::RosterHeader(), rows, test::CsvEncoding::Gb18030),
              QString());
    QFuture<ImportPreview> reading = ReadRosterFileAsync(path, FileNamePattern(), NewCancelFlag());
    reading.waitForFinished();
    const ImportPreview preview = reading.result();
    ASSERT_TRUE(preview.read.ok()) << preview.read.error.toStdString();
    ASSERT_TRUE(preview.recognised);
    EXPECT_EQ(preview.check.examinees.size(), 599);
    ASSERT_EQ(preview.check.badRows.size(), 1);
    EXPECT_EQ(preview.check.badRows.first().row, 12);

    const CancelFlag cancelled = NewCancelFlag();
    *cancelled = true;
    QFuture<StoreResult<ImportCount>> refused =
        WriteRosterAsync(m_config.store, preview.check.examinees, cancelled);
    refused.waitForFinished();
    EXPECT_TRUE(refused.result().value.cancelled);

    QFuture<StoreResult<ImportCount>> writing =
        WriteRosterAsync(m_config.store, preview.check.examinees, NewCancelFlag());
    writing.waitForFinished();
    ASSERT_TRUE(writing.result().ok()) << writing.result().error.message.toStdString();
    // 596 and 3 make the 599. Had the cancelled write stored anything new, more than three would
    // count as updated.
    EXPECT_EQ(writing.result().value.added, 596) << "three were on the roster already";
    EXPECT_EQ(writing.result().value.updated, 3);
    EXPECT_EQ(writing.progressMaximum(), 599);
}

TEST_F(Session, TheReportListsEveryExamineeForASpreadsheetProgram) {
    std::unique_ptr<RosterSession> session = open();
    ASSERT_TRUE(session);
    ASSERT_TRUE(test::OpenStore(m_config.store)
                    ->importExaminees({{u"=1+1"_qs, u"王, \"小\"明"_qs, {}, {}, {}}})
                    .ok());
    ASSERT_TRUE(test::CallNext(*session).ok());
    ASSERT_EQ(test::RecordSaved(*session, number(1) + u".jpg"_qs, "abc").outcome,
              RecordOutcome::Recorded);
    const QString path = m_folder.filePath(u"report.csv"_qs);
    const std::unique_ptr<RosterStore> store = test::OpenStore(m_config.store);
    ASSERT_EQ(WriteRosterReport(*store, path), QString());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(u"\r\n"_qs);
    ASSERT_EQ(lines.size(), 6) << "header, four examinees, and the end of the last line";
    EXPECT_EQ(
        lines[0],
        u"考生号,姓名,身份证号,考场/场次,状态,照片文件,大小（字节）,SHA-256,拍摄时间,拍照台,备注"_qs);
    // A plain split works only because no field of this line holds a comma. Field 8, the time, is
    // left unchecked as it differs from run to run.
    const QStringList taken = lines[1].split(u',');
    ASSERT_EQ(taken.size(), 11);
    EXPECT_EQ(taken[0], number(1));
    EXPECT_EQ(taken[4], u"已拍"_qs);
    EXPECT_EQ(taken[5], number(1) + u".jpg"_qs);
    EXPECT_EQ(taken[6], u"3"_qs);
    EXPECT_EQ(taken[7], PhotoSha256("abc"));
    EXPECT_EQ(taken[9], u"desk-1"_qs);
    // Without a photo the line ends at the status instead of filling the remaining columns with
    // empty fields.
    EXPECT_TRUE(lines[2].endsWith(u",待拍"_qs)) << lines[2].toStdString();
    // The apostrophe makes a spreadsheet take =1+1 as text instead of a formula. The comma puts
    // the name in quotes, and the quotes inside it are doubled.
    EXPECT_EQ(lines[4], u"'=1+1,\"王, \"\"小\"\"明\",,,待拍"_qs);

    EXPECT_FALSE(WriteRosterReport(*store, m_folder.filePath(u"no/such/report.csv"_qs)).isEmpty());
}

} // namespace
} // namespace kavrel::roster
