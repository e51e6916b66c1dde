// The batch's rules without a picture: matching file names to examinees, the decode scale, the
// command line, the report's fields and the progress line.

#include "BatchCommand.h"
#include "BatchReport.h"
#include "BoundedQueue.h"
#include "DecodeBudget.h"
#include "PicturePipeline.h"
#include "RosterMatch.h"

#include "Settings.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace kavrel::batch {
namespace {

// Feeds the batch's rules literal values and compares the answers, so nothing here starts a child
// process or decodes a picture. The helper below builds roster records of just a number and an ID
// card, the two fields that matching reads. The parsing test needs a real input folder and changes
// a stored setting for one check. The budget and queue tests block a second thread on purpose, so
// the call that frees it has to come before the join, or the test would hang.
roster::ExamineeRecord examinee(const QString& number, const QString& idCard) {
    roster::ExamineeRecord record;
    record.examinee.number = number;
    record.examinee.idCard = idCard;
    return record;
}

TEST(RosterMatcher, TakesTheWholeNumberOrIdCardAndNeverGuesses) {
    // The first card ends in a capital X for the case check, the second and third examinees share
    // a card, and the fourth has none, so that an empty name has something to match wrongly.
    const QList<roster::ExamineeRecord> roster = {
        examinee(QStringLiteral("2024000001"), QStringLiteral("11010120000101001X")),
        examinee(QStringLiteral("2024000002"), QStringLiteral("110101200001010028")),
        examinee(QStringLiteral("2024000003"), QStringLiteral("110101200001010028")),
        examinee(QStringLiteral("2024000010"), QString()),
    };
    const RosterMatcher byNumber(MatchBy::Number, roster);
    EXPECT_EQ(byNumber.match(QStringLiteral("2024000001")).examinee->examinee.number,
              u"2024000001");
    EXPECT_EQ(byNumber.match(QStringLiteral(" 2024000010 ")).examinee->examinee.number,
              u"2024000010");
    // Near misses: a nine-digit prefix of the first three numbers, a number with a letter after
    // it, nothing at all, and a valid ID card while matching goes by number.
    for (const char* name : {"202400000", "2024000001a", "", "11010120000101001X"}) {
        const RosterMatch match = byNumber.match(QString::fromLatin1(name));
        EXPECT_FALSE(match.examinee) << name;
        EXPECT_TRUE(match.problem.contains(u"名单里没有考生号")) << name;
    }
    const RosterMatcher byIdCard(MatchBy::IdCard, roster);
    EXPECT_EQ(byIdCard.match(QStringLiteral("11010120000101001x")).examinee->examinee.number,
              u"2024000001");
    // A shared card picks neither examinee; the problem lists both numbers so that the operator
    // can settle it.
    const RosterMatch shared = byIdCard.match(QStringLiteral("110101200001010028"));
    EXPECT_FALSE(shared.examinee);
    EXPECT_TRUE(shared.problem.contains(u"2024000002、2024000003")) << shared.problem.toStdString();
    EXPECT_FALSE(byIdCard.match(QString()).examinee) << "an examinee without an ID card";
    // Case and outer spaces are forgiven, but an unknown word gives nullopt instead of a default.
    EXPECT_EQ(MatchByFromText(QStringLiteral(" IDCard")), MatchBy::IdCard);
    EXPECT_EQ(MatchByFromText(QStringLiteral("name")), std::nullopt);
}

TEST(FirstDecodeEighths, TheSmallestFastScaleThatServesTheDetectorAndATypicalCrop) {
    // Eighths are the decode scale: 4 is half size, 8 is full. For 4000 x 3000 and 二寸, half gives
    // 1500 rows, enough for 2 x 579 = 1158, while a quarter gives 750. For the built-in photo a
    // quarter's 750 rows pass and an eighth's 375 fall short of 400. An empty picture size falls
    // back to a full decode.
    const struct {
        QSize picture;
        QSize photo;
        int eighths;
    } cases[] = {
        {{4000, 3000}, {413, 579}, 4}, // 二寸: a crop of half the height needs 1158 rows
        {{3000, 4000}, {413, 579}, 4}, // upright phone photo: 2000 rows, 1500 across
        {{4000, 3000}, {150, 210}, 2}, // the built-in photo: the detector's 400 rows decide
        {{8000, 6000}, {150, 210}, 1}, // 750 rows at an eighth still serve both
        {{1200, 1600}, {413, 579}, 8}, // not enough pixels to spare
        {{640, 480}, {150, 210}, 8},   // the detector wants more than a half gives
        {{0, 0}, {150, 210}, 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirstDecodeEighths(c.picture, c.photo), c.eighths)
            << c.picture.width() << " x " << c.picture.height();
    // The crop is in full-scale pixels: 826 x 1158 at 0.5 is exactly 413 x 579, while 1156 rows
    // give 578, one too few.
    EXPECT_TRUE(DecodedCropSuffices(QRectF(0, 0, 826, 1158), 0.5, QSize(413, 579)));
    EXPECT_FALSE(DecodedCropSuffices(QRectF(0, 0, 826, 1156), 0.5, QSize(413, 579)));
}

TEST(ParseBatchCommand, ReadsTheOptionsAndRefusesWhatItCannotFollow) {
    QTemporaryDir scratch;
    const QString in = scratch.filePath(QStringLiteral("in"));
    ASSERT_TRUE(QDir().mkpath(in));
    // Left unmade, since the parser must accept an output folder that does not exist yet.
    const QString out = scratch.filePath(QStringLiteral("out"));
    const auto parse = [](QStringList words) {
        return ParseBatchCommand(QStringList{QStringLiteral("kavrel"), QStringLiteral("batch")} +
                                 words);
    };
    // --batch needs --roster and --claim-timeout needs --batch, so the three stand together here.
    // The timeout is given in seconds and kept in milliseconds, and the relative report path is
    // resolved against the current folder.
    const BatchCommand full =
        parse({QStringLiteral("--profile"), QStringLiteral("二寸"), QStringLiteral("-r"),
               QStringLiteral("--replace"), QStringLiteral("--roster"), QStringLiteral("--match"),
               QStringLiteral("idcard"), QStringLiteral("--batch"), QStringLiteral("考场一"),
               QStringLiteral("--claim-timeout"), QStringLiteral("30"), QStringLiteral("--threads"),
               QStringLiteral("3"), QStringLiteral("--report"), QStringLiteral("r.csv"), in, out});
    ASSERT_EQ(full.action, BatchCommand::Action::Run) << full.text.toStdString();
    const BatchSettings& settings = full.settings;
    EXPECT_EQ(settings.profile.name, u"二寸");
    EXPECT_EQ(settings.profile.pixels, QSize(413, 579));
    EXPECT_TRUE(settings.recursive && settings.replace && full.useRoster);
    EXPECT_FALSE(settings.dryRun);
    EXPECT_EQ(settings.matchBy, MatchBy::IdCard);
    EXPECT_EQ(settings.sharedName, u"考场一");
    EXPECT_EQ(settings.claimTimeout, std::chrono::milliseconds(30000));
    EXPECT_EQ(settings.threads, 3);
    EXPECT_EQ(settings.input, in);
    EXPECT_EQ(settings.output, out);
    EXPECT_EQ(full.report, QDir::current().absoluteFilePath(QStringLiteral("r.csv")));

    // The match follows the setting unless the option says otherwise.
    WriteSetting(keys::BatchMatchBy, QStringLiteral("idcard"));
    EXPECT_EQ(
        parse({QStringLiteral("--profile"), QStringLiteral("默认"), in, out}).settings.matchBy,
        MatchBy::IdCard);
    // Put back, because a stored setting outlasts the command that was parsed with it.
    WriteSetting(keys::BatchMatchBy, QStringLiteral("number"));

    const QString profile = QStringLiteral("--profile");
    const QString oneInch = QStringLiteral("一寸");
    // Each command has one thing wrong, and its message must hold a word that helps: 三寸 is
    // answered with a text naming 二寸. The input folder with a slash after it is still the same
    // folder, so comparing the two paths as typed would miss it.
    const struct {
        const char* name;
        QStringList words;
        const char* textHas;
    } refused[] = {
        {"no profile", {in, out}, "--profile"},
        {"an unknown profile", {profile, QStringLiteral("三寸"), in, out}, "二寸"},
        {"one folder", {profile, oneInch, in}, "OUT"},
        {"three folders", {profile, oneInch, in, out, out}, "OUT"},
        {"a missing input folder",
         {profile, oneInch, scratch.filePath(QStringLiteral("none")), out},
         "不存在"},
        {"the output folder is the input folder",
         {profile, oneInch, in, in + QStringLiteral("/")},
         "不能是图片文件夹"},
        {"--batch without --roster",
         {profile, oneInch, QStringLiteral("--batch"), QStringLiteral("x"), in, out},
         "--roster"},
        {"--claim-timeout without --batch",
         {profile, oneInch, QStringLiteral("--roster"), QStringLiteral("--claim-timeout"),
          QStringLiteral("5"), in, out},
         "--batch"},
        {"no threads",
         {profile, oneInch, QStringLiteral("--threads"), QStringLiteral("0"), in, out},
         "--threads"},
        {"a bad match",
         {profile, oneInch, QStringLiteral("--match"), QStringLiteral("name"), in, out},
         "idcard"},
        {"an unknown option", {profile, oneInch, QStringLiteral("--fast"), in, out}, "fast"},
    };
    for (const auto& c : refused) {
        const BatchCommand command = parse(c.words);
        EXPECT_EQ(command.action, BatchCommand::Action::Error) << c.name;
        EXPECT_TRUE(command.text.contains(QString::fromUtf8(c.textHas)))
            << c.name << ": " << command.text.toStdString();
        EXPECT_TRUE(command.text.contains(u"batch [options] IN OUT")) << c.name;
    }
    EXPECT_EQ(parse({QStringLiteral("--help")}).action, BatchCommand::Action::Help);
}

TEST(BatchReport, FieldsSayWhatBecameOfThePictureAndCannotRunAsFormulas) {
    BatchRow written;
    written.source = QStringLiteral("=cmd|' /C calc'!A0.jpg");
    written.result = BatchResult::Written;
    written.headShare = 0.6449;
    written.eyeShare = 0.45;
    written.output = QStringLiteral("/photos/2024000001.jpg");
    written.bytes = 31234;
    written.quality = 50;
    // A leading = would make a spreadsheet run the name as a formula, hence the apostrophe before
    // it. Shares become percentages with one decimal: 0.6449 is 64.5.
    EXPECT_EQ(ReportFields(written),
              (QStringList{QStringLiteral("'=cmd|' /C calc'!A0.jpg"), QStringLiteral("已写入"),
                           QString(), QStringLiteral("64.5"), QStringLiteral("45.0"), QString(),
                           QDir::toNativeSeparators(QStringLiteral("/photos/2024000001.jpg")),
                           QStringLiteral("31234"), QStringLiteral("50")}));
    // The copy keeps its 31234 bytes and quality 50, so the blank fields below come from the
    // result and not from unset values.
    BatchRow review = written;
    review.result = BatchResult::NeedsReview;
    review.reason = QStringLiteral("头部太小");
    review.checksFailed = {QStringLiteral("头部太小"), QStringLiteral("太暗")};
    review.output.clear();
    const QStringList fields = ReportFields(review);
    EXPECT_EQ(fields[1], u"需复核");
    EXPECT_EQ(fields[5], u"头部太小；太暗");
    EXPECT_TRUE(fields[7].isEmpty() && fields[8].isEmpty()) << "nothing was written";
    BatchRow dry = written;
    dry.dryRun = true;
    EXPECT_EQ(ReportFields(dry)[1], u"可写入");
    EXPECT_TRUE(ReportFields(dry)[7].isEmpty());
    EXPECT_EQ(RowFromJson(RowToJson(review)), review);
}

TEST(DecodeBudget, APictureWaitsUntilItsPixelsFitAndALargeOneGoesAlone) {
    using namespace std::chrono_literals;
    DecodeBudget budget(100);
    ASSERT_TRUE(budget.acquire(60, nullptr));
    std::atomic<bool> second{false};
    std::thread waiting([&] { second = budget.acquire(60, nullptr); });
    // Gives the thread time to reach its wait. A thread that starts late leaves the flag false
    // too, so a slow machine cannot fail the check.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(second) << "60 + 60 do not fit in 100";
    budget.release(60);
    waiting.join();
    EXPECT_TRUE(second);
    // Nothing is held after this, which is what lets 500 into a budget of 100.
    budget.release(60);
    EXPECT_TRUE(budget.acquire(500, nullptr)) << "alone, whatever its size";
    std::atomic<bool> stop{false};
    // With 500 held, even 1 has to wait. No release follows the stop flag, so acquire must notice
    // the flag by itself; it returns false whether the flag was set before or during the wait.
    std::thread stopped([&] { second = budget.acquire(1, &stop); });
    stop = true;
    stopped.join();
    EXPECT_FALSE(second) << "a stopped batch does not wait for memory";
    // The refused acquire took nothing, so giving back the 500 brings the count to exactly zero.
    budget.release(500);
    EXPECT_EQ(budget.held(), 0);
}

TEST(BoundedQueue, AProducerWaitsWhenItIsFullAndClosingWakesEveryone) {
    using namespace std::chrono_literals;
    BoundedQueue<int> queue(2);
    int item = 1;
    EXPECT_TRUE(queue.tryPush(item));
    item = 2;
    EXPECT_TRUE(queue.tryPush(item));
    item = 3;
    EXPECT_FALSE(queue.tryPush(item)) << "full";
    std::atomic<bool> pushed{false};
    std::thread producer([&] { pushed = queue.push(3); });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(pushed);
    // Taking the oldest item frees the slot that the blocked push needs, so this comes before the
    // join.
    EXPECT_EQ(queue.pop(), 1);
    producer.join();
    EXPECT_TRUE(pushed);
    EXPECT_EQ(queue.popFor(10ms), 2);
    EXPECT_EQ(queue.drain().size(), 1u);
    EXPECT_EQ(queue.popFor(10ms), std::nullopt);
    // Whether the consumer is already waiting or arrives after the close, an empty closed queue
    // gives it nullopt.
    std::thread consumer([&] { EXPECT_EQ(queue.pop(), std::nullopt); });
    queue.close();
    consumer.join();
    EXPECT_FALSE(queue.push(4)) << "closed";
}

TEST(ProgressLine, SaysDoneOfTotalSpeedAndTimeLeft) {
    EXPECT_EQ(ProgressLine({12, 100, 34.56, 3.4}), u"已处理 12/100 (12%)，34.6 张/秒，还需 0:03");
    EXPECT_EQ(ProgressLine({0, 10, 0.0, std::nullopt}), u"已处理 0/10 (0%)");
    // 8999 seconds are 2 h 29 min 59 s, and 1 of 9000 rounds to 0%.
    EXPECT_EQ(ProgressLine({1, 9000, 1.0, 8999.0}), u"已处理 1/9000 (0%)，1.0 张/秒，还需 2:29:59");
}

} // namespace
} // namespace kavrel::batch
