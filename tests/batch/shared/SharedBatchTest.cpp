// Several workers on one batch: the claims on SQLite and on the PostgreSQL server of the test
// run, and three kavrel batch processes sharing a folder through a real server, one of them
// killed on the way.

#include "BatchFixtures.h"
#include "BatchRow.h"
#include "BatchRun.h"
#include "PictureClaims.h"
#include "PicturePipeline.h"

#include "FaceDetector.h"
#include "ProfileStore.h"

#include "DeskRoster.h"
#include "RosterFixtures.h"
#include "RosterSettings.h"
#include "RosterStore.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace kavrel::batch {
namespace {

using namespace std::chrono_literals;
using roster::StoreConfig;
using roster::StoreKind;

// Checks one set of claim rules against two stores, the parameter choosing which, then drives real
// batch processes against the server. SetUp fills m_config and worker() opens one PictureClaims
// per name on it, so a test can play several machines in one process that meet only in the store.
// The process test inherits that fixture, adds roster settings and pictures, and judges the batch
// from outside by the workers' output, reports, photos and roster entries. SetUp has to finish
// before worker() is called, since the claims are opened on the configuration it leaves.
enum class Backend { Sqlite, Postgres };

// The SQLite case gets a new file in a temporary folder for each test, while the PostgreSQL case
// meets the same server again and has to clear it first.
class Shared : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (GetParam() == Backend::Sqlite) {
            m_config.kind = StoreKind::Sqlite;
            m_config.sqliteFile = m_folder.filePath(QStringLiteral("roster.sqlite"));
            return;
        }
        QString whyNot;
        const std::optional<StoreConfig> server =
            roster::test::PostgresTestConfig(QString(), &whyNot);
        // Without a server the test is skipped, unless the run declares PostgreSQL required; then
        // it fails with the same reason, so such a run can't pass by skipping.
        if (!server) {
            if (roster::test::PostgresRequired()) {
                FAIL() << whyNot.toStdString();
            }
            GTEST_SKIP() << whyNot.toStdString();
        }
        m_config = *server;
        ASSERT_EQ(roster::test::ResetPostgresRoster(m_config), QString());
        // An empty string means success here. Dropping the table keeps rows that another test left
        // under the same batch name from being claimed in this one. IF EXISTS covers a server that
        // has no such table yet, and the raised message level silences the notice PostgreSQL would
        // send for it.
        ASSERT_EQ(roster::test::ExecPostgres(m_config,
                                             QStringLiteral("SET client_min_messages TO warning; "
                                                            "DROP TABLE IF EXISTS batch_picture")),
                  QString());
    }

    // Ten minutes is far longer than these tests hold a claim, so claims lapse only where a short
    // timeout is passed. A failed open is reported but doesn't end the test, and the null pointer
    // is returned, so callers assert the result before using it.
    std::unique_ptr<PictureClaims> worker(const QString& name,
                                          std::chrono::milliseconds timeout = 10min,
                                          const QString& batch = QStringLiteral("考场一")) {
        roster::StoreError error;
        auto claims = PictureClaims::open(m_config, batch, name, timeout, &error);
        EXPECT_TRUE(claims) << error.message.toStdString();
        return claims;
    }

    // The count is an upper limit: a shorter or empty list is a normal answer, and only a store
    // error fails the test here.
    static QStringList claimed(PictureClaims& claims, int count) {
        const auto result = claims.claim(count);
        EXPECT_TRUE(result.ok()) << result.error.message.toStdString();
        return result.value;
    }

    // The outcome names its own item, {"of":"1.jpg"} for 1.jpg, so a later read shows whether it
    // came back with the right picture. False means the claim wasn't this worker's to finish,
    // which is kept apart from a store error.
    static bool done(PictureClaims& claims, const QString& item) {
        const auto result = claims.done(item, QStringLiteral("{\"of\":\"%1\"}").arg(item));
        EXPECT_TRUE(result.ok()) << result.error.message.toStdString();
        return result.value;
    }

    QTemporaryDir m_folder;
    StoreConfig m_config;
};

const QStringList Items{"1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg", "6.jpg"};

TEST_P(Shared, WorkersClaimDifferentItemsInOrderAndEveryoneReadsTheOutcomes) {
    auto a = worker(QStringLiteral("a"));
    auto b = worker(QStringLiteral("b"));
    // This worker shares the name "a" with the first one, so only the batch name keeps their lists
    // apart.
    auto other = worker(QStringLiteral("a"), 10min, QStringLiteral("考场二"));
    ASSERT_TRUE(a && b && other);
    ASSERT_TRUE(a->add(Items).ok());
    // mid(3) gives 4.jpg to 6.jpg, which are already listed, so only 7.jpg is new and the batch
    // grows from six to seven.
    ASSERT_TRUE(b->add(Items.mid(3) + QStringList{"7.jpg"}).ok()) << "what a listed stays";
    ASSERT_TRUE(other->add({QStringLiteral("1.jpg")}).ok());

    EXPECT_EQ(claimed(*a, 2), (QStringList{"1.jpg", "2.jpg"}));
    EXPECT_EQ(claimed(*b, 3), (QStringList{"3.jpg", "4.jpg", "5.jpg"}));
    EXPECT_EQ(claimed(*a, 5), (QStringList{"6.jpg", "7.jpg"}));
    EXPECT_EQ(claimed(*b, 1), QStringList()) << "everything is held";
    EXPECT_EQ(claimed(*other, 5), QStringList{"1.jpg"}) << "another batch of the same names";

    EXPECT_FALSE(done(*b, QStringLiteral("1.jpg"))) << "a holds it";
    EXPECT_TRUE(done(*a, QStringLiteral("1.jpg")));
    EXPECT_FALSE(done(*a, QStringLiteral("1.jpg"))) << "done once";
    EXPECT_TRUE(done(*b, QStringLiteral("4.jpg")));
    const auto state = a->state();
    ASSERT_TRUE(state.ok());
    // Seen from a: 1.jpg and 4.jpg are done and b holds 3.jpg and 5.jpg. The remaining three are
    // a's own claims, which count neither as free nor as held by others.
    EXPECT_EQ(state.value.total, 7);
    EXPECT_EQ(state.value.done, 2);
    EXPECT_EQ(state.value.heldByOthers, 2);
    EXPECT_EQ(state.value.free, 0);

    // What a gives back, b takes.
    ASSERT_TRUE(a->releaseAll().ok());
    // Ten are asked for and three come: 1.jpg and 4.jpg are done, and b isn't handed 3.jpg and
    // 5.jpg again because it still holds them.
    EXPECT_EQ(claimed(*b, 10), (QStringList{"2.jpg", "6.jpg", "7.jpg"}));
    const auto outcomes = b->outcomes();
    ASSERT_TRUE(outcomes.ok());
    ASSERT_EQ(outcomes.value.size(), 2);
    EXPECT_EQ(outcomes.value[0].first, u"1.jpg");
    EXPECT_EQ(outcomes.value[0].second, u"{\"of\":\"1.jpg\"}");
    EXPECT_EQ(outcomes.value[1].first, u"4.jpg");
}

TEST_P(Shared, TheClaimsOfAWorkerThatWentAwayComeBackAfterTheTimeout) {
    auto gone = worker(QStringLiteral("gone"), 400ms);
    auto alive = worker(QStringLiteral("alive"), 400ms);
    auto late = worker(QStringLiteral("late"), 400ms);
    ASSERT_TRUE(gone && alive && late);
    ASSERT_TRUE(gone->add(Items).ok());
    EXPECT_EQ(claimed(*gone, 2), (QStringList{"1.jpg", "2.jpg"}));
    EXPECT_EQ(claimed(*alive, 1), QStringList{"3.jpg"});
    // alive renews its claim; gone says nothing more.
    for (int i = 0; i < 6; ++i) {
        // Six pauses make at least 600 ms, past the 400 ms timeout, while the renewals come about
        // 100 ms apart. Both margins matter: the total must exceed the timeout, and a single pause
        // must stay well below it.
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(alive->renew().ok());
    }
    // The lapsed 1.jpg and 2.jpg come back in their old places, ahead of 4.jpg, which nobody had
    // claimed; 3.jpg is passed over because its claim was renewed.
    EXPECT_EQ(claimed(*late, 3), (QStringList{"1.jpg", "2.jpg", "4.jpg"}));
    EXPECT_FALSE(done(*gone, QStringLiteral("1.jpg"))) << "its claim lapsed and was taken";
    EXPECT_TRUE(done(*late, QStringLiteral("1.jpg")));
    EXPECT_TRUE(done(*alive, QStringLiteral("3.jpg")));
}

INSTANTIATE_TEST_SUITE_P(Stores, Shared, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) {
                             return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
                         });

// Three worker processes, as three machines would run them, on one folder and one real server;
// a fourth machine went away before they started, holding claims and having written one photo
// that it never recorded.
class ThreeWorkers : public Shared {};

TEST_P(ThreeWorkers, DoEveryPictureOnceTakeOverWhatADeadOneHeldAndEachReportTheWholeBatch) {
    using namespace test;
    QCoreApplication::setApplicationName(QStringLiteral("Kavrel"));
    constexpr int Pictures = 18;
    const QString batch = QStringLiteral("报名照片");
    const QList<roster::Examinee> examinees = roster::test::RosterExaminees(Pictures);
    roster::SessionConfig settings;
    settings.store = m_config;
    // The reports' worker names and the desk recorded with each photo are checked against this
    // name at the end.
    settings.store.desk = QStringLiteral("exam-office");
    desk::WriteRosterSettings(settings);
    roster::StoreError error;
    auto store = roster::RosterStore::open(settings.store, &error);
    ASSERT_TRUE(store) << error.message.toStdString();
    ASSERT_TRUE(store->importExaminees(examinees).ok());

    const QString in = m_folder.filePath(QStringLiteral("in"));
    const QString out = m_folder.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(in));
    ASSERT_TRUE(QDir().mkpath(out));
    QStringList all;
    for (int i = 0; i < Pictures; ++i) {
        // Each picture is named after its examinee's number, which ties folder, claims and roster
        // together. The sorted lists compared with this one later need these names to be in
        // ascending order already.
        all << examinees[i].number + QStringLiteral(".jpg");
        ASSERT_EQ(WriteJpeg(GoodPicture(i), in + u'/' + all.last()), QString());
    }

    // The machine that went away: its claims on the first three pictures and their examinees,
    // and the first one's photo file, complete but not recorded.
    auto dead = worker(QStringLiteral("dead-machine"), 3s, batch);
    ASSERT_TRUE(dead && dead->add(all).ok());
    ASSERT_EQ(claimed(*dead, 3), all.mid(0, 3));
    roster::StoreConfig deadDesk = settings.store;
    // The roster claims are made under a desk name derived from the batch alone, with no worker's
    // name in it.
    deadDesk.desk = SharedDeskName(batch);
    {
        auto deadStore = roster::RosterStore::open(deadDesk, &error);
        ASSERT_TRUE(deadStore);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(deadStore->claim(examinees[i].number).ok());
    }
    PhotoProfile oneInch;
    // Picks the preset that the processes get as --profile, so the leftover photo is made to the
    // same profile as theirs.
    for (const PhotoProfile& profile : PresetProfiles()) {
        if (profile.name == u"一寸")
            oneInch = profile;
    }
    const auto detector = face::SharedFaceDetector()->twin();
    // No done() follows this call, so the photo lies in the output folder while the batch still
    // lists its picture as open.
    const PictureOutcome leftOver =
        ProcessPicture({in + u'/' + all[0], all[0], out + u'/' + all[0], examinees[0].number},
                       PictureWork{oneInch, *detector, false, true, nullptr});
    ASSERT_EQ(leftOver.row.result, BatchResult::Written);
    dead.reset();

    // Destroying a QProcess kills a child that is still running, so an assertion that ends the
    // test early leaves no worker behind.
    QProcess workers[3];
    const auto reportOf = [this](int i) {
        return m_folder.filePath(QStringLiteral("report-%1.csv").arg(i));
    };
    for (int i = 0; i < 3; ++i)
        StartKavrelBatch(workers[i], {QStringLiteral("--profile"), QStringLiteral("一寸"),
                                      QStringLiteral("--roster"), QStringLiteral("--batch"), batch,
                                      QStringLiteral("--claim-timeout"), QStringLiteral("3"),
                                      QStringLiteral("--threads"), QStringLiteral("2"),
                                      QStringLiteral("--report"), reportOf(i), in, out});
    for (QProcess& process : workers)
        ASSERT_TRUE(process.waitForStarted());
    // One of the three dies too, claims in hand, once it has done a picture (if the others
    // leave it one).
    QByteArray output[3];
    // A bracket begins a picture's progress line, such as [1/18], so the kill waits for the first
    // of them. The state check ends the loop if the worker exits without printing one.
    while (!output[0].contains("[") && workers[0].state() == QProcess::Running) {
        workers[0].waitForReadyRead(1000);
        output[0] += workers[0].readAllStandardOutput();
    }
    // The worker may have run out of work and ended by itself. Otherwise kill() leaves it no
    // chance to give back its claims, and the others have to wait for them to lapse.
    if (workers[0].state() != QProcess::NotRunning) {
        workers[0].kill();
        ASSERT_TRUE(workers[0].waitForFinished(30000));
    }
    // Collects what was written after the last read; without it a finished picture could be
    // missing from the tally below.
    output[0] += workers[0].readAllStandardOutput();
    for (int i = 1; i < 3; ++i) {
        // The four minutes for each worker have to cover the wait for lapsed claims as well as the
        // pictures themselves.
        ASSERT_TRUE(workers[i].waitForFinished(240000));
        output[i] += workers[i].readAllStandardOutput();
        EXPECT_EQ(workers[i].exitCode(), 0)
            << output[i].toStdString() << workers[i].readAllStandardError().toStdString();
    }

    // Every picture once: the lines of the pictures each worker did, all three together.
    const QRegularExpression line(
        QStringLiteral("^\\[\\d+/%1\\] (\\d+\\.jpg)：已写入(：.*)?$").arg(Pictures),
        QRegularExpression::MultilineOption);
    // The killed worker's lines count too. A picture done twice would appear twice and a missed
    // one not at all, and either breaks the comparison. Lines from separate processes come in no
    // fixed order, hence the sort.
    QStringList doneBy;
    for (const QByteArray& text : output) {
        for (auto match = line.globalMatch(QString::fromUtf8(text)); match.hasNext();)
            doneBy << match.next().captured(1);
    }
    doneBy.sort();
    EXPECT_EQ(doneBy, all);

    // Each living worker's report is the whole batch.
    for (int i = 1; i < 3; ++i) {
        const QList<QStringList> rows = ReadReport(reportOf(i));
        ASSERT_EQ(rows.size(), Pictures) << i;
        for (int row = 0; row < Pictures; ++row) {
            EXPECT_EQ(rows[row].value(0), all[row]);
            EXPECT_EQ(rows[row].value(1), u"已写入");
        }
        // Row 0 is the picture whose photo was already in place, and its message has to say that
        // it was not rewritten.
        EXPECT_TRUE(rows[0].value(2).contains(u"没有重写")) << rows[0].value(2).toStdString();
    }
    // What the dead machine held was done by the living, after its claims lapsed.
    auto reader = worker(QStringLiteral("reader"), 3s, batch);
    ASSERT_TRUE(reader);
    const auto outcomes = reader->outcomes();
    ASSERT_TRUE(outcomes.ok());
    ASSERT_EQ(outcomes.value.size(), Pictures);
    for (int i = 0; i < 3; ++i) {
        const BatchRow row =
            RowFromJson(QJsonDocument::fromJson(outcomes.value[i].second.toUtf8()).object());
        // The prefix is the desk name from the settings, so the three pictures were recorded by
        // the started processes and not under dead-machine.
        EXPECT_TRUE(row.worker.startsWith(u"exam-office #")) << row.worker.toStdString();
    }

    // The roster has each photo, as the desks record theirs, and no claim is left.
    // A worker killed while writing leaves its temporary file (never a photo's name); nothing
    // else is there but the photos.
    QStringList photos;
    // entryList sorts by name unless told otherwise, so the result can be compared with the
    // pictures directly. Hidden files are included so that a stray one doesn't go unnoticed.
    for (const QString& name : QDir(out).entryList(QDir::Files | QDir::Hidden)) {
        if (name.endsWith(u".tmp"))
            continue;
        photos << name;
    }
    EXPECT_EQ(photos, all);
    for (const roster::Examinee& examinee : examinees) {
        const auto found = store->find(examinee.number);
        ASSERT_TRUE(found.ok() && found.value);
        EXPECT_EQ(found.value->status, roster::ExamineeStatus::Taken);
        const QString file = out + u'/' + examinee.number + QStringLiteral(".jpg");
        const QByteArray bytes = FileBytes(file);
        EXPECT_EQ(found.value->photo.fileName, examinee.number + QStringLiteral(".jpg"));
        EXPECT_EQ(found.value->photo.desk, u"exam-office");
        // The hash is taken from the file as it lies on disk, so a photo overwritten with other
        // bytes after it was recorded would show here.
        EXPECT_EQ(found.value->photo.sha256,
                  QString::fromLatin1(
                      QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        EXPECT_EQ(QImage(file).size(), QSize(295, 413));
    }
    const auto counts = store->counts();
    EXPECT_EQ(counts.value.taken, Pictures);
    EXPECT_EQ(counts.value.claimed, 0);
}

// GoogleTest ties parameterized tests to their own fixture class, so the tests of Shared don't run
// again under this one.
INSTANTIATE_TEST_SUITE_P(Server, ThreeWorkers, ::testing::Values(Backend::Postgres),
                         [](const auto&) { return std::string("Postgres"); });

} // namespace
} // namespace kavrel::batch
