// The batch window under the offscreen platform: a real batch on a small folder, its progress,
// the review grid in its order and the hand-over of a picture; the grid with ten thousand
// pictures; the thumbnails.

#include "BatchWindow.h"
#include "ReviewModel.h"
#include "ThumbnailLoader.h"

#include "BatchFixtures.h"

#include "Eventually.h"
#include "PhotoPathTarget.h"
#include "ScriptedDialogs.h"
#include "Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace kavrel::batchwindow {
namespace {

using namespace batch::test;

// Drives the batch window as a user would, through widgets found by object name, and reads the
// results from its model, the disk and the recorded hand-overs. The fixture gives each test
// cleared settings, an empty input folder and a window whose editor callback only stores the
// request. Dialogs are scripted: an answer is queued before the click that opens the dialog, and
// TearDown fails a test that met an unexpected one. Batches run while the event loop turns, so
// tests that start one wait for batchEnded before checking its results. The thumbnail function is
// tested apart, without a window.
class BatchWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before the desk and the window are made, so that neither can pick up what an
        // earlier test stored.
        kavrel::test::ClearSettings();
        ASSERT_TRUE(QDir().mkpath(in()));
        m_desk =
            desk::RosterDesk::ForPhotoPath(m_folder.filePath(QStringLiteral("photo/Student.jpg")));
        m_window =
            std::make_unique<BatchWindow>(m_desk, [this](const ReviewRequest& request, QString*) {
                m_requests.push_back(request);
                return true;
            });
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void TearDown() override { EXPECT_EQ(m_dialogs.unexpectedDialogs(), 0); }

    QString in() const { return m_folder.filePath(QStringLiteral("in")); }
    QString out() const { return m_folder.filePath(QStringLiteral("out")); }
    // findChild needs both the type and the object name to match and gives null otherwise, so the
    // names in the window are part of what these tests rely on.
    template <typename T> T* control(const char* name) const {
        return m_window->findChild<T*>(QString::fromLatin1(name));
    }
    // Selects by the item's data and not by its visible text. For an unknown name findData gives
    // -1, which leaves nothing selected, and the assertion catches it.
    void chooseProfile(const QString& name) {
        auto* profiles = control<QComboBox>("cbo_Profile");
        profiles->setCurrentIndex(profiles->findData(name));
        ASSERT_EQ(profiles->currentData().toString(), name);
    }
    // 开始, and the wait for the batch to end.
    void runBatch() {
        // wait() looks for an emission that arrives while it waits. Asserting running() first
        // makes a refused start fail at once and not after two minutes.
        QSignalSpy ended(m_window.get(), &BatchWindow::batchEnded);
        QTest::mouseClick(control<QPushButton>("cmd_Start"), Qt::LeftButton);
        ASSERT_TRUE(m_window->running());
        ASSERT_TRUE(ended.wait(120000));
    }

    kavrel::test::ScriptedDialogs m_dialogs;
    QTemporaryDir m_folder;
    desk::SharedRosterDesk m_desk;
    // Members are destroyed in reverse order, so the window goes before the desk and the folder it
    // was given.
    std::unique_ptr<BatchWindow> m_window;
    std::vector<ReviewRequest> m_requests;
};

TEST_F(BatchWindowTest, RunsTheFolderThenShowsWhatNeedsReviewFirstAndHandsItToTheEditor) {
    // The five files cover the three results: 1.jpg and 3.jpg are written, 2.jpg and 5.jpg need
    // review, and 4.jpg can't be read as a picture and is refused.
    ASSERT_EQ(WriteJpeg(GoodPicture(0), in() + QStringLiteral("/1.jpg")), QString());
    ASSERT_EQ(WriteJpeg(FaceAtEdgePicture(), in() + QStringLiteral("/2.jpg")), QString());
    ASSERT_EQ(WriteJpeg(GoodPicture(2), in() + QStringLiteral("/3.jpg")), QString());
    ASSERT_EQ(WriteBytes("not a picture", in() + QStringLiteral("/4.jpg")), QString());
    ASSERT_EQ(WriteJpeg(NoFacePicture(), in() + QStringLiteral("/5.jpg")), QString());
    // The folders come from the dialogs as well as from typing.
    m_dialogs.answerFolder(in());
    QTest::mouseClick(control<QPushButton>("cmd_InFolder"), Qt::LeftButton);
    EXPECT_EQ(control<QLineEdit>("txt_InFolder")->text(), QDir::toNativeSeparators(in()));
    control<QLineEdit>("txt_OutFolder")->setText(out());
    chooseProfile(QStringLiteral("一寸"));
    EXPECT_FALSE(control<QCheckBox>("chk_Roster")->isEnabled()) << "no roster in use";

    runBatch();
    auto* progress = control<QProgressBar>("pb_Batch");
    EXPECT_EQ(progress->maximum(), 5);
    // Progress counts refused pictures and those for review as well, so it reaches 5 although only
    // two photos are written.
    EXPECT_EQ(progress->value(), 5);
    EXPECT_TRUE(control<QPushButton>("cmd_Start")->isEnabled());
    EXPECT_FALSE(control<QPushButton>("cmd_Cancel")->isEnabled());
    EXPECT_EQ(QDir(out()).entryList(QDir::Files).size(), 2);

    // Review first (in the folder's order), then refused, then written.
    const ReviewModel* model = m_window->reviewModel();
    QStringList order;
    for (int i = 0; i < model->rowCount(); ++i)
        order << model->row(i).source;
    // The result outranks the name: 5.jpg stands before 4.jpg, and 1.jpg comes fourth.
    EXPECT_EQ(order, (QStringList{"2.jpg", "5.jpg", "4.jpg", "1.jpg", "3.jpg"}));
    EXPECT_TRUE(model->data(model->index(0)).toString().contains(u"需复核：人脸离图片左"))
        << model->data(model->index(0)).toString().toStdString();
    EXPECT_TRUE(model->data(model->index(0), Qt::ToolTipRole).toString().contains(u"双击或回车"));

    // Enter on the first opens it for the editor, framed as the batch framed it.
    auto* grid = control<QListView>("lst_Review");
    // The key goes to the grid's current item, so focus and a current index have to be set first.
    grid->setFocus();
    grid->setCurrentIndex(model->index(0));
    QTest::keyClick(grid, Qt::Key_Return);
    ASSERT_EQ(m_requests.size(), 1u);
    const ReviewRequest& request = m_requests.front();
    EXPECT_EQ(request.picture, in() + QStringLiteral("/2.jpg"));
    EXPECT_EQ(request.profile, u"一寸");
    EXPECT_EQ(request.pictureSize, QSize(1600, 1600));
    EXPECT_EQ(request.crop, model->row(0).crop);
    // Two empty rectangles would also pass the comparison above, so the crop must be shown to hold
    // something.
    EXPECT_FALSE(request.crop.isEmpty());
    ASSERT_EQ(request.notes.size(), 1);
    EXPECT_TRUE(request.notes.front().contains(u"左边太近"));
    // The batch ran without a roster, so there is no examinee to hand over with the picture.
    EXPECT_TRUE(request.examinee.isEmpty());
    EXPECT_FALSE(m_window->running()) << "Enter started nothing else";

    // The report of the run, as the command line writes it.
    const QString report = m_folder.filePath(QStringLiteral("report.csv"));
    m_dialogs.answerSave(report);
    QTest::mouseClick(control<QPushButton>("cmd_Report"), Qt::LeftButton);
    // The report has a row for each picture of the folder, not just for the two that were written.
    EXPECT_EQ(ReadReport(report).size(), 5);
}

TEST_F(BatchWindowTest, CancelStopsTheBatchAndTheGridShowsWhatWasDone) {
    // Forty pictures give the batch enough work to be still running when Escape arrives; the upper
    // bound on the finished ones depends on that.
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(WriteJpeg(GoodPicture(i), in() + QStringLiteral("/%1.jpg").arg(i)), QString());
    control<QLineEdit>("txt_InFolder")->setText(in());
    control<QLineEdit>("txt_OutFolder")->setText(out());
    chooseProfile(QStringLiteral("二寸"));
    QSignalSpy ended(m_window.get(), &BatchWindow::batchEnded);
    QTest::mouseClick(control<QPushButton>("cmd_Start"), Qt::LeftButton);
    // Waiting for the first counted picture makes sure that the cancel hits a batch under way and
    // that the grid has at least one row to show.
    ASSERT_TRUE(kavrel::test::Eventually(
        [this] { return control<QProgressBar>("pb_Batch")->value() > 0; }, true, 60000));
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    ASSERT_TRUE(ended.wait(30000));
    EXPECT_TRUE(m_window->isVisible()) << "Esc stopped the batch, not the window";
    ASSERT_TRUE(m_window->outcome());
    EXPECT_TRUE(m_window->outcome()->interrupted);
    const int done = m_window->reviewModel()->rowCount();
    EXPECT_GE(done, 1);
    EXPECT_LT(done, 40);
    // The pictures are all good ones, so each row should stand for one photo. Hidden files are
    // counted too, so a partly written file left by the cancel would make the numbers differ.
    EXPECT_EQ(QDir(out()).entryList(QDir::Files | QDir::Hidden).size(), done);
}

TEST_F(BatchWindowTest, TheFoldersMustDifferAndExist) {
    control<QLineEdit>("txt_InFolder")->setText(in());
    control<QLineEdit>("txt_OutFolder")->setText(in());
    QTest::mouseClick(control<QPushButton>("cmd_Start"), Qt::LeftButton);
    control<QLineEdit>("txt_InFolder")->setText(m_folder.filePath(QStringLiteral("none")));
    QTest::mouseClick(control<QPushButton>("cmd_Start"), Qt::LeftButton);
    EXPECT_FALSE(m_window->running());
    // Each refused start shows one message, kept in order: the first for equal folders, the second
    // for the missing input folder. The output folder still holds the value from the first
    // attempt.
    ASSERT_EQ(m_dialogs.messages().size(), 2u);
    EXPECT_TRUE(m_dialogs.messageTexts()[0].contains(u"同一个文件夹"));
    EXPECT_TRUE(m_dialogs.messageTexts()[1].contains(u"不存在"));
}

TEST_F(BatchWindowTest, AGridOfTenThousandPicturesMakesOnlyTheThumbnailsItShows) {
    // Every picture refused: the thumbnails would be of the pictures themselves.
    QList<batch::BatchRow> rows;
    for (int i = 0; i < 10000; ++i) {
        batch::BatchRow row;
        // Padding to five digits, 00000.jpg to 09999.jpg, makes the order by name the same as the
        // order by number.
        row.source = QStringLiteral("%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
        row.reason = QStringLiteral("文件不完整");
        rows << row;
    }
    ReviewModel* model = m_window->reviewModel();
    // The input folder is empty, so no row has a file behind it; what counts here is how many
    // thumbnails are asked for, not how they look.
    model->setRows(rows, in());
    auto* grid = control<QListView>("lst_Review");
    m_window->resize(900, 700);
    // Lets the event loop lay out and paint the resized grid before the number of requests is
    // read.
    QTest::qWait(200);
    ThumbnailLoader* thumbnails = m_window->thumbnails();
    const int shown = thumbnails->requested();
    EXPECT_GT(shown, 0);
    EXPECT_LT(shown, 200) << "it asked for pictures nobody sees";
    // To the end and back: only what passes the window is asked for.
    grid->scrollToBottom();
    QTest::qWait(100);
    grid->scrollToTop();
    QTest::qWait(100);
    // Allows for three views, the top, the end and the top again, with 50 to spare: if 30 were
    // shown at first, the limit would be 140.
    EXPECT_LT(thumbnails->requested(), 3 * shown + 50);
    // Thumbnails are finished some time after they are requested, so the number made is polled
    // for.
    EXPECT_TRUE(kavrel::test::Eventually([&] { return thumbnails->made() >= shown; }, true));
}

TEST(MakeThumbnail, ShowsTheFramedPartOrTheWholePicture) {
    QImage picture(1600, 1200, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        // The inner block destroys the painter, which ends the drawing before the picture is
        // written to disk.
        QPainter painter(&picture);
        painter.fillRect(QRect(800, 200, 300, 400), QColor(200, 0, 0));
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("p.jpg"));
    ASSERT_EQ(WriteJpeg(picture, path), QString());
    const QImage crop =
        MakeThumbnail({QStringLiteral("k"), path, QRectF(800, 200, 300, 400)}, QSize(120, 160));
    // The framed part, 300 x 400, has the proportions of 120 x 160, so scaling by 0.4 fills the
    // thumbnail with no border.
    ASSERT_EQ(crop.size(), QSize(120, 160));
    // The limits are loose because JPEG and scaling shift colours slightly: red was painted as 200
    // and green as 0.
    EXPECT_GT(qRed(crop.pixel(60, 80)), 150);
    EXPECT_LT(qGreen(crop.pixel(5, 5)), 60) << "the red part fills it";
    const QImage whole = MakeThumbnail({QStringLiteral("k"), path, QRectF()}, QSize(120, 160));
    // An empty rectangle stands for the whole picture. The width decides the scale, 120 / 1600 =
    // 0.075, and 1200 x 0.075 gives a height of 90, so the proportions are kept and the box isn't
    // filled.
    EXPECT_EQ(whole.size(), QSize(120, 90));
    EXPECT_GT(qGreen(whole.pixel(5, 5)), 200) << "the white around it";
    // A file that can't be opened gives a null image, which a caller can tell apart from a real
    // thumbnail.
    EXPECT_TRUE(
        MakeThumbnail({QStringLiteral("k"), folder.filePath(QStringLiteral("none.jpg")), QRectF()},
                      QSize(120, 160))
            .isNull());
}

} // namespace
} // namespace kavrel::batchwindow
