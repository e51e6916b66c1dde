// A picture from the batch window's review grid in the real editor window: opened under the
// batch's profile, framed as the batch framed it, its reasons in the note and, with a roster,
// its examinee called up; and 批量处理… in the profiles' menu.

#include "Eventually.h"
#include "frmEditPhoto.h"

#include "FramingNote.h"
#include "PhotoImage.h"
#include "ProfileChooser.h"
#include "UShape.h"

#include "BatchWindow.h"

#include "RosterSession.h"
#include "RosterStore.h"

#include "DeskRoster.h"
#include "PhotoPathTarget.h"
#include "Portraits.h"
#include "ScriptedDialogs.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace kavrel {
namespace {

// SetUp leaves the window closed, so a test can first lay out a roster or see what happens with no
// editor; a test that needs the editor calls openWindow itself.
class BatchReview : public testing::Test {
protected:
    void SetUp() override {
        test::ClearSettings();
        test::RemoveDeskRoster();
        picture = folder.filePath(QStringLiteral("2024000002.png"));
        ASSERT_TRUE(
            face::test::Placed(face::test::GraceHopper(), QSize(1400, 1400), QPointF(200, 260), 2.0)
                .image.save(picture));
    }
    // The window is deleted before the dialogs are counted, so one raised while it is torn down is
    // counted too. In a test that never opened the window the pointer is null, and the delete does
    // nothing.
    void TearDown() override {
        delete window.data();
        EXPECT_EQ(dialogs.unexpectedDialogs(), 0);
    }
    void openWindow() {
        window = new frmEditPhoto(
            std::make_shared<PhotoPathTarget>(folder.filePath(QStringLiteral("Student.jpg"))));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    // The part of the picture under the frame, in picture pixels, as the widgets lie.
    QRectF framedPart() const {
        // Frame and picture are both mapped to the window, the ancestor they share, so subtracting
        // gives the frame's corner measured from the picture's. The factors then turn widget
        // pixels into picture pixels: a 1400-pixel picture shown 700 wide gives kx = 2, so an
        // offset of 100 becomes 200. Call it only with a picture open, since it divides by the
        // widget's size.
        auto* frame = window->findChild<UShape*>(QStringLiteral("us_Photo"));
        auto* image = window->findChild<PhotoImage*>(QStringLiteral("img_Photo"));
        const QPoint offset =
            frame->mapTo(window.data(), QPoint()) - image->mapTo(window.data(), QPoint());
        const double kx = double(image->pictureSize().width()) / image->width();
        const double ky = double(image->pictureSize().height()) / image->height();
        return QRectF(offset.x() * kx, offset.y() * ky, frame->width() * kx, frame->height() * ky);
    }
    // The size must be that of the picture SetUp saves. The crop keeps the aspect, as 590 x 579 /
    // 413 = 827.1, and lies inside the picture: its right edge is at 930 and its bottom at 1137.2
    // of 1400.
    batchwindow::ReviewRequest request() const {
        // A crop in 二寸's aspect (413 x 579) over the face, as the batch framed it.
        return {picture,
                QStringLiteral("二寸"),
                QSize(1400, 1400),
                QRectF(340.0, 310.0, 590.0, 827.2),
                {QStringLiteral("人脸离图片上边太近")},
                QString()};
    }

    test::ScriptedDialogs dialogs;
    QTemporaryDir folder;
    QString picture;
    QPointer<frmEditPhoto> window;
};

TEST_F(BatchReview, OpensThePictureUnderTheBatchsProfileFramedAsTheBatchFramedIt) {
    openWindow();
    // The window must start under another profile, or finding 二寸 below would not show that the
    // review switched it.
    ASSERT_EQ(window->profile().name, u"默认");
    QString whyNot;
    ASSERT_TRUE(frmEditPhoto::OpenForReview(request(), &whyNot)) << whyNot.toStdString();
    EXPECT_EQ(window->profile().name, u"二寸");
    ASSERT_TRUE(window->model().view.pictureVisible);
    const QRectF framed = framedPart();
    const QRectF wanted = request().crop;
    // One percent of the crop's height is about 8.3 picture pixels. It leaves room for widgets
    // standing on whole screen pixels, each of which may cover several picture pixels.
    const double tolerance = 0.01 * wanted.height();
    EXPECT_NEAR(framed.left(), wanted.left(), tolerance);
    EXPECT_NEAR(framed.top(), wanted.top(), tolerance);
    EXPECT_NEAR(framed.height(), wanted.height(), tolerance);
    EXPECT_EQ(window->findChild<FramingNote*>()->lines(), request().notes);
    EXPECT_TRUE(window->model().CanUndoAutoFrame()) << "Ctrl+Z goes back as after 自动框选";
}

TEST_F(BatchReview, WithARosterTheExamineeIsCalledUpForSaveAndNext) {
    test::UseFreshDeskRoster();
    {
        roster::StoreError error;
        roster::StoreConfig store;
        store.desk = QStringLiteral("desk-1");
        auto roster = roster::RosterStore::open(store, &error);
        ASSERT_TRUE(roster) << error.message.toStdString();
        QList<roster::Examinee> examinees;
        // Two examinees, with the wanted one second, so that merely taking the first in the list
        // would fail the test.
        for (const char* number : {"2024000001", "2024000002"})
            examinees.append({QString::fromLatin1(number), QStringLiteral("考生"), {}, {}, {}});
        ASSERT_TRUE(roster->importExaminees(examinees).ok());
    }
    openWindow();
    batchwindow::ReviewRequest review = request();
    review.examinee = QStringLiteral("2024000002");
    QString whyNot;
    ASSERT_TRUE(frmEditPhoto::OpenForReview(review, &whyNot));
    roster::RosterSession* session = window->rosterDesk()->session();
    ASSERT_TRUE(session);
    // The roster answers on its own thread.
    ASSERT_TRUE(session->waitIdle());
    ASSERT_TRUE(session->current());
    EXPECT_EQ(session->current()->examinee.number, u"2024000002");
    // The title is polled because an idle session does not mean that the window has already shown
    // its answer.
    EXPECT_TRUE(
        test::Eventually([&] { return window->windowTitle().contains(u"2024000002"); }, true));
}

TEST_F(BatchReview, BatchIsInTheProfilesMenuAndWithoutAnEditorNothingOpens) {
    QString whyNot;
    // This must come before openWindow, as the refusal depends on no editor being open.
    EXPECT_FALSE(frmEditPhoto::OpenForReview(request(), &whyNot));
    EXPECT_TRUE(whyNot.contains(u"照片编辑窗口没有打开"));
    openWindow();
    QAction* batch = window->batchAction();
    ASSERT_TRUE(batch);
    EXPECT_TRUE(window->profileChooser()->menu()->actions().contains(batch));
    EXPECT_EQ(batch->text(), u"批量处理…");
    EXPECT_EQ(batch->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_B));
    // A real key press, not a trigger of the action, so the shortcut has to reach it through the
    // window.
    QTest::keyClick(window.data(), Qt::Key_B, Qt::ControlModifier);
    QPointer<QWidget> shown;
    // Nothing hands the batch window to the test, so it is looked up among the top-level widgets
    // by name, and only a visible one counts.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == u"frmBatch" && top->isVisible())
            shown = top;
    }
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->windowTitle(), u"批量处理");
    shown->close();
    // One turn of the event loop lets what the close has posted run before TearDown deletes the
    // editor.
    QTest::qWait(0);
}

} // namespace
} // namespace kavrel
