#include "CaptureTestSupport.h"
#include "PictureBox.h"
#include "ScriptedDialogs.h"
#include "TestCamera.h"

#include "BuiltInTexts.h"
#include "PhotoPathTarget.h"
#include "Settings.h"
#include "StillCountdown.h"
#include "ToolbarButtons.h"
#include "Twips.h"
#include "UShape.h"
#include "frmCapture.h"
#include "frmWait.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolTip>

#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>

namespace kavrel::test {
namespace {

const QString NoCameraMessage =
    QStringLiteral("无法连接到摄像头设备，请确认是否安装了摄像头及能正确使用！");
const QString NoStillMessage = QStringLiteral("请先进行照相，再保存相片！");

class CameraWindowTest : public testing::Test {
protected:
    void SetUp() override {
        ClearSettings();
        RemoveErrorLog();
        ASSERT_TRUE(m_folder.isValid());
        m_target =
            std::make_shared<PhotoPathTarget>(m_folder.filePath(QStringLiteral("Student.jpg")));
        const TwipsPerPixel factors = ScreenTwipsPerPixel();
        // The expected places below are those of a 96-dpi screen, as the offscreen one is.
        ASSERT_FLOAT_EQ(factors.x, 15.0f);
        ASSERT_FLOAT_EQ(factors.y, 15.0f);
    }
    void TearDown() override {
        delete m_window.data();
        EXPECT_EQ(m_dialogs.unexpectedDialogs(), 0);
    }

    // A new camera window after FormLoad, shown when the load succeeded.
    frmCapture* open() {
        delete m_window.data();
        m_window = new frmCapture({m_target, m_openEditor});
        m_window->FormLoad();
        if (!m_window->IsErr) {
            m_window->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window));
        }
        return m_window;
    }
    frmCapture* window() const { return m_window; }
    template <typename T> T* child(const char* name) const {
        return m_window->findChild<T*>(QString::fromLatin1(name));
    }
    void click(const char* key) {
        QAction* action = child<QAction>(key);
        ASSERT_NE(action, nullptr) << key;
        action->trigger();
    }
    void drag(int button, QPoint from, QPoint to) {
        auto* frame = child<UShape>("us_Frame");
        QTest::mousePress(frame, Qt::MouseButton(button), {}, from);
        QTest::mouseRelease(frame, Qt::MouseButton(button), {}, to);
    }
    QString photoFile(const char* name) const {
        return m_folder.filePath(QString::fromLatin1(name));
    }
    QStringList folderEntries() const {
        return QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    ScriptedDialogs m_dialogs;
    TestCameraFactory m_cameras;
    EndProcessRecorder m_ends;
    QTemporaryDir m_folder;
    std::shared_ptr<PhotoPathTarget> m_target;
    // The Edit command's way back to the editor (none: the editor cannot be opened).
    std::function<void(SharedSaveTarget)> m_openEditor = [](SharedSaveTarget) {
    };
    QPointer<frmCapture> m_window;
};

TEST_F(CameraWindowTest, FirstStartPlacesThePhotoSizedFrameInTheMiddle) {
    open();
    ASSERT_FALSE(window()->IsErr);
    EXPECT_TRUE(window()->previewOn());
    EXPECT_TRUE(window()->exitApp());
    EXPECT_TRUE(m_cameras.log().running);
    EXPECT_TRUE(m_cameras.log().waitShownAtStart);
    EXPECT_EQ(m_cameras.log().waitTextAtStart, QStringLiteral("正在初始化视频窗口，请稍候..."));
    EXPECT_FALSE(frmWait::instance().isVisible());

    const CaptureRect frame = window()->framePlace();
    EXPECT_FLOAT_EQ(frame.left, 1567.5f);
    EXPECT_FLOAT_EQ(frame.top, 637.5f);
    EXPECT_FLOAT_EQ(frame.width, 2250.0f);
    EXPECT_FLOAT_EQ(frame.height, 3150.0f);
    auto* us_Frame = child<UShape>("us_Frame");
    EXPECT_EQ(us_Frame->size(), QSize(150, 210));
    EXPECT_TRUE(us_Frame->isVisible());
    EXPECT_FALSE(child<QWidget>("pic_Photo")->isVisible());
    EXPECT_EQ(ReadSetting(keys::Type, QString()), QStringLiteral("1"));
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("拍照"));

    QStringList keys;
    for (QAction* action : child<QWidget>("tb_Capture")->actions())
        keys << action->objectName();
    // The specified buttons, then the camera menu and the profile chooser.
    EXPECT_EQ(keys,
              (QStringList{"Camera", "Cancel", "Save", "Edit", "Exit", "Cameras", "Profile"}));
    // The images come from the toolbars' shared image list; "Cancel" shows the "Delete" image.
    const QStringList imageKeys{"Camera", "Delete", "Save", "Edit", "Exit"};
    for (int i = 0; i < imageKeys.size(); ++i) {
        const QImage shown = child<QAction>(qPrintable(keys[i]))->icon().pixmap(16).toImage();
        EXPECT_FALSE(shown.isNull()) << keys[i].toStdString();
        EXPECT_EQ(shown, ToolbarIcon(imageKeys[i]).pixmap(16).toImage()) << keys[i].toStdString();
    }
    EXPECT_EQ(child<QAction>("Camera")->toolTip(), QStringLiteral("考生头像对准进行拍照 (Space)"));
    EXPECT_TRUE(m_dialogs.messages().empty());
}

// The tip a button shows when the pointer rests on it, naming its key; "Edit", which has no tip
// of its own, shows its caption and its key.
TEST_F(CameraWindowTest, ButtonsShowTheirOwnToolTipsNamingTheirKeys) {
    open();
    auto* bar = child<QToolBar>("tb_Capture");
    const auto askToolTip = [&](const char* key) {
        QWidget* button = bar->widgetForAction(child<QAction>(key));
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(button, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    ASSERT_FALSE(QToolTip::isVisible());
    const std::pair<const char*, QString> cases[] = {
        {"Edit", QStringLiteral("编辑 (Ctrl+E)")},
        {"Camera", QStringLiteral("考生头像对准进行拍照 (Space)")},
        {"Cancel", QStringLiteral("取消之前拍的照片 (Esc, Backspace)")},
        {"Save", QStringLiteral("保存所拍的照片 (Enter)")},
        {"Exit", QStringLiteral("关闭拍照窗口 (Ctrl+Q)")},
    };
    for (const auto& [key, tip] : cases)
        EXPECT_EQ(askToolTip(key), tip) << key;
    QToolTip::hideText();
}

TEST_F(CameraWindowTest, DragMovesTheFrameWithinTheViewAndTheNextStartUsesThePlace) {
    open();
    // 10 and 20 pixels right and down: 150 and 300 twips.
    drag(Qt::LeftButton, QPoint(2, 100), QPoint(12, 120));
    EXPECT_FLOAT_EQ(window()->framePlace().left, 1717.5f);
    EXPECT_FLOAT_EQ(window()->framePlace().top, 937.5f);
    EXPECT_EQ(ReadSetting(keys::CameraFrameLeft, QString()), QStringLiteral("1717.5"));
    EXPECT_EQ(ReadSetting(keys::CameraFrameTop, QString()), QStringLiteral("937.5"));
    // 114.5 and 62.5 pixels, rounded away from zero.
    EXPECT_EQ(child<QWidget>("us_Frame")->pos(), QPoint(115, 63));

    // Only the left button moves it.
    drag(Qt::RightButton, QPoint(2, 100), QPoint(60, 150));
    EXPECT_FLOAT_EQ(window()->framePlace().left, 1717.5f);

    // Far past the right and bottom: 5 twips inside the limits.
    drag(Qt::LeftButton, QPoint(2, 100), QPoint(900, 900));
    EXPECT_FLOAT_EQ(window()->framePlace().left, 3100.0f);
    EXPECT_FLOAT_EQ(window()->framePlace().top, 1600.0f);

    open();
    EXPECT_FLOAT_EQ(window()->framePlace().left, 3100.0f);
    EXPECT_FLOAT_EQ(window()->framePlace().top, 1600.0f);

    // Past the left and top: on the view's outer edge.
    drag(Qt::LeftButton, QPoint(2, 100), QPoint(-900, -900));
    EXPECT_FLOAT_EQ(window()->framePlace().left, 30.0f);
    EXPECT_FLOAT_EQ(window()->framePlace().top, 390.0f);
}

TEST_F(CameraWindowTest, AStoredPlaceOutsideTheViewIsUsedUnchanged) {
    WriteSetting(keys::CameraFrameTop, QStringLiteral("-3000"));
    WriteSetting(keys::CameraFrameLeft, QStringLiteral("99999"));
    open();
    EXPECT_FLOAT_EQ(window()->framePlace().top, -3000.0f);
    EXPECT_FLOAT_EQ(window()->framePlace().left, 99999.0f);
    drag(Qt::LeftButton, QPoint(2, 100), QPoint(2, 100));
    EXPECT_FLOAT_EQ(window()->framePlace().top, 390.0f);
    EXPECT_FLOAT_EQ(window()->framePlace().left, 3100.0f);
}

// Compares the window's pixels with the camera's pattern at the given step over a rectangle of
// the client area; returns the number of pixels that differ.
int patternMismatches(const QImage& shot, const QRect& area, QPoint previewOrigin, int step) {
    int wrong = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QPoint inFrame = QPoint(x, y) - previewOrigin;
            if (shot.pixel(x, y) != TestCamera::PatternPixel(inFrame.x(), inFrame.y(), step))
                ++wrong;
        }
    }
    return wrong;
}

TEST_F(CameraWindowTest, TheStillLinesUpWithThePreviewAroundTheFrame) {
    open();
    // An odd place inside the preview: 1822.5, 982.5 twips.
    drag(Qt::LeftButton, QPoint(2, 100), QPoint(19, 123));
    TestCamera* camera = m_cameras.camera();
    ASSERT_NE(camera, nullptr);
    camera->advance(2);
    click("Camera");
    ASSERT_TRUE(window()->photoTaken());
    EXPECT_EQ(window()->still(), TestCamera::PatternFrame(QSize(352, 288), 2));

    QWidget* client = window()->centralWidget();
    auto* pic_Photo = child<PictureBox>("pic_Photo");
    EXPECT_TRUE(pic_Photo->isVisible());
    EXPECT_FALSE(child<QWidget>("us_Frame")->isVisible());
    EXPECT_EQ(pic_Photo->geometry(), child<QWidget>("us_Frame")->geometry());
    const QPoint origin = camera->preview()->mapTo(client, QPoint(0, 0));
    const QRect inside(pic_Photo->client()->mapTo(client, QPoint(0, 0)),
                       pic_Photo->client()->size());
    // A band of the preview right around the photo box.
    const QRect around = pic_Photo->geometry().adjusted(-4, -4, 4, 4);

    const QImage frozen = client->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(patternMismatches(frozen, inside, origin, 2), 0);
    EXPECT_EQ(
        patternMismatches(frozen, QRect(around.topLeft(), QSize(around.width(), 3)), origin, 2), 0);

    // The preview goes on around the still; the still stays.
    camera->advance(3);
    const QImage later = client->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(patternMismatches(later, inside, origin, 2), 0);
    EXPECT_EQ(
        patternMismatches(later, QRect(around.topLeft(), QSize(around.width(), 3)), origin, 5), 0);

    // Camera again takes the new frame at the same place.
    click("Camera");
    const QImage retaken = client->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(patternMismatches(retaken, inside, origin, 5), 0);
}

// Mean absolute difference per channel between the photo's inside and the pattern at a step.
double meanDifference(const QImage& photo, QPoint insideOrigin, int step) {
    double sum = 0.0;
    int count = 0;
    for (int y = 1; y < photo.height() - 1; ++y) {
        for (int x = 1; x < photo.width() - 1; ++x) {
            const QRgb got = photo.pixel(x, y);
            const QPoint p = insideOrigin + QPoint(x - 1, y - 1);
            const QRgb want = TestCamera::PatternPixel(p.x(), p.y(), step);
            sum += std::abs(qRed(got) - qRed(want)) + std::abs(qGreen(got) - qGreen(want)) +
                   std::abs(qBlue(got) - qBlue(want));
            count += 3;
        }
    }
    return sum / count;
}

TEST_F(CameraWindowTest, SaveWritesTheFrozenStillWithItsBorderAsThePhoto) {
    open();
    TestCamera* camera = m_cameras.camera();
    click("Camera");
    auto* pic_Photo = child<PictureBox>("pic_Photo");
    // Where the still's first inner pixel lies in the camera frame.
    const QPoint insideOrigin = pic_Photo->client()->mapTo(window()->centralWidget(), QPoint()) -
                                camera->preview()->mapTo(window()->centralWidget(), QPoint());
    camera->advance(4);

    const QString target = photoFile("examinee.jpg");
    m_dialogs.answerSave(target);
    click("Save");

    ASSERT_EQ(m_dialogs.saveRequests().size(), 1u);
    EXPECT_EQ(m_dialogs.saveRequests()[0].filter, QStringLiteral("图片文件（*.jpg;）|*.jpg"));
    EXPECT_EQ(m_dialogs.saveRequests()[0].defaultExtension, QStringLiteral(".jpg"));
    EXPECT_EQ(m_dialogs.saveRequests()[0].startFolder, m_folder.path());
    EXPECT_EQ(m_dialogs.saveRequests()[0].proposedName, QStringLiteral("Student.jpg"));
    EXPECT_TRUE(m_dialogs.saveRequests()[0].confirmOverwrite);
    ASSERT_EQ(m_dialogs.messageTexts(), QStringList{QStringLiteral("保存照片成功！")});
    EXPECT_EQ(m_dialogs.messages()[0].icon, MessageIcon::Information);
    EXPECT_EQ(m_target->path(), target);
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("examinee.jpg")});

    QImageReader reader(target);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage photo = reader.read().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(photo.size(), QSize(150, 210));
    // The outermost pixels are the box's dark one-pixel line.
    for (int x = 0; x < photo.width(); ++x) {
        EXPECT_LT(qGray(photo.pixel(x, 0)), 80) << x;
        EXPECT_LT(qGray(photo.pixel(x, photo.height() - 1)), 80) << x;
    }
    for (int y = 0; y < photo.height(); ++y) {
        EXPECT_LT(qGray(photo.pixel(0, y)), 80) << y;
        EXPECT_LT(qGray(photo.pixel(photo.width() - 1, y)), 80) << y;
    }
    // Inside: the frame that was frozen, not the one the camera shows now.
    EXPECT_LT(meanDifference(photo, insideOrigin, 0), 6.0);
    EXPECT_GT(meanDifference(photo, insideOrigin, 4), 30.0);

    // Back to framing.
    EXPECT_FALSE(window()->photoTaken());
    EXPECT_FALSE(pic_Photo->isVisible());
    EXPECT_TRUE(child<QWidget>("us_Frame")->isVisible());
}

// With the save-dialog switch off the still goes straight to the photo path, without a dialog.
TEST_F(CameraWindowTest, SwitchOffSavesTheStillStraightToThePhotoPath) {
    OverrideBuiltInText(TextId::SaveDialogSwitch, QStringLiteral("0"));
    const auto restore = qScopeGuard([] { OverrideBuiltInText(TextId::SaveDialogSwitch, {}); });
    open();
    click("Camera");
    click("Save");
    EXPECT_TRUE(m_dialogs.saveRequests().empty());
    EXPECT_EQ(m_dialogs.messageTexts(), QStringList{QStringLiteral("保存照片成功！")});
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("Student.jpg")});
    QImageReader reader(m_target->path());
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    EXPECT_EQ(reader.read().size(), QSize(150, 210));
}

TEST_F(CameraWindowTest, SaveWithoutAStillAsksForOneAndWritesNothing) {
    open();
    for (const bool afterCancel : {false, true}) {
        m_dialogs.clear();
        if (afterCancel) {
            click("Camera");
            click("Cancel");
            EXPECT_FALSE(child<QWidget>("pic_Photo")->isVisible());
            EXPECT_TRUE(child<QWidget>("us_Frame")->isVisible());
        }
        click("Save");
        EXPECT_EQ(m_dialogs.messageTexts(), QStringList{NoStillMessage}) << afterCancel;
        EXPECT_EQ(m_dialogs.messages().at(0).icon, MessageIcon::Warning);
        EXPECT_TRUE(m_dialogs.saveRequests().empty());
        EXPECT_TRUE(folderEntries().isEmpty());
    }
}

TEST_F(CameraWindowTest, CancelledSaveDialogKeepsTheStillAndThePath) {
    open();
    click("Camera");
    const QString before = m_target->path();
    m_dialogs.answerSave(std::nullopt);
    click("Save");
    EXPECT_TRUE(m_dialogs.messages().empty());
    EXPECT_EQ(m_target->path(), before);
    EXPECT_TRUE(folderEntries().isEmpty());
    EXPECT_TRUE(window()->photoTaken());
    EXPECT_TRUE(child<QWidget>("pic_Photo")->isVisible());
}

TEST_F(CameraWindowTest, SaveIntoAMissingFolderIsReportedAndKeepsTheStill) {
    open();
    click("Camera");
    m_dialogs.answerSave(photoFile("gone/examinee.jpg"));
    click("Save");
    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages()[0].icon, MessageIcon::Warning);
    EXPECT_TRUE(m_dialogs.messages()[0].text.contains(QStringLiteral("gone")))
        << m_dialogs.messages()[0].text.toStdString();
    EXPECT_TRUE(ReadErrorLog().contains(QStringLiteral("[frmCapture.tb_Capture_ButtonClick]")));
    EXPECT_TRUE(window()->photoTaken());
    EXPECT_TRUE(folderEntries().isEmpty());
}

TEST_F(CameraWindowTest, ACameraThatDeliversNoFrameIsReportedInsteadOfAnEmptyStill) {
    m_cameras.setOptions({.deliversFrames = false});
    open();
    click("Camera");
    EXPECT_EQ(m_dialogs.messageTexts(), QStringList{QString::fromUtf8(frmCapture::NoFrameText)});
    EXPECT_TRUE(ReadErrorLog().contains(QStringLiteral("[frmCapture.tb_Capture_ButtonClick]")));
    EXPECT_FALSE(window()->photoTaken());
    EXPECT_FALSE(child<QWidget>("pic_Photo")->isVisible());
}

TEST_F(CameraWindowTest, CameraStatusReportsShowInTheInformationBox) {
    open();
    m_cameras.camera()->reportStatus(QStringLiteral("设备已断开"));
    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages()[0].text, QStringLiteral("设备已断开"));
    EXPECT_EQ(m_dialogs.messages()[0].icon, MessageIcon::Information);
}

TEST_F(CameraWindowTest, AFailureInsideTheSetUpIsTrappedAndTheEditorMayComeBack) {
    m_cameras.setOptions({.throwsOnStart = true});
    open();
    EXPECT_TRUE(window()->IsErr);
    EXPECT_FALSE(window()->exitApp());
    EXPECT_FALSE(window()->isVisible());
    EXPECT_FALSE(frmWait::instance().isVisible());
    EXPECT_EQ(m_dialogs.messageTexts(), QStringList{QStringLiteral("摄像头驱动程序出错")});
    EXPECT_EQ(m_dialogs.messages().at(0).icon, MessageIcon::Warning);
    EXPECT_TRUE(
        ReadErrorLog().contains(QStringLiteral("[frmCapture.FormLoad]5  \r\n摄像头驱动程序出错")));
    delete window();
    EXPECT_EQ(m_ends.calls(), 0);
}

struct FailedStartCase {
    const char* name;
    TestCameraOptions options;
};

void PrintTo(const FailedStartCase& c, std::ostream* os) {
    *os << c.name;
}

class FailedStartTest : public CameraWindowTest,
                        public testing::WithParamInterface<FailedStartCase> {};

TEST_P(FailedStartTest, LogsTellsTheOperatorAndStaysHidden) {
    m_cameras.setOptions(GetParam().options);
    open();
    EXPECT_TRUE(window()->IsErr);
    EXPECT_FALSE(window()->isVisible());
    EXPECT_FALSE(window()->previewOn());
    EXPECT_FALSE(window()->exitApp());
    EXPECT_FALSE(m_cameras.log().running);
    EXPECT_FALSE(frmWait::instance().isVisible());
    EXPECT_EQ(m_dialogs.messageTexts(), QStringList{NoCameraMessage});
    EXPECT_EQ(m_dialogs.messages().at(0).icon, MessageIcon::Warning);
    const QString log = ReadErrorLog();
    EXPECT_TRUE(
        log.contains(QStringLiteral("[frmCapture.FormLoad]  \r\n无法连接到摄像头设备，请确认是否"
                                    "安装了摄像头及能正确使用\r\n")))
        << log.toStdString();
    EXPECT_EQ(ReadSetting(keys::Type, QStringLiteral("none")), QStringLiteral("none"));

    // The editor deletes the window: that unload must not end the process.
    delete window();
    EXPECT_EQ(m_ends.calls(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedStartTest,
                         testing::Values(FailedStartCase{"NoCamera", {.noCamera = true}},
                                         FailedStartCase{"NeverConnects",
                                                         {.failingAttempts = 1000}}),
                         [](const testing::TestParamInfo<FailedStartCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(CameraWindowTest, EditThatCannotOpenTheEditorKeepsTheCameraWindow) {
    m_openEditor = {};
    open();
    click("Edit");
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_TRUE(window()->previewOn());
    EXPECT_TRUE(window()->exitApp());
    EXPECT_EQ(m_dialogs.messageTexts(), QStringList{QStringLiteral("没有可打开的照片编辑窗口")});
    EXPECT_TRUE(ReadErrorLog().contains(QStringLiteral("[frmCapture.tb_Capture_ButtonClick]")));
    EXPECT_EQ(m_ends.calls(), 0);
}

struct UnloadCase {
    const char* name;
    const char* key; // nullptr: the close box
    int endsProcess;
    int editorsOpened;
};

void PrintTo(const UnloadCase& c, std::ostream* os) {
    *os << c.name;
}

class UnloadTest : public CameraWindowTest, public testing::WithParamInterface<UnloadCase> {};

TEST_P(UnloadTest, StopsThePreviewAndEndsTheProcessOnlyWithTheExitFlag) {
    int editors = 0;
    m_openEditor = [&editors](SharedSaveTarget) {
        ++editors;
    };
    open();
    click("Camera");
    if (GetParam().key)
        click(GetParam().key);
    else
        window()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_TRUE(window() == nullptr); // closed windows go away
    EXPECT_FALSE(m_cameras.log().running);
    EXPECT_EQ(m_cameras.log().previewsDestroyed, m_cameras.log().previewsCreated);
    EXPECT_EQ(m_ends.calls(), GetParam().endsProcess);
    EXPECT_EQ(editors, GetParam().editorsOpened);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnloadTest,
                         testing::Values(UnloadCase{"Exit", "Exit", 1, 0},
                                         UnloadCase{"Edit", "Edit", 0, 1},
                                         UnloadCase{"CloseBox", nullptr, 1, 0}),
                         [](const testing::TestParamInfo<UnloadCase>& info) {
                             return std::string(info.param.name);
                         });

// The window at a desk with several cameras: the chooser and its memory, cameras plugged in
// and out, the mirrored preview, the capture loop's keys and countdown, and a camera that
// sends nothing.

const TestCameraDevice StandCamera{};
const TestCameraDevice UsbWebcam{"usb:1", QStringLiteral("USB 摄像头"), CameraPosition::Unspecified,
                                 false};
const TestCameraDevice FrontCamera{"front:0", QStringLiteral("前置摄像头"), CameraPosition::Front,
                                   false};

class CameraChoiceTest : public CameraWindowTest {
protected:
    QMenu* menu() const { return child<QMenu>("mnu_Camera"); }
    // The chooser's camera entries: text and whether it is the checked one.
    QStringList cameraEntries() const {
        QStringList entries;
        for (QAction* action : menu()->actions()) {
            if (action->objectName() == QLatin1String("CameraChoice"))
                entries << action->text() +
                               (action->isChecked() ? QStringLiteral(" *") : QString());
        }
        return entries;
    }
    void choose(const QString& text) {
        for (QAction* action : menu()->actions()) {
            if (action->objectName() == QLatin1String("CameraChoice") && action->text() == text) {
                action->trigger();
                return;
            }
        }
        ADD_FAILURE() << "no camera entry " << text.toStdString();
    }
    void menuCommand(const char* name) {
        for (QAction* action : menu()->actions()) {
            if (action->objectName() == QLatin1String(name)) {
                action->trigger();
                return;
            }
        }
        ADD_FAILURE() << "no menu entry " << name;
    }
    bool menuChecked(const char* name) const {
        for (QAction* action : menu()->actions()) {
            if (action->objectName() == QLatin1String(name))
                return action->isChecked();
        }
        ADD_FAILURE() << "no menu entry " << name;
        return false;
    }
    QImage shot() const {
        return window()->centralWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
};

// What the operator sees on a desk with two cameras, and that the choice is remembered by id.
TEST_F(CameraChoiceTest, TwoCamerasAreListedAndTheChosenOneIsRemembered) {
    m_cameras.setOptions({.devices = {StandCamera, UsbWebcam}});
    open();
    ASSERT_FALSE(window()->IsErr);
    // The system's default camera first, the menu button on the toolbar's row in full view.
    EXPECT_EQ(window()->cameraInUse()->id, QByteArray("test:0"));
    EXPECT_EQ(cameraEntries(), (QStringList{"测试摄像头 *", "USB 摄像头"}));
    auto* bar = child<QToolBar>("tb_Capture");
    QWidget* button = bar->widgetForAction(child<QAction>("Cameras"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    EXPECT_LE(button->geometry().right(), bar->contentsRect().right());
    EXPECT_EQ(button->toolTip(), QStringLiteral("选择摄像头 (C)"));
    EXPECT_FALSE(menuChecked("Mirror"));
    EXPECT_FALSE(menuChecked("Countdown"));

    choose(QStringLiteral("USB 摄像头"));
    EXPECT_EQ(window()->cameraInUse()->id, QByteArray("usb:1"));
    EXPECT_TRUE(window()->previewOn());
    EXPECT_EQ(cameraEntries(), (QStringList{"测试摄像头", "USB 摄像头 *"}));
    EXPECT_EQ(ReadSetting(keys::CameraDevice, QString()), QStringLiteral("usb:1"));
    // A webcam that does not say where it looks is mirrored unless the operator says otherwise.
    EXPECT_TRUE(menuChecked("Mirror"));
    EXPECT_FALSE(frmWait::instance().isVisible());
    EXPECT_TRUE(m_dialogs.messages().empty());

    // The next window starts the remembered camera straight away.
    open();
    EXPECT_EQ(window()->cameraInUse()->id, QByteArray("usb:1"));
    EXPECT_EQ(m_cameras.log().createdFor, (QList<QByteArray>{"test:0", "usb:1", "usb:1"}));

    // Gone: the default camera, and the choice is kept for when it comes back.
    m_cameras.unplug("usb:1");
    open();
    EXPECT_EQ(window()->cameraInUse()->id, QByteArray("test:0"));
    EXPECT_EQ(ReadSetting(keys::CameraDevice, QString()), QStringLiteral("usb:1"));
}

// Plugging cameras in and out while the window is open; unplugging the one in use stops the
// preview with a message, keeps the still that was taken, and leaves every command working.
TEST_F(CameraChoiceTest, UnpluggingTheCameraInUseStopsThePreviewAndKeepsTheWindowUsable) {
    int editors = 0;
    m_openEditor = [&editors](SharedSaveTarget) {
        ++editors;
    };
    open();
    m_cameras.plug(UsbWebcam);
    EXPECT_EQ(cameraEntries(), (QStringList{"测试摄像头 *", "USB 摄像头"}));
    m_cameras.unplug("usb:1");
    EXPECT_EQ(cameraEntries(), (QStringList{"测试摄像头 *"}));
    EXPECT_TRUE(m_dialogs.messages().empty());

    click("Camera");
    const QImage still = window()->still();
    m_cameras.unplug("test:0");
    const QString lost = QStringLiteral(
        "摄像头“测试摄像头”已断开，预览已停止。请选择其他摄像头，或点“编辑”回到照片编辑。");
    ASSERT_EQ(m_dialogs.messageTexts(), QStringList{lost});
    EXPECT_EQ(m_dialogs.messages()[0].icon, MessageIcon::Information);
    EXPECT_FALSE(window()->previewOn());
    EXPECT_FALSE(m_cameras.log().running);
    EXPECT_EQ(child<QWidget>("CameraPreview"), nullptr); // no frozen picture
    auto* state = child<QLabel>("lbl_CameraState");
    EXPECT_TRUE(state->isVisible());
    EXPECT_EQ(state->text(), lost);
    EXPECT_TRUE(cameraEntries().isEmpty());

    // The still taken before is still there and can be saved.
    EXPECT_TRUE(window()->photoTaken());
    EXPECT_EQ(window()->still(), still);
    m_dialogs.clear();
    m_dialogs.answerSave(photoFile("kept.jpg"));
    click("Save");
    EXPECT_EQ(m_dialogs.messageTexts(), QStringList{QStringLiteral("保存照片成功！")});
    EXPECT_EQ(QImageReader(photoFile("kept.jpg")).size(), QSize(150, 210));

    // No new still without a camera: a clear message, nothing else changes.
    m_dialogs.clear();
    click("Camera");
    EXPECT_EQ(m_dialogs.messageTexts(), QStringList{QString::fromUtf8(frmCapture::NoPreviewText)});
    EXPECT_FALSE(window()->photoTaken());

    // Another camera plugged in and chosen brings the preview back.
    m_cameras.plug(UsbWebcam);
    choose(QStringLiteral("USB 摄像头"));
    EXPECT_TRUE(window()->previewOn());
    EXPECT_FALSE(state->isVisible());
    EXPECT_NE(child<QWidget>("CameraPreview"), nullptr);

    // And Edit goes back to the editor as always.
    click("Edit");
    EXPECT_EQ(editors, 1);
    EXPECT_EQ(m_ends.calls(), 0);
}

// 重新检测 after the camera came back starts it again, and a camera that cannot be started is
// reported without closing the window.
TEST_F(CameraChoiceTest, RescanRestartsTheCameraThatCameBack) {
    m_cameras.setOptions({.devices = {StandCamera,
                                      {.id = "mute:2",
                                       .description = QStringLiteral("坏摄像头"),
                                       .isDefault = false,
                                       .sendsFrames = false}}});
    open();
    choose(QStringLiteral("坏摄像头"));
    const QString failed =
        QStringLiteral("无法连接到摄像头“坏摄像头”，请确认它能正确使用，或选择其他摄像头！");
    EXPECT_EQ(m_dialogs.messageTexts(), QStringList{failed});
    EXPECT_FALSE(window()->previewOn());
    EXPECT_TRUE(window()->isVisible());
    EXPECT_TRUE(child<QLabel>("lbl_CameraState")->isVisible());
    EXPECT_TRUE(ReadErrorLog().contains(QStringLiteral("[frmCapture.mnu_Camera_Click]")));
    // Not remembered: the next window would fail to start with it.
    EXPECT_EQ(ReadSetting(keys::CameraDevice, QStringLiteral("none")), QStringLiteral("none"));

    m_cameras.unplug("mute:2");
    m_dialogs.clear();
    menuCommand("Rescan");
    EXPECT_TRUE(window()->previewOn());
    EXPECT_EQ(window()->cameraInUse()->id, QByteArray("test:0"));
    EXPECT_FALSE(child<QLabel>("lbl_CameraState")->isVisible());
    EXPECT_TRUE(m_dialogs.messages().empty());
}

// A mirrored preview, a still and a photo that are not: compared pixel by pixel.
TEST_F(CameraChoiceTest, ThePreviewIsMirroredButTheStillAndThePhotoAreNot) {
    m_cameras.setOptions({.devices = {FrontCamera}});
    open();
    ASSERT_FALSE(window()->IsErr);
    TestCamera* camera = m_cameras.camera();
    EXPECT_TRUE(menuChecked("Mirror"));
    // 60 pixels left of the middle, where the mirrored part of the frame is another one.
    drag(Qt::LeftButton, QPoint(2, 100), QPoint(-58, 100));
    QWidget* client = window()->centralWidget();
    const QPoint origin = camera->preview()->mapTo(client, QPoint(0, 0));
    const QSize frameSize(352, 288);
    const QImage frame = TestCamera::PatternFrame(frameSize, 0);
    // The preview, as the window shows it, is the frame flipped left to right (left of the red
    // frame and its one-pixel outline, which are drawn over it).
    const QRect shown(origin, QSize(child<QWidget>("us_Frame")->x() - 1 - origin.x(), 285));
    const QImage before = shot();
    int mirroredWrong = 0;
    for (int y = shown.top(); y <= shown.bottom(); ++y) {
        for (int x = shown.left(); x <= shown.right(); ++x) {
            const QPoint p = QPoint(x, y) - origin;
            mirroredWrong +=
                before.pixel(x, y) != frame.pixel(frameSize.width() - 1 - p.x(), p.y());
        }
    }
    EXPECT_EQ(mirroredWrong, 0);

    click("Camera");
    EXPECT_EQ(window()->still(), frame);
    // The box shows the part of the frame that lay under it, the right way round: box column i
    // is frame column W - (left + width) + i.
    auto* pic_Photo = child<PictureBox>("pic_Photo");
    const QRect inside(pic_Photo->client()->mapTo(client, QPoint(0, 0)),
                       pic_Photo->client()->size());
    const QPoint underBox = inside.topLeft() - origin;
    const QPoint firstColumn(frameSize.width() - (underBox.x() + inside.width()), underBox.y());
    const QImage frozen = shot();
    EXPECT_EQ(patternMismatches(frozen, inside, inside.topLeft() - firstColumn, 0), 0);

    m_dialogs.answerSave(photoFile("mirror.jpg"));
    click("Save");
    ASSERT_EQ(m_dialogs.messageTexts(), QStringList{QStringLiteral("保存照片成功！")});
    const QImage photo =
        QImageReader(photoFile("mirror.jpg")).read().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(photo.size(), QSize(150, 210));
    EXPECT_LT(meanDifference(photo, firstColumn, 0), 6.0);

    // Switched off in the menu: remembered, and the preview lines up with the frame again.
    m_dialogs.clear();
    menuCommand("Mirror");
    EXPECT_EQ(ReadSetting(keys::CameraMirror, QString()), QStringLiteral("0"));
    EXPECT_EQ(patternMismatches(shot(), QRect(origin, QSize(40, 40)), origin, 0), 0);
    open();
    EXPECT_FALSE(menuChecked("Mirror"));
}

// Space takes the still, Esc or Backspace drops it, Enter saves: the toolbar's own commands.
TEST_F(CameraChoiceTest, TheCaptureLoopRunsOnKeys) {
    open();
    QApplication::setActiveWindow(window());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    for (const Qt::Key drop : {Qt::Key_Escape, Qt::Key_Backspace}) {
        QTest::keyClick(window(), Qt::Key_Space);
        EXPECT_TRUE(window()->photoTaken());
        QTest::keyClick(window(), drop);
        EXPECT_FALSE(window()->photoTaken()) << drop;
        EXPECT_TRUE(child<QWidget>("us_Frame")->isVisible());
    }
    QTest::keyClick(window(), Qt::Key_Enter);
    EXPECT_EQ(m_dialogs.messageTexts(), QStringList{NoStillMessage});

    for (const Qt::Key save : {Qt::Key_Enter, Qt::Key_Return}) {
        m_dialogs.clear();
        QTest::keyClick(window(), Qt::Key_Space);
        m_dialogs.answerSave(photoFile("key.jpg"));
        QTest::keyClick(window(), save);
        EXPECT_EQ(m_dialogs.messageTexts(), QStringList{QStringLiteral("保存照片成功！")}) << save;
        EXPECT_FALSE(window()->photoTaken());
    }
}

// With the countdown on, the still comes three seconds after Space, counted over the preview;
// Esc stops it. The countdown's seconds are stepped by hand.
TEST_F(CameraChoiceTest, TheCountdownShowsThreeSecondsBeforeTheStill) {
    open();
    menuCommand("Countdown");
    EXPECT_EQ(ReadSetting(keys::CameraCountdown, QString()), QStringLiteral("1"));
    auto* countdown = window()->findChild<StillCountdown*>();
    ASSERT_NE(countdown, nullptr);
    auto* shown = child<QLabel>("lbl_Countdown");
    TestCamera* camera = m_cameras.camera();

    click("Camera");
    QStringList seen;
    for (int second = 0; second < 3; ++second) {
        EXPECT_FALSE(window()->photoTaken());
        EXPECT_TRUE(shown->isVisible());
        seen << shown->text();
        camera->advance();
        countdown->tick();
    }
    EXPECT_EQ(seen, (QStringList{"3", "2", "1"}));
    EXPECT_TRUE(window()->photoTaken());
    EXPECT_FALSE(shown->isVisible());
    // The frame of the moment the countdown ended.
    EXPECT_EQ(window()->still(), TestCamera::PatternFrame(QSize(352, 288), 3));

    // Another still: back to the live preview while counting; Cancel stops the countdown.
    click("Camera");
    EXPECT_FALSE(window()->photoTaken());
    countdown->tick();
    click("Cancel");
    EXPECT_FALSE(shown->isVisible());
    countdown->tick();
    countdown->tick();
    EXPECT_FALSE(window()->photoTaken());
    EXPECT_FALSE(countdown->running());
}

// A camera that is attached but sends nothing: given up within the time limit, the wait
// window counting the attempts.
TEST_F(CameraChoiceTest, ACameraThatSendsNothingFailsWithinTenSeconds) {
    m_cameras.setOptions({.devices = {{.sendsFrames = false}}});
    open();
    EXPECT_TRUE(window()->IsErr);
    EXPECT_EQ(m_dialogs.messageTexts(), QStringList{NoCameraMessage});
    ASSERT_NE(m_cameras.camera(), nullptr);
    EXPECT_LE(m_cameras.camera()->clock().nowMs(), 9000);
    EXPECT_EQ(
        m_cameras.log().waitTextAtAttempts,
        (QStringList{"正在初始化视频窗口，请稍候...", "正在连接摄像头，第 2 次尝试，请稍候...",
                     "正在连接摄像头，第 3 次尝试，请稍候..."}));
    EXPECT_FALSE(frmWait::instance().isVisible());
}

// A camera that stops sending while the preview runs, still attached: after a few seconds the
// band says so and no still is taken from the old frame; the next frame clears it by itself.
TEST_F(CameraChoiceTest, ACameraThatStopsSendingIsShownAndRecovers) {
    open();
    TestCamera* camera = m_cameras.camera();
    menuCommand("Countdown");
    click("Camera"); // counting down when the frames stop
    auto* state = child<QLabel>("lbl_CameraState");
    camera->passTime(CaptureDevice::FrameStallMs - CaptureDevice::FrameWatchIntervalMs);
    EXPECT_FALSE(state->isVisible());
    camera->passTime(CaptureDevice::FrameWatchIntervalMs);
    const QString stalled =
        QStringLiteral("摄像头“测试摄像头”已有几秒没有送来图像，预览停在最后一帧。"
                       "请检查摄像头；图像恢复后预览会自动继续。");
    EXPECT_TRUE(state->isVisible());
    EXPECT_EQ(state->text(), stalled);
    EXPECT_FALSE(child<QLabel>("lbl_Countdown")->isVisible());
    EXPECT_TRUE(
        ReadErrorLog().contains(QStringLiteral("[frmCapture.cameraStalled]  \r\n") + stalled));
    // Told in the band only: it clears itself, a box would outstay it.
    EXPECT_TRUE(m_dialogs.messages().empty());
    EXPECT_TRUE(window()->previewOn());

    menuCommand("Countdown");
    click("Camera");
    EXPECT_EQ(m_dialogs.messageTexts(), QStringList{QString::fromUtf8(frmCapture::NoFrameText)});
    EXPECT_FALSE(window()->photoTaken());

    camera->advance();
    EXPECT_FALSE(state->isVisible());
    m_dialogs.clear();
    click("Camera");
    EXPECT_TRUE(window()->photoTaken());
    EXPECT_EQ(window()->still(), TestCamera::PatternFrame(QSize(352, 288), camera->step()));
    EXPECT_TRUE(m_dialogs.messages().empty());
}

// The remembered camera is attached but does not start: the window opens with the system's
// default camera within the same time, says which camera it uses, and keeps the choice for
// when the remembered one works again.
TEST_F(CameraChoiceTest, ARememberedCameraThatDoesNotStartFallsBackToTheDefault) {
    const TestCameraDevice silent{.id = "usb:silent",
                                  .description = QStringLiteral("USB 摄像头"),
                                  .isDefault = false,
                                  .sendsFrames = false};
    WriteSetting(keys::CameraDevice, QStringLiteral("usb:silent"));
    m_cameras.setOptions({.devices = {silent, StandCamera}});
    open();
    ASSERT_FALSE(window()->IsErr);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(window()->cameraInUse()->id, QByteArray("test:0"));
    EXPECT_LE(m_cameras.camera()->clock().nowMs(), CaptureDevice::StartTimeLimitMs);
    EXPECT_TRUE(m_cameras.log().waitTextAtAttempts.contains(
        QStringLiteral("摄像头“USB 摄像头”无法使用，正在改用“测试摄像头”，请稍候...")));
    const QString fellBack =
        QStringLiteral("无法连接到摄像头“USB 摄像头”，已改用摄像头“测试摄像头”。");
    ASSERT_EQ(m_dialogs.messageTexts(), QStringList{fellBack});
    EXPECT_EQ(m_dialogs.messages()[0].icon, MessageIcon::Information);
    EXPECT_TRUE(ReadErrorLog().contains(QStringLiteral("[frmCapture.FormLoad]  \r\n") + fellBack));
    EXPECT_EQ(cameraEntries(), (QStringList{"USB 摄像头", "测试摄像头 *"}));
    EXPECT_FALSE(frmWait::instance().isVisible());
    EXPECT_EQ(ReadSetting(keys::CameraDevice, QString()), QStringLiteral("usb:silent"));
}

// The built-in photo asks a camera that starts at 640 x 480 for 352 x 288, as it always has.
TEST_F(CameraChoiceTest, TheBuiltInPhotoAsksForTheSmallestFormatThatFillsTheView) {
    TestCameraDevice webcam;
    webcam.formats = {
        {{640, 480}, 5, 30, false}, {{352, 288}, 5, 30, false}, {{1280, 720}, 5, 30, true}};
    m_cameras.setOptions({.devices = {webcam}});
    open();
    EXPECT_EQ(m_cameras.log().lastRequestedSize, QSize(352, 288));
    EXPECT_EQ(m_cameras.log().connectAttempts, 2);
    EXPECT_EQ(window()->still(), QImage());
    click("Camera");
    EXPECT_EQ(window()->still().size(), QSize(352, 288));
}

// One that does not offer 352 x 288 keeps the size its driver gives, on one connection, as
// before: the built-in photo asks for nothing else.
TEST_F(CameraChoiceTest, TheBuiltInPhotoLeavesACameraWithout352x288AtItsOwnSize) {
    TestCameraDevice webcam;
    webcam.formats = {{{640, 480}, 5, 30, false}, {{640, 360}, 5, 30, false}};
    m_cameras.setOptions({.devices = {webcam}});
    open();
    EXPECT_EQ(m_cameras.log().connectAttempts, 1);
    click("Camera");
    EXPECT_EQ(window()->still().size(), QSize(640, 480));
}

} // namespace
} // namespace kavrel::test
