#include "frmCapture.h"

#include "CaptureDevice.h"

#include "FaceSearch.h"
#include "FrameGuides.h"
#include "FramingCommands.h"
#include "FramingNote.h"
#include "GrabWindowPicture.h"
#include "PhotoImage.h"
#include "PictureBox.h"
#include "ProfileChooser.h"

#include "AutoFrame.h"
#include "FaceDetector.h"

#include "PhotoRender.h"
#include "ProfileStore.h"

#include "RosterControls.h"
#include "RosterPanel.h"

#include "BuiltInTexts.h"
#include "Dialogs.h"
#include "EndProcess.h"
#include "ErrorLog.h"
#include "ErrorReport.h"
#include "Failure.h"
#include "Settings.h"
#include "StillCountdown.h"
#include "ToolbarButtons.h"
#include "UShape.h"
#include "ViewNotice.h"
#include "ViewOptions.h"
#include "frmWait.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPixmap>
#include <QScopeGuard>
#include <QScreen>
#include <QToolBar>

namespace kavrel {

namespace {

const QString FormLoadSource = QStringLiteral("frmCapture.FormLoad");
const QString ButtonClickSource = QStringLiteral("frmCapture.tb_Capture_ButtonClick");
const QString MouseUpSource = QStringLiteral("frmCapture.us_Frame_MouseUp");
const QString CameraMenuSource = QStringLiteral("frmCapture.mnu_Camera_Click");
const QString StalledSource = QStringLiteral("frmCapture.cameraStalled");

void hideWaitWindow() {
    frmWait::SetProgTitle(QString(), -1, 0);
}

struct ButtonSpec {
    const char* key;
    const char* caption;
    const char* imageKey;
    const char* description;
    const char* toolTip;
};

// Left to right.
constexpr ButtonSpec Buttons[] = {
    {"Camera", "照相", "Camera", "照相", "考生头像对准进行拍照"},
    {"Cancel", "取消", "Delete", "取消照相", "取消之前拍的照片"},
    {"Save", "保存", "Save", "保存照片", "保存所拍的照片"},
    {"Edit", "编辑", "Edit", "", ""},
    {"Exit", "关闭", "Exit", "", "关闭拍照窗口"},
};
// 保存's tool tip without its keys, which 保存并下一个 takes while a roster is in use.
constexpr const char* SaveToolTip = "保存所拍的照片";

bool settingIsOn(const SettingKey& key) {
    return ReadSetting(key, QString()) == QLatin1String("1");
}

// The preview's mirroring for a camera: the operator's choice when made, else by its position.
bool mirrorFor(const std::optional<CameraInfo>& camera) {
    const QString stored = ReadSetting(keys::CameraMirror, QString());
    if (stored == QLatin1String("1") || stored == QLatin1String("0"))
        return stored == QLatin1String("1");
    return camera && MirrorByDefault(camera->position);
}

} // namespace

frmCapture::frmCapture(CaptureHandOver handOver, QWidget* parent)
    : QMainWindow(parent), m_twips(ScreenTwipsPerPixel()), m_handOver(std::move(handOver)),
      m_profile(ChosenProfile()), m_device(CreateCaptureDevice()) {
    setObjectName(QStringLiteral("frmCapture"));
    setWindowTitle(QStringLiteral("拍照"));
    setAttribute(Qt::WA_DeleteOnClose);
    // A fixed single border: a title and a close box, no minimise or maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    // Places are relative to the client area, which holds the toolbar at its top edge.
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("client"));
    setCentralWidget(m_client);
    const QRect client = TwipsToPixelRect(0.0f, 0.0f, capture_layout::WindowWidth,
                                          capture_layout::WindowHeight, m_twips);
    setFixedSize(client.size());

    tb_Capture = new QToolBar(m_client);
    tb_Capture->setObjectName(QStringLiteral("tb_Capture"));
    tb_Capture->setMovable(false);
    tb_Capture->setFloatable(false);
    tb_Capture->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tb_Capture->setIconSize(QSize(16, 16));
    // Packed as the editor's toolbar is, so that the commands after the specified buttons fit
    // the fixed width.
    tb_Capture->layout()->setContentsMargins(1, 1, 1, 1);
    tb_Capture->layout()->setSpacing(0);
    place(tb_Capture, {0.0f, 0.0f, capture_layout::WindowWidth, capture_layout::ToolbarHeight});
    for (const ButtonSpec& spec : Buttons)
        AddToolbarButton(tb_Capture, QString::fromLatin1(spec.key), QString::fromUtf8(spec.caption),
                         QString::fromLatin1(spec.imageKey), QString::fromUtf8(spec.description),
                         QString::fromUtf8(spec.toolTip));
    SetButtonKeys(findChild<QAction*>(QStringLiteral("Camera")), {Qt::Key_Space});
    SetButtonKeys(findChild<QAction*>(QStringLiteral("Cancel")),
                  {Qt::Key_Escape, Qt::Key_Backspace});
    // Ctrl+S as in the editor: 保存 keeps it when Enter goes to 保存并下一个.
    SetButtonKeys(findChild<QAction*>(QStringLiteral("Save")), {Qt::Key_Enter},
                  {Qt::Key_Return, Qt::CTRL | Qt::Key_S});
    // Every command by keyboard: back to the editor, and close as the editor closes.
    SetButtonKeys(findChild<QAction*>(QStringLiteral("Edit")), {Qt::CTRL | Qt::Key_E});
    SetButtonKeys(findChild<QAction*>(QStringLiteral("Exit")), {Qt::CTRL | Qt::Key_Q});
    connect(tb_Capture, &QToolBar::actionTriggered, this,
            [this](QAction* action) { tb_Capture_ButtonClick(action->objectName()); });

    pic_Capture = new PictureBox(PictureBox::Border::Sunken3D, m_client);
    pic_Capture->setObjectName(QStringLiteral("pic_Capture"));
    pic_Capture->fillClient(QPalette::Base);
    place(pic_Capture, capture_layout::pic_Capture);

    // Says why the view shows no live preview (its camera unplugged, failing or sending nothing):
    // a band along the view's bottom, readable over a frozen picture, over the red frame (the
    // pointer goes through it) and under the still.
    lbl_CameraState = new QLabel(m_client);
    lbl_CameraState->setObjectName(QStringLiteral("lbl_CameraState"));
    lbl_CameraState->setAlignment(Qt::AlignCenter);
    lbl_CameraState->setWordWrap(true);
    lbl_CameraState->setAttribute(Qt::WA_TransparentForMouseEvents);
    lbl_CameraState->setStyleSheet(
        QStringLiteral("background: rgba(0, 0, 0, 170); color: white; padding: 2px 6px;"));
    const QRect viewInside = pic_Capture->geometry().adjusted(6, 6, -6, -6);
    lbl_CameraState->setGeometry(viewInside.left(), viewInside.bottom() - 55, viewInside.width(),
                                 56);
    lbl_CameraState->hide();

    us_Frame = new UShape(m_client);
    us_Frame->setObjectName(QStringLiteral("us_Frame"));
    us_Frame->setTwipsPerPixel(m_twips.x, m_twips.y);
    placeFrame();
    connect(us_Frame, &UShape::MouseDown, this, &frmCapture::us_Frame_MouseDown);
    connect(us_Frame, &UShape::MouseUp, this, &frmCapture::us_Frame_MouseUp);

    // The box's one-pixel border is the ring of a photo that has one.
    pic_Photo = new PictureBox(
        m_profile.ring ? PictureBox::Border::FlatSingle : PictureBox::Border::None, m_client);
    pic_Photo->setObjectName(QStringLiteral("pic_Photo"));
    pic_Photo->fillClient(QPalette::Base);
    place(pic_Photo, capture_layout::pic_Photo);

    img_Photo = new PhotoImage(pic_Photo->client());
    img_Photo->setObjectName(QStringLiteral("img_Photo"));
    img_Photo->setOutline(false);

    // Holds the bitmap read back during a save; never on screen.
    Pic_SaveView = new QLabel(m_client);
    Pic_SaveView->setObjectName(QStringLiteral("Pic_SaveView"));
    Pic_SaveView->setBackgroundRole(QPalette::Dark);
    Pic_SaveView->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(Pic_SaveView, capture_layout::Pic_SaveView);
    Pic_SaveView->hide();

    // The seconds before a still, in the preview's corner, clear of the frame's usual place.
    lbl_Countdown = new QLabel(m_client);
    lbl_Countdown->setObjectName(QStringLiteral("lbl_Countdown"));
    lbl_Countdown->setAlignment(Qt::AlignCenter);
    lbl_Countdown->setAttribute(Qt::WA_TransparentForMouseEvents);
    lbl_Countdown->setStyleSheet(QStringLiteral(
        "background: rgba(0, 0, 0, 150); color: white; font-size: 36px; font-weight: bold;"
        "border-radius: 8px;"));
    lbl_Countdown->setGeometry(viewInside.left() + 4, viewInside.top() + 4, 64, 64);
    lbl_Countdown->hide();
    m_countdown = new StillCountdown(this);
    connect(m_countdown, &StillCountdown::secondsLeftChanged, this, &frmCapture::showCountdown);
    connect(m_countdown, &StillCountdown::finished, this, [this] {
        stopCountdown();
        RunTrapped(ButtonClickSource, ReportOrder::LogThenHideWaitThenMessage, dialogParent(),
                   [this] { takeStill(); });
    });

    buildCameraMenu();
    connect(m_device.get(), &CaptureDevice::camerasChanged, this, &frmCapture::refreshCameraMenu);
    // After the camera menu.
    m_chooser = new ProfileChooser(tb_Capture, m_profile);
    connect(m_chooser, &ProfileChooser::chosen, this, &frmCapture::useProfile);
    // The roster's buttons after the chooser, its panel in the room the window grows by.
    if (!m_handOver.roster)
        m_handOver.roster = desk::RosterDesk::ForPhotoPath(
            m_handOver.target ? m_handOver.target->path() : QString());
    m_roster = new desk::RosterControls(this, m_client, tb_Capture, m_handOver.roster,
                                        findChild<QAction*>(QStringLiteral("Save")),
                                        QString::fromUtf8(SaveToolTip));
    connect(m_roster, &desk::RosterControls::panelRoomChanged, this, &frmCapture::applyPanelRoom);
    applyPanelRoom();
    connect(m_device.get(), &CaptureDevice::cameraLost, this, &frmCapture::cameraLost);
    connect(m_device.get(), &CaptureDevice::connectionAttempt, this, [](int attempt) {
        if (attempt > 1)
            frmWait::SetProgTitle(QString::fromUtf8(AttemptText).arg(attempt), -1, 0);
    });
    connect(m_device.get(), &CaptureDevice::fallingBack, this,
            [](const CameraInfo& failed, const CameraInfo& next) {
                frmWait::SetProgTitle(
                    QString::fromUtf8(FallbackWaitText).arg(failed.description, next.description),
                    -1, 0);
            });
    connect(m_device.get(), &CaptureDevice::framesStopped, this, &frmCapture::cameraStalled);
    connect(m_device.get(), &CaptureDevice::framesResumed, this,
            [this] { showPreviewState(QString()); });

    m_framing = new FramingCommands(this, m_chooser);
    AddFrameOutlineOption(this, m_chooser, us_Frame);
    m_faceSearch = new FaceSearch(this);
    connect(m_framing->autoFrame(), &QAction::triggered, this, &frmCapture::autoFrame);
    connect(m_framing->undo(), &QAction::triggered, this, &frmCapture::undoAutoFrame);
    connect(m_framing->guides(), &QAction::toggled, this, &frmCapture::applyFraming);
    connect(m_faceSearch, &FaceSearch::found, this, &frmCapture::facesFound);
    m_guides = new FrameGuides(m_client);
    m_guides->hide();
    // Along the top of the preview, clear of the camera's own state at its bottom.
    m_note = new FramingNote(m_client);
    m_saveReport = new ViewNotice(m_client);
    m_saveReport->setObjectName(QStringLiteral("lbl_SaveReport"));
    connect(m_roster, &desk::RosterControls::reported, this, [this](const QString& text) {
        m_saveReport->tell(text, pic_Capture->geometry().adjusted(6, 6, -6, -6));
    });
    connect(m_roster, &desk::RosterControls::examineeAbsent, this, [this] {
        stopCountdown();
        if (IsPhotoTaken)
            dropStill();
    });
    if (m_profile.face.checks.anyOn())
        face::PrepareSharedFaceDetector();

    // The frame, the state band, the still, the guides, the countdown and the note lie above
    // the preview.
    us_Frame->raise();
    lbl_CameraState->raise();
    pic_Photo->raise();
    m_guides->raise();
    lbl_Countdown->raise();
    m_note->raise();

    // Placed already while hidden: the boxes of FormLoad are centred over this window.
    centreOnOwner();
}

frmCapture::~frmCapture() {
    // The editor deletes the window after a failed FormLoad; that is an unload too.
    FormUnload();
}

void frmCapture::FormLoad() {
    // The set-up counts as failed until it has run to its end.
    IsErr = true;
    const bool finished = RunTrapped(FormLoadSource, ReportOrder::HideWaitThenLogThenMessage,
                                     dialogParent(), [this] { loadSteps(); });
    if (!finished) {
        // The editor takes over again and deletes this window: that must not end the process.
        IsExitApp = false;
        hide();
    }
}

void frmCapture::loadSteps() {
    frmWait::SetProgTitle(QString::fromUtf8(WaitText), -1, 0);

    // The profile's pixel size on the preview (text 1003 x text 1004 for the built-in output),
    // or smaller when that does not fit the view.
    const CaptureFrameSize size =
        CaptureFrameSizeFor(m_profile.pixels, capture_layout::pic_Capture, m_twips);
    m_frame.width = size.width;
    m_frame.height = size.height;
    m_device->selectCamera(ReadSetting(keys::CameraDevice, QString()).toUtf8());
    requestFormat();
    m_device->setPreviewMirrored(mirrorFor(m_device->currentCamera()));

    // A remembered camera that does not start leaves room for another within the same time.
    if (!m_device->StartCameraPreview(pic_Capture, CaptureDevice::Fallback::NextCamera)) {
        hideWaitWindow();
        const QString text = QString::fromUtf8(NoCameraText);
        WriteErrorLog(text, 0, FormLoadSource);
        AppDialogs().message(dialogParent(), text + QStringLiteral("！"), MessageIcon::Warning);
        IsErr = true;
        return;
    }
    IsPreviewOn = true;
    mirrorForCameraInUse();
    refreshCameraMenu();

    // The first place is held inside the view as a move holds it: a profile's frame can be
    // nearly the view's height, and the centred place would put its top over the toolbar, where
    // the camera's picture does not reach. The built-in frame's place is inside already.
    const CapturePlace centred = DefaultCaptureFramePlace(
        capture_layout::WindowWidth, capture_layout::WindowHeight, m_frame.width, m_frame.height);
    const CapturePlace fallback =
        MoveCaptureFrame({centred.left, centred.top, m_frame.width, m_frame.height}, 0.0f, 0.0f,
                         0.0f, 0.0f, capture_layout::pic_Capture);
    m_frame.top = static_cast<float>(
        NumericValue(ReadSetting(keys::CameraFrameTop, SettingNumberText(fallback.top))));
    m_frame.left = static_cast<float>(
        NumericValue(ReadSetting(keys::CameraFrameLeft, SettingNumberText(fallback.left))));
    placeFrame();

    pic_Photo->hide();
    applyFraming();
    hideWaitWindow();
    IsErr = false;
    IsExitApp = true;
    WriteSetting(keys::Type, QStringLiteral("1"));
    tellFallback(FormLoadSource);
}

void frmCapture::closeEvent(QCloseEvent* event) {
    // Not while a camera starts: its wait is still on the call stack.
    if (m_starting) {
        event->ignore();
        return;
    }
    FormUnload();
    event->accept();
}

void frmCapture::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_placed)
        return;
    m_placed = true;
    centreOnOwner();
}

void frmCapture::centreOnOwner() {
    // The editor that opens the window is gone by the time it shows, so this is the screen.
    const QWidget* owner = parentWidget();
    const QRect area = owner      ? owner->frameGeometry()
                       : screen() ? screen()->availableGeometry()
                                  : QRect();
    if (area.isValid())
        move(area.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
}

void frmCapture::FormUnload() {
    if (m_unloaded)
        return;
    m_unloaded = true;
    stopCountdown();
    if (IsPreviewOn) {
        m_device->StopCameraPreview();
        IsPreviewOn = false;
    }
    hideWaitWindow();
    if (IsExitApp) {
        m_handOver.roster->releaseForExit();
        EndProcess();
    }
}

void frmCapture::tb_Capture_ButtonClick(const QString& Key) {
    if (m_starting)
        return;
    RunTrapped(ButtonClickSource, ReportOrder::LogThenHideWaitThenMessage, dialogParent(), [&] {
        if (Key == QLatin1String("Camera")) {
            stillCommand();
            return;
        }
        // Any other command ends a countdown first.
        stopCountdown();
        if (Key == QLatin1String("Cancel")) {
            dropStill();
        } else if (Key == QLatin1String("Save")) {
            savePhoto();
        } else if (Key == QLatin1String(desk::RosterControls::SaveNextKey)) {
            saveAndNext();
        } else if (Key == QLatin1String("Edit")) {
            editPhoto();
        } else if (Key == QLatin1String("Exit")) {
            close();
        }
    });
}

void frmCapture::editPhoto() {
    IsExitApp = false;
    // The fresh editor is up before this window goes, so that the program never stands without
    // a window; if it cannot be opened, this window stays and keeps ending the process.
    try {
        if (!m_handOver.openEditor)
            throw Failure(QStringLiteral("没有可打开的照片编辑窗口"));
        m_handOver.openEditor(m_handOver.target);
    } catch (...) {
        IsExitApp = true;
        throw;
    }
    close();
}

void frmCapture::stillCommand() {
    if (!settingIsOn(keys::CameraCountdown) || !IsPreviewOn) {
        takeStill();
        return;
    }
    // The examinee watches the live preview while the seconds run.
    if (!m_countdown->running())
        dropStill();
    m_countdown->start();
}

void frmCapture::stopCountdown() {
    m_countdown->cancel();
    lbl_Countdown->hide();
}

void frmCapture::showCountdown(int secondsLeft) {
    lbl_Countdown->setText(QString::number(secondsLeft));
    lbl_Countdown->show();
    lbl_Countdown->raise();
}

void frmCapture::takeStill() {
    if (!IsPreviewOn)
        throw Failure(QString::fromUtf8(NoPreviewText));
    const QImage frame = m_device->GrabCameraFrame();
    // A still without a frame would save an empty photo.
    if (frame.isNull())
        throw Failure(QString::fromUtf8(NoFrameText));
    m_still = frame;
    m_stillMapping = m_device->previewMapping();

    // The still as the preview shows it: at the preview's scale, so that it lines up.
    const PreviewMapping& mapping = m_stillMapping;
    img_Photo->setPicture(std::make_shared<const PhotoPicture>(frame));
    img_Photo->setStretch(mapping.scale != 1.0);
    img_Photo->resize(mapping.shown().size().toSize());
    layStill();

    us_Frame->hide();
    pic_Photo->show();
    pic_Photo->raise();
    IsPhotoTaken = true;
    sayFraming({});
}

void frmCapture::layStill() {
    const PreviewMapping& mapping = m_stillMapping;
    place(pic_Photo, m_frame);
    // From the pixel places the widgets got, so that rounding cannot shift the still.
    const QRect view = pic_Capture->geometry();
    const QRect photo = pic_Photo->geometry();
    const CapturePlace offset =
        StillPlace(static_cast<float>(view.left()), static_cast<float>(view.top()),
                   static_cast<float>(pic_Capture->borderWidth()), static_cast<float>(photo.left()),
                   static_cast<float>(photo.top()), static_cast<float>(pic_Photo->borderWidth()));
    // The part of the frame the box's inside covered on the preview; mirrored back when the
    // preview is mirrored, since the still is not.
    const QRectF inside(QPointF(-offset.left, -offset.top),
                        QSizeF(pic_Photo->contentsRect().size()));
    const QRectF covered = mapping.toFrame(inside);
    img_Photo->move(qRound(-covered.left() * mapping.scale),
                    qRound(-covered.top() * mapping.scale));
    // The profile's photo comes from the camera pixels under the whole box.
    const int border = pic_Photo->borderWidth();
    const QRectF box = inside.adjusted(-border, -border, border, border);
    m_stillFraming = StillFraming(mapping, box, PreviewScale(m_device->formatRequest()));
}

void frmCapture::dropStill() {
    pic_Photo->hide();
    us_Frame->show();
    IsPhotoTaken = false;
    sayFraming({});
}

void frmCapture::autoFrame() {
    if (m_starting)
        return;
    if (!IsPhotoTaken) {
        sayFraming({QStringLiteral("请先照相（空格），再自动框选。")});
        return;
    }
    const qint64 key = m_still.cacheKey();
    if (m_faceSearch->runningFor(key))
        return;
    // Faces of the size the frame calls for: on a still larger than the view the frame covers
    // a small part of it, and so does a well-framed face.
    const PreviewMapping& mapping = m_stillMapping;
    const double scale = mapping.scale > 0.0 ? mapping.scale : 1.0;
    const double cropHeight = pic_Photo->geometry().height() / scale;
    m_faceSearch->start(key, m_still, m_still.size(),
                        face::SmallestFaceInCrop(cropHeight, m_still.size()));
    sayFraming({QString::fromUtf8(FramingCommands::DetectingText)});
}

void frmCapture::facesFound(qint64 stillKey, const face::FaceDetection& detection) {
    // A new still, or none, since the detection began: its faces are of the past.
    if (!IsPhotoTaken || stillKey != m_still.cacheKey()) {
        sayFraming({});
        return;
    }
    RunTrapped(ButtonClickSource, ReportOrder::LogThenHideWaitThenMessage, dialogParent(), [&] {
        // The still's pixels under the frame, at the scale the preview shows it.
        const PreviewMapping& mapping = m_stillMapping;
        const double scale = mapping.scale > 0.0 ? mapping.scale : 1.0;
        const QRect frameOnScreen = pic_Photo->geometry();
        const face::AutoFramePlan plan = face::PlanAutoFrameAtSize(
            detection, frameOnScreen.height() / scale, m_profile.pixels, m_profile.face.targets);
        if (!plan.framing) {
            sayFraming(plan.messages);
            return;
        }
        // The wanted part of the still on the view, whose inner corner the mapping counts from.
        const QRectF onView = mapping.toView(plan.framing->crop);
        const QPoint previewCorner = pic_Capture->geometry().topLeft() +
                                     QPoint(pic_Capture->borderWidth(), pic_Capture->borderWidth());
        const QPointF frameCorner = QPointF(previewCorner) + onView.topLeft();
        const CaptureRect before = m_frame;
        const CapturePlace moved =
            PlaceCaptureFrame(m_frame, float(frameCorner.x()) * m_twips.x,
                              float(frameCorner.y()) * m_twips.y, capture_layout::pic_Capture);
        m_frame.left = moved.left;
        m_frame.top = moved.top;
        placeFrame();
        layStill();
        WriteSetting(keys::CameraFrameTop, SettingNumberText(m_frame.top));
        WriteSetting(keys::CameraFrameLeft, SettingNumberText(m_frame.left));
        m_autoFrameUndo = AutoFrameUndo{before, m_frame};

        // What the frame covers now that the move rules have had their say.
        const QRect photo = pic_Photo->geometry();
        const QRectF covered =
            mapping.toFrame(QRectF(QPointF(photo.topLeft() - previewCorner), QSizeF(photo.size())));
        const face::Framing achieved = face::FramingOf(*plan.head, plan.framing->wanted, covered,
                                                       m_still.size(), m_profile.pixels);
        QStringList lines =
            plan.notes + face::FramingMessages(achieved, m_profile.pixels, m_profile.face.targets);
        if (const QString advice = face::HeadSizeAdvice(achieved, m_profile.face.targets);
            !advice.isEmpty())
            lines << advice;
        if (lines.isEmpty())
            lines << QString::fromUtf8(FramingCommands::FramedText);
        sayFraming(lines);
    });
}

void frmCapture::undoAutoFrame() {
    if (!m_autoFrameUndo || !IsPhotoTaken || !(m_frame == m_autoFrameUndo->after)) {
        m_autoFrameUndo.reset();
        applyFraming();
        return;
    }
    m_frame = m_autoFrameUndo->before;
    m_autoFrameUndo.reset();
    placeFrame();
    layStill();
    WriteSetting(keys::CameraFrameTop, SettingNumberText(m_frame.top));
    WriteSetting(keys::CameraFrameLeft, SettingNumberText(m_frame.left));
    sayFraming({});
}

void frmCapture::sayFraming(const QStringList& lines) {
    m_note->say(lines);
    m_noteFor = m_frame;
    applyFraming();
}

void frmCapture::applyFraming() {
    const bool undoable = m_autoFrameUndo && IsPhotoTaken && m_frame == m_autoFrameUndo->after;
    m_framing->undo()->setEnabled(undoable);

    // Over the frame, or over the still that took its place.
    m_guides->setVisible(m_framing->guidesOn());
    if (m_guides->isVisible()) {
        m_guides->setGeometry(
            TwipsToPixelRect(m_frame.left, m_frame.top, m_frame.width, m_frame.height, m_twips));
        m_guides->setTargets(m_profile.face.targets, m_profile.pixels);
        m_guides->raise();
    }

    const bool detecting = IsPhotoTaken && m_faceSearch->runningFor(m_still.cacheKey());
    m_note->setVisible(!m_note->lines().isEmpty() && (detecting || m_frame == m_noteFor));
    if (m_note->isVisible()) {
        m_note->placeAlong(pic_Capture->geometry().adjusted(6, 6, -6, -6), Qt::TopEdge);
        m_note->raise();
    }
}

void frmCapture::savePhoto() {
    if (!IsPhotoTaken) {
        AppDialogs().message(dialogParent(), QString::fromUtf8(NoStillText), MessageIcon::Warning);
        return;
    }
    if (RunPhotoSave(dialogParent(), *m_handOver.target, m_profile, photoSource()) ==
        SaveOutcome::Saved)
        dropStill();
}

void frmCapture::saveAndNext() {
    if (!IsPhotoTaken) {
        AppDialogs().message(dialogParent(), QString::fromUtf8(NoStillText), MessageIcon::Warning);
        return;
    }
    // The live preview comes back under the frame for the next examinee.
    const desk::SaveAndNextResult saved =
        m_roster->saveAndNext(dialogParent(), m_profile, photoSource());
    if (saved.outcome == SaveOutcome::Saved)
        dropStill();
}

PhotoSource frmCapture::photoSource() {
    PhotoSource source;
    source.grabView = [this] {
        return GrabWindowPicture(pic_Photo);
    };
    source.showReloaded = [this](const QImage& reloaded) {
        Pic_SaveView->setPixmap(QPixmap::fromImage(reloaded));
        Pic_SaveView->resize(reloaded.size());
    };
    source.renderPhoto = [this] {
        return renderPhoto();
    };
    return source;
}

void frmCapture::applyPanelRoom() {
    const QRect client = TwipsToPixelRect(0.0f, 0.0f, capture_layout::WindowWidth,
                                          capture_layout::WindowHeight, m_twips);
    const int room = m_roster->panelRoom();
    setFixedSize(client.width() + room, client.height());
    // The row runs on over the panel, so that the roster's buttons have room in it.
    QRect toolbar = TwipsToPixelRect(0.0f, 0.0f, capture_layout::WindowWidth,
                                     capture_layout::ToolbarHeight, m_twips);
    toolbar.setWidth(toolbar.width() + room);
    tb_Capture->setGeometry(toolbar);
    m_roster->panel()->setGeometry(client.width(), toolbar.height(), room,
                                   client.height() - toolbar.height());
}

QImage frmCapture::renderPhoto() const {
    if (!IsPhotoTaken || !img_Photo->picture())
        return QImage();
    PhotoLook look;
    look.background = pic_Photo->client()->palette().color(pic_Photo->client()->backgroundRole());
    if (m_profile.ring)
        look.ring = pic_Photo->palette().color(QPalette::WindowText);
    return RenderPhoto(*img_Photo->picture(), m_stillFraming, m_profile.pixels, look);
}

void frmCapture::requestFormat() {
    // The frame as it is placed, in the view's pixels on any screen: the built-in photo keeps
    // its 352 x 288 camera format at every device pixel ratio.
    const QSize frameOnPreview =
        TwipsToPixelRect(0.0f, 0.0f, m_frame.width, m_frame.height, m_twips).size();
    m_device->setFormatRequest({m_profile.pixels, frameOnPreview, m_profile.builtIn});
}

void frmCapture::useProfile(const PhotoProfile& profile) {
    // Chosen while a camera starts: the start's wait is on the call stack.
    if (m_starting) {
        m_pendingProfile = profile;
        return;
    }
    RunTrapped(ButtonClickSource, ReportOrder::LogThenHideWaitThenMessage, dialogParent(), [&] {
        m_profile = profile;
        if (m_profile.face.checks.anyOn())
            face::PrepareSharedFaceDetector();
        if (IsPhotoTaken)
            dropStill();
        pic_Photo->setBorder(profile.ring ? PictureBox::Border::FlatSingle
                                          : PictureBox::Border::None);
        const CaptureFrameSize size =
            CaptureFrameSizeFor(profile.pixels, capture_layout::pic_Capture, m_twips);
        const CapturePlace place =
            ResizeCaptureFrame(m_frame, size.width, size.height, capture_layout::pic_Capture);
        m_frame = {place.left, place.top, size.width, size.height};
        placeFrame();
        requestFormat();
        WriteSetting(keys::CameraFrameTop, SettingNumberText(m_frame.top));
        WriteSetting(keys::CameraFrameLeft, SettingNumberText(m_frame.left));
        // The camera takes the profile's format at once.
        if (IsPreviewOn && m_device->formatChangeNeeded()) {
            stopCountdown();
            startPreview([this] { return m_device->RestartCameraPreview(); });
        }
        applyFraming();
    });
}

void frmCapture::us_Frame_MouseDown(int Button, int, float X, float Y) {
    if (Button != 1)
        return;
    DragStartX = X;
    DragStartY = Y;
}

void frmCapture::us_Frame_MouseUp(int Button, int, float X, float Y) {
    if (Button != 1)
        return;
    RunTrapped(MouseUpSource, ReportOrder::LogThenHideWaitThenMessage, dialogParent(), [&] {
        const CapturePlace moved =
            MoveCaptureFrame(m_frame, DragStartX, DragStartY, X, Y, capture_layout::pic_Capture);
        m_frame.top = moved.top;
        m_frame.left = moved.left;
        placeFrame();
        WriteSetting(keys::CameraFrameTop, SettingNumberText(m_frame.top));
        WriteSetting(keys::CameraFrameLeft, SettingNumberText(m_frame.left));
        applyFraming();
        QCoreApplication::processEvents();
    });
}

void frmCapture::placeFrame() {
    place(us_Frame, m_frame);
}

std::optional<CameraInfo> frmCapture::cameraInUse() const {
    return IsPreviewOn ? m_device->currentCamera() : std::nullopt;
}

void frmCapture::buildCameraMenu() {
    m_cameraMenu = new QMenu(this);
    m_cameraMenu->setObjectName(QStringLiteral("mnu_Camera"));
    m_cameraGroup = new QActionGroup(this);
    m_cameraGroup->setExclusive(true);
    connect(m_cameraGroup, &QActionGroup::triggered, this, [this](QAction* action) {
        const QByteArray id = action->data().toByteArray();
        menuCommand([this, id] { chooseCamera(id); });
    });
    m_mirrorAction = new QAction(QStringLiteral("镜像预览"), this);
    m_mirrorAction->setObjectName(QStringLiteral("Mirror"));
    m_mirrorAction->setCheckable(true);
    connect(m_mirrorAction, &QAction::triggered, this,
            [this](bool checked) { menuCommand([this, checked] { setMirror(checked); }); });
    m_countdownAction = new QAction(QStringLiteral("倒计时 3 秒后照相"), this);
    m_countdownAction->setObjectName(QStringLiteral("Countdown"));
    m_countdownAction->setCheckable(true);
    connect(m_countdownAction, &QAction::triggered, this, [this](bool checked) {
        menuCommand([checked] {
            WriteSetting(keys::CameraCountdown,
                         checked ? QStringLiteral("1") : QStringLiteral("0"));
        });
    });
    m_rescanAction = new QAction(QStringLiteral("重新检测"), this);
    m_rescanAction->setObjectName(QStringLiteral("Rescan"));
    connect(m_rescanAction, &QAction::triggered, this,
            [this] { menuCommand([this] { rescanCameras(); }); });
    m_noCameraAction = new QAction(QStringLiteral("（没有找到摄像头）"), this);
    m_noCameraAction->setEnabled(false);
    AddToolbarChooser(tb_Capture, QStringLiteral("Cameras"), QStringLiteral("Webcam"),
                      QStringLiteral("摄像头"), QStringLiteral("摄像头"),
                      QStringLiteral("选择摄像头 (C)"), QKeySequence(Qt::Key_C), m_cameraMenu);
    refreshCameraMenu();
}

void frmCapture::refreshCameraMenu() {
    // Rebuilt also from inside an entry's own trigger (a camera chosen, 重新检测): old entries go
    // later, and the menu owns none of its entries but separators.
    for (QAction* action : m_cameraGroup->actions()) {
        m_cameraGroup->removeAction(action);
        action->deleteLater();
    }
    m_cameraMenu->clear();
    const QList<CameraInfo> cameras = m_device->cameras();
    const QStringList texts = CameraChoiceTexts(cameras);
    const std::optional<CameraInfo> inUse = cameraInUse();
    for (qsizetype i = 0; i < cameras.size(); ++i) {
        auto* action = new QAction(texts[i], this);
        m_cameraGroup->addAction(action);
        action->setObjectName(QStringLiteral("CameraChoice"));
        action->setData(cameras[i].id);
        action->setCheckable(true);
        action->setChecked(inUse && inUse->id == cameras[i].id);
        m_cameraMenu->addAction(action);
    }
    if (cameras.isEmpty())
        m_cameraMenu->addAction(m_noCameraAction);
    m_cameraMenu->addSeparator();
    m_cameraMenu->addAction(m_rescanAction);
    m_cameraMenu->addSeparator();
    m_mirrorAction->setChecked(m_device->previewMirrored());
    m_cameraMenu->addAction(m_mirrorAction);
    m_countdownAction->setChecked(settingIsOn(keys::CameraCountdown));
    m_cameraMenu->addAction(m_countdownAction);
}

void frmCapture::menuCommand(const std::function<void()>& command) {
    if (m_starting)
        return;
    RunTrapped(CameraMenuSource, ReportOrder::LogThenHideWaitThenMessage, dialogParent(), command);
}

void frmCapture::chooseCamera(const QByteArray& id) {
    stopCountdown();
    if (const std::optional<CameraInfo> inUse = cameraInUse(); inUse && inUse->id == id)
        return;
    if (IsPreviewOn) {
        m_device->StopCameraPreview();
        IsPreviewOn = false;
    }
    m_device->selectCamera(id);
    // Remembered only once it works, and only when it is the one that started.
    if (startPreview([this] { return m_device->StartCameraPreview(pic_Capture); }) &&
        cameraInUse()->id == id)
        WriteSetting(keys::CameraDevice, QString::fromUtf8(id));
    refreshCameraMenu();
}

void frmCapture::rescanCameras() {
    m_device->rescanCameras();
    if (!IsPreviewOn && m_device->currentCamera()) {
        startPreview([this] {
            return m_device->StartCameraPreview(pic_Capture, CaptureDevice::Fallback::NextCamera);
        });
        refreshCameraMenu();
    }
}

bool frmCapture::startPreview(const std::function<bool()>& start) {
    // The camera the start begins with: the one named if it fails.
    const std::optional<CameraInfo> camera = m_device->currentCamera();
    {
        m_starting = true;
        const auto started = qScopeGuard([this] { m_starting = false; });
        frmWait::SetProgTitle(QString::fromUtf8(WaitText), -1, 0);
        m_device->setPreviewMirrored(mirrorFor(m_device->currentCamera()));
        IsPreviewOn = start();
        hideWaitWindow();
    }
    if (IsPreviewOn) {
        mirrorForCameraInUse();
        showPreviewState(QString());
        tellFallback(CameraMenuSource);
    } else {
        const QString text = camera ? QString::fromUtf8(CameraFailedText).arg(camera->description)
                                    : QString::fromUtf8(NoCameraText);
        WriteErrorLog(text, 0, CameraMenuSource);
        showPreviewState(text + QStringLiteral("。"));
        AppDialogs().message(dialogParent(), text + QStringLiteral("！"), MessageIcon::Warning);
    }
    if (m_pendingProfile) {
        const PhotoProfile pending = *std::exchange(m_pendingProfile, std::nullopt);
        useProfile(pending);
    }
    return IsPreviewOn;
}

void frmCapture::tellFallback(const QString& source) {
    const std::optional<CameraInfo> failed = m_device->fellBackFrom();
    const std::optional<CameraInfo> inUse = cameraInUse();
    if (!failed || !inUse)
        return;
    const QString text =
        QString::fromUtf8(FellBackText).arg(failed->description, inUse->description);
    WriteErrorLog(text, 0, source);
    AppDialogs().message(dialogParent(), text, MessageIcon::Information);
}

void frmCapture::mirrorForCameraInUse() {
    m_device->setPreviewMirrored(mirrorFor(cameraInUse()));
}

void frmCapture::cameraLost(const CameraInfo& camera) {
    stopCountdown();
    IsPreviewOn = false;
    const QString text = QString::fromUtf8(CameraLostText).arg(camera.description);
    showPreviewState(text);
    AppDialogs().message(dialogParent(), text, MessageIcon::Information);
}

void frmCapture::cameraStalled(const CameraInfo& camera) {
    // The countdown's still would be refused: the frame shown is no longer live.
    stopCountdown();
    const QString text = QString::fromUtf8(StalledText).arg(camera.description);
    WriteErrorLog(text, 0, StalledSource);
    showPreviewState(text);
}

void frmCapture::showPreviewState(const QString& text) {
    lbl_CameraState->setText(text);
    lbl_CameraState->setVisible(!text.isEmpty());
}

void frmCapture::setMirror(bool mirrored) {
    WriteSetting(keys::CameraMirror, mirrored ? QStringLiteral("1") : QStringLiteral("0"));
    m_device->setPreviewMirrored(mirrored);
}

void frmCapture::place(QWidget* widget, const CaptureRect& rect) {
    widget->setGeometry(TwipsToPixelRect(rect.left, rect.top, rect.width, rect.height, m_twips));
}

QWidget* frmCapture::dialogParent() {
    // Also while the window is hidden (FormLoad, with the editor hidden too): a box without an
    // owner would be the program's last window, and closing it would end the program.
    return this;
}

} // namespace kavrel
