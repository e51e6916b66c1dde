// The editor window end to end under the offscreen platform: real widgets, real mouse and key
// events, the real save road, and the decoded photo file checked pixel by pixel.

#include "CameraHandOver.h"
#include "EditorLayout.h"
#include "OpenPictureDialog.h"
#include "PhotoImage.h"
#include "PictureBox.h"
#include "UShape.h"
#include "ViewScrollBar.h"
#include "frmEditPhoto.h"

#include "BuiltInTexts.h"
#include "ChildTest.h"
#include "EndProcess.h"
#include "ErrorLog.h"
#include "Eventually.h"
#include "PhotoPathTarget.h"
#include "ScriptedDialogs.h"
#include "Settings.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <utility>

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
    // The eight first buttons, then "Fit", which shows only its image; every tool tip names the
    // button's key.
    const struct {
        const char* key;
        const char* caption;
        bool enabled;
        const char* toolTip;
        const char* shortcut;
    } buttons[] = {
        {"Open", "打开", true, "打开考生照片图片 (Ctrl+O)", "Ctrl+O"},
        {"Save", "保存", false, "保存考生照片 (Ctrl+S)", "Ctrl+S"},
        {"Edit", "剪切", false, "剪切 (Ctrl+X)", "Ctrl+X"},
        {"Delete", "取消", false, "取消 (Esc)", "Esc"},
        {"Enlarge", "放大", false, "放大 (+)", "+"},
        {"Narrow", "缩小", false, "缩小 (-)", "-"},
        {"Camera", "拍照", true, "拍照 (Ctrl+K)", "Ctrl+K"},
        {"Exit", "关闭", true, "关闭 (Ctrl+Q)", "Ctrl+Q"},
        {"Fit", "适合窗口", false, "适合窗口 (0)", "0"},
    };
    auto* bar = control<QToolBar>("tb_EditPhoto");
    // The output-profile chooser follows them.
    const QList<QAction*> actions = bar->actions();
    ASSERT_EQ(actions.size(), 10);
    EXPECT_EQ(actions[9]->objectName(), QStringLiteral("Profile"));
    const auto askToolTip = [&](QAction* action) {
        QWidget* button = bar->widgetForAction(action);
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(button, &help);
        const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
        QToolTip::hideText();
        return text;
    };
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(buttons[i].key);
        EXPECT_EQ(actions[i]->objectName(), QLatin1String(buttons[i].key));
        EXPECT_EQ(actions[i]->text(), QString::fromUtf8(buttons[i].caption));
        EXPECT_EQ(actions[i]->isEnabled(), buttons[i].enabled);
        EXPECT_FALSE(actions[i]->icon().isNull());
        EXPECT_EQ(askToolTip(actions[i]), QString::fromUtf8(buttons[i].toolTip));
        // The zoom keys are actions of their own (they zoom about the frame's centre), named
        // in the buttons' tool tips.
        const QString key = QLatin1String(buttons[i].key);
        QAction* keys = key == u"Enlarge" || key == u"Narrow"
                            ? window->findChild<QAction*>(key + QStringLiteral("Key"))
                            : actions[i];
        ASSERT_NE(keys, nullptr);
        EXPECT_EQ(keys->shortcut(), QKeySequence(QString::fromLatin1(buttons[i].shortcut)));
    }
    EXPECT_EQ(qobject_cast<QToolButton*>(bar->widgetForAction(action("Fit")))->toolButtonStyle(),
              Qt::ToolButtonIconOnly);
    EXPECT_EQ(qobject_cast<QToolButton*>(bar->widgetForAction(action("Exit")))->toolButtonStyle(),
              Qt::ToolButtonTextBesideIcon);
    EXPECT_EQ(action("Open")->statusTip(), QStringLiteral("打开图片"));
    EXPECT_EQ(action("Save")->statusTip(), QStringLiteral("保存照片"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("照片编辑"));
    EXPECT_FALSE(window->windowIcon().isNull());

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
    // The least width is 7000 twips, or the toolbar's own width where that is more.
    const float least =
        std::max(7000.0f, float(control<QToolBar>("tb_EditPhoto")->sizeHint().width()) * 15.0f);
    const QString leastText = SettingNumberText(least);
    window->resize(300, 200);
    EXPECT_TRUE(
        test::Eventually([&] { return window->size(); },
                         QSize(TwipsToPixels(least, 15.0f), TwipsToPixels(5000.0f, 15.0f))));
    EXPECT_EQ(window->windowWidth(), least);
    EXPECT_EQ(ReadSetting(keys::WinWidth, {}), leastText);
    EXPECT_EQ(ReadSetting(keys::WinHeight, {}), QStringLiteral("5000"));
    // The view follows: pic_Photo fills the client area less the scroll bars.
    EXPECT_EQ(window->model().view.box.width, least - 255.0f - 60.0f);
    EXPECT_EQ(control<QWidget>("pic_Photo")->width(), TwipsToPixels(least - 315.0f, 15.0f));

    window->showMaximized();
    EXPECT_TRUE(
        test::Eventually([] { return ReadSetting(keys::WinState, {}); }, QStringLiteral("1")));
    EXPECT_EQ(ReadSetting(keys::WinWidth, {}), leastText);
    window->showNormal();
    EXPECT_TRUE(
        test::Eventually([] { return ReadSetting(keys::WinState, {}); }, QStringLiteral("0")));
    EXPECT_EQ(ReadSetting(keys::WinWidth, {}), leastText);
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
    EXPECT_TRUE(
        test::Eventually([] { return ReadSetting(keys::WinState, {}); }, QStringLiteral("1")));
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

TEST_F(EditorWindow, AfterFitTheDisabledBarsKeepTheirPlaceButShowNoThumb) {
    open(picturePath);
    auto* bar = control<QScrollBar>("hs_Photo");
    bar->setValue(bar->maximum() / 2);
    click("Fit");
    ASSERT_FALSE(bar->isEnabled());
    EXPECT_GT(bar->value(), 0) << "kept for when the picture grows past the view again";
    // Drawn as a disabled bar with nothing to scroll: no thumb where the value stood.
    ViewScrollBar empty(Qt::Horizontal, bar->parentWidget());
    empty.setGeometry(bar->geometry());
    empty.setRange(0, 0);
    empty.setEnabled(false);
    const QImage drawn = bar->grab().toImage();
    EXPECT_EQ(drawn, empty.grab().toImage());
    // And not nothing at all: the groove and the arrows are there.
    QImage blank(drawn.size(), drawn.format());
    blank.fill(drawn.pixel(drawn.width() / 2, drawn.height() / 2));
    EXPECT_NE(drawn, blank);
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
    EXPECT_EQ(dialogs.openRequests().front().filter, PictureFileFilter());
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
    // Nothing went wrong: the box only tells, and looks so.
    EXPECT_EQ(dialogs.messages().front().icon, MessageIcon::Information);
    ASSERT_EQ(dialogs.saveRequests().size(), 1u);
    EXPECT_EQ(dialogs.saveRequests().front().filter, QStringLiteral("图片文件（*.jpg;）|*.jpg"));
    EXPECT_EQ(dialogs.saveRequests().front().defaultExtension, QStringLiteral(".jpg"));
    // It starts in the photo folder with the photo's name proposed, and asks before replacing.
    EXPECT_EQ(dialogs.saveRequests().front().startFolder, folder.path());
    EXPECT_EQ(dialogs.saveRequests().front().proposedName, QStringLiteral("Student.jpg"));
    EXPECT_TRUE(dialogs.saveRequests().front().confirmOverwrite);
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
    EXPECT_TRUE(test::Eventually([&] { return window.isNull(); }, true));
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
    test::ExpectChildTestPasses("QT_SCALE_FACTOR", "2", "EditorHighDensityChild");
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

namespace {

// A wheel turned at a point of `over`, as the window's surface gets it once the widgets under the
// pointer have left it (a test's event is not passed on to the parents as the window system's
// is; the real hand-on is seen in the desktop test).
void sendWheel(QWidget* over, QPoint at, QPoint angle, Qt::KeyboardModifiers modifiers) {
    QWidget* surface = over->window()->findChild<QWidget*>(QStringLiteral("surface"));
    const QPoint inSurface = over->mapTo(surface, at);
    QWheelEvent wheel(QPointF(inSurface), QPointF(surface->mapToGlobal(inSurface)), QPoint(), angle,
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(surface, &wheel);
}

void dropOn(QWidget* window, const QList<QUrl>& urls, bool* accepted = nullptr) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint at(window->width() / 2, window->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    if (accepted)
        *accepted = enter.isAccepted();
    if (!enter.isAccepted())
        return;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
}

// Every button shows on the toolbar at the window's least width: none in the » menu.
void expectWholeToolbarAtTheMinimumWidth(QWidget* window) {
    window->resize(100, 100);
    QTest::qWait(20);
    auto* bar = window->findChild<QToolBar*>(QStringLiteral("tb_EditPhoto"));
    ASSERT_NE(bar, nullptr);
    for (QAction* action : bar->actions())
        EXPECT_TRUE(bar->widgetForAction(action)->isVisible())
            << action->objectName().toStdString();
    auto* more = bar->findChild<QWidget*>(QStringLiteral("qt_toolbar_ext_button"));
    EXPECT_TRUE(more == nullptr || !more->isVisible()) << "buttons moved into the » menu";
    EXPECT_GE(window->width(), bar->sizeHint().width());
}

} // namespace

TEST_F(EditorWindow, KeysRunTheirCommands) {
    auto* frameWidget = control<UShape>("us_Photo");
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window.data(), k, modifiers);
    };
    key(Qt::Key_0); // nothing to fit yet
    EXPECT_FALSE(window->model().view.pictureVisible);

    dialogs.answerOpen(picturePath);
    key(Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(dialogs.openRequests().size(), 1u);
    ASSERT_TRUE(window->model().view.pictureVisible);
    const PhotoView& view = window->model().view;

    key(Qt::Key_0);
    EXPECT_TRUE(view.stretched);
    EXPECT_LE(view.picture.width, view.VW + 0.01f);
    EXPECT_LE(view.picture.height, view.VH + 0.01f);
    EXPECT_TRUE(std::abs(view.picture.width - view.VW) < 0.01f ||
                std::abs(view.picture.height - view.VH) < 0.01f);
    const float fitted = view.picture.width;
    key(Qt::Key_Plus);
    EXPECT_FLOAT_EQ(view.picture.width, fitted * 1.1f);
    key(Qt::Key_Equal);
    EXPECT_FLOAT_EQ(view.picture.width, fitted * 1.1f * 1.1f);
    key(Qt::Key_Minus);
    EXPECT_FLOAT_EQ(view.picture.width, fitted * 1.1f * 1.1f * 0.9f);
    key(Qt::Key_0, Qt::ControlModifier);
    EXPECT_FLOAT_EQ(view.picture.width, fitted);

    // The arrows move the frame a pixel, with Shift ten, and store the axis.
    const TwipsRect before = window->model().frame.frame;
    key(Qt::Key_Up);
    key(Qt::Key_Left, Qt::ShiftModifier);
    const TwipsRect& frame = window->model().frame.frame;
    EXPECT_FLOAT_EQ(frame.top, before.top - 15.0f);
    EXPECT_FLOAT_EQ(frame.left, before.left - 150.0f);
    EXPECT_EQ(ReadSetting(keys::EditorFrameLeft, {}), SettingNumberText(frame.left));
    EXPECT_EQ(frameWidget->geometry(), TwipsToPixels(frame, {15.0f, 15.0f}));
    // The w/a/s/d nudges are as they were.
    frameWidget->setFocus();
    QTest::keyClick(frameWidget, Qt::Key_S);
    EXPECT_FLOAT_EQ(frame.top, before.top - 5.0f);

    // Ctrl+S is off until the cut; Ctrl+X cuts, the arrows then do nothing, Esc drops the cut.
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(dialogs.saveRequests().empty());
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_TRUE(control<QWidget>("pic_StuPhoto")->isVisible());
    const float cutTop = frame.top;
    key(Qt::Key_Down);
    EXPECT_FLOAT_EQ(frame.top, cutTop);
    key(Qt::Key_Escape);
    EXPECT_FALSE(control<QWidget>("pic_StuPhoto")->isVisible());
    EXPECT_TRUE(frameWidget->isVisible());
    EXPECT_EQ(dialogs.unexpectedDialogs(), 0);
}

TEST_F(EditorWindow, WheelScrollsTheViewAndCtrlWheelZoomsAtThePointer) {
    const QString big = folder.filePath(QStringLiteral("big.bmp"));
    ASSERT_TRUE(makePicture(1600, 1200).save(big, "BMP"));
    open(big);
    auto* image = control<PhotoImage>("img_Photo");
    const PhotoView& view = window->model().view;
    ASSERT_TRUE(view.hs.enabled && view.vs.enabled);
    control<QScrollBar>("hs_Photo")->setValue(100);
    control<QScrollBar>("vs_Photo")->setValue(100);

    auto* box = control<PictureBox>("pic_Photo");
    sendWheel(box->client(), QPoint(50, 50), QPoint(0, -120), Qt::NoModifier);
    EXPECT_EQ(view.vs.value, 130);
    EXPECT_EQ(control<QScrollBar>("vs_Photo")->value(), 130);
    sendWheel(box->client(), QPoint(50, 50), QPoint(0, 120), Qt::ShiftModifier);
    EXPECT_EQ(view.hs.value, 70);
    EXPECT_EQ(image->pos().x(), TwipsToPixels(view.picture.left, 15.0f));

    // The picture's pixel under the pointer stays under it, to a scroll unit (VW / 500).
    const QPoint pointer(230, 170); // in the view's inner area
    const auto underPointer = [&] {
        const QPointF inImage = QPointF(pointer - image->pos());
        return QPointF(inImage.x() * 1600.0 / image->width(),
                       inImage.y() * 1200.0 / image->height());
    };
    const QPointF before = underPointer();
    sendWheel(box->client(), pointer, QPoint(0, 120), Qt::ControlModifier);
    EXPECT_FLOAT_EQ(view.picture.width, 1600.0f * 15.0f * 1.1f);
    const QPointF after = underPointer();
    EXPECT_NEAR(after.x(), before.x(), 1.5);
    EXPECT_NEAR(after.y(), before.y(), 1.5);
    sendWheel(box->client(), pointer, QPoint(0, -120), Qt::ControlModifier);
    EXPECT_NEAR(view.picture.width, 1600.0f * 15.0f * 1.1f * 0.9f, 0.01f);
    EXPECT_NEAR(underPointer().x(), before.x(), 1.5);
    // The frame was corrected onto the picture after each step, as after the buttons.
    EXPECT_EQ(ReadSetting(keys::EditorFrameTop, {}),
              SettingNumberText(window->model().frame.frame.top));

    // A wheel over a scroll bar is the bar's own; over the toolbar it does nothing.
    const int value = view.vs.value;
    sendWheel(control<QToolBar>("tb_EditPhoto"), QPoint(5, 5), QPoint(0, -120), Qt::NoModifier);
    EXPECT_EQ(view.vs.value, value);
}

TEST_F(EditorWindow, ADroppedOrNamedFileOpensThroughTheOpenCommandsChecks) {
    // A dropped picture opens as if chosen, and its folder is where the dialog starts next.
    const QString other = folder.filePath(QStringLiteral("photos/examinee 2.bmp"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(other).absolutePath()));
    ASSERT_TRUE(makePicture(300, 200).save(other, "BMP"));
    dropOn(window.data(), {QUrl::fromLocalFile(other)});
    EXPECT_TRUE(test::Eventually([&] { return window->model().view.pictureVisible; }, true));
    EXPECT_EQ(control<PhotoImage>("img_Photo")->pictureSize(), QSize(300, 200));
    EXPECT_TRUE(dialogs.messages().empty());
    dialogs.answerOpen(std::nullopt);
    click("Open");
    ASSERT_EQ(dialogs.openRequests().size(), 1u);
    EXPECT_EQ(dialogs.openRequests().front().startFolder, QFileInfo(other).absolutePath());

    // A dropped web address is not taken.
    bool accepted = true;
    dropOn(window.data(), {QUrl(QStringLiteral("https://example.org/a.jpg"))}, &accepted);
    EXPECT_FALSE(accepted);

    // A missing file: the open command's message, the view as it was.
    dropOn(window.data(), {QUrl::fromLocalFile(folder.filePath(QStringLiteral("gone.jpg")))});
    EXPECT_TRUE(test::Eventually(
        [&] { return dialogs.messageTexts(); },
        QStringList{QStringLiteral("图片文件不存在，请确认选择的图片真实存在。")}));
    EXPECT_EQ(control<PhotoImage>("img_Photo")->pictureSize(), QSize(300, 200));

    // A new window given a file that does not decode: the open command's error path.
    dialogs.clear();
    const QString broken = folder.filePath(QStringLiteral("broken.jpg"));
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("no picture");
    }
    QPointer<frmEditPhoto> named = frmEditPhoto::OpenNew(photoTarget, broken);
    const auto closeNamed = qScopeGuard([&] { delete named.data(); });
    EXPECT_TRUE(test::Eventually([&] { return dialogs.messages().size(); }, std::size_t(1)));
    EXPECT_TRUE(dialogs.messageTexts().front().contains(QDir::toNativeSeparators(broken)));
    EXPECT_TRUE(logText().contains(QStringLiteral("[frmEditPhoto.tb_EditPhoto_ButtonClick]")));
    EXPECT_FALSE(named->model().view.pictureVisible);
    // And one given a good file shows it.
    QPointer<frmEditPhoto> good = frmEditPhoto::OpenNew(photoTarget, picturePath);
    const auto closeGood = qScopeGuard([&] { delete good.data(); });
    EXPECT_TRUE(test::Eventually([&] { return good->model().view.pictureVisible; }, true));
    EXPECT_EQ(good->findChild<PhotoImage*>(QStringLiteral("img_Photo"))->pictureSize(),
              QSize(640, 480));
}

TEST_F(EditorWindow, APictureHandedByALaterStartOpensInTheShownEditorOnly) {
    const QString handed = folder.filePath(QStringLiteral("handed.bmp"));
    ASSERT_TRUE(makePicture(300, 200).save(handed, "BMP"));
    {
        // Not while a dialog waits for an answer: the later start says that Kavrel runs.
        QDialog question(window.data());
        question.setModal(true);
        question.show();
        EXPECT_FALSE(frmEditPhoto::OpenHandedPicture(handed));
    }
    window->hide();
    EXPECT_FALSE(frmEditPhoto::OpenHandedPicture(handed)) << "no editor shown";
    window->show();

    EXPECT_TRUE(frmEditPhoto::OpenHandedPicture(handed));
    EXPECT_TRUE(test::Eventually([&] { return window->model().view.pictureVisible; }, true));
    EXPECT_EQ(control<PhotoImage>("img_Photo")->pictureSize(), QSize(300, 200));
    EXPECT_TRUE(dialogs.messages().empty());
}

// Requests that come together (a file manager opening many files at once) are taken one at a
// time: a picture that cannot be opened (a FIFO) shows one message, not a box over a box.
TEST_F(EditorWindow, HandedPicturesThatComeTogetherAreTakenOneAtATime) {
    const QString fifo = folder.filePath(QStringLiteral("handed.jpg"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_TRUE(frmEditPhoto::OpenHandedPicture(fifo));
    for (int i = 0; i < 199; ++i)
        EXPECT_FALSE(frmEditPhoto::OpenHandedPicture(fifo)) << "request " << i + 2;
    EXPECT_TRUE(test::Eventually([&] { return dialogs.messages().size(); }, std::size_t(1)));
    QTest::qWait(50);
    EXPECT_EQ(dialogs.messages().size(), 1u);
    EXPECT_TRUE(dialogs.messageTexts().front().contains(QDir::toNativeSeparators(fifo)));

    // Once that open is over, the next one is taken.
    const QString handed = folder.filePath(QStringLiteral("handed.bmp"));
    ASSERT_TRUE(makePicture(300, 200).save(handed, "BMP"));
    EXPECT_TRUE(frmEditPhoto::OpenHandedPicture(handed));
    EXPECT_TRUE(test::Eventually([&] { return window->model().view.pictureVisible; }, true));
}

TEST_F(EditorWindow, TheWholeToolbarShowsAtTheLeastWidth) {
    EXPECT_GE(window->minimumWidth(), EditorLayout::MinWidth);
    expectWholeToolbarAtTheMinimumWidth(window.data());
}

// At 200 % the toolbar still fits: by Qt's scale factor, and by a font of 192 dpi.
TEST(EditorToolbarAt200Percent, TheWholeToolbarShowsAtTheLeastWidth) {
    for (const auto& [name, value] : {std::pair{"QT_SCALE_FACTOR", "2"}, {"QT_FONT_DPI", "192"}}) {
        SCOPED_TRACE(name);
        test::ExpectChildTestPasses(name, value, "EditorToolbarChild");
    }
}

// Run only by the test above.
TEST(EditorToolbarChild, DISABLED_TheWholeToolbarShowsAtTheLeastWidth) {
    test::ClearSettings();
    auto* window = new frmEditPhoto(std::make_shared<PhotoPathTarget>(QString()));
    const auto close = qScopeGuard([window] { delete window; });
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    expectWholeToolbarAtTheMinimumWidth(window);
}
