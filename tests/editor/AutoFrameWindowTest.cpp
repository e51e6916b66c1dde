// Auto-frame, its undo, the guides and the photo checks in the real editor window, on real
// portraits: the frame's place over the picture as the widgets show it, what the window says,
// and the photo files written.

#include "frmEditPhoto.h"

#include "PhotoView.h"

#include "FrameGuides.h"
#include "FramingCommands.h"
#include "FramingNote.h"
#include "PhotoImage.h"
#include "PictureBox.h"
#include "ProfileChooser.h"
#include "UShape.h"

#include "AutoFrame.h"
#include "CheckPhoto.h"
#include "FaceDetector.h"
#include "PhotoPathTarget.h"
#include "PhotoSaveCommand.h"
#include "ProfileStore.h"

#include "Eventually.h"
#include "Portraits.h"
#include "ScriptedDialogs.h"
#include "Settings.h"

#include <QAction>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kavrel;
using namespace kavrel::face::test;

namespace {

class AutoFrameWindow : public testing::Test {
protected:
    // The settings are cleared before the window is built because a window takes remembered
    // choices, such as the guides, from them. The wait for exposure matters too: the tests compare
    // laid-out geometry and isVisible(), which mean little before the window is shown.
    void SetUp() override {
        test::ClearSettings();
        ASSERT_TRUE(folder.isValid());
        window = new frmEditPhoto(
            std::make_shared<PhotoPathTarget>(folder.filePath(QStringLiteral("Student.jpg"))));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    // The window goes first, so a dialog raised while it closes is still counted as unexpected.
    void TearDown() override {
        delete window.data();
        EXPECT_EQ(dialogs.unexpectedDialogs(), 0);
    }

    template <typename T> T* control(const char* name) const {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    void click(const char* key) { window->tb_EditPhoto_ButtonClick(QString::fromLatin1(key)); }
    void open(const QImage& picture, const QString& name) {
        const QString path = folder.filePath(name + QStringLiteral(".png"));
        ASSERT_TRUE(picture.save(path));
        dialogs.answerOpen(path);
        click("Open");
        ASSERT_TRUE(window->model().view.pictureVisible);
    }
    FramingNote* note() const { return window->findChild<FramingNote*>(); }
    // F, then the wait for the faces.
    void autoFrame() {
        QTest::keyClick(window.data(), Qt::Key_F);
        const QStringList detecting{QString::fromUtf8(FramingCommands::DetectingText)};
        ASSERT_TRUE(test::Eventually([&] { return note()->lines() != detecting; }, true));
    }
    // The part of the picture under the frame, in picture pixels, as the widgets lie.
    QRectF framedPart() const {
        auto* frame = control<UShape>("us_Photo");
        auto* image = control<PhotoImage>("img_Photo");
        const QPoint offset =
            frame->mapTo(window.data(), QPoint()) - image->mapTo(window.data(), QPoint());
        const double kx = double(image->pictureSize().width()) / image->width();
        const double ky = double(image->pictureSize().height()) / image->height();
        return QRectF(offset.x() * kx, offset.y() * ky, frame->width() * kx, frame->height() * ky);
    }
    // The crop the face library plans on the copy the window detects on, for faces down to
    // the size the window looks for.
    face::AutoFramePlan planFor(const QImage& picture, const PhotoProfile& profile) const {
        const PhotoPicture levels(picture);
        const double smallest = face::SmallestFaceToFill(
            picture.size(), double(window->model().frame.frame.height) / 15.0, PhotoView::ZoomLimit,
            profile.face.targets.headMin);
        const QImage& copy = levels.levelFor(face::DetectionScale(picture.size(), smallest));
        return face::PlanAutoFrame(
            face::SharedFaceDetector()->detect(copy, picture.size(), smallest), profile.pixels,
            profile.face.targets);
    }
    QByteArray saveCut(const char* name) {
        click("Edit");
        const QString path = folder.filePath(QString::fromLatin1(name));
        dialogs.answerSave(path);
        click("Save");
        EXPECT_EQ(dialogs.messageTexts().value(dialogs.messages().size() - 1),
                  QString::fromUtf8(SaveSucceededText));
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Declared first so that it is in place before any window exists and outlives the one deleted
    // in TearDown.
    test::ScriptedDialogs dialogs;
    QTemporaryDir folder;
    // Turns null if the window is destroyed earlier, which keeps the delete in TearDown from
    // freeing it twice.
    QPointer<frmEditPhoto> window;
};

// The crop that the hand-marked crown, eyes and chin call for: eye line at 45 % of its height,
// the head 65 % of it, the eyes' middle in the middle across.
QRectF handCheckedCrop(const Portrait& p, QSize photo) {
    const double eyeY = p.eyes.middle().y();
    const double height = p.headHeight() / 0.65;
    const double width = height * photo.width() / photo.height();
    return QRectF(p.eyes.middle().x() - width / 2.0, eyeY - 0.45 * height, width, height);
}

void expectNear(const QRectF& got, const QRectF& want, double tolerance, const QString& what,
                double heightTolerance = 0.0) {
    EXPECT_NEAR(got.left(), want.left(), tolerance) << qPrintable(what);
    EXPECT_NEAR(got.top(), want.top(), tolerance) << qPrintable(what);
    EXPECT_NEAR(got.height(), want.height(), std::max(tolerance, heightTolerance))
        << qPrintable(what);
}

TEST_F(AutoFrameWindow, PlacesTheFrameOverTheRealPortraitForTheProfileInUse) {
    const Portrait hopper = GraceHopper();
    struct Case {
        Portrait portrait;
        const char* profile;
        bool atAnEdge; // the note names the edges; the hand-checked crop is out of reach
        QString note;
    };
    const QString framed = QString::fromUtf8(FramingCommands::FramedText);
    const std::vector<Case> cases = {
        // Larger than the view at that zoom: the picture scrolls under the frame.
        {Placed(hopper, QSize(900, 800), QPointF(330, 150), 1.0), "默认", false, framed},
        // 24 megapixels' worth of face: far below a fifth of the natural size.
        {Placed(hopper, QSize(2400, 2000), QPointF(700, 300), 2.5), "默认", false, framed},
        {Placed(hopper, QSize(1400, 1400), QPointF(200, 260), 2.0), "二寸", false, framed},
        // Narrower than the view: the frame moves; the cap's top is the picture's.
        {hopper, "默认", true, QStringLiteral("人脸离图片上边太近")},
        {Placed(hopper, QSize(700, 600), QPointF(-150, 0), 1.0), "默认", true,
         QStringLiteral("人脸离图片左、上边太近")},
    };
    for (const Case& c : cases) {
        const Portrait& p = c.portrait;
        const QString what = p.name + QLatin1Char('/') + QString::fromUtf8(c.profile);
        ASSERT_TRUE(window->profileChooser()->choose(QString::fromUtf8(c.profile)));
        open(p.image, p.name);
        autoFrame();
        ASSERT_EQ(note()->lines().size(), 1) << qPrintable(note()->text());
        EXPECT_TRUE(note()->isVisible());
        EXPECT_TRUE(note()->lines().front().startsWith(c.note)) << qPrintable(note()->text());

        const QRectF part = framedPart();
        auto* image = control<PhotoImage>("img_Photo");
        const double pixel = double(p.image.width()) / image->width();
        // Where the face library put it, to two screen pixels.
        const face::AutoFramePlan plan = planFor(p.image, window->profile());
        ASSERT_TRUE(plan.framing) << qPrintable(what);
        expectNear(part, plan.framing->crop, 2.0 * pixel, what);
        // Where the hand-checked points want it, to a twentieth of the crop.
        if (!c.atAnEdge) {
            // The landmarks' chin sits up to 5 % of the head lower than the hand's at some
            // sizes, which the height shows.
            const QRectF hand = handCheckedCrop(p, window->profile().pixels);
            expectNear(part, hand, 0.05 * hand.height(), what, 0.07 * hand.height());
        }
        // Stored as any placement, with the zoom buttons at the zoom's limits.
        EXPECT_EQ(ReadSetting(keys::EditorFrameTop, {}),
                  SettingNumberText(window->model().frame.frame.top));
        EXPECT_EQ(ReadSetting(keys::EditorFrameLeft, {}),
                  SettingNumberText(window->model().frame.frame.left));
        EXPECT_FALSE(control<QWidget>("sp_Border")->isVisible());
        const bool belowAFifth = image->width() * 5 < p.image.width();
        EXPECT_EQ(window->findChild<QAction*>(QStringLiteral("Narrow"))->isEnabled(), !belowAFifth)
            << qPrintable(what);
        if (p.image.width() == 2400) {
            EXPECT_TRUE(belowAFifth);
        }
    }
}

TEST_F(AutoFrameWindow, FindsTheSmallerFaceOfAHalfBodyPicture) {
    // A 12-megapixel picture whose face is a tenth of its shorter side, before a garden.
    const Portrait half =
        Placed(GraceHopper(), QSize(4000, 3000), QPointF(1700, 700), 1.6, Garden());
    open(half.image, QStringLiteral("half"));
    autoFrame();
    EXPECT_FALSE(note()->lines().join(QString()).contains(QStringLiteral("未检测到人脸")))
        << qPrintable(note()->text());
    const QRectF part = framedPart();
    EXPECT_TRUE(part.contains(half.eyes.middle()));
    EXPECT_NEAR(part.center().x(), half.eyes.middle().x(), 0.05 * part.width());
    EXPECT_NEAR(half.headHeight() / part.height(), 0.65, 0.05);
}

TEST_F(AutoFrameWindow, AFaceTooSmallForTheProfileIsCalledSo) {
    // A face of 40 pixels in a camera-sized picture: found, but even at five times its size
    // its head does not fill the 二寸 frame.
    ASSERT_TRUE(window->profileChooser()->choose(QStringLiteral("二寸")));
    open(Placed(GraceHopper(), QSize(640, 480), QPointF(300, 200), 0.22).image,
         QStringLiteral("far"));
    autoFrame();
    EXPECT_TRUE(note()->lines().join(QString()).contains(QStringLiteral("人脸太小")))
        << qPrintable(note()->text());
    EXPECT_FALSE(note()->lines().join(QString()).contains(QStringLiteral("未检测到人脸")));
}

// A figure the note gives after its label ("头部占高度 65%"), as a share; none when it is not
// there.
std::optional<double> saidShare(const QString& note, const QString& label) {
    const int at = note.indexOf(label + QLatin1Char(' '));
    if (at < 0)
        return std::nullopt;
    bool ok = false;
    const int said = note.mid(at + label.size() + 1).section(QLatin1Char('%'), 0, 0).toInt(&ok);
    return ok ? std::optional<double>(said / 100.0) : std::nullopt;
}

// On every hand-marked face as installed, twice as large and at 0.8 of its size in larger
// pictures: what the frame covers, judged by the hand's crown, eyes and chin. Success is said only
// when that meets the targets; otherwise the note's figures are the hand's, to three points.
TEST_F(AutoFrameWindow, SaysSuccessOnlyWhenTheHandMarkedHeadMeetsTheTargets) {
    const QString framed = QString::fromUtf8(FramingCommands::FramedText);
    const face::FramingTargets targets = window->profile().face.targets;
    std::vector<Portrait> cases;
    for (const Portrait& p : HandMarked()) {
        const QSizeF size(p.image.size());
        cases.push_back(p);
        // Twice as large at the top of 2400 x 1800, where the top edge stops the frame, and in
        // its middle; at 0.8 of its size at the top of 1600 x 1200.
        cases.push_back(Placed(p, QSize(2400, 1800), QPointF(900, 0), 2.0));
        cases.push_back(
            Placed(p, QSize(2400, 1800), QPointF(1200 - size.width(), 900 - size.height()), 2.0));
        cases.push_back(Placed(p, QSize(1600, 1200), QPointF(600, 0), 0.8));
    }
    // With room all round, where the detector's box for Grace Hopper comes a step too large.
    cases.push_back(Placed(GraceHopper(), QSize(2400, 1800), QPointF(100, 250), 1.6));
    for (const Portrait& p : cases) {
        const QString what = p.name + QLatin1Char(' ') + QString::number(p.image.width()) +
                             QLatin1Char('x') + QString::number(p.image.height());
        open(p.image, p.name);
        autoFrame();
        // The line with the achieved figures, if any; without one the note says success.
        const QStringList lines = note()->lines();
        // One person in each: no note of several faces.
        for (const QString& line : lines)
            EXPECT_FALSE(line.startsWith(QStringLiteral("检测到 "))) << qPrintable(what);
        const auto figures = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
            return line.contains(QStringLiteral("头部占高度"));
        });
        const QString text = figures == lines.end() ? lines.join(QLatin1Char('\n')) : *figures;
        const QRectF part = framedPart();
        const double head = p.headHeight() / part.height();
        const double eyes = (p.eyes.middle().y() - part.top()) / part.height();
        const double centre = (p.eyes.middle().x() - part.center().x()) / part.width();
        std::printf("%-20s head %.1f %% eyes %.1f %% centre %+.1f %% : %s\n", qPrintable(what),
                    100 * head, 100 * eyes, 100 * centre, qPrintable(note()->text()));
        const std::optional<double> saidHead = saidShare(text, QStringLiteral("头部占高度"));
        if (!saidHead) {
            EXPECT_EQ(text, framed) << qPrintable(what);
            EXPECT_NEAR(head, targets.head(), (targets.headMax - targets.headMin) / 2 + 0.03)
                << qPrintable(what);
            EXPECT_NEAR(eyes, targets.eye(), (targets.eyeMax - targets.eyeMin) / 2 + 0.03)
                << qPrintable(what);
            EXPECT_NEAR(centre, 0.0, 0.02 + 0.03) << qPrintable(what);
            continue;
        }
        const std::optional<double> saidEyes = saidShare(text, QStringLiteral("眼睛在"));
        const std::optional<double> saidCentre = saidShare(text, QStringLiteral("偏离中心"));
        ASSERT_TRUE(saidEyes && saidCentre) << qPrintable(what) << qPrintable(text);
        EXPECT_NEAR(*saidHead, head, 0.03) << qPrintable(what) << qPrintable(text);
        EXPECT_NEAR(*saidEyes, eyes, 0.03) << qPrintable(what) << qPrintable(text);
        EXPECT_NEAR(*saidCentre, std::abs(centre), 0.03) << qPrintable(what) << qPrintable(text);
    }
}

// Closes the loop: the saved JPEG is run through the detector again and measured in its own
// pixels, so an error in framing, cutting or scaling would show here even if the frame looked
// right on screen.
TEST_F(AutoFrameWindow, TheAutoFramedPhotoMeetsTheTargets) {
    const Portrait plain = CutOut(GraceHopper(), PlainBackground(QSize(1200, 1000)),
                                  QSize(1200, 1000), QPointF(420, 260));
    open(plain.image, QStringLiteral("plain"));
    autoFrame();
    const QByteArray bytes = saveCut("framed.jpg");
    // Missing or unreadable bytes give a null image, which the size assertion below stops before
    // detection.
    const QImage photo = QImage::fromData(bytes).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(photo.size(), QSize(150, 210));
    const face::FaceDetection faces =
        face::SharedFaceDetector()->detect(photo, face::PhotoSmallestFace);
    // Exactly one face is required before the first is taken; none would make the index invalid.
    ASSERT_EQ(faces.faces.size(), 1u);
    const face::HeadEstimate head = face::EstimateHead(faces.faces[0]);
    // On 210 rows the head may be about 130 to 143 pixels tall and the eye line may lie between
    // about 90 and 99. On 150 columns the head's middle must fall between 72 and 78.
    EXPECT_NEAR(head.height() / 210.0, 0.65, 0.03);
    EXPECT_NEAR(head.eyeY / 210.0, 0.45, 0.02);
    EXPECT_NEAR(head.centreX / 150.0, 0.5, 0.02);
}

// The two faces are the same portrait at different sizes, set far enough apart that framing the
// wrong one can't pass the position check.
TEST_F(AutoFrameWindow, SeveralFacesTakeTheLargestAndSaySo) {
    // The portrait, and a smaller one beside it.
    const Portrait hopper = GraceHopper();
    QImage both(1400, 700, QImage::Format_RGB32);
    both.fill(QColor(128, 128, 128));
    {
        // The inner block ends the painter before the image is copied or saved.
        QPainter painter(&both);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QPointF(850, 100), hopper.image);
        // Drawn at 0.6 of 512 x 600, so this copy covers x from 100 to about 407, well clear of
        // the larger one starting at 850.
        painter.drawImage(QRectF(100, 250, 512 * 0.6, 600 * 0.6), hopper.image);
    }
    open(both, QStringLiteral("two"));
    autoFrame();
    EXPECT_EQ(note()->lines().front(), QStringLiteral("检测到 2 张人脸，已框选中间最大的一张。"));
    // The larger portrait is drawn unscaled, so its eye points only need shifting by the place
    // where it was drawn.
    const QPointF eyes = hopper.eyes.middle() + QPointF(850, 100);
    const QRectF part = framedPart();
    // The eyes' middle belongs at the middle of the crop across, allowing a twentieth of the
    // crop's width for detection.
    EXPECT_NEAR(part.center().x(), eyes.x(), 0.05 * part.width());
    EXPECT_TRUE(part.contains(eyes));
}

TEST_F(AutoFrameWindow, WithNoFaceNothingMovesAndTheWindowSaysSo) {
    open(Landscape(), QStringLiteral("dune"));
    click("Enlarge");
    const PhotoView view = window->model().view;
    const TwipsRect frame = window->model().frame.frame;
    const QString storedTop = ReadSetting(keys::EditorFrameTop, {});
    autoFrame();
    ASSERT_EQ(note()->lines().size(), 1);
    EXPECT_TRUE(note()->lines().front().startsWith(QStringLiteral("未检测到人脸（")))
        << qPrintable(note()->text());
    EXPECT_TRUE(note()->isVisible());
    EXPECT_EQ(window->model().view.picture.width, view.picture.width);
    EXPECT_EQ(window->model().view.hs.value, view.hs.value);
    EXPECT_EQ(window->model().view.vs.value, view.vs.value);
    EXPECT_EQ(window->model().frame.frame.left, frame.left);
    EXPECT_EQ(window->model().frame.frame.top, frame.top);
    EXPECT_EQ(ReadSetting(keys::EditorFrameTop, {}), storedTop);
    EXPECT_FALSE(window->framingCommands()->undo()->isEnabled());
    // The note goes with the framing it spoke of.
    click("Narrow");
    EXPECT_FALSE(note()->isVisible());
}

// Zoom, scroll and frame are each set away from their opening state before auto-frame, so the undo
// has to bring back all three. The checks cover the model, the stored place and the geometry of
// the widgets.
TEST_F(AutoFrameWindow, CtrlZReturnsZoomScrollAndFrameOnce) {
    open(Placed(GraceHopper(), QSize(1600, 1200), QPointF(900, 400), 1.2).image,
         QStringLiteral("off"));
    click("Enlarge");
    control<QScrollBar>("hs_Photo")->setValue(123);
    auto* frameWidget = control<UShape>("us_Photo");
    // The frame takes the S nudge, so it gets the focus and the key. The nudge is 10 twips, which
    // leaves the frame off the 15-twip pixel grid; an undo that rounded the place would be caught.
    frameWidget->setFocus();
    QTest::keyClick(frameWidget, Qt::Key_S);
    const PhotoView view = window->model().view;
    const TwipsRect frame = window->model().frame.frame;
    const QRect frameGeometry = frameWidget->geometry();
    const QRect imageGeometry = control<PhotoImage>("img_Photo")->geometry();

    autoFrame();
    // Without a real change of zoom the checks after Ctrl+Z would pass even if the undo did
    // nothing.
    ASSERT_NE(window->model().view.picture.width, view.picture.width);
    EXPECT_TRUE(window->framingCommands()->undo()->isEnabled());
    QTest::keyClick(window.data(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(window->model().view.picture.width, view.picture.width);
    EXPECT_EQ(window->model().view.hs.value, 123);
    EXPECT_EQ(window->model().view.vs.value, view.vs.value);
    EXPECT_EQ(window->model().frame.frame.left, frame.left);
    EXPECT_EQ(window->model().frame.frame.top, frame.top);
    // The undo must also store the old place, or the setting would go on naming the auto-framed
    // one.
    EXPECT_EQ(ReadSetting(keys::EditorFrameTop, {}), SettingNumberText(frame.top));
    EXPECT_EQ(frameWidget->geometry(), frameGeometry);
    EXPECT_EQ(control<PhotoImage>("img_Photo")->geometry(), imageGeometry);
    EXPECT_EQ(control<QScrollBar>("hs_Photo")->value(), 123);
    EXPECT_FALSE(note()->isVisible());
    // A second Ctrl+Z does nothing.
    EXPECT_FALSE(window->framingCommands()->undo()->isEnabled());
    QTest::keyClick(window.data(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(window->model().frame.frame.top, frame.top);

    // After another framing command there is nothing to undo.
    autoFrame();
    const float framedLeft = window->model().frame.frame.left;
    QTest::keyClick(window.data(), Qt::Key_Right);
    EXPECT_FALSE(window->framingCommands()->undo()->isEnabled());
    QTest::keyClick(window.data(), Qt::Key_Z, Qt::ControlModifier);
    // One press of Right is a pixel, 15 twips. The Ctrl+Z after it must leave that move alone:
    // neither the move nor the auto-frame before it is taken back.
    EXPECT_EQ(window->model().frame.frame.left, framedLeft + 15.0f);
}

TEST_F(AutoFrameWindow, FacesOfAPictureNoLongerShownAreDropped) {
    open(Placed(GraceHopper(), QSize(900, 800), QPointF(330, 150), 1.0).image,
         QStringLiteral("first"));
    QTest::keyClick(window.data(), Qt::Key_F);
    // Another picture is opened before the faces of the first arrive.
    open(Placed(GraceHopper(), QSize(1000, 900), QPointF(20, 20), 0.8).image,
         QStringLiteral("second"));
    const PhotoView view = window->model().view;
    const TwipsRect frame = window->model().frame.frame;
    // The faces of the first arrive.
    face::FaceWorkPool().waitForDone();
    QCoreApplication::processEvents();
    ASSERT_TRUE(test::Eventually([&] { return note()->lines().isEmpty(); }, true));
    EXPECT_EQ(window->model().view.picture.width, view.picture.width);
    EXPECT_EQ(window->model().frame.frame.left, frame.left);
    EXPECT_EQ(window->model().frame.frame.top, frame.top);
    EXPECT_FALSE(window->framingCommands()->undo()->isEnabled());
}

// Saves the same framing with the guides off and then on and compares the files byte for byte, so
// a single guide pixel reaching the photo would fail.
TEST_F(AutoFrameWindow, GuidesShowTheTargetsAndNeverReachTheSavedPhoto) {
    auto* guides = window->findChild<FrameGuides*>();
    ASSERT_NE(guides, nullptr);
    QAction* toggle = window->framingCommands()->guides();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(toggle->shortcut(), QKeySequence(Qt::Key_G));
    const Portrait hopper = Placed(GraceHopper(), QSize(900, 800), QPointF(330, 150), 1.0);
    for (const char* profile : {"默认", "一寸"}) {
        SCOPED_TRACE(profile);
        ASSERT_TRUE(window->profileChooser()->choose(QString::fromUtf8(profile)));
        open(hopper.image, QStringLiteral("hopper"));
        autoFrame();
        // The guides stay on from one profile to the next, so the second pass has to switch them
        // off before its plain save.
        if (toggle->isChecked())
            QTest::keyClick(window.data(), Qt::Key_G);
        ASSERT_FALSE(guides->isVisible());
        // The frame keeps its place after this save, which is what lets the later save cut the
        // same part of the picture.
        const QByteArray without = saveCut("without.jpg");

        QTest::keyClick(window.data(), Qt::Key_G);
        EXPECT_EQ(ReadSetting(keys::FramingGuides, {}), QStringLiteral("1"));
        ASSERT_TRUE(guides->isVisible());
        // Over the frame, with the profile's crown, eye and chin lines.
        EXPECT_EQ(guides->geometry(), control<UShape>("us_Photo")->geometry());
        const face::FramingGuides lines =
            face::GuidesFor(window->profile().face.targets, window->profile().pixels);
        // lineY() turns a row of the finished photo into a row of the guides widget. The half
        // pixel allows for rounding to whole rows.
        EXPECT_NEAR(guides->lineY(lines.eyeY), 0.45 * guides->height(), 0.5);
        EXPECT_NEAR(guides->lineY(lines.chinY) - guides->lineY(lines.crownY),
                    0.65 * guides->height(), 0.5);
        // And over the cut, while it is saved.
        click("Edit");
        EXPECT_TRUE(guides->isVisible());
        EXPECT_EQ(guides->geometry(), control<PictureBox>("pic_StuPhoto")->geometry());
        // Drops this cut and returns to framing, because saveCut() starts with its own Edit.
        click("Delete");
        const QByteArray with = saveCut("with.jpg");
        // Two failed reads would be equal as well, so the first must hold something.
        ASSERT_FALSE(without.isEmpty());
        EXPECT_EQ(with, without);
    }
    // Remembered: the next window shows them.
    frmEditPhoto next(window->saveTarget());
    EXPECT_TRUE(next.framingCommands()->guides()->isChecked());
}

// Follows one profile with its checks on through a good photo, then two bad ones, each first
// refused and then saved anyway, and ends with a profile that asks nothing about a dark photo.
TEST_F(AutoFrameWindow, AProfileWithChecksAsksBeforeItSavesABadPhoto) {
    // A changed copy of a preset under its own name, stored before it is chosen so that the
    // chooser can find it.
    PhotoProfile checked = PresetProfiles()[0];
    checked.name = QStringLiteral("一寸检查");
    checked.face.checks = checked.face.checks.allOn();
    StoreUserProfile(checked);
    const Portrait plain = CutOut(GraceHopper(), PlainBackground(QSize(1200, 1000)),
                                  QSize(1200, 1000), QPointF(420, 260));
    const QString path = folder.filePath(QStringLiteral("checked.jpg"));

    // A well-lit, sharp photo passes without a question.
    ASSERT_TRUE(window->profileChooser()->choose(checked.name));
    open(plain.image, QStringLiteral("good"));
    autoFrame();
    click("Edit");
    dialogs.answerSave(path);
    click("Save");
    EXPECT_TRUE(dialogs.questions().empty());
    EXPECT_TRUE(QFile::exists(path));
    // Removed so that the later check for a missing file can't be answered by this one.
    ASSERT_TRUE(QFile::remove(path));

    for (const Portrait& bad : {Darkened(plain, 0.5), Blurred(plain, 3)}) {
        SCOPED_TRACE(bad.name.toStdString());
        // Clears the dialogs recorded so far, so the counts below start from zero for each bad
        // photo.
        dialogs.clear();
        open(bad.image, bad.name);
        autoFrame();
        click("Edit");
        // 返回: nothing written, nothing asked further, still the cut.
        dialogs.answerQuestion(false);
        click("Save");
        // Asserted before the first question is read, as an empty list has no front.
        ASSERT_EQ(dialogs.questions().size(), 1u);
        const PictureQuestion& question = dialogs.questions().front();
        // Beside the photo it judged.
        EXPECT_EQ(question.first.size(), QSize(295, 413));
        EXPECT_EQ(question.yes, QStringLiteral("仍然保存"));
        EXPECT_EQ(question.no, QStringLiteral("返回"));
        EXPECT_TRUE(question.text.contains(bad.name.endsWith(QStringLiteral("_dark"))
                                               ? QStringLiteral("脸部太暗")
                                               : QStringLiteral("照片不够清晰")))
            << qPrintable(question.text);
        // The question comes before the file dialog, so going back must leave no request for a
        // path.
        EXPECT_TRUE(dialogs.saveRequests().empty());
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_TRUE(control<PictureBox>("pic_StuPhoto")->isVisible());
        EXPECT_TRUE(dialogs.messages().empty());
        // 仍然保存: the save goes on as usual.
        dialogs.answerQuestion(true);
        dialogs.answerSave(path);
        click("Save");
        EXPECT_EQ(dialogs.questions().size(), 2u);
        EXPECT_EQ(dialogs.messageTexts().back(), QString::fromUtf8(SaveSucceededText));
        // Read from the file on disk, which shows that the photo was written at the profile's
        // size.
        EXPECT_EQ(QImageReader(path).size(), QSize(295, 413));
        ASSERT_TRUE(QFile::remove(path));
    }

    // The built-in output asks nothing, whatever the photo.
    dialogs.clear();
    // The picture is as dark as the one questioned above; only the profile differs, so the silence
    // comes from its settings and not from the photo.
    ASSERT_TRUE(window->profileChooser()->choose(QStringLiteral("默认")));
    open(Darkened(plain, 0.5).image, QStringLiteral("dark"));
    autoFrame();
    click("Edit");
    dialogs.answerSave(path);
    click("Save");
    EXPECT_TRUE(dialogs.questions().empty());
    EXPECT_EQ(QImageReader(path).size(), QSize(150, 210));
}

} // namespace
