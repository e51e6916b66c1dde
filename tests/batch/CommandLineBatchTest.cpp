// `kavrel batch` as an operator runs it, a child process on a small folder made here: every
// picture's row in the report, the photo files' sizes and density, the exit status, second runs
// with and without --replace, Ctrl+C, and the roster's records.

#include "BatchFixtures.h"

#include "Portraits.h"

#include "DeskRoster.h"
#include "RosterFixtures.h"
#include "RosterSettings.h"
#include "RosterStore.h"

#include "Settings.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

namespace kavrel::batch {
namespace {

using namespace test;

// Report columns.
enum Column { Source, Result, Reason, Head, Eye, Checks, Output, Bytes, Quality, ColumnCount };

// Runs the real program on a temporary folder and judges it by what it leaves behind: the report,
// the photo files, the exit status and, in the last test, the roster. A test writes pictures into
// the input folder, starts the child through run() or directly, then reads the report and the
// output folder back. Runs within a test share one report path, so its rows have to be read before
// the next run. Later runs build on the files that earlier ones left, so the order of the steps
// matters. The output folder is not made here, because the child has to make it.
class BatchCommandLine : public ::testing::Test {
protected:
    QString in(const QString& name = QString()) const {
        return name.isEmpty() ? m_folder.filePath(QStringLiteral("in"))
                              : m_folder.filePath(QStringLiteral("in/") + name);
    }
    QString out(const QString& name = QString()) const {
        return name.isEmpty() ? m_folder.filePath(QStringLiteral("out"))
                              : m_folder.filePath(QStringLiteral("out/") + name);
    }
    QString report() const { return m_folder.filePath(QStringLiteral("report.csv")); }

    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(in()));
        // The child is Kavrel: its data folder (the desk's roster) is Kavrel's.
        QCoreApplication::setApplicationName(QStringLiteral("Kavrel"));
    }
    // The name was saved when the fixture was constructed, before SetUp changed it. Without this,
    // later tests in the same process would go on using Kavrel's data folder.
    void TearDown() override { QCoreApplication::setApplicationName(m_name); }

    // Returns void because ASSERT_ macros need it; a failure ends this helper but not the test
    // that called it. Orientation 1 means upright.
    void write(const QImage& picture, const QString& name, int orientation = 1) {
        ASSERT_EQ(WriteJpeg(picture, in(name), orientation), QString());
    }

    // The report option and the two folders go after the caller's options, so the last of those
    // must already have its value. Tests that need another output folder or no report call
    // RunKavrelBatch themselves.
    ProgramRun run(QStringList options) {
        options << QStringLiteral("--report") << report() << in() << out();
        return RunKavrelBatch(options);
    }

    // The photo files the batch left, by name.
    QStringList outputs() const {
        // Hidden files are listed too, so a temporary file whose name starts with a dot would show
        // up. The names come sorted, which the comparisons below rely on, and a missing folder
        // gives an empty list.
        return QDir(out()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    void expectPhoto(const QString& name, QSize pixels, int dpi) {
        SCOPED_TRACE(name.toStdString());
        const QImage photo(out(name));
        EXPECT_EQ(photo.size(), pixels);
        // Unit 1 in a JPEG's header means dots per inch; with another unit the same numbers would
        // print at another size. The density is read from the file itself, not from QImage.
        const std::optional<Density> density = JpegDensity(out(name));
        ASSERT_TRUE(density);
        EXPECT_EQ(density->unit, 1);
        EXPECT_EQ(density->x, dpi);
        EXPECT_EQ(density->y, dpi);
    }

    QTemporaryDir m_folder;
    const QString m_name = QCoreApplication::applicationName();
};

// 二寸: 413 x 579 at 300 dpi, quality 50.
const QString TwoInch = QStringLiteral("二寸");

TEST_F(BatchCommandLine, EveryPictureGetsItsRowAndOnlyTheGoodOnesAPhoto) {
    write(GoodPicture(0), QStringLiteral("good.jpg"));
    write(GoodPicture(0), QStringLiteral("rotated.jpg"), 6);
    write(NoFacePicture(), QStringLiteral("landscape.jpg"));
    write(TwoFacesPicture(), QStringLiteral("two.jpg"));
    write(FaceAtEdgePicture(), QStringLiteral("edge.jpg"));
    // The first 40000 bytes of a real JPEG: it starts like a good picture and then breaks off.
    // good.jpg has to be written first, as it is the source.
    ASSERT_EQ(WriteBytes(FileBytes(in(QStringLiteral("good.jpg"))).left(40000),
                         in(QStringLiteral("cut.jpg"))),
              QString());
    // A picture by its name alone. It must get a row with a reading error, unlike the text file
    // below, which is left out by its name and merely counted in the printed summary.
    ASSERT_EQ(WriteBytes("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n%%EOF\n",
                         in(QStringLiteral("document.jpg"))),
              QString());
    // At 300 x 400 it has fewer pixels than the 413 x 579 photo, so it is turned down for its
    // size, before its face matters.
    ASSERT_TRUE(GoodPicture(0).scaled(300, 400).save(in(QStringLiteral("small.png"))));
    // Larger than the photo, but its face gives fewer pixels than the photo has.
    write(GoodPicture(0).scaled(480, 640), QStringLiteral("lowres.jpg"));
    ASSERT_EQ(WriteBytes("the school's list", in(QStringLiteral("notes.txt"))), QString());

    const ProgramRun batch = run({QStringLiteral("--profile"), TwoInch});
    ASSERT_TRUE(batch.finished);
    // Status 1 says that the batch ran to its end but some pictures got no photo. The other tests
    // show 0 for a batch with nothing left to settle, 2 for a usage error and 130 for an
    // interrupted one.
    EXPECT_EQ(batch.exitCode, 1) << batch.standardError.toStdString();
    EXPECT_TRUE(batch.standardOutput.contains(u"另有 1 个文件不是图片"))
        << batch.standardOutput.toStdString();

    const QList<QStringList> rows = ReadReport(report());
    QStringList sources;
    for (const QStringList& row : rows) {
        EXPECT_EQ(row.size(), ColumnCount);
        sources << row.value(Source);
    }
    // In the folder's order, each once.
    EXPECT_EQ(sources,
              (QStringList{"cut.jpg", "document.jpg", "edge.jpg", "good.jpg", "landscape.jpg",
                           "lowres.jpg", "rotated.jpg", "small.png", "two.jpg"}));
    const struct {
        const char* source;
        const char* result;
        const char* reasonHas;
    } expected[] = {
        {"cut.jpg", "未处理", "无法读取：文件不完整"},
        {"document.jpg", "未处理", "无法读取："},
        {"edge.jpg", "需复核", "左边太近"},
        {"good.jpg", "已写入", ""},
        {"landscape.jpg", "需复核", "未检测到人脸"},
        {"lowres.jpg", "需复核", "人脸太小：框选部分只有"},
        {"rotated.jpg", "已写入", ""},
        {"small.png", "未处理", "小于照片的 413 × 579 像素"},
        {"two.jpg", "需复核", "检测到 2 张人脸"},
    };
    for (const auto& e : expected) {
        const std::optional<QStringList> row = ReportRow(rows, QString::fromUtf8(e.source));
        ASSERT_TRUE(row) << e.source;
        EXPECT_EQ(row->value(Result), QString::fromUtf8(e.result)) << e.source;
        EXPECT_TRUE(row->value(Reason).contains(QString::fromUtf8(e.reasonHas)))
            << e.source << ": " << row->value(Reason).toStdString();
        const bool written = row->value(Result) == u"已写入";
        // Checks both ways: a written row names its file, and a row without a photo names none.
        EXPECT_EQ(row->value(Output).isEmpty(), !written) << e.source;
        if (!written) {
            EXPECT_TRUE(row->value(Bytes).isEmpty() && row->value(Quality).isEmpty()) << e.source;
        }
    }

    // The good ones and the turned one, framed to the targets, at the profile's size and
    // density; the report says what each file is.
    EXPECT_EQ(outputs(), (QStringList{"good.jpg", "rotated.jpg"}));
    for (const QString& name : {QStringLiteral("good.jpg"), QStringLiteral("rotated.jpg")}) {
        expectPhoto(name, QSize(413, 579), 300);
        const QStringList row = *ReportRow(rows, name);
        EXPECT_EQ(row.value(Output), QDir::toNativeSeparators(out(name)));
        // The size is compared with the file on disk, so the report cannot give the size of an
        // earlier encoding attempt.
        EXPECT_EQ(row.value(Bytes).toLongLong(), QFileInfo(out(name)).size());
        EXPECT_EQ(row.value(Quality), u"50");
        // Percentages, with five points of room: a head share from 60 to 70 passes.
        EXPECT_NEAR(row.value(Head).toDouble(), 65.0, 5.0);
        EXPECT_NEAR(row.value(Eye).toDouble(), 45.0, 5.0);
    }
    // The phone's turned picture gives the photo of the upright one, give or take the
    // detector's step on its working copy, which moves the frame by a few pixels (a mean
    // difference of about 12 here, against about 75 for the same photo turned on its side).
    const auto coarse = [this](const char* name) {
        // Shrinks the photo to about an eighth (413 / 8 is near 52, 579 / 8 near 72), so that a
        // shift of a few pixels mostly averages out while a photo on its side still differs. The
        // limit of 25 lies between the two measured differences.
        return QImage(out(QString::fromUtf8(name)))
            .scaled(52, 72, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    EXPECT_LT(MeanDifference(coarse("good.jpg"), coarse("rotated.jpg")), 25.0);
}

// Four runs over the same folders, then a usage error. The dry run has to come first, while there
// is no output folder whose absence it could spoil.
TEST_F(BatchCommandLine, ADryRunWritesNothingAndASecondRunReplacesOnlyWhenAsked) {
    write(GoodPicture(0), QStringLiteral("1.jpg"));
    write(GoodPicture(3), QStringLiteral("2.jpg"));
    const QStringList oneInch{QStringLiteral("--profile"), QStringLiteral("一寸")};

    const ProgramRun dry = run(oneInch + QStringList{QStringLiteral("--dry-run")});
    EXPECT_EQ(dry.exitCode, 0) << dry.standardError.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out())) << "a dry run makes not even the folder";
    for (const QStringList& row : ReadReport(report()))
        EXPECT_EQ(row.value(Result), u"可写入");

    const ProgramRun first = run(oneInch);
    EXPECT_EQ(first.exitCode, 0) << first.standardOutput.toStdString();
    EXPECT_EQ(outputs(), (QStringList{"1.jpg", "2.jpg"}));
    expectPhoto(QStringLiteral("1.jpg"), QSize(295, 413), 300);
    // Kept to show later that --replace makes the same bytes from the same picture.
    const QByteArray firstBytes = FileBytes(out(QStringLiteral("1.jpg")));
    // The operator's own copy of a photo, which a rerun must leave alone.
    ASSERT_EQ(WriteBytes(FileBytes(out(QStringLiteral("2.jpg"))) + "edited",
                         out(QStringLiteral("2.jpg"))),
              QString());
    // The added bytes follow the end of the JPEG, so the file still opens as a picture; a check
    // that it merely opens would not notice a rewrite, but comparing bytes does.
    const QByteArray edited = FileBytes(out(QStringLiteral("2.jpg")));

    const ProgramRun again = run(oneInch);
    EXPECT_EQ(again.exitCode, 0) << "what was done before is no failure";
    for (const QStringList& row : ReadReport(report())) {
        EXPECT_EQ(row.value(Result), u"已跳过") << row.value(Source).toStdString();
        EXPECT_TRUE(row.value(Reason).contains(u"没有替换"));
        // A skipped row still names the photo that is in the way, so the operator can find it.
        EXPECT_EQ(row.value(Output), QDir::toNativeSeparators(out(row.value(Source))));
    }
    EXPECT_EQ(FileBytes(out(QStringLiteral("2.jpg"))), edited);

    const ProgramRun replaced = run(oneInch + QStringList{QStringLiteral("--replace")});
    EXPECT_EQ(replaced.exitCode, 0);
    for (const QStringList& row : ReadReport(report()))
        EXPECT_EQ(row.value(Result), u"已写入");
    EXPECT_EQ(FileBytes(out(QStringLiteral("1.jpg"))), firstBytes) << "the same photo again";
    EXPECT_NE(FileBytes(out(QStringLiteral("2.jpg"))), edited);
    // Replacing leaves the same two names: no backup, no second copy and no temporary file.
    EXPECT_EQ(outputs(), (QStringList{"1.jpg", "2.jpg"}));

    // A usage error writes nothing.
    const ProgramRun wrong =
        RunKavrelBatch({QStringLiteral("--profile"), QStringLiteral("三寸"), in(), out()});
    // Status 2 keeps a command that could not be followed apart from a batch with some failed
    // pictures.
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_TRUE(wrong.standardError.contains(u"三寸"));
}

// The output folder lies inside the input folder, so a recursive search would meet the batch's own
// photos and make photos of photos. The flat run comes first to put one there for the recursive
// run to pass over.
TEST_F(BatchCommandLine, RecursiveKeepsTheSubfoldersAndNeverReadsItsOwnPhotos) {
    ASSERT_TRUE(QDir().mkpath(in(QStringLiteral("class 2"))));
    write(GoodPicture(1), QStringLiteral("a.jpg"));
    write(GoodPicture(2), QStringLiteral("class 2/b.jpg"));
    write(GoodPicture(3), QStringLiteral("class 2/c.jpg"));
    // Photos are saved as .jpg, so this and c.jpg beside it would both become class 2/c.jpg.
    ASSERT_TRUE(GoodPicture(4).save(in(QStringLiteral("class 2/c.png"))));
    // The photos go into a folder inside the pictures' own.
    const QString photos = in(QStringLiteral("photos"));
    const QStringList options{QStringLiteral("--profile"), QStringLiteral("默认"),
                              QStringLiteral("--report"), report()};
    const ProgramRun flat = RunKavrelBatch(options + QStringList{in(), photos});
    EXPECT_EQ(flat.exitCode, 0) << flat.standardOutput.toStdString();
    // The three pictures in the subfolder are not read, so a.jpg is the one row.
    EXPECT_EQ(ReadReport(report()).size(), 1) << "without --recursive, the folder alone";

    const ProgramRun deep =
        RunKavrelBatch(options + QStringList{QStringLiteral("--recursive"), in(), photos});
    // The status comes from the two c pictures; a.jpg, skipped because the flat run already made
    // its photo, would not raise it.
    EXPECT_EQ(deep.exitCode, 1) << deep.standardOutput.toStdString();
    const QList<QStringList> rows = ReadReport(report());
    QStringList sources;
    for (const QStringList& row : rows)
        sources << row.value(Source);
    EXPECT_EQ(sources, (QStringList{"a.jpg", "class 2/b.jpg", "class 2/c.jpg", "class 2/c.png"}))
        << "the photos folder is not read";
    EXPECT_EQ(ReportRow(rows, QStringLiteral("a.jpg"))->value(Result), u"已跳过");
    EXPECT_EQ(ReportRow(rows, QStringLiteral("class 2/b.jpg"))->value(Output),
              QDir::toNativeSeparators(photos + QStringLiteral("/class 2/b.jpg")));
    for (const char* twin : {"class 2/c.jpg", "class 2/c.png"}) {
        const QStringList row = *ReportRow(rows, QString::fromUtf8(twin));
        EXPECT_EQ(row.value(Result), u"未处理") << twin;
        EXPECT_TRUE(row.value(Reason).contains(u"同一个照片文件 c.jpg")) << twin;
    }
    // Neither twin wins: writing the first and refusing the second would leave a photo that might
    // be the wrong one.
    EXPECT_FALSE(QFileInfo::exists(photos + QStringLiteral("/class 2/c.jpg")));
    EXPECT_EQ(QImage(photos + QStringLiteral("/class 2/b.jpg")).size(), QSize(150, 210));
}

#ifdef Q_OS_UNIX
TEST_F(BatchCommandLine, CtrlCStopsSoonLeavesNoPartialFileAndReportsWhatWasDone) {
    // Thirty pictures on a single thread keep the child busy long enough for the signal to arrive
    // in the middle. Numbers padded to three digits, 001 to 030, make the order by name the order
    // by number.
    constexpr int Pictures = 30;
    for (int i = 0; i < Pictures; ++i)
        write(GoodPicture(i), QStringLiteral("%1.jpg").arg(i + 1, 3, 10, QLatin1Char('0')));
    QProcess batch;
    StartKavrelBatch(batch,
                     {QStringLiteral("--profile"), TwoInch, QStringLiteral("--threads"),
                      QStringLiteral("1"), QStringLiteral("--report"), report(), in(), out()});
    ASSERT_TRUE(batch.waitForStarted());
    // Once the first photo is out, as an operator who sees the batch going.
    QByteArray seen;
    // Output can arrive in pieces, so it is gathered until the first picture's progress mark is
    // complete. The state check ends the loop if the child exits early, and the one-second wait
    // keeps that check coming round.
    while (!seen.contains("[1/") && batch.state() == QProcess::Running) {
        batch.waitForReadyRead(1000);
        seen += batch.readAllStandardOutput();
    }
    ASSERT_TRUE(seen.contains("[1/")) << seen.toStdString();
    QElapsedTimer stopping;
    // Started before the signal is sent, so the whole stop is measured. The 60-second wait below
    // is longer than the 10-second bound, so a slow stop fails on its time instead of cutting the
    // test short.
    stopping.start();
    ASSERT_EQ(::kill(pid_t(batch.processId()), SIGINT), 0);
    ASSERT_TRUE(batch.waitForFinished(60000));
    // Well within a second on this machine; the bound is for slow sanitizer builds.
    EXPECT_LT(stopping.elapsed(), 10000);
    // A normal exit means that the child caught the signal and finished by itself, which is what
    // lets it write the report. 130 is the shells' usual status for Ctrl+C: 128 plus signal 2.
    EXPECT_EQ(batch.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(batch.exitCode(), 130);
    seen += batch.readAllStandardOutput();
    EXPECT_TRUE(QString::fromUtf8(seen).contains(u"已中断")) << seen.toStdString();

    const QList<QStringList> rows = ReadReport(report());
    EXPECT_GE(rows.size(), 1);
    // Pictures that were not finished get no row at all, so the report must be shorter than the
    // folder.
    EXPECT_LT(rows.size(), Pictures) << "it went on to the end";
    QStringList reported;
    for (const QStringList& row : rows) {
        EXPECT_EQ(row.value(Result), u"已写入");
        reported << QFileInfo(row.value(Output)).fileName();
    }
    // Only complete photos, each in the report: no temporary file, nothing half-written.
    EXPECT_EQ(outputs(), reported);
    for (const QString& name : outputs())
        EXPECT_EQ(QImage(out(name)).size(), QSize(413, 579)) << name.toStdString();
}
#endif

TEST_F(BatchCommandLine, WithTheRosterPicturesAreMatchedNamedByItsPatternAndRecorded) {
    // The desk's roster (SQLite) with five examinees; the fifth already has a photo.
    kavrel::test::RemoveDeskRoster();
    roster::SessionConfig config;
    config.store.desk = QStringLiteral("batch-desk");
    config.pattern = roster::FileNamePattern(QStringLiteral("{number}_{name}.jpg"));
    // The child gets no option for the store or the name pattern; it finds both in these settings,
    // which have to be saved before it starts.
    desk::WriteRosterSettings(config);
    roster::StoreError error;
    {
        // The inner scope closes this connection before the child opens the same database.
        auto store = roster::RosterStore::open(config.store, &error);
        ASSERT_TRUE(store) << error.message.toStdString();
        ASSERT_TRUE(store->importExaminees(roster::test::RosterExaminees(5)).ok());
        // A record alone, with no such file in the output folder, so the skip below must come from
        // the roster and not from a file found there.
        ASSERT_TRUE(store
                        ->recordPhoto(QStringLiteral("2024000005"),
                                      {QStringLiteral("earlier.jpg"), 1000, QString(64, u'a'),
                                       1'700'000'000'000, QStringLiteral("desk-2")})
                        .ok());
    }
    const QList<roster::Examinee> examinees = roster::test::RosterExaminees(5);
    // Counts from 1 like the examinees' numbers, while the list counts from 0.
    const auto fileOf = [&](int i) {
        return examinees[i - 1].number + u'_' + examinees[i - 1].name + QStringLiteral(".jpg");
    };
    write(GoodPicture(1), QStringLiteral("2024000001.jpg"));
    write(GoodPicture(2), QStringLiteral("2024000002.jpg"), 6);
    write(GoodPicture(3), QStringLiteral("2024000003.jpg"));
    // A second picture of examinee 3. The names the roster gives come from the number and not from
    // the source file, so the two would compete for one photo.
    ASSERT_TRUE(GoodPicture(4).save(in(QStringLiteral("2024000003.png"))));
    write(NoFacePicture(), QStringLiteral("2024000004.jpg"));
    write(GoodPicture(5), QStringLiteral("2024000005.jpg"));
    write(GoodPicture(6), QStringLiteral("9999.jpg"));

    const QStringList options{QStringLiteral("--profile"), TwoInch, QStringLiteral("--roster")};
    // A dry run says the same, and writes and records nothing.
    const ProgramRun dry = run(options + QStringList{QStringLiteral("--dry-run")});
    EXPECT_EQ(dry.exitCode, 1);
    const QList<QStringList> planned = ReadReport(report());
    EXPECT_EQ(ReportRow(planned, QStringLiteral("2024000001.jpg"))->value(Result), u"可写入");
    EXPECT_EQ(ReportRow(planned, QStringLiteral("2024000005.jpg"))->value(Result), u"已跳过");
    EXPECT_FALSE(QFileInfo::exists(out()));
    {
        auto store = roster::RosterStore::open(config.store, &error);
        ASSERT_TRUE(store);
        // The one photo is the record made above; the dry run neither added to it nor left an
        // examinee claimed.
        EXPECT_EQ(store->counts().value.taken, 1);
        EXPECT_EQ(store->counts().value.claimed, 0);
    }

    const ProgramRun batch = run(options);
    EXPECT_EQ(batch.exitCode, 1) << batch.standardError.toStdString();
    const QList<QStringList> rows = ReadReport(report());
    const struct {
        const char* source;
        const char* result;
        const char* reasonHas;
    } expected[] = {
        {"9999.jpg", "未处理", "名单里没有考生号为“9999”"},
        {"2024000001.jpg", "已写入", ""},
        {"2024000002.jpg", "已写入", ""},
        {"2024000003.jpg", "未处理", "2024000003.jpg、2024000003.png 都是考生 2024000003"},
        {"2024000003.png", "未处理", "不知道该用哪一张"},
        {"2024000004.jpg", "需复核", "未检测到人脸"},
        {"2024000005.jpg", "已跳过", "已有照片 earlier.jpg"},
    };
    // With the count equal, a row that is missing from the table below cannot slip by unnoticed.
    EXPECT_EQ(rows.size(), int(std::size(expected)));
    for (const auto& e : expected) {
        const std::optional<QStringList> row = ReportRow(rows, QString::fromUtf8(e.source));
        ASSERT_TRUE(row) << e.source;
        EXPECT_EQ(row->value(Result), QString::fromUtf8(e.result)) << e.source;
        EXPECT_TRUE(row->value(Reason).contains(QString::fromUtf8(e.reasonHas)))
            << e.source << ": " << row->value(Reason).toStdString();
    }
    EXPECT_EQ(outputs(), (QStringList{fileOf(1), fileOf(2)}));

    auto store = roster::RosterStore::open(config.store, &error);
    ASSERT_TRUE(store) << error.message.toStdString();
    // Compares the roster's record with the file itself: the name from the pattern, the size and
    // SHA-256 of the bytes on disk, and the desk from the settings. A record made from other bytes
    // than those saved would fail here.
    const auto expectRecorded = [&](int i) {
        const auto found = store->find(examinees[i - 1].number);
        ASSERT_TRUE(found.ok() && found.value);
        const roster::ExamineeRecord& record = *found.value;
        EXPECT_EQ(record.status, roster::ExamineeStatus::Taken);
        EXPECT_EQ(record.photo.fileName, fileOf(i));
        const QByteArray bytes = FileBytes(out(fileOf(i)));
        EXPECT_EQ(record.photo.size, bytes.size());
        EXPECT_EQ(record.photo.sha256,
                  QString::fromLatin1(
                      QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        EXPECT_EQ(record.photo.desk, u"batch-desk");
        expectPhoto(fileOf(i), QSize(413, 579), 300);
    };
    expectRecorded(1);
    expectRecorded(2);
    // Examinee 3 had two pictures and examinee 4 no face, so both must stay open for a later
    // photo.
    for (int i : {3, 4}) {
        const auto found = store->find(examinees[i - 1].number);
        EXPECT_EQ(found.value->status, roster::ExamineeStatus::Pending) << i;
    }
    EXPECT_EQ(store->find(examinees[4].number).value->photo.fileName, u"earlier.jpg");
    EXPECT_EQ(store->counts().value.claimed, 0) << "no claim left behind";

    // --replace: the examinee's earlier photo gives way.
    const ProgramRun replaced = run(options + QStringList{QStringLiteral("--replace")});
    // Still 1, since replacing does not settle the two pictures of examinee 3, the faceless one or
    // the unknown 9999.
    EXPECT_EQ(replaced.exitCode, 1);
    EXPECT_EQ(ReportRow(ReadReport(report()), QStringLiteral("2024000005.jpg"))->value(Result),
              u"已写入");
    // Read through the connection opened before this run, so it also shows that a change made by
    // the child is visible to a desk that already has the roster open.
    expectRecorded(5);

    // Photo files the roster has no record of (a batch that died between the file and the
    // record, here a roster made afresh): one that is exactly the picture's photo is recorded,
    // one that is anything else is left alone.
    store.reset();
    kavrel::test::RemoveDeskRoster();
    {
        auto fresh = roster::RosterStore::open(config.store, &error);
        ASSERT_TRUE(fresh && fresh->importExaminees(examinees).ok());
    }
    // Still a readable picture under the right name, but no longer the bytes that the batch would
    // make from 2024000002.jpg.
    const QByteArray other = FileBytes(out(fileOf(2))) + "changed";
    ASSERT_EQ(WriteBytes(other, out(fileOf(2))), QString());
    EXPECT_EQ(run(options).exitCode, 1);
    const QList<QStringList> rerun = ReadReport(report());
    // Counted as written although the file was left as it was: the bytes made again match those on
    // disk, so just the record was lacking, and the reason says so.
    EXPECT_EQ(ReportRow(rerun, QStringLiteral("2024000001.jpg"))->value(Result), u"已写入");
    EXPECT_TRUE(
        ReportRow(rerun, QStringLiteral("2024000001.jpg"))->value(Reason).contains(u"没有重写"));
    EXPECT_EQ(ReportRow(rerun, QStringLiteral("2024000002.jpg"))->value(Result), u"已跳过");
    EXPECT_EQ(FileBytes(out(fileOf(2))), other);
    store = roster::RosterStore::open(config.store, &error);
    ASSERT_TRUE(store);
    expectRecorded(1);
    // The file differs from the picture's photo, so recording it would vouch for an unknown
    // picture; the examinee stays pending.
    EXPECT_EQ(store->find(examinees[1].number).value->status, roster::ExamineeStatus::Pending);
}

} // namespace
} // namespace kavrel::batch
