// The roster store, the same tests on SQLite and on the PostgreSQL server of the test run.

#include "Fifo.h"
#include "RosterFixtures.h"
#include "RosterStore.h"

#include <QFile>

#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <sys/stat.h>

namespace kavrel::roster {
namespace {

using namespace std::chrono_literals;

// Checks one roster store contract against two databases, with this enum as the parameter that
// picks the backend for a test. SetUp points m_base at a SQLite file or a PostgreSQL server, and
// open or openWith then gives each simulated desk its own RosterStore on that same roster. What
// one desk claims, records or marks is therefore read back through another desk's store. Tests
// expect stores to report problems in returned errors, and they check statuses and counts to show
// what was or was not written. The closing SQLite test uses no fixture, since it concerns the
// database file itself.
enum class Backend { Sqlite, Postgres };

// GoogleTest builds a new fixture object for each test, so m_folder and m_base start afresh and no
// SQLite file carries over between tests.
class Store : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        // The SQLite file is named here but not created. The test of an older roster depends on
        // that, because it puts its own table into the file before any store opens it.
        if (GetParam() == Backend::Sqlite) {
            m_base.kind = StoreKind::Sqlite;
            m_base.sqliteFile = m_folder.filePath(u"roster.sqlite"_qs);
            return;
        }
        QString whyNot;
        const std::optional<StoreConfig> server = test::PostgresTestConfig(QString(), &whyNot);
        if (!server) {
            // A run that demands PostgreSQL fails without it, while other runs skip. Both macros
            // return from SetUp, so the empty optional is not dereferenced below.
            if (test::PostgresRequired()) {
                FAIL() << whyNot.toStdString();
            }
            GTEST_SKIP() << whyNot.toStdString();
        }
        m_base = *server;
        // The server outlives a test, unlike the temporary folder, so what an earlier test left
        // there has to be cleared first. An empty string is the success result.
        ASSERT_EQ(test::ResetPostgresRoster(m_base), QString());
    }

    // Stores made from these configurations differ in desk name and claim timeout but share the
    // database. The ten-minute default keeps claims from lapsing in tests that are not about
    // lapsing.
    StoreConfig configFor(const QString& desk, std::chrono::milliseconds timeout = 10min) const {
        StoreConfig config = m_base;
        config.desk = desk;
        config.claimTimeout = timeout;
        return config;
    }

    // A failure is recorded but does not end the test, since a fatal ASSERT cannot be used in a
    // function that returns a value. The caller gets a null pointer and must check it before use.
    std::unique_ptr<RosterStore> open(const QString& desk,
                                      std::chrono::milliseconds timeout = 10min) const {
        StoreError error;
        std::unique_ptr<RosterStore> store = RosterStore::open(configFor(desk, timeout), &error);
        EXPECT_TRUE(store) << error.message.toStdString();
        return store;
    }

    // Opens desk-1's store with count examinees of the fixture roster imported.
    std::unique_ptr<RosterStore> openWith(int count, std::chrono::milliseconds timeout = 10min) {
        std::unique_ptr<RosterStore> store = open(u"desk-1"_qs, timeout);
        if (store) {
            // A failed import is recorded as well, yet the open store is still returned, so a
            // non-null result alone does not prove that count examinees are there.
            const auto imported = store->importExaminees(test::RosterExaminees(count));
            EXPECT_TRUE(imported.ok()) << imported.error.message.toStdString();
        }
        return store;
    }

    // Removed with the fixture, which is destroyed after the stores local to the test body, so the
    // database is closed before its folder goes.
    QTemporaryDir m_folder;
    StoreConfig m_base;
};

// Counts from 1: number(2) builds two fixture examinees and takes the last. Zero would call last()
// on an empty list. It relies on the fixture giving the same examinee at a position whatever the
// count asked for.
QString number(int n) {
    return test::RosterExaminees(n).last().number;
}

// Gives an empty string both for a failed claim and for a roster with nobody left. The EXPECT
// tells them apart, so comparing with QString() tests for nobody left.
QString claimedNumber(const StoreResult<std::optional<ExamineeRecord>>& claim) {
    EXPECT_TRUE(claim.ok()) << claim.error.message.toStdString();
    return claim.value ? claim.value->examinee.number : QString();
}

// The desk is desk-1 even when another desk's store records the photo. The hash has the 64
// characters of a SHA-256 in hex, and the time in milliseconds does not fit in 32 bits, so a
// narrowed column or conversion would show when it is read back.
PhotoRecord photoNamed(const QString& fileName) {
    return {fileName, 5123, QString(64, u'a'), 1'700'000'000'123, u"desk-1"_qs};
}

TEST_P(Store, ImportAddsInOrderAndAReimportUpdatesWithoutLosingPhotos) {
    std::unique_ptr<RosterStore> store = open(u"desk-1"_qs);
    ASSERT_TRUE(store);
    QList<Examinee> examinees = test::RosterExaminees(3);
    examinees[0].extra = {{u"备注"_qs, u"左利手"_qs}, {u"Seat"_qs, u"12"_qs}};
    const auto first = store->importExaminees(examinees);
    ASSERT_TRUE(first.ok()) << first.error.message.toStdString();
    EXPECT_EQ(first.value.added, 3);
    // No claim is held or passed here, and the photo is accepted all the same.
    ASSERT_TRUE(store->recordPhoto(number(2), photoNamed(u"2.jpg"_qs)).ok());

    examinees[1].name = u"新名字"_qs;
    examinees.append(test::RosterExaminees(4).last());
    // Examinee 4 is new and examinee 2 is known by number, hence one added and one updated.
    // Examinees 1 and 3 are not in this import and must stay. Number 2 must keep its place
    // although it comes after number 4 in the list.
    const auto again = store->importExaminees({examinees[3], examinees[1]});
    ASSERT_TRUE(again.ok()) << again.error.message.toStdString();
    EXPECT_EQ(again.value.added, 1);
    EXPECT_EQ(again.value.updated, 1);

    QList<ExamineeRecord> all;
    ASSERT_TRUE(store->forEach([&all](const ExamineeRecord& record) { all << record; }).ok());
    ASSERT_EQ(all.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(all[i].examinee.number, number(i + 1));
    // Compares the whole examinee, so the extra columns with Chinese and mixed-case names must
    // come back unchanged.
    EXPECT_EQ(all[0].examinee, examinees[0]);
    EXPECT_EQ(all[1].examinee.name, u"新名字"_qs);
    EXPECT_EQ(all[1].status, ExamineeStatus::Taken);
    EXPECT_EQ(all[1].photo.fileName, u"2.jpg"_qs);
}

TEST_P(Store, ACancelledImportWritesNothing) {
    std::unique_ptr<RosterStore> store = openWith(2);
    ASSERT_TRUE(store);
    int calls = 0;
    const auto imported =
        store->importExaminees(test::RosterExaminees(1000), [&calls](int) { return ++calls < 3; });
    ASSERT_TRUE(imported.ok()) << imported.error.message.toStdString();
    EXPECT_TRUE(imported.value.cancelled);
    EXPECT_EQ(store->counts().value.total, 2);
}

TEST_P(Store, ClaimNextGoesInRosterOrderPastLiveClaimsAndTakenExaminees) {
    std::unique_ptr<RosterStore> desk1 = openWith(3);
    std::unique_ptr<RosterStore> desk2 = open(u"desk-2"_qs);
    ASSERT_TRUE(desk1 && desk2);
    EXPECT_EQ(claimedNumber(desk1->claimNext()), number(1));
    EXPECT_EQ(claimedNumber(desk2->claimNext()), number(2));
    ASSERT_TRUE(desk1->recordPhoto(number(1), photoNamed(u"1.jpg"_qs)).ok());
    // Number 1 now has a photo and number 2 is under desk-2's live claim, so both are passed over.
    EXPECT_EQ(claimedNumber(desk1->claimNext()), number(3));
    EXPECT_EQ(claimedNumber(desk1->claimNext()), QString()) << "nobody left to claim";

    // Any desk may ask for a retake: desk-1 recorded this photo. The retake puts number 1 back
    // among those claimNext offers, with the old photo still attached.
    ASSERT_TRUE(desk2->markRetake(number(1)).ok());
    const auto retake = desk2->claimNext();
    EXPECT_EQ(claimedNumber(retake), number(1));
    ASSERT_TRUE(retake.value);
    EXPECT_TRUE(retake.value->hasPhoto) << "the desk must know it replaces a photo";
    EXPECT_EQ(retake.value->status, ExamineeStatus::Claimed);
    EXPECT_EQ(retake.value->claimedBy, u"desk-2"_qs);

    const auto counts = desk1->counts();
    ASSERT_TRUE(counts.ok());
    // The fields are total, taken, retake, claimed and absent. A claimed retake counts in both
    // columns, so 1 retake and 3 claimed stand beside a total of 3 and the fields need not add up.
    EXPECT_EQ(counts.value, (RosterCounts{3, 0, 1, 3, 0}));
}

TEST_P(Store, AClaimNotSavedInTimeReturnsToPending) {
    constexpr auto Timeout = 400ms;
    // Both claims and the token lookup must finish within these 400 ms. If the first claim lapsed
    // sooner, desk-2 would be given number 1 instead of number 2.
    std::unique_ptr<RosterStore> desk1 = openWith(2, Timeout);
    std::unique_ptr<RosterStore> desk2 = open(u"desk-2"_qs, Timeout);
    ASSERT_TRUE(desk1 && desk2);
    EXPECT_EQ(claimedNumber(desk1->claimNext()), number(1));
    EXPECT_EQ(claimedNumber(desk2->claimNext()), number(2));
    // The token is read while the claim is live, to be presented later once it has lapsed.
    const QString lapsedToken = desk1->find(number(1)).value->claimToken;
    ASSERT_FALSE(lapsedToken.isEmpty());
    std::this_thread::sleep_for(Timeout + 200ms);
    EXPECT_EQ(desk2->find(number(1)).value->status, ExamineeStatus::Pending);
    // Number 2's claim has lapsed too, after 600 ms, so no claims are left to count. Nothing had
    // to release them: a plain lookup already reports the examinee as pending.
    EXPECT_EQ(desk2->counts().value.claimed, 0);
    EXPECT_EQ(claimedNumber(desk2->claimNext()), number(1));
    // The desk that let its claim run out cannot record under it: the roster names the desk
    // that holds the examinee now, and nothing is written.
    RecordClaim claim;
    claim.token = lapsedToken;
    // The name matches but the token belongs to the earlier claim, so the result is a conflict
    // carrying the present holder. The lookup that follows shows that neither the photo nor
    // desk-2's claim was touched.
    const auto late = desk1->recordPhoto(number(1), photoNamed(u"1.jpg"_qs), claim);
    EXPECT_EQ(late.error.kind, StoreErrorKind::Conflict);
    ASSERT_TRUE(late.value.holder);
    EXPECT_EQ(late.value.holder->claimedBy, u"desk-2"_qs);
    const auto record = desk2->find(number(1));
    ASSERT_TRUE(record.value);
    EXPECT_FALSE(record.value->hasPhoto);
    EXPECT_EQ(record.value->claimedBy, u"desk-2"_qs);
    // Under its own live claim a record goes in.
    claim.token = record.value->claimToken;
    EXPECT_TRUE(desk2->recordPhoto(number(1), photoNamed(u"1.jpg"_qs), claim).ok());
}

TEST_P(Store, AChosenExamineeCanBeClaimedUnlessAnotherDeskHoldsThem) {
    std::unique_ptr<RosterStore> desk1 = openWith(2);
    std::unique_ptr<RosterStore> desk2 = open(u"desk-2"_qs);
    ASSERT_TRUE(desk1 && desk2);
    ASSERT_TRUE(desk1->claim(number(2)).ok());
    EXPECT_TRUE(desk1->claim(number(2)).ok()) << "a desk may claim its own examinee again";

    const auto held = desk2->claim(number(2));
    // The error names the holding desk, so the operator can see who has the examinee. An unknown
    // number gets a different kind, NotFound.
    EXPECT_EQ(held.error.kind, StoreErrorKind::Conflict);
    EXPECT_TRUE(held.error.message.contains(u"desk-1"_qs)) << held.error.message.toStdString();
    EXPECT_EQ(desk2->claim(u"no-such"_qs).error.kind, StoreErrorKind::NotFound);

    // Releasing ends the claim at once, without waiting for the timeout, and the other desk can
    // then take the examinee.
    ASSERT_TRUE(desk1->release(number(2)).ok());
    EXPECT_TRUE(desk2->claim(number(2)).ok());
    ASSERT_TRUE(desk2->recordPhoto(number(2), photoNamed(u"2.jpg"_qs)).ok());
    const auto again = desk1->claim(number(2));
    ASSERT_TRUE(again.ok()) << "a taken examinee can be called up for another photo";
    EXPECT_TRUE(again.value.hasPhoto);
}

TEST_P(Store, RecordsPhotosAndRetakesOnlyForExamineesWithThem) {
    std::unique_ptr<RosterStore> store = openWith(2);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->claim(number(1)).ok());
    // Holding a claim is not enough for a retake; there must be a photo to replace.
    EXPECT_EQ(store->markRetake(number(1)).kind, StoreErrorKind::Rejected);
    EXPECT_EQ(store->recordPhoto(u"no-such"_qs, photoNamed(u"x.jpg"_qs)).kind,
              StoreErrorKind::NotFound);

    const PhotoRecord photo = photoNamed(u"2024000001.jpg"_qs);
    ASSERT_TRUE(store->recordPhoto(number(1), photo).ok());
    const auto found = store->find(number(1));
    ASSERT_TRUE(found.ok() && found.value);
    EXPECT_EQ(found.value->status, ExamineeStatus::Taken) << "the claim ends with the photo";
    EXPECT_TRUE(found.value->claimedBy.isEmpty());
    EXPECT_EQ(found.value->photo.fileName, photo.fileName);
    EXPECT_EQ(found.value->photo.size, photo.size);
    EXPECT_EQ(found.value->photo.sha256, photo.sha256);
    EXPECT_EQ(found.value->photo.takenAtMs, photo.takenAtMs);
    EXPECT_EQ(found.value->photo.desk, photo.desk);
    ASSERT_TRUE(store->markRetake(number(1)).ok());
    EXPECT_EQ(store->find(number(1)).value->status, ExamineeStatus::Retake);
    // With the photo stored and a retake asked for, number 1 moves from taken to retake: total 2,
    // taken 0, retake 1, and no claim left.
    EXPECT_EQ(store->counts().value, (RosterCounts{2, 0, 1, 0, 0}));
}

// 缺考: the next examinee is never one marked absent, on any desk, until a desk calls them up
// (they came after all) or their photo is recorded; the counts and the status say it.
TEST_P(Store, AnAbsentExamineeIsPassedByUntilCalledUp) {
    std::unique_ptr<RosterStore> store = openWith(3);
    std::unique_ptr<RosterStore> other = open(u"desk-2"_qs);
    ASSERT_TRUE(store && other);
    ASSERT_EQ(claimedNumber(store->claimNext()), number(1));
    // Marked while this desk holds the claim, so the mark has to end the claim as well. That is
    // why claimed is 0 in the counts below.
    ASSERT_TRUE(store->markAbsent(number(1)).ok());
    const auto absent = store->find(number(1));
    ASSERT_TRUE(absent.ok() && absent.value);
    EXPECT_EQ(absent.value->status, ExamineeStatus::Absent);
    EXPECT_TRUE(absent.value->claimedBy.isEmpty()) << "this desk's claim ends";
    EXPECT_EQ(StatusText(absent.value->status), u"缺考"_qs);
    EXPECT_EQ(store->counts().value, (RosterCounts{3, 0, 0, 0, 1}));
    EXPECT_EQ(claimedNumber(other->claimNext()), number(2));
    EXPECT_EQ(claimedNumber(store->claimNext()), number(3));
    EXPECT_EQ(claimedNumber(store->claimNext()), QString());

    // Called up, they are no longer absent, and a hand-back makes them pending again.
    ASSERT_TRUE(store->release(number(3)).ok());
    ASSERT_TRUE(store->claim(number(1)).ok());
    EXPECT_EQ(store->find(number(1)).value->status, ExamineeStatus::Claimed);
    ASSERT_TRUE(store->release(number(1)).ok());
    EXPECT_EQ(store->find(number(1)).value->status, ExamineeStatus::Pending);
    EXPECT_EQ(store->counts().value.absent, 0);

    // A recorded photo ends it too; one with a photo cannot be absent.
    ASSERT_TRUE(store->markAbsent(number(3)).ok());
    ASSERT_TRUE(store->recordPhoto(number(3), photoNamed(u"2024000003.jpg"_qs)).ok());
    EXPECT_EQ(store->find(number(3)).value->status, ExamineeStatus::Taken);
    // The photo recorded just above is what makes this a rejection; the same call succeeded while
    // number 3 had none.
    EXPECT_EQ(store->markAbsent(number(3)).kind, StoreErrorKind::Rejected);
    EXPECT_EQ(store->markAbsent(u"no-such"_qs).kind, StoreErrorKind::NotFound);
    // Number 3 is the one taken, and the one claim is desk-2's on number 2, held since earlier in
    // the test.
    EXPECT_EQ(store->counts().value, (RosterCounts{3, 1, 0, 1, 0}));
}

// A roster made before 缺考 existed opens with all it held and takes absences from then on.
TEST_P(Store, ARosterMadeBeforeAbsenceOpensAndTakesThem) {
    // The CHECK allows no absent status and the table has no column for absence, so opening must
    // extend the table before markAbsent can work. The %1 takes the key columns, which differ
    // between the databases.
    const QString oldTable = QStringLiteral(
        "CREATE TABLE examinee (%1 name TEXT NOT NULL, id_card TEXT NOT NULL DEFAULT '', "
        "session TEXT NOT NULL DEFAULT '', extra TEXT NOT NULL DEFAULT '', "
        "status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'taken', 'retake')), "
        "claimed_by TEXT, claimed_at BIGINT, photo_file TEXT, photo_size BIGINT, "
        "photo_sha256 TEXT, taken_at BIGINT, taken_desk TEXT)");
    const QString row = QStringLiteral(
        "INSERT INTO examinee (number, seq, search_key, name, status, photo_file) VALUES "
        "('A1', 1, 'a1', 'X', 'taken', 'A1.jpg'), ('A2', 2, 'a2', 'Y', 'pending', NULL)");
    if (GetParam() == Backend::Sqlite) {
        {
            // The inner block makes the query and the connection handle go out of scope before
            // removeDatabase, which Qt requires; otherwise it warns that the connection is still
            // in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_qs, u"old-roster"_qs);
            db.setDatabaseName(m_base.sqliteFile);
            ASSERT_TRUE(db.open());
            QSqlQuery query(db);
            ASSERT_TRUE(query.exec(oldTable.arg(
                u"seq INTEGER PRIMARY KEY, number TEXT NOT NULL UNIQUE, search_key TEXT NOT NULL,"_qs)))
                << query.lastError().text().toStdString();
            ASSERT_TRUE(query.exec(row)) << query.lastError().text().toStdString();
        }
        QSqlDatabase::removeDatabase(u"old-roster"_qs);
    } else {
        ASSERT_EQ(test::ExecPostgres(m_base,
                                     oldTable.arg(u"number TEXT PRIMARY KEY, seq BIGINT NOT NULL, "
                                                  "search_key TEXT COLLATE \"C\" NOT NULL,"_qs)),
                  QString());
        ASSERT_EQ(test::ExecPostgres(m_base, row), QString());
    }
    std::unique_ptr<RosterStore> store = open(u"desk-1"_qs);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->find(u"A1"_qs).value->status, ExamineeStatus::Taken);
    ASSERT_TRUE(store->markAbsent(u"A2"_qs).ok());
    EXPECT_EQ(store->find(u"A2"_qs).value->status, ExamineeStatus::Absent);
    // A1 has its photo and A2 is absent, so nobody is left.
    EXPECT_EQ(claimedNumber(store->claimNext()), QString());
    // A second desk opening it finds the column there.
    EXPECT_TRUE(open(u"desk-2"_qs));
}

TEST_P(Store, SearchFindsNumberPrefixesFirstThenAnyPartTakingWildcardsLiterally) {
    std::unique_ptr<RosterStore> store = open(u"desk-1"_qs);
    ASSERT_TRUE(store);
    // The import order differs from number order, which lets the expectations tell the two apart.
    // The percent sign and underscores sit in numbers and in a name to catch a search that passes
    // them to LIKE as wildcards.
    const QList<Examinee> examinees = {
        {u"A100"_qs, u"张三"_qs, {}, {}, {}},       {u"B200"_qs, u"李张"_qs, {}, {}, {}},
        {u"C100"_qs, u"王五"_qs, {}, {}, {}},       {u"A1%0"_qs, u"赵_六"_qs, {}, {}, {}},
        {u"x10_0"_qs, u"Zhang Wei"_qs, {}, {}, {}},
    };
    ASSERT_TRUE(store->importExaminees(examinees).ok());
    auto numbers = [&store](const QString& text, int limit = 10) {
        const auto hits = store->search(text, limit);
        EXPECT_TRUE(hits.ok()) << hits.error.message.toStdString();
        QStringList found;
        for (const ExamineeRecord& record : hits.value.examinees)
            found << record.examinee.number;
        return std::pair{found, hits.value.truncated};
    };
    // Matching ignores case. A1%0 comes before A100 because the percent sign sorts before 0,
    // although A100 was imported first.
    EXPECT_EQ(numbers(u"a1"_qs).first, (QStringList{u"A1%0"_qs, u"A100"_qs}))
        << "numbers that start with the text first, in number order";
    // No number starts with 1, so these are matches anywhere in the text, and they come in roster
    // order: A100 now precedes A1%0.
    EXPECT_EQ(numbers(u"1"_qs).first,
              (QStringList{u"A100"_qs, u"C100"_qs, u"A1%0"_qs, u"x10_0"_qs}));
    EXPECT_EQ(numbers(u"100"_qs).first, (QStringList{u"A100"_qs, u"C100"_qs}));
    EXPECT_EQ(numbers(u"张"_qs).first, (QStringList{u"A100"_qs, u"B200"_qs}));
    // As a wildcard this would also match A100, C100 and x10_0.
    EXPECT_EQ(numbers(u"1%"_qs).first, (QStringList{u"A1%0"_qs}));
    EXPECT_EQ(numbers(u"_"_qs).first, (QStringList{u"A1%0"_qs, u"x10_0"_qs}));
    EXPECT_EQ(numbers(u"zhang"_qs).first, (QStringList{u"x10_0"_qs}));
    EXPECT_EQ(numbers(u"*"_qs).first, QStringList());
    // All five numbers contain 0, so a limit of 2 cuts the list and truncated must be set. The
    // empty text below lists the roster from its start under the same rule.
    EXPECT_EQ(numbers(u"0"_qs, 2), (std::pair{QStringList{u"A100"_qs, u"B200"_qs}, true}));
    EXPECT_EQ(numbers(QString(), 3),
              (std::pair{QStringList{u"A100"_qs, u"B200"_qs, u"C100"_qs}, true}));
}

// A NUL character cannot be a value of either database (PostgreSQL's driver fails with the
// text of its statement): searches and values holding one are refused with a message.
TEST_P(Store, RefusesTextWithANulCharacter) {
    std::unique_ptr<RosterStore> store = openWith(2);
    ASSERT_TRUE(store);
    // Joined from pieces because in a single literal the escape would swallow the following 1 as
    // an octal digit.
    const QString nul = u"A"_qs + QChar(u'\0') + u"1"_qs;
    const auto hits = store->search(nul, 10);
    EXPECT_FALSE(hits.ok());
    EXPECT_EQ(hits.error.kind, StoreErrorKind::Rejected);
    EXPECT_TRUE(hits.error.message.contains(u"空字符"_qs)) << hits.error.message.toStdString();
    // The message shown to the user must not carry the text of the SQL statement.
    EXPECT_FALSE(hits.error.message.contains(u"SELECT"_qs, Qt::CaseInsensitive))
        << hits.error.message.toStdString();
    const auto imported = store->importExaminees({{u"B1"_qs, nul, {}, {}, {}}});
    EXPECT_FALSE(imported.ok());
    EXPECT_TRUE(imported.error.message.contains(u"空字符"_qs))
        << imported.error.message.toStdString();
    EXPECT_FALSE(store->claim(nul).ok());
    EXPECT_FALSE(store
                     ->recordPhoto(test::RosterExaminees(1).first().number,
                                   {nul, 1, u"00"_qs, 0, u"desk"_qs})
                     .ok());
    EXPECT_EQ(store->counts().value.total, 2) << "nothing was written";
    EXPECT_TRUE(store->search(u"2024"_qs, 10).ok()) << "the connection still serves";
}

TEST_P(Store, FourDesksClaimingTogetherNeverShareAnExaminee) {
    constexpr int Examinees = 2000;
    constexpr int Desks = 4;
    std::unique_ptr<RosterStore> setup = openWith(Examinees);
    ASSERT_TRUE(setup);
    QList<QStringList> claimed(Desks);
    QStringList errors(Desks);
    std::vector<std::thread> desks;
    for (int d = 0; d < Desks; ++d) {
        // The desk index is captured by value because the loop changes it; the rest is by
        // reference and stays alive until the joins. Each thread writes to its own slot of the two
        // lists, sized beforehand, so no lock is used.
        desks.emplace_back([&, d] {
            StoreError error;
            // Opened inside the thread, since a Qt SQL connection belongs to the thread that
            // created it.
            const std::unique_ptr<RosterStore> store =
                RosterStore::open(configFor(QStringLiteral("desk-%1").arg(d)), &error);
            if (!store) {
                errors[d] = error.message;
                return;
            }
            for (;;) {
                const auto claim = store->claimNext();
                if (!claim.ok()) {
                    errors[d] = claim.error.message;
                    return;
                }
                if (!claim.value)
                    return;
                claimed[d] << claim.value->examinee.number;
            }
        });
    }
    for (std::thread& desk : desks)
        desk.join();
    EXPECT_EQ(errors, QStringList(Desks));
    QStringList all;
    for (const QStringList& desk : claimed)
        all += desk;
    EXPECT_EQ(all.size(), Examinees);
    // Both sizes are needed. An examinee claimed twice would make the list 2001 long with 2000
    // distinct numbers, while one passed over would leave the set short.
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), Examinees) << "claimed twice";
    const auto counts = setup->counts();
    EXPECT_EQ(counts.value.claimed, Examinees);
}

#ifdef Q_OS_UNIX
// SQLite opens its file and journals through links and blocking: the roster file, or a journal
// beside it, that is a link (here to a file of the test's own) or a FIFO is refused unopened.
TEST(SqliteStore, RefusesARosterFileThatIsALinkOrAFifo) {
    QTemporaryDir folder;
    StoreConfig config;
    config.kind = StoreKind::Sqlite;
    config.sqliteFile = folder.filePath(u"roster.sqlite"_qs);
    const QString target = folder.filePath(u"target.txt"_qs);
    for (const QString& suffix : {QString(), u"-wal"_qs, u"-journal"_qs}) {
        SCOPED_TRACE(suffix.toStdString());
        {
            // Rewritten for each suffix, then read back after the refusal to show that nothing was
            // written through the link.
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("keep");
        }
        const QString name = config.sqliteFile + suffix;
        ASSERT_TRUE(QFile::link(target, name));
        StoreError error;
        EXPECT_FALSE(RosterStore::open(config, &error));
        EXPECT_TRUE(error.message.contains(name)) << error.message.toStdString();
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("keep"));
        // Removes the link and not its target. The roster file is removed too, in case one was
        // made, so that the next round and the FIFO find the path free.
        ASSERT_TRUE(QFile::remove(name));
        QFile::remove(config.sqliteFile);
    }
    ASSERT_EQ(::mkfifo(QFile::encodeName(config.sqliteFile).constData(), 0600), 0);
    StoreError error;
    // Opening a FIFO can block until its other end is opened, so the refusal must also come
    // without waiting.
    EXPECT_TRUE(kavrel::test::FinishesWithoutWaitingOn(
        config.sqliteFile, [&] { EXPECT_FALSE(RosterStore::open(config, &error)); }));
    EXPECT_TRUE(error.message.contains(config.sqliteFile)) << error.message.toStdString();
}
#endif

INSTANTIATE_TEST_SUITE_P(Backends, Store, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             // These names end the test names, as in
                             // Backends/Store.ACancelledImportWritesNothing/Sqlite, and let a
                             // filter pick one backend. GoogleTest requires them to be unique and
                             // without spaces or punctuation.
                             return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
                         });

} // namespace
} // namespace kavrel::roster
