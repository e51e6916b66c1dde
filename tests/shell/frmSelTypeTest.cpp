/*
 * Drives the dialog that chooses between camera and photo editing with simulated mouse clicks.
 * Confirming stores the choice under keys::Type, "1" for the camera and "0" for a photo, and
 * closes the dialog; cancelling ends the program through the recorded end handler, and the close
 * box does neither. The stored type persists between tests, so the fixture clears the settings on
 * both sides of each one.
 */
#include "frmSelType.h"
#include "ScriptedDialogs.h"
#include "Settings.h"
#include "ShellTestSupport.h"
#include "Twips.h"

#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace kavrel {
namespace {

class frmSelTypeTest : public test::ShellTest {
protected:
    void SetUp() override {
        test::ShellTest::SetUp();
        test::ClearSettings();
        dialog.show();
    }
    void TearDown() override {
        test::ClearSettings();
        test::ShellTest::TearDown();
    }
    // Finds a control by its object name; an unknown name or a wrong type gives null.
    template <typename Widget> Widget* control(const char* name) {
        return dialog.findChild<Widget*>(QString::fromLatin1(name));
    }
    // "missing" is never stored by the dialog, so it shows that nothing was written.
    QString storedType() { return ReadSetting(keys::Type, QStringLiteral("missing")); }

    frmSelType dialog;
};

TEST_F(frmSelTypeTest, ControlsHaveTheirTextsPlacesAndInitialState) {
    // Expected places are converted with the screen's own factors, so the test does not depend on
    // one resolution. At 15 twips per pixel, 4695 by 1770 becomes 313 by 118.
    const TwipsPerPixel factors = ScreenTwipsPerPixel();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Kavrel"));
    EXPECT_EQ(dialog.size(), TwipsToPixelRect(0, 0, 4695, 1770, factors).size());
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << "fixed frame";
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);

    auto* frame = control<QGroupBox>("Frame1");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->title(), QStringLiteral("请选择处理类型"));
    EXPECT_EQ(frame->geometry(), TwipsToPixelRect(90, 90, 4515, 1005, factors));

    struct Case {
        const char* name;
        QString text;
        QRect place;
        QWidget* parent;
    };
    const Case cases[] = {
        {"opt_Cap", QStringLiteral("使用摄像头拍照"),
         TwipsToPixelRect(120, 330, 1905, 585, factors), frame},
        {"opt_Photo", QStringLiteral("编辑剪切照片"),
         TwipsToPixelRect(2430, 330, 1905, 585, factors), frame},
        {"cmd_Next", QStringLiteral("确 定"), TwipsToPixelRect(2220, 1260, 1125, 375, factors),
         &dialog},
        {"cmd_Cancel", QStringLiteral("取 消"), TwipsToPixelRect(3450, 1260, 1125, 375, factors),
         &dialog},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The common base class finds both the radio and the push buttons.
        auto* button = control<QAbstractButton>(c.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), c.text);
        EXPECT_EQ(button->geometry(), c.place);
        // Geometry is relative to the parent, so a place means something only together with the
        // right parent.
        EXPECT_EQ(button->parentWidget(), c.parent);
    }
    EXPECT_TRUE(control<QRadioButton>("opt_Cap")->isChecked());
    EXPECT_FALSE(control<QRadioButton>("opt_Photo")->isChecked());
}

TEST_F(frmSelTypeTest, ConfirmingWithoutTouchingStoresCamera) {
    QTest::mouseClick(control<QPushButton>("cmd_Next"), Qt::LeftButton);
    EXPECT_EQ(storedType(), "1");
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(endCodes.empty());
}

TEST_F(frmSelTypeTest, OptionsFormOneGroupAndPhotoStoresZero) {
    auto* camera = control<QRadioButton>("opt_Cap");
    auto* photo = control<QRadioButton>("opt_Photo");
    QTest::mouseClick(photo, Qt::LeftButton);
    EXPECT_TRUE(photo->isChecked());
    EXPECT_FALSE(camera->isChecked());
    QTest::mouseClick(photo, Qt::LeftButton);
    EXPECT_TRUE(photo->isChecked()) << "a click on the selected one keeps one selected";

    QTest::mouseClick(control<QPushButton>("cmd_Next"), Qt::LeftButton);
    EXPECT_EQ(storedType(), "0");

    // A second dialog confirms the camera after "0" was stored, which shows that "1" is really
    // written and not just left over.
    frmSelType again;
    again.show();
    QTest::mouseClick(again.findChild<QRadioButton*>(QStringLiteral("opt_Photo")), Qt::LeftButton);
    QTest::mouseClick(again.findChild<QRadioButton*>(QStringLiteral("opt_Cap")), Qt::LeftButton);
    QTest::mouseClick(again.findChild<QPushButton*>(QStringLiteral("cmd_Next")), Qt::LeftButton);
    EXPECT_EQ(storedType(), "1");
}

TEST_F(frmSelTypeTest, CancelEndsTheWholeProgramAndStoresNothing) {
    QTest::mouseClick(control<QPushButton>("cmd_Cancel"), Qt::LeftButton);
    // The handler only records the code, so the test goes on after the program's supposed end.
    EXPECT_EQ(endCodes, std::vector<int>{0});
    EXPECT_EQ(storedType(), "missing");
}

// Closing is not cancelling: the program goes on and no type is stored.
TEST_F(frmSelTypeTest, CloseBoxOnlyClosesTheDialog) {
    dialog.close();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(endCodes.empty());
    EXPECT_EQ(storedType(), "missing");
}

} // namespace
} // namespace kavrel

namespace kavrel {
namespace {

TEST(frmSelTypeOwner, ShownCentredOnItsOwner) {
    QWidget owner;
    owner.setGeometry(100, 80, 600, 400);
    owner.show();
    frmSelType dialog(&owner);
    dialog.show();
    // Frame rectangles are compared, so window borders count as part of both windows.
    const QPoint offset = dialog.frameGeometry().center() - owner.frameGeometry().center();
    // Centres are whole pixels, so rounding may shift them slightly; two pixels in total are
    // allowed.
    EXPECT_LE(offset.manhattanLength(), 2);
}

} // namespace
} // namespace kavrel
