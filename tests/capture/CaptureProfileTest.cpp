// The camera window's photo through the photo layer: at the built-in output the rendered still
// is the grab of pic_Photo pixel for pixel; another profile gets its aspect, a frame that fits
// the preview and a photo of its own pixel size, cut from the camera's pixels at a camera
// format chosen for it.

#include "CaptureTestSupport.h"
#include "TestCamera.h"

#include "GrabWindowPicture.h"
#include "PictureBox.h"
#include "ProfileChooser.h"
#include "UShape.h"

#include "PhotoEncoding.h"
#include "PhotoPathTarget.h"
#include "PhotoRender.h"
#include "ProfileStore.h"

#include "ChildTest.h"
#include "ScriptedDialogs.h"
#include "Settings.h"
#include "frmWait.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <variant>

namespace kavrel::test {
namespace {

class CaptureProfile : public testing::Test {
protected:
    void SetUp() override {
        ClearSettings();
        ASSERT_TRUE(m_folder.isValid());
        m_window = new frmCapture(
            {std::make_shared<PhotoPathTarget>(m_folder.filePath(QStringLiteral("Student.jpg"))),
             [](SharedSaveTarget) {
             }});
        m_window->FormLoad();
        ASSERT_FALSE(m_window->IsErr);
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
    }
    void TearDown() override { delete m_window.data(); }

    void click(const char* key) { m_window->tb_Capture_ButtonClick(QString::fromLatin1(key)); }
    PictureBox* photoBox() const {
        return m_window->findChild<PictureBox*>(QStringLiteral("pic_Photo"));
    }
    void dragFrame(QPoint by) {
        auto* frame = m_window->findChild<UShape*>(QStringLiteral("us_Frame"));
        QTest::mousePress(frame, Qt::LeftButton, {}, QPoint(2, 2));
        QTest::mouseRelease(frame, Qt::LeftButton, {}, QPoint(2, 2) + by);
    }

    ScriptedDialogs m_dialogs;
    TestCameraFactory m_cameras;
    EndProcessRecorder m_ends;
    QTemporaryDir m_folder;
    QPointer<frmCapture> m_window;
};

TEST_F(CaptureProfile, TheRenderedStillEqualsTheGrabOfTheStillsBox) {
    for (const QPoint by : {QPoint(0, 0), QPoint(-37, 11), QPoint(53, -29)}) {
        dragFrame(by);
        click("Camera");
        const QImage grab = GrabWindowPicture(photoBox());
        const QImage rendered = m_window->renderPhoto();
        ASSERT_EQ(rendered.size(), QSize(150, 210));
        EXPECT_EQ(rendered, grab) << by.x() << ',' << by.y();
        click("Cancel");
    }
}

TEST_F(CaptureProfile, AProfileFramesInsideThePreviewAndSavesItsPixelSize) {
    const CaptureRect before = m_window->framePlace();
    ASSERT_TRUE(m_window->profileChooser()->choose(QStringLiteral("一寸")));
    const CaptureRect frame = m_window->framePlace();
    const CaptureRect& view = capture_layout::pic_Capture;
    EXPECT_NEAR(frame.width / frame.height, 295.0 / 413.0, 1e-4);
    EXPECT_LE(frame.height, view.height);
    EXPECT_NEAR(frame.left + frame.width / 2, before.left + before.width / 2, 0.01f);
    EXPECT_GE(frame.top, view.top);
    EXPECT_LE(frame.top + frame.height, view.top + view.height);
    EXPECT_EQ(ReadSetting(keys::CameraFrameLeft, {}), SettingNumberText(frame.left));
    EXPECT_EQ(photoBox()->borderWidth(), 0);

    click("Camera");
    m_dialogs.answerSave(m_folder.filePath(QStringLiteral("still.jpg")));
    click("Save");
    EXPECT_EQ(m_dialogs.messageTexts(), QStringList{QStringLiteral("保存照片成功！")});
    const QImage saved = QImageReader(m_folder.filePath(QStringLiteral("still.jpg"))).read();
    ASSERT_EQ(saved.size(), QSize(295, 413));
    // The still's own pixels, enlarged: the camera pattern where the frame stood.
    const QImage still = m_window->still();
    const double scale = double(frame.width) / 15.0 / 295.0;
    const auto* preview = m_cameras.camera()->preview();
    const QPoint origin =
        photoBox()->mapTo(m_window, QPoint()) - preview->mapTo(m_window, QPoint());
    double error = 0;
    int count = 0;
    for (int y = 20; y < 400; y += 7)
        for (int x = 20; x < 280; x += 7, ++count)
            error += std::abs(qGray(saved.pixel(x, y)) -
                              qGray(still.pixel(origin.x() + int((x + 0.5) * scale),
                                                origin.y() + int((y + 0.5) * scale))));
    EXPECT_LT(error / count, 10.0);
}

// The camera window with a camera of several formats, opened by each test with its options.
class ProfileCamera : public CaptureProfile {
protected:
    void SetUp() override {
        ClearSettings();
        RemoveErrorLog();
        ASSERT_TRUE(m_folder.isValid());
    }
    frmCapture* open(TestCameraOptions options) {
        delete m_window.data();
        m_cameras.setOptions(std::move(options));
        m_window = new frmCapture(
            {std::make_shared<PhotoPathTarget>(m_folder.filePath(QStringLiteral("Student.jpg"))),
             [](SharedSaveTarget) {
             }});
        m_window->FormLoad();
        if (!m_window->IsErr) {
            m_window->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window));
        }
        return m_window;
    }
    void choose(const char* profile) {
        ASSERT_TRUE(m_window->profileChooser()->choose(QString::fromUtf8(profile))) << profile;
    }
    // The size of the camera's frames now: what a still would be.
    QSize frameSize() const { return m_cameras.camera()->previewMapping().frame; }
};

CameraFormat raw(int width, int height) {
    return {QSize(width, height), 5.0f, 30.0f, false};
}

// Mean difference per channel of two images of one size.
double meanDifference(const QImage& a, const QImage& b) {
    const QImage left = a.convertToFormat(QImage::Format_RGB32);
    const QImage right = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0.0;
    for (int y = 0; y < left.height(); ++y) {
        for (int x = 0; x < left.width(); ++x) {
            const QRgb p = left.pixel(x, y);
            const QRgb q = right.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * left.width() * left.height());
}

// A 1280 x 720 camera and the 二寸 photo: the preview shows the frame scaled to fit the view,
// and the photo is the camera's own pixels under the frame, one per photo pixel, whether the
// preview is mirrored or not; not an enlargement of what the preview showed, which has lost the
// frame's finest detail.
TEST_F(ProfileCamera, ATwoInchPhotoIsTheCamerasPixelsUnderTheFrame) {
    const TestCameraDevice hdCamera{.formats = {raw(1280, 720)}, .fineDetail = true};
    for (const bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored ? "mirrored" : "not mirrored");
        WriteSetting(keys::CameraMirror, mirrored ? QStringLiteral("1") : QStringLiteral("0"));
        open({.devices = {hdCamera}});
        ASSERT_FALSE(m_window->IsErr);
        choose("二寸");
        TestCamera* camera = m_cameras.camera();
        camera->advance(2);
        const PreviewMapping mapping = camera->previewMapping();
        EXPECT_LT(mapping.scale, 0.51);
        EXPECT_EQ(mapping.mirrored, mirrored);
        QWidget* client = m_window->centralWidget();
        const QPoint previewAt = camera->preview()->mapTo(client, QPoint());
        const QImage previewShown =
            camera->preview()->grab().toImage().convertToFormat(QImage::Format_RGB32);

        click("Camera");
        const QImage still = m_window->still();
        ASSERT_EQ(still, TestCamera::PatternFrame(QSize(1280, 720), 2, true));
        // The box's columns and rows on the view, in camera pixels; the columns counted from
        // the right-hand edge when the preview is mirrored.
        const QRect box = photoBox()->geometry();
        const double left = (box.left() - previewAt.x()) / mapping.scale;
        const double right = (box.right() + 1 - previewAt.x()) / mapping.scale;
        const QPoint corner(qRound(mirrored ? 1280 - right : left),
                            qRound((box.top() - previewAt.y()) / mapping.scale));
        const QRect underFrame(corner, QSize(413, 579));
        ASSERT_TRUE(QRect(QPoint(), still.size()).contains(underFrame));

        const QImage photo = m_window->renderPhoto();
        ASSERT_EQ(photo.size(), QSize(413, 579));
        EXPECT_EQ(photo, still.copy(underFrame));
        PhotoLook look;
        look.background =
            photoBox()->client()->palette().color(photoBox()->client()->backgroundRole());
        EXPECT_EQ(photo, RenderPhoto(PhotoPicture(still), PhotoFraming{still.size(), -corner, 1.0},
                                     QSize(413, 579), look));

        QImage enlarged = previewShown.copy(box.translated(-previewAt))
                              .scaled(413, 579, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (mirrored)
            enlarged = enlarged.mirrored(true, false);
        EXPECT_GT(meanDifference(photo, enlarged), 25.0);

        const QString path = m_folder.filePath(mirrored ? QStringLiteral("mirrored.jpg")
                                                        : QStringLiteral("straight.jpg"));
        m_dialogs.clear();
        m_dialogs.answerSave(path);
        click("Save");
        ASSERT_EQ(m_dialogs.messageTexts(), QStringList{QStringLiteral("保存照片成功！")});
        const auto encoded = EncodeForProfile(photo, m_window->profile());
        ASSERT_TRUE(std::holds_alternative<EncodedPhoto>(encoded));
        const std::vector<std::uint8_t>& bytes = std::get<EncodedPhoto>(encoded).bytes;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(),
                  QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
        // Decoded, the file is the photo within JPEG's loss, and still far from the enlargement.
        const QImage saved = QImageReader(path).read();
        ASSERT_EQ(saved.size(), QSize(413, 579));
        EXPECT_LT(meanDifference(saved, photo), 8.0);
        EXPECT_GT(meanDifference(saved, enlarged), 25.0);
    }
}

// A profile chosen before the camera window's first use: the frame's first place is inside the
// view, so the photo has camera pixels up to its top edge.
TEST_F(ProfileCamera, AProfilesFirstFramePlaceIsInsideTheView) {
    ChooseProfile(QStringLiteral("二寸"));
    open({.devices = {{.formats = {raw(352, 288), raw(800, 600)}}}});
    ASSERT_FALSE(m_window->IsErr);
    ASSERT_EQ(m_window->profile().name, QStringLiteral("二寸"));
    EXPECT_EQ(frameSize(), QSize(800, 600));
    const CaptureRect frame = m_window->framePlace();
    const CaptureRect& view = capture_layout::pic_Capture;
    EXPECT_FLOAT_EQ(frame.top, view.top);
    EXPECT_LE(frame.top + frame.height, view.top + view.height);
    EXPECT_GE(frame.left, view.left);

    click("Camera");
    const QImage photo = m_window->renderPhoto();
    // Where the camera's picture does not reach, the photo would be the box's background.
    const QRgb background =
        photoBox()->client()->palette().color(photoBox()->client()->backgroundRole()).rgb();
    int backgroundPixels = 0;
    for (int x = 0; x < photo.width(); ++x)
        backgroundPixels += photo.pixel(x, 0) == background;
    EXPECT_LT(backgroundPixels, photo.width() / 10);
}

// Choosing a profile in the window starts the camera again at once when the profile needs
// another format, behind the wait window; a profile the running format suits keeps the camera.
TEST_F(ProfileCamera, AProfileChangeRestartsTheCameraAtItsFormat) {
    const TestCameraDevice webcam{
        .formats = {raw(352, 288), raw(640, 480), raw(800, 600), raw(1280, 720)}};
    open({.devices = {webcam}});
    ASSERT_FALSE(m_window->IsErr);
    EXPECT_EQ(frameSize(), QSize(352, 288));
    const struct {
        const char* profile;
        QSize format;
        int starts; // camera starts so far, FormLoad's included
    } steps[] = {
        {"一寸", {640, 480}, 2}, // asked for the profile's format straight away
        {"二寸", {800, 600}, 3},
        {"小二寸", {800, 600}, 3}, // the same format: no restart
        {"默认", {352, 288}, 4},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.profile);
        choose(step.profile);
        EXPECT_EQ(m_cameras.log().previewsCreated, step.starts);
        EXPECT_TRUE(m_window->previewOn());
        EXPECT_EQ(frameSize(), step.format);
        EXPECT_FALSE(frmWait::instance().isVisible());
        click("Camera");
        EXPECT_EQ(m_window->still().size(), step.format);
        EXPECT_EQ(m_window->renderPhoto().size(), m_window->profile().pixels);
        click("Cancel");
    }
    EXPECT_EQ(m_cameras.log().lastRequestedSize, QSize(352, 288));
    EXPECT_TRUE(m_cameras.log().waitShownAtStart);
    EXPECT_EQ(m_cameras.log().waitTextAtStart, QStringLiteral("正在初始化视频窗口，请稍候..."));
    EXPECT_TRUE(m_dialogs.messages().empty());
}

// A profile chosen while the camera is starting (its waits let events run) is applied once the
// start is over, not inside it.
TEST_F(ProfileCamera, AProfileChosenDuringAStartIsAppliedAfterIt) {
    const TestCameraDevice webcam{.formats = {raw(352, 288), raw(640, 480), raw(800, 600)}};
    open({.devices = {webcam}});
    ASSERT_FALSE(m_window->IsErr);
    bool chosen = false;
    QObject::connect(m_cameras.camera(), &CaptureDevice::connectionAttempt, m_window, [&] {
        if (!std::exchange(chosen, true))
            choose("一寸");
    });
    choose("二寸");
    EXPECT_TRUE(chosen);
    EXPECT_EQ(m_window->profile().name, QStringLiteral("一寸"));
    EXPECT_EQ(frameSize(), QSize(640, 480));
    EXPECT_EQ(m_cameras.log().previewsCreated, 3);
    EXPECT_TRUE(m_window->previewOn());
    EXPECT_TRUE(m_dialogs.messages().empty());
}

// A camera that does not start again at the new profile's format: the operator is told, the
// window stays usable, and the camera comes back with a profile it can serve.
TEST_F(ProfileCamera, ARestartThatFailsLeavesTheWindowUsable) {
    const TestCameraDevice webcam{.formats = {raw(352, 288), raw(800, 600)}};
    open({.failReconnection = true, .devices = {webcam}});
    ASSERT_FALSE(m_window->IsErr);
    choose("二寸");
    const QString failed =
        QStringLiteral("无法连接到摄像头“测试摄像头”，请确认它能正确使用，或选择其他摄像头");
    EXPECT_EQ(m_dialogs.messageTexts(), QStringList{failed + QStringLiteral("！")});
    EXPECT_FALSE(m_window->previewOn());
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_FALSE(frmWait::instance().isVisible());
    auto* state = m_window->findChild<QLabel*>(QStringLiteral("lbl_CameraState"));
    EXPECT_TRUE(state->isVisible());
    EXPECT_EQ(state->text(), failed + QStringLiteral("。"));
    EXPECT_EQ(m_window->profile().name, QStringLiteral("二寸"));

    m_dialogs.clear();
    choose("默认");
    auto* rescan = m_window->findChild<QAction*>(QStringLiteral("Rescan"));
    ASSERT_NE(rescan, nullptr);
    rescan->trigger();
    EXPECT_TRUE(m_window->previewOn());
    EXPECT_FALSE(state->isVisible());
    EXPECT_EQ(frameSize(), QSize(352, 288));
    EXPECT_TRUE(m_dialogs.messages().empty());
}

// At device pixel ratio 2 the built-in photo still asks for 352 x 288 and the preview shows one
// camera pixel per view pixel, so the photo's inside is the camera's pixels as they came. The
// ratio must be set before the application starts: the check runs in a child process.
TEST(CameraHighDensity, TheBuiltInPhotoKeepsItsFormatAndItsCameraPixels) {
    ExpectChildTestPasses("QT_SCALE_FACTOR", "2", "CameraHighDensityChild");
}

// Run only by the test above.
TEST(CameraHighDensityChild, DISABLED_TheBuiltInPhotoKeepsItsFormatAndItsCameraPixels) {
    ASSERT_EQ(qApp->devicePixelRatio(), 2.0);
    ClearSettings();
    ScriptedDialogs dialogs;
    EndProcessRecorder ends;
    TestCameraFactory cameras(
        {.devices = {{.formats = {raw(640, 480), raw(352, 288), raw(1280, 720)}}}});
    QTemporaryDir folder;
    auto* window = new frmCapture(
        {std::make_shared<PhotoPathTarget>(folder.filePath(QStringLiteral("Student.jpg"))),
         [](SharedSaveTarget) {
         }});
    const auto close = qScopeGuard([window] { delete window; });
    window->FormLoad();
    ASSERT_FALSE(window->IsErr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(cameras.log().lastRequestedSize, QSize(352, 288));
    EXPECT_DOUBLE_EQ(cameras.camera()->previewMapping().scale, 1.0);

    window->tb_Capture_ButtonClick(QStringLiteral("Camera"));
    const QImage still = window->still();
    ASSERT_EQ(still.size(), QSize(352, 288));
    auto* box = window->findChild<PictureBox*>(QStringLiteral("pic_Photo"));
    const QImage photo = GrabWindowPicture(box);
    ASSERT_EQ(photo.size(), QSize(150, 210));
    const QPoint inside = box->client()->mapTo(window, QPoint()) -
                          cameras.camera()->preview()->mapTo(window, QPoint());
    EXPECT_EQ(photo.copy(1, 1, 148, 208), still.copy(QRect(inside, QSize(148, 208))));

    dialogs.answerSave(folder.filePath(QStringLiteral("photo.jpg")));
    window->tb_Capture_ButtonClick(QStringLiteral("Save"));
    EXPECT_EQ(dialogs.messageTexts(), QStringList{QStringLiteral("保存照片成功！")});
    EXPECT_EQ(QImageReader(folder.filePath(QStringLiteral("photo.jpg"))).size(), QSize(150, 210));
}

} // namespace
} // namespace kavrel::test
