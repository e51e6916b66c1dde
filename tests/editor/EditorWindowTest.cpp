// The editor window end to end under the offscreen platform: real widgets, real mouse and key
// events, the real save road, and the decoded photo file checked pixel by pixel.

#include "CameraHandOver.h"
#include "EditorLayout.h"
#include "PhotoImage.h"
#include "PictureBox.h"
#include "UShape.h"
#include "frmEditPhoto.h"

#include "BuiltInTexts.h"
#include "EndProcess.h"
#include "ErrorLog.h"
#include "PhotoPathTarget.h"
#include "ScriptedDialogs.h"
#include "Settings.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolTip>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace kavrel;

namespace {

// A bright picture with structure everywhere (two sine waves and a diagonal ramp), so that a
// photo cut one pixel off its place differs clearly from the right one.
QImage makePicture(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y,
                             qRgb(int(180 + 60 * std::sin(x / 6.0)),
                                  int(180 + 60 * std::sin(y / 8.0)), 120 + (x + 2 * y) % 120));
    return picture;
}

// Bilinear sample with pixel centres at half-integers, as a smooth scaled drawing takes it.
QRgb sample(const QImage& image, double x, double y) {
    x = std::clamp(x, 0.0, image.width() - 1.0);
    y = std::clamp(y, 0.0, image.height() - 1.0);
    const int x0 = int(x), y0 = int(y);
    const int x1 = std::min(x0 + 1, image.width() - 1), y1 = std::min(y0 + 1, image.height() - 1);
    const double fx = x - x0, fy = y - y0;
    const auto mix = [&](auto channel) {
        const double top =
            channel(image.pixel(x0, y0)) * (1 - fx) + channel(image.pixel(x1, y0)) * fx;
        const double bottom =
            channel(image.pixel(x0, y1)) * (1 - fx) + channel(image.pixel(x1, y1)) * fx;
        return int(std::lround(top * (1 - fy) + bottom * fy));
    };
    return qRgb(mix([](QRgb p) { return qRed(p); }), mix([](QRgb p) { return qGreen(p); }),
                mix([](QRgb p) { return qBlue(p); }));
}

int luminance(QRgb pixel) {
    return (qRed(pixel) * 299 + qGreen(pixel) * 587 + qBlue(pixel) * 114) / 1000;
}

class EditorWindow : public testing::Test {
protected:
    void SetUp() override {
        test::ClearSettings();
        ASSERT_TRUE(folder.isValid());
        photoTarget =
            std::make_shared<PhotoPathTarget>(folder.filePath(QStringLiteral("Student.jpg")));
        source = makePicture(640, 480);
        picturePath = folder.filePath(QStringLiteral("examinee.bmp"));
        ASSERT_TRUE(source.save(picturePath, "BMP"));
        window = new frmEditPhoto(photoTarget);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->activateWindow();
        QApplication::setActiveWindow(window);
    }
    void TearDown() override { delete window.data(); }

    QAction* action(const char* key) const {
        return window->findChild<QAction*>(QString::fromLatin1(key));
    }
    template <typename T> T* control(const char* name) const {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    void click(const char* key) {
        QAction* button = action(key);
        ASSERT_NE(button, nullptr) << key;
        button->trigger();
    }
    void open(const QString& path) {
        dialogs.answerOpen(path);
        click("Open");
    }
    QPoint inWindow(QWidget* widget, QPoint point) const {
        return widget->mapTo(window.data(), point);
    }
    QString logText() const {
        QFile log(ErrorLogPath());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    test::ScriptedDialogs dialogs;
    QTemporaryDir folder;
    std::shared_ptr<PhotoPathTarget> photoTarget;
    QImage source;
    QString picturePath;
    QPointer<frmEditPhoto> window;
};

TEST_F(EditorWindow, ControlsAndToolbarAsLoaded) {
    const char* const keys[] = {"Open",    "Save",   "Edit",   "Delete",
                                "Enlarge", "Narrow", "Camera", "Exit"};
    const char* const captions[] = {"打开", "保存", "剪切", "取消", "放大", "缩小", "拍照", "关闭"};
    const bool enabled[] = {true, false, false, false, false, false, true, true};
    // The specified buttons come first; added commands follow them.
    const QList<QAction*> actions = control<QToolBar>("tb_EditPhoto")->actions();
    ASSERT_GE(actions.size(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(actions[i]->objectName(), QLatin1String(keys[i]));
        EXPECT_EQ(actions[i]->text(), QString::fromUtf8(captions[i]));
        EXPECT_EQ(actions[i]->isEnabled(), enabled[i]) << keys[i];
        EXPECT_FALSE(actions[i]->icon().isNull()) << keys[i];
    }
    EXPECT_EQ(action("Open")->statusTip(), QStringLiteral("打开图片"));
    EXPECT_EQ(action("Open")->toolTip(), QStringLiteral("打开考生照片图片"));
    EXPECT_EQ(action("Save")->statusTip(), QStringLiteral("保存照片"));
    EXPECT_EQ(action("Save")->toolTip(), QStringLiteral("保存考生照片"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("照片编辑"));
    // A button without a tool tip of its own shows none (not its caption).
    auto* bar = control<QToolBar>("tb_EditPhoto");
    const auto askToolTip = [&](const char* key) {
        QWidget* button = bar->widgetForAction(action(key));
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(button, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    ASSERT_FALSE(QToolTip::isVisible());
    EXPECT_EQ(askToolTip("Edit"), QString());
    EXPECT_EQ(askToolTip("Open"), QStringLiteral("打开考生照片图片"));
    QToolTip::hideText();

    for (const char* name : {"img_Photo", "sp_Border", "us_Photo", "pic_StuPhoto", "Pic_SaveView"})
        EXPECT_FALSE(window->findChild<QWidget*>(QLatin1String(name))->isVisible()) << name;
    for (const char* name : {"hs_Photo", "vs_Photo"}) {
        auto* bar = control<QScrollBar>(name);
        EXPECT_FALSE(bar->isEnabled());
        EXPECT_EQ(bar->minimum(), 0);
        EXPECT_EQ(bar->maximum(), 0);
        EXPECT_EQ(bar->singleStep(), 10);
        EXPECT_EQ(bar->pageStep(), 500);
    }
    EXPECT_TRUE(control<QWidget>("sp_Border")->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(control<QFrame>("pic_Photo")->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(control<QFrame>("pic_StuPhoto")->frameWidth(), 1);

    // First run: 8000 x 6000 twips, "Type" written, the frame 150 x 210 pixels at the default
    // place of the window's size.
    EXPECT_EQ(window->windowWidth(), 8000.0f);
    EXPECT_EQ(window->windowHeight(), 6000.0f);
    EXPECT_EQ(ReadSetting(keys::Type, {}), QStringLiteral("0"));
    EXPECT_EQ(ReadSetting(keys::WinWidth, {}), QStringLiteral("8000"));
    EXPECT_EQ(ReadSetting(keys::WinState, {}), QStringLiteral("0"));
    const TwipsRect& frame = window->model().frame.frame;
    EXPECT_EQ(frame.width, 150.0f * 15.0f);
    EXPECT_EQ(frame.height, 210.0f * 15.0f);
    EXPECT_EQ(frame.left, (8000.0f - 2250.0f) / 2.0f);
    EXPECT_EQ(frame.top, (6000.0f - 3150.0f - 360.0f) / 2.0f);
    EXPECT_EQ(control<UShape>("us_Photo")->size(), QSize(150, 210));
}

TEST_F(EditorWindow, ResizeKeepsTheMinimumAndStoresOnlyTheStateWhenMaximised) {
    window->resize(300, 200);
    QTRY_COMPARE(window->size(),
                 QSize(TwipsToPixels(7000.0f, 15.0f), TwipsToPixels(5000.0f, 15.0f)));
    EXPECT_EQ(window->windowWidth(), 7000.0f);
    EXPECT_EQ(ReadSetting(keys::WinWidth, {}), QStringLiteral("7000"));
    EXPECT_EQ(ReadSetting(keys::WinHeight, {}), QStringLiteral("5000"));
    // The view follows: pic_Photo fills the client area less the scroll bars.
    EXPECT_EQ(window->model().view.box.width, 7000.0f - 255.0f - 60.0f);
    EXPECT_EQ(control<QWidget>("pic_Photo")->width(), TwipsToPixels(7000.0f - 315.0f, 15.0f));

    window->showMaximized();
    QTRY_COMPARE(ReadSetting(keys::WinState, {}), QStringLiteral("1"));
    EXPECT_EQ(ReadSetting(keys::WinWidth, {}), QStringLiteral("7000"));
    window->showNormal();
    QTRY_COMPARE(ReadSetting(keys::WinState, {}), QStringLiteral("0"));
    EXPECT_EQ(ReadSetting(keys::WinWidth, {}), QStringLiteral("7000"));
}

TEST_F(EditorWindow, MinimisingStoresNothing) {
    WriteSetting(keys::WinWidth, QStringLiteral("1234"));
    window->showMinimized();
    QTest::qWait(50);
    window->resize(600, 450);
    QTest::qWait(50);
    EXPECT_EQ(ReadSetting(keys::WinWidth, {}), QStringLiteral("1234"));
}

TEST(EditorWindowLoad, RestoredMaximisedPlacesTheFrameByTheMaximisedSize) {
    test::ClearSettings();
    WriteSetting(keys::WinState, QStringLiteral("1"));
    WriteSetting(keys::WinWidth, QStringLiteral("9000"));
    auto* window = new frmEditPhoto(std::make_shared<PhotoPathTarget>(QString()));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const TwipsRect& frame = window->model().frame.frame;
    EXPECT_EQ(frame.top, (float(screen.height()) * 15.0f - 3150.0f - 360.0f) / 2.0f);
    EXPECT_EQ(frame.left, (float(screen.width()) * 15.0f - 2250.0f) / 2.0f);
    window->show();
    EXPECT_TRUE(window->isMaximized());
    QTRY_COMPARE(ReadSetting(keys::WinState, {}), QStringLiteral("1"));
    // The normal size stays what it was.
    EXPECT_EQ(ReadSetting(keys::WinWidth, {}), QStringLiteral("9000"));
    delete window;
}

TEST_F(EditorWindow, ScrollingMovesThePictureUnderAFixedFrame) {
    open(picturePath);
    auto* image = control<PhotoImage>("img_Photo");
    auto* bar = control<QScrollBar>("hs_Photo");
    ASSERT_TRUE(bar->isEnabled());
    const QRect frame = control<QWidget>("us_Photo")->geometry();
    const int value = bar->maximum() / 2;
    ASSERT_GT(value, 10);
    bar->setValue(value);
    const float VW = window->model().view.VW;
    const float left = -(float(value) * VW / 500.0f);
    EXPECT_EQ(window->model().view.picture.left, left);
    EXPECT_EQ(image->x(), TwipsToPixels(left, 15.0f));
    bar->setValue(bar->maximum());
    EXPECT_EQ(image->geometry().right(), control<PictureBox>("pic_Photo")->client()->width() - 1);
    EXPECT_EQ(control<QWidget>("us_Photo")->geometry(), frame);
}

TEST_F(EditorWindow, PointerShowsTheFourWayArrowOverTheFramesPlace) {
    open(picturePath);
    auto* frame = control<UShape>("us_Photo");
    QWindow* handle = window->windowHandle();
    QTest::mouseMove(handle, frame->mapTo(window.data(), QPoint(75, 105)));
    EXPECT_EQ(window->cursor().shape(), Qt::SizeAllCursor);
    EXPECT_EQ(control<QWidget>("img_Photo")->cursor().shape(), Qt::SizeAllCursor);
    QTest::mouseMove(handle, frame->mapTo(window.data(), QPoint(-40, 105)));
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(EditorWindow, BareSurfaceClickFocusesTheFrameOnlyWhileItShows) {
    auto* surface = window->centralWidget();
    auto* frame = control<UShape>("us_Photo");
    // The corner between the two scroll bars is the window's own surface.
    const QPoint corner = control<QWidget>("vs_Photo")->geometry().bottomLeft() + QPoint(3, 6);
    ASSERT_EQ(surface->childAt(corner), nullptr);
    QTest::mouseClick(surface, Qt::LeftButton, {}, corner);
    EXPECT_FALSE(frame->hasFocus());

    open(picturePath);
    control<QWidget>("hs_Photo")->setFocus();
    ASSERT_FALSE(frame->hasFocus());
    QTest::mouseClick(surface, Qt::LeftButton, {}, corner);
    EXPECT_TRUE(frame->hasFocus());
}

// Open, zoom, drag, nudge, cut and save: the file is the framed part at the view's zoom.
TEST_F(EditorWindow, OpenZoomDragNudgeEditSaveWritesTheFramedPart) {
    open(picturePath);
    ASSERT_TRUE(dialogs.messages().empty()) << dialogs.messageTexts().join(u'\n').toStdString();
    ASSERT_EQ(dialogs.openRequests().size(), 1u);
    EXPECT_EQ(dialogs.openRequests().front().filter,
              QStringLiteral("图片文件（*.bmp;*.gif;*.jpg）|*.bmp;*.gif;*.jpg"));
    auto* image = control<PhotoImage>("img_Photo");
    auto* frameWidget = control<UShape>("us_Photo");
    EXPECT_TRUE(image->isVisible());
    EXPECT_TRUE(frameWidget->isVisible());
    EXPECT_EQ(window->model().view.PhotoWidth, 640 * 15);
    EXPECT_TRUE(action("Edit")->isEnabled());
    EXPECT_FALSE(action("Save")->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), frameWidget);

    click("Enlarge");
    EXPECT_EQ(image->size(), QSize(704, 528));
    EXPECT_TRUE(image->stretch());

    // Drag from the frame's inside (it lets the press through to the picture) by (-40, +20).
    const TwipsRect before = window->model().frame.frame;
    const QPoint grip = inWindow(frameWidget, QPoint(75, 105));
    ASSERT_EQ(window->childAt(grip), image);
    QWindow* handle = window->windowHandle();
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip + QPoint(-20, 10));
    EXPECT_TRUE(control<QWidget>("sp_Border")->isVisible());
    QTest::mouseMove(handle, grip + QPoint(-40, 20));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(-40, 20));
    const TwipsRect& frame = window->model().frame.frame;
    EXPECT_EQ(frame.left, before.left - 600.0f);
    EXPECT_EQ(frame.top, before.top + 300.0f);
    EXPECT_FALSE(control<QWidget>("sp_Border")->isVisible());
    EXPECT_EQ(frameWidget->geometry(), TwipsToPixels(frame, {15.0f, 15.0f}));
    EXPECT_EQ(ReadSetting(keys::EditorFrameTop, {}), SettingNumberText(frame.top));
    EXPECT_EQ(ReadSetting(keys::EditorFrameLeft, {}), SettingNumberText(frame.left));

    // Nudges: 10 twips, off the 15-twip grid, stored per axis.
    frameWidget->setFocus();
    QTest::keyClick(frameWidget, Qt::Key_D);
    QTest::keyClick(frameWidget, Qt::Key_S);
    EXPECT_EQ(frame.left, before.left - 590.0f);
    EXPECT_EQ(frame.top, before.top + 310.0f);
    EXPECT_EQ(ReadSetting(keys::EditorFrameLeft, {}), SettingNumberText(frame.left));
    EXPECT_EQ(ReadSetting(keys::EditorFrameTop, {}), SettingNumberText(frame.top));

    // What the operator sees under the frame: the view's pixels at the frame's place.
    auto* box = control<PictureBox>("pic_Photo");
    const QImage underFrame =
        box->grab(QRect(box->mapFrom(window.data(), frameWidget->pos()), frameWidget->size()))
            .toImage()
            .convertToFormat(QImage::Format_RGB32);

    click("Edit");
    auto* copyBox = control<PictureBox>("pic_StuPhoto");
    auto* copy = control<PhotoImage>("img_StuPhoto");
    EXPECT_FALSE(frameWidget->isVisible());
    ASSERT_TRUE(copyBox->isVisible());
    EXPECT_EQ(copyBox->geometry(), frameWidget->geometry());
    // The copy lies on the view's pixels: what the frame showed is what gets saved, also with
    // the frame off the 15-twip grid after the nudges.
    EXPECT_EQ(copy->mapToGlobal(QPoint(0, 0)), image->mapToGlobal(QPoint(0, 0)));
    EXPECT_EQ(copy->size(), image->size());
    const QPoint copyOrigin = copy->pos() + QPoint(1, 1); // inside the box's border
    const QSize copySize = copy->size();
    EXPECT_TRUE(action("Save")->isEnabled());
    EXPECT_FALSE(action("Enlarge")->isEnabled());

    const QString target = folder.filePath(QStringLiteral("chosen.jpg"));
    dialogs.answerSave(target);
    click("Save");
    ASSERT_EQ(dialogs.messageTexts(), QStringList{QStringLiteral("保存照片成功！")});
    EXPECT_EQ(dialogs.messages().front().icon, MessageIcon::Warning);
    ASSERT_EQ(dialogs.saveRequests().size(), 1u);
    EXPECT_EQ(dialogs.saveRequests().front().filter, QStringLiteral("图片文件（*.jpg;）|*.jpg"));
    EXPECT_EQ(dialogs.saveRequests().front().defaultExtension, QStringLiteral(".jpg"));
    EXPECT_EQ(window->saveTarget()->path(), target);
    // Back to framing; the zoom buttons stay off after a save.
    EXPECT_TRUE(frameWidget->isVisible());
    EXPECT_FALSE(copyBox->isVisible());
    EXPECT_FALSE(action("Save")->isEnabled());
    EXPECT_TRUE(action("Edit")->isEnabled());
    EXPECT_FALSE(action("Enlarge")->isEnabled());
    // Nothing but the photo is left in the folder.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{QStringLiteral("chosen.jpg"), QStringLiteral("examinee.bmp")}));

    QImageReader reader(target, "jpeg");
    const QImage photo = reader.read().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(photo.isNull()) << reader.errorString().toStdString();
    ASSERT_EQ(photo.size(), QSize(150, 210));

    // The outermost pixels are the box's dark one-pixel border, the inside is bright.
    long ring = 0, ringCount = 0;
    for (int x = 0; x < 150; ++x, ringCount += 2)
        ring += luminance(photo.pixel(x, 0)) + luminance(photo.pixel(x, 209));
    for (int y = 1; y < 209; ++y, ringCount += 2)
        ring += luminance(photo.pixel(0, y)) + luminance(photo.pixel(149, y));
    EXPECT_LT(ring / ringCount, 70);

    // The inside is the picture at the view's zoom, placed where the copy lies in its box, and
    // it is what the view showed under the frame. The best match among small shifts must be no
    // shift at all.
    const double scaleX = double(source.width()) / copySize.width();
    const double scaleY = double(source.height()) / copySize.height();
    const auto fromPicture = [&](QPoint at) {
        at -= copyOrigin;
        return sample(source, (at.x() + 0.5) * scaleX - 0.5, (at.y() + 0.5) * scaleY - 0.5);
    };
    const auto fromView = [&](QPoint at) {
        return underFrame.pixel(at);
    };
    for (const auto& want :
         {std::function<QRgb(QPoint)>(fromPicture), std::function<QRgb(QPoint)>(fromView)}) {
        const auto meanError = [&](int dx, int dy) {
            long total = 0, count = 0;
            for (int y = 3; y < 207; ++y)
                for (int x = 3; x < 147; ++x) {
                    const QRgb expected = want(QPoint(x + dx, y + dy));
                    const QRgb got = photo.pixel(x, y);
                    total += std::abs(qRed(expected) - qRed(got)) +
                             std::abs(qGreen(expected) - qGreen(got)) +
                             std::abs(qBlue(expected) - qBlue(got));
                    count += 3;
                }
            return double(total) / double(count);
        };
        const double aligned = meanError(0, 0);
        EXPECT_LT(aligned, 6.0);
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                if (dx != 0 || dy != 0) {
                    EXPECT_GT(meanError(dx, dy), aligned + 1.0) << dx << ',' << dy;
                }
            }
        }
    }
}

TEST_F(EditorWindow, OpenWhileCutGoesBackToFramingWithTheNewPicture) {
    open(picturePath);
    click("Edit");
    ASSERT_TRUE(control<QWidget>("pic_StuPhoto")->isVisible());
    const QString second = folder.filePath(QStringLiteral("second.bmp"));
    ASSERT_TRUE(makePicture(300, 200).save(second, "BMP"));
    open(second);
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_FALSE(control<QWidget>("pic_StuPhoto")->isVisible());
    EXPECT_TRUE(control<QWidget>("us_Photo")->isVisible());
    EXPECT_EQ(control<PhotoImage>("img_Photo")->pictureSize(), QSize(300, 200));
    EXPECT_FALSE(control<PhotoImage>("img_Photo")->stretch());
    EXPECT_EQ(window->model().view.PhotoWidth, 300 * 15);
    EXPECT_FALSE(action("Save")->isEnabled());
    EXPECT_FALSE(action("Delete")->isEnabled());
    EXPECT_TRUE(action("Edit")->isEnabled());
    EXPECT_TRUE(action("Enlarge")->isEnabled());
    EXPECT_TRUE(action("Narrow")->isEnabled());
}

TEST_F(EditorWindow, FailuresLoseNothing) {
    open(picturePath);
    click("Edit");
    const QString target = folder.filePath(QStringLiteral("kept.jpg"));
    dialogs.answerSave(target);
    click("Save");
    ASSERT_EQ(dialogs.messageTexts(), QStringList{QStringLiteral("保存照片成功！")});
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray savedBytes = saved.readAll();
    saved.close();
    dialogs.clear();

    // Cancel in the save dialog: still cut, same target, nothing said, the file untouched.
    click("Edit");
    dialogs.answerSave(std::nullopt);
    click("Save");
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(window->saveTarget()->path(), target);
    EXPECT_TRUE(control<QWidget>("pic_StuPhoto")->isVisible());
    EXPECT_TRUE(action("Save")->isEnabled());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), savedBytes);
    saved.close();
    click("Delete");

    const auto viewBefore = window->model().view;
    auto* image = control<PhotoImage>("img_Photo");
    const SharedPhotoPicture pictureBefore = image->picture();
    const auto expectViewUnchanged = [&] {
        const PhotoView& view = window->model().view;
        EXPECT_EQ(view.picture.width, viewBefore.picture.width);
        EXPECT_EQ(view.picture.left, viewBefore.picture.left);
        EXPECT_EQ(view.stretched, viewBefore.stretched);
        EXPECT_EQ(view.PhotoWidth, viewBefore.PhotoWidth);
        EXPECT_EQ(image->picture(), pictureBefore);
        EXPECT_TRUE(image->isVisible());
        EXPECT_TRUE(control<QWidget>("us_Photo")->isVisible());
        EXPECT_TRUE(action("Edit")->isEnabled());
    };

    // A file that is not there.
    dialogs.clear();
    open(folder.filePath(QStringLiteral("missing.jpg")));
    EXPECT_EQ(dialogs.messageTexts(),
              QStringList{QStringLiteral("图片文件不存在，请确认选择的图片真实存在。")});
    EXPECT_EQ(dialogs.messages().front().icon, MessageIcon::Warning);
    EXPECT_FALSE(logText().contains(QStringLiteral("missing.jpg")));
    expectViewUnchanged();

    // A file that does not decode: the decoder's message, logged under the toolbar's label.
    const QString broken = folder.filePath(QStringLiteral("broken.jpg"));
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this is no picture at all");
    }
    QImageReader decoder(broken);
    const QString decoderMessage = decoder.read().isNull() ? decoder.errorString() : QString();
    ASSERT_FALSE(decoderMessage.isEmpty());
    dialogs.clear();
    open(broken);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_TRUE(dialogs.messageTexts().front().contains(decoderMessage))
        << dialogs.messageTexts().front().toStdString();
    EXPECT_TRUE(dialogs.messageTexts().front().contains(QDir::toNativeSeparators(broken)));
    EXPECT_TRUE(logText().contains(QStringLiteral("[frmEditPhoto.tb_EditPhoto_ButtonClick]")));
    EXPECT_TRUE(logText().contains(decoderMessage));
    expectViewUnchanged();

    // A cancelled open changes nothing and says nothing.
    dialogs.clear();
    dialogs.answerOpen(std::nullopt);
    click("Open");
    EXPECT_TRUE(dialogs.messages().empty());
    expectViewUnchanged();

    // A target folder that cannot be written: the error path, still cut, no file left.
    click("Edit");
    const QString unwritable = folder.filePath(QStringLiteral("no such folder/photo.jpg"));
    dialogs.clear();
    dialogs.answerSave(unwritable);
    click("Save");
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_NE(dialogs.messageTexts().front(), QStringLiteral("保存照片成功！"));
    EXPECT_NE(dialogs.messageTexts().front(), QStringLiteral("保存照片失败！"));
    EXPECT_TRUE(logText().contains(dialogs.messageTexts().front()));
    EXPECT_FALSE(QFileInfo::exists(unwritable));
    EXPECT_TRUE(control<QWidget>("pic_StuPhoto")->isVisible());
    EXPECT_TRUE(action("Save")->isEnabled());
}

TEST_F(EditorWindow, TheCutStaysAsCutWhileThePictureScrollsBeneathIt) {
    open(picturePath);
    click("Enlarge");
    click("Edit");
    auto* copyBox = control<PictureBox>("pic_StuPhoto");
    auto* copy = control<PhotoImage>("img_StuPhoto");
    auto* image = control<PhotoImage>("img_Photo");
    ASSERT_TRUE(copyBox->isVisible());
    const QImage cut = copyBox->grab().toImage();
    const QPoint copyPlace = copy->pos();
    const QPoint imagePlace = image->pos();

    // Scrolling moves only the view's picture; the cut is what Save will write.
    auto* bar = control<QScrollBar>("hs_Photo");
    ASSERT_TRUE(bar->isEnabled());
    bar->setValue(bar->maximum());
    ASSERT_NE(image->pos(), imagePlace);
    EXPECT_EQ(copy->pos(), copyPlace);
    EXPECT_EQ(copyBox->grab().toImage(), cut);

    // "Delete" and a new "Edit" cut again at the picture's new place.
    click("Delete");
    click("Edit");
    EXPECT_EQ(copy->mapToGlobal(QPoint(0, 0)), image->mapToGlobal(QPoint(0, 0)));
}

// A camera window that records what the editor asks of it.
struct FakeCamera final : CameraWindow {
    struct Log {
        bool failing = false;
        bool editorVisibleDuringLoad = true;
        bool shown = false;
        bool unloaded = false;
    };
    explicit FakeCamera(Log& log, QWidget* editor) : log(log), editor(editor) {}
    void FormLoad() override { log.editorVisibleDuringLoad = editor->isVisible(); }
    bool IsErr() const override { return log.failing; }
    void Show() override { log.shown = true; }
    void Unload() override { log.unloaded = true; }
    Log& log;
    QWidget* editor;
};

TEST_F(EditorWindow, CameraHandsOverOrComesBackUnchanged) {
    open(picturePath);
    bool ended = false;
    SetEndProcessHandler([&](int) { ended = true; });
    FakeCamera::Log log;
    SetCameraWindowFactory([&](SharedSaveTarget) {
        return std::make_unique<FakeCamera>(log, static_cast<QWidget*>(window.data()));
    });

    // The camera cannot be connected: the editor comes back as it was.
    log.failing = true;
    const TwipsRect frame = window->model().frame.frame;
    click("Camera");
    EXPECT_FALSE(log.editorVisibleDuringLoad);
    EXPECT_TRUE(log.unloaded);
    EXPECT_FALSE(log.shown);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->IsExitApp);
    EXPECT_TRUE(control<QWidget>("us_Photo")->isVisible());
    EXPECT_EQ(window->model().frame.frame.left, frame.left);
    EXPECT_TRUE(control<PhotoImage>("img_Photo")->picture() != nullptr);

    // It can: the camera window is shown and the editor goes without ending the process.
    log = FakeCamera::Log();
    click("Camera");
    EXPECT_TRUE(log.shown);
    EXPECT_FALSE(log.unloaded);
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->IsExitApp);
    EXPECT_FALSE(window->isVisible());
    QTRY_VERIFY(window.isNull());
    EXPECT_FALSE(ended);

    SetCameraWindowFactory({});
    SetEndProcessHandler([](int) {});
}

TEST_F(EditorWindow, ExitEndsTheProcess) {
    bool ended = false;
    SetEndProcessHandler([&](int) { ended = true; });
    click("Exit");
    EXPECT_TRUE(ended);
    SetEndProcessHandler([](int) {});
}

// On a screen of device pixel ratio 2 the photo still has the frame's pixel size. The scale
// factor must be set before the application starts, so the check runs in a child process.
TEST(EditorHighDensity, SavedPhotoKeepsItsPixelSize) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=EditorHighDensityChild.*")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

// Run only by the test above.
TEST(EditorHighDensityChild, DISABLED_SavesTheFramesPixelSize) {
    ASSERT_EQ(qApp->devicePixelRatio(), 2.0);
    test::ClearSettings();
    test::ScriptedDialogs dialogs;
    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("examinee.bmp"));
    ASSERT_TRUE(makePicture(500, 400).save(picture, "BMP"));
    auto* window = new frmEditPhoto(std::make_shared<PhotoPathTarget>(QString()));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    dialogs.answerOpen(picture);
    window->tb_EditPhoto_ButtonClick(QStringLiteral("Open"));
    window->tb_EditPhoto_ButtonClick(QStringLiteral("Edit"));
    const QString target = folder.filePath(QStringLiteral("photo.jpg"));
    dialogs.answerSave(target);
    window->tb_EditPhoto_ButtonClick(QStringLiteral("Save"));
    EXPECT_EQ(dialogs.messageTexts(), QStringList{QStringLiteral("保存照片成功！")});
    EXPECT_EQ(QImageReader(target).size(), QSize(150, 210));
    delete window;
}

} // namespace

// With the save-dialog switch off every save goes straight to the photo path, replacing the photo
// there without asking.
TEST_F(EditorWindow, SwitchOffSavesStraightToThePhotoPathEveryTime) {
    OverrideBuiltInText(TextId::SaveDialogSwitch, QStringLiteral("0"));
    const auto restore = qScopeGuard([] { OverrideBuiltInText(TextId::SaveDialogSwitch, {}); });
    open(picturePath);
    for (int save = 0; save < 2; ++save) {
        dialogs.clear();
        click("Edit");
        click("Save");
        EXPECT_TRUE(dialogs.saveRequests().empty()) << save;
        EXPECT_EQ(dialogs.unexpectedDialogs(), 0) << save;
        EXPECT_EQ(dialogs.messageTexts(), QStringList{QStringLiteral("保存照片成功！")}) << save;
        QImageReader reader(window->saveTarget()->path());
        EXPECT_EQ(reader.format(), QByteArray("jpeg")) << save;
        EXPECT_EQ(reader.read().size(), QSize(150, 210)) << save;
    }
    EXPECT_EQ(window->saveTarget()->path(), folder.filePath(QStringLiteral("Student.jpg")));
    QStringList files = QDir(folder.path()).entryList(QDir::Files);
    files.sort();
    EXPECT_EQ(files, (QStringList{QStringLiteral("Student.jpg"), QStringLiteral("examinee.bmp")}));
}
