#include "frmEditPhoto.h"

#include "BorderShape.h"
#include "CameraHandOver.h"
#include "EditorLayout.h"
#include "OpenPictureDialog.h"
#include "TwipsRounding.h"
#include "ViewScrollBar.h"

#include "FaceSearch.h"
#include "FrameGuides.h"
#include "FramingCommands.h"
#include "FramingNote.h"
#include "GrabWindowPicture.h"
#include "PhotoImage.h"
#include "PictureBox.h"
#include "ProfileChooser.h"
#include "UShape.h"
#include "ViewNotice.h"
#include "ViewOptions.h"

#include "AutoFrame.h"
#include "FaceDetector.h"

#include "PhotoRender.h"
#include "ProfileStore.h"

#include "RosterControls.h"
#include "RosterPanel.h"
#include "RosterSession.h"

#include "BatchWindow.h"

#include "AppIdentity.h"
#include "BuiltInTexts.h"
#include "Dialogs.h"
#include "EndProcess.h"
#include "ErrorReport.h"
#include "Settings.h"
#include "ToolbarButtons.h"

#include "BitTables.h"
#include "JpegTables.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>

namespace kavrel {

namespace {

// One source name goes with every trapped action here, also those started by a drop, the profile
// chooser or a finished face search.
const QString ErrorSource = QStringLiteral("frmEditPhoto.tb_EditPhoto_ButtonClick");
constexpr ReportOrder ErrorOrder = ReportOrder::LogThenHideWaitThenMessage;

const QString FileMissingText = QStringLiteral("图片文件不存在，请确认选择的图片真实存在。");

// Designed places of the controls that the layout does not move (twips).
constexpr TwipsRect DesignedSaveView{6675.0f, 5700.0f, 1440.0f, 1440.0f};
// The frame's default top leaves room for the title bar and the toolbar.
constexpr float FrameTopAllowance = 360.0f;
// What a window manager's frame takes around the window before it is first shown (a title bar
// and thin borders), in pixels; once shown the real frame counts.
constexpr int WindowFrameAllowanceX = 8;
constexpr int WindowFrameAllowanceY = 40;

// Captions, descriptions and tool tips are UTF-8. The keys are read as Latin-1, so they must stay
// plain key names.
struct ButtonText {
    EditorButton button;
    const char* caption;
    // A null description or tool tip becomes a null QString and is passed on as such. The row for
    // Fit needs no description, because its button is added by a call that takes none.
    const char* description;
    const char* toolTip;
    // The first is named in the tool tip ("; " between keys).
    const char* keys;
};

// Left to right, as they stand on the toolbar; the eight first buttons, then "Fit", which shows
// only its image.
const ButtonText buttonTexts[] = {
    {EditorButton::Open, "打开", "打开图片", "打开考生照片图片", "Ctrl+O"},
    {EditorButton::Save, "保存", "保存照片", "保存考生照片", "Ctrl+S"},
    {EditorButton::Edit, "剪切", nullptr, nullptr, "Ctrl+X"},
    {EditorButton::Delete, "取消", nullptr, nullptr, "Esc"},
    {EditorButton::Enlarge, "放大", nullptr, nullptr, "+; =; Ctrl++; Ctrl+="},
    {EditorButton::Narrow, "缩小", nullptr, nullptr, "-; Ctrl+-"},
    {EditorButton::Camera, "拍照", nullptr, nullptr, "Ctrl+K"},
    {EditorButton::Exit, "关闭", nullptr, nullptr, "Ctrl+Q"},
    {EditorButton::Fit, "适合窗口", nullptr, "适合窗口", "0; Ctrl+0"},
};

// The arrow keys move the frame a pixel, with Shift ten.
struct FrameKey {
    // Base of the action's object name. The long step appends its pixel count, which gives
    // MoveFrameUp and MoveFrameUp10.
    const char* name;
    Qt::Key key;
    FrameDirection direction;
};
constexpr FrameKey frameKeys[] = {
    {"MoveFrameUp", Qt::Key_Up, FrameDirection::Up},
    {"MoveFrameDown", Qt::Key_Down, FrameDirection::Down},
    {"MoveFrameLeft", Qt::Key_Left, FrameDirection::Left},
    {"MoveFrameRight", Qt::Key_Right, FrameDirection::Right},
};
// Also part of the object names of the long-step actions, so another value here renames them.
constexpr int FrameKeyLongStep = 10;

// The first local file of a drag, or nothing.
QString droppedFile(const QMimeData* data) {
    // Empty means "nothing to open" to both drag handlers, so a drag without data or without URLs
    // ends the same way as one with an unsuitable URL.
    if (data == nullptr || !data->hasUrls())
        return QString();
    const QList<QUrl> urls = data->urls();
    // Only the first URL counts: a web link followed by a local file gives nothing, and of several
    // files the first is opened.
    if (urls.isEmpty() || !urls.constFirst().isLocalFile())
        return QString();
    return urls.constFirst().toLocalFile();
}

// A widget's geometry from twips; sizes stay within what a widget can take.
QRect widgetRect(const TwipsRect& rect, TwipsPerPixel factors) {
    // Only the size is limited. A width of -3 becomes 0 while the left edge stays where the twips
    // put it.
    QRect pixels = TwipsToPixels(rect, factors);
    pixels.setWidth(std::clamp(pixels.width(), 0, QWIDGETSIZE_MAX));
    pixels.setHeight(std::clamp(pixels.height(), 0, QWIDGETSIZE_MAX));
    return pixels;
}

} // namespace

// The fallback desk reads m_target and not the parameter, which has been moved from by then.
// Members are initialised in the order of their declaration, so m_target has to be declared before
// m_desk. Without a roster the target must not be null, as its path is read here.
frmEditPhoto::frmEditPhoto(SharedSaveTarget target, desk::SharedRosterDesk roster)
    : m_target(std::move(target)),
      m_desk(roster ? std::move(roster) : desk::RosterDesk::ForPhotoPath(m_target->path())),
      m_profile(ChosenProfile()), m_twips(ScreenTwipsPerPixel()) {
    setObjectName(QStringLiteral("frmEditPhoto"));
    setWindowTitle(QStringLiteral("照片编辑"));
    // The window deletes itself after closing, so a pointer returned by OpenNew must not be used
    // beyond that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(ApplicationIcon());
    setAcceptDrops(true);
    // This order is fixed: Form_Load asks the toolbar for its size hint and the roster for its
    // panel's width.
    createControls();
    Form_Load();
}

frmEditPhoto::~frmEditPhoto() = default;

// The window is shown before its picture is opened. The open waits for the event loop, so a
// message about a bad file appears over a visible editor; with the window as the timer's context,
// nothing runs if it is gone by then.
frmEditPhoto* frmEditPhoto::OpenNew(SharedSaveTarget target, const QString& picture,
                                    desk::SharedRosterDesk roster) {
    auto* window = new frmEditPhoto(std::move(target), std::move(roster));
    window->show();
    if (!picture.isEmpty())
        QTimer::singleShot(0, window, [window, picture] { window->OpenPictureFile(picture); });
    return window;
}

// Controls are created bottom to top: the frame and the copy lie above the view, the band above
// the picture.
void frmEditPhoto::createControls() {
    m_surface = new QWidget(this);
    m_surface->setObjectName(QStringLiteral("surface"));
    m_surface->setMouseTracking(true);
    m_surface->installEventFilter(this);
    setCentralWidget(m_surface);

    pic_Photo = new PictureBox(PictureBox::Border::Sunken3D, m_surface);
    pic_Photo->setObjectName(QStringLiteral("pic_Photo"));
    img_Photo = new PhotoImage(pic_Photo->client());
    img_Photo->setObjectName(QStringLiteral("img_Photo"));
    img_Photo->hide();
    sp_Border = new BorderShape(pic_Photo->client());
    sp_Border->setObjectName(QStringLiteral("sp_Border"));
    sp_Border->hide();

    hs_Photo = new ViewScrollBar(Qt::Horizontal, m_surface);
    hs_Photo->setObjectName(QStringLiteral("hs_Photo"));
    vs_Photo = new ViewScrollBar(Qt::Vertical, m_surface);
    vs_Photo->setObjectName(QStringLiteral("vs_Photo"));
    for (QScrollBar* bar : {hs_Photo, vs_Photo}) {
        bar->setMinimum(0);
        bar->setMaximum(0);
        bar->setSingleStep(ScrollBarModel::SmallChange);
        bar->setPageStep(ScrollBarModel::LargeChange);
        bar->setEnabled(false);
    }

    us_Photo = new UShape(m_surface);
    us_Photo->setObjectName(QStringLiteral("us_Photo"));
    us_Photo->setTwipsPerPixel(m_twips.x, m_twips.y);
    us_Photo->hide();

    // The box's one-pixel border is the ring of a photo that has one.
    pic_StuPhoto = new PictureBox(
        m_profile.ring ? PictureBox::Border::FlatSingle : PictureBox::Border::None, m_surface);
    pic_StuPhoto->setObjectName(QStringLiteral("pic_StuPhoto"));
    pic_StuPhoto->hide();
    img_StuPhoto = new PhotoImage(pic_StuPhoto->client());
    img_StuPhoto->setObjectName(QStringLiteral("img_StuPhoto"));

    Pic_SaveView = new PictureBox(PictureBox::Border::FlatSingle, m_surface);
    Pic_SaveView->setObjectName(QStringLiteral("Pic_SaveView"));
    Pic_SaveView->setGeometry(widgetRect(DesignedSaveView, m_twips));
    Pic_SaveView->hide();
    m_saveViewImage = new PhotoImage(Pic_SaveView->client());
    m_saveViewImage->setObjectName(QStringLiteral("Pic_SaveView_Image"));

    // The guides lie above the frame and the cut, the note inside the view.
    m_guides = new FrameGuides(m_surface);
    m_guides->hide();
    m_note = new FramingNote(pic_Photo->client());
    m_saveReport = new ViewNotice(pic_Photo->client());
    m_saveReport->setObjectName(QStringLiteral("lbl_SaveReport"));
    lbl_Zoom = new QLabel(pic_Photo->client());
    lbl_Zoom->setObjectName(QStringLiteral("lbl_Zoom"));
    lbl_Zoom->setAccessibleName(QStringLiteral("缩放和图片尺寸"));
    lbl_Zoom->setAttribute(Qt::WA_TransparentForMouseEvents);
    lbl_Zoom->setStyleSheet(
        QStringLiteral("background: rgba(0, 0, 0, 130); color: white; padding: 1px 4px;"));
    lbl_Zoom->hide();
    lbl_NextStep = new QLabel(pic_Photo->client());
    lbl_NextStep->setObjectName(QStringLiteral("lbl_NextStep"));
    lbl_NextStep->setAlignment(Qt::AlignCenter);
    lbl_NextStep->setWordWrap(true);
    lbl_NextStep->setTextFormat(Qt::RichText);
    lbl_NextStep->setAttribute(Qt::WA_TransparentForMouseEvents);
    lbl_NextStep->hide();

    createToolbar();
    createFrameKeys();
    m_framing = new FramingCommands(this, m_chooser);
    AddFitOnOpenOption(this, m_chooser);
    AddFrameOutlineOption(this, m_chooser, us_Photo);
    m_faceSearch = new FaceSearch(this);
    connect(m_framing->autoFrame(), &QAction::triggered, this, &frmEditPhoto::autoFrame);
    connect(m_framing->undo(), &QAction::triggered, this, &frmEditPhoto::undoAutoFrame);
    connect(m_framing->guides(), &QAction::toggled, this, &frmEditPhoto::applyFraming);
    connect(m_faceSearch, &FaceSearch::found, this, &frmEditPhoto::facesFound);

    // The batch works on a profile's framing for a whole folder: listed with the framing
    // commands, after them.
    m_batchAction = new QAction(QString::fromUtf8(BatchText), this);
    m_batchAction->setObjectName(QStringLiteral("Batch"));
    m_batchAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    m_batchAction->setShortcutContext(Qt::WindowShortcut);
    m_batchAction->setToolTip(QStringLiteral("把一个文件夹的图片批量做成照片 (Ctrl+B)"));
    addAction(m_batchAction);
    m_chooser->addCommands({m_batchAction});
    connect(m_batchAction, &QAction::triggered, this,
            [this] { batchwindow::BatchWindow::Show(m_desk, &frmEditPhoto::OpenForReview); });

    connect(pic_Photo, &PictureBox::MouseDown, this,
            [this](int b, int s, QPointF p) { relayMouse(&CropFrame::BoxMouseDown, b, s, p); });
    connect(pic_Photo, &PictureBox::MouseMove, this,
            [this](int b, int s, QPointF p) { relayMouse(&CropFrame::BoxMouseMove, b, s, p); });
    connect(pic_Photo, &PictureBox::MouseUp, this,
            [this](int b, int s, QPointF p) { relayMouse(&CropFrame::BoxMouseUp, b, s, p); });
    connect(img_Photo, &PhotoImage::MouseDown, this,
            [this](int b, int s, QPointF p) { relayMouse(&CropFrame::ImageMouseDown, b, s, p); });
    connect(img_Photo, &PhotoImage::MouseMove, this,
            [this](int b, int s, QPointF p) { relayMouse(&CropFrame::ImageMouseMove, b, s, p); });
    connect(img_Photo, &PhotoImage::MouseUp, this,
            [this](int b, int s, QPointF p) { relayMouse(&CropFrame::ImageMouseUp, b, s, p); });
    connect(pic_Photo, &PictureBox::Click, this, &frmEditPhoto::focusFrame);
    connect(img_Photo, &PhotoImage::Click, this, &frmEditPhoto::focusFrame);
    connect(us_Photo, &UShape::KeyPress, this, &frmEditPhoto::photoKeyPress);
    connect(hs_Photo, &QScrollBar::valueChanged, this, &frmEditPhoto::horizontalScrolled);
    connect(vs_Photo, &QScrollBar::valueChanged, this, &frmEditPhoto::verticalScrolled);
}

void frmEditPhoto::createToolbar() {
    tb_EditPhoto = new QToolBar(m_surface);
    tb_EditPhoto->setObjectName(QStringLiteral("tb_EditPhoto"));
    tb_EditPhoto->setMovable(false);
    tb_EditPhoto->setFloatable(false);
    tb_EditPhoto->setIconSize(QSize(16, 16));
    tb_EditPhoto->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The bar is 375 twips (25 pixels) high: the buttons need all of it.
    tb_EditPhoto->layout()->setContentsMargins(1, 1, 1, 1);
    tb_EditPhoto->layout()->setSpacing(0);
    for (const ButtonText& text : buttonTexts) {
        // Each button's image has the button's key.
        const QString key = ButtonKey(text.button);
        const QString caption = QString::fromUtf8(text.caption);
        QAction* action = text.button == EditorButton::Fit
                              ? AddToolbarIconButton(tb_EditPhoto, key, caption, key,
                                                     QString::fromUtf8(text.toolTip))
                              : AddToolbarButton(tb_EditPhoto, key, caption, key,
                                                 QString::fromUtf8(text.description),
                                                 QString::fromUtf8(text.toolTip));
        // The first key is named in the tool tip; the others work as well.
        const QList<QKeySequence> keys = QKeySequence::listFromString(QLatin1String(text.keys));
        SetButtonKeys(action, keys.mid(0, 1), keys.mid(1));
        // The zoom keys zoom about the frame's centre; the buttons keep their scroll rule.
        if (text.button == EditorButton::Enlarge || text.button == EditorButton::Narrow) {
            const bool zoomIn = text.button == EditorButton::Enlarge;
            auto* zoomKeys = new QAction(this);
            zoomKeys->setObjectName(key + QStringLiteral("Key"));
            zoomKeys->setShortcuts(action->shortcuts());
            zoomKeys->setShortcutContext(Qt::WindowShortcut);
            action->setShortcuts({});
            connect(zoomKeys, &QAction::triggered, this, [this, zoomIn] { zoomAtFrame(zoomIn); });
            addAction(zoomKeys);
        }
    }
    connect(tb_EditPhoto, &QToolBar::actionTriggered, this,
            [this](QAction* action) { tb_EditPhoto_ButtonClick(action->objectName()); });
    // A button that grows (the profile chooser with a longer name) widens the least width.
    tb_EditPhoto->installEventFilter(this);
    m_chooser = new ProfileChooser(tb_EditPhoto, m_profile);
    connect(m_chooser, &ProfileChooser::chosen, this, &frmEditPhoto::useProfile);
    // The roster's buttons after the chooser, its panel to the right of the view.
    m_roster = new desk::RosterControls(this, m_surface, tb_EditPhoto, m_desk);
    connect(m_roster, &desk::RosterControls::panelRoomChanged, this, &frmEditPhoto::fitToPanelRoom);
    connect(m_roster, &desk::RosterControls::toolbarChanged, this, &frmEditPhoto::fitToPanelRoom);
    connect(m_roster, &desk::RosterControls::examineeChanged, this, &frmEditPhoto::showNextStep);
    connect(m_roster, &desk::RosterControls::reported, this,
            [this](const QString& text) { m_saveReport->tell(text, pic_Photo->client()->rect()); });
    connect(m_roster, &desk::RosterControls::keysReturned, this, &frmEditPhoto::focusFrame);
    connect(m_roster, &desk::RosterControls::examineeAbsent, this, &frmEditPhoto::closePicture);
}

void frmEditPhoto::createFrameKeys() {
    for (const FrameKey& frameKey : frameKeys) {
        // Each direction gets two actions, a step of 1 pixel and one of 10 with Shift, so the four
        // rows give eight.
        for (const int pixels : {1, FrameKeyLongStep}) {
            auto* action = new QAction(this);
            action->setObjectName(QLatin1String(frameKey.name) +
                                  (pixels == 1 ? QString() : QString::number(pixels)));
            action->setShortcut(pixels == 1 ? QKeySequence(frameKey.key)
                                            : QKeySequence(Qt::SHIFT | frameKey.key));
            action->setShortcutContext(Qt::WindowShortcut);
            const FrameDirection direction = frameKey.direction;
            connect(action, &QAction::triggered, this,
                    [this, direction, pixels] { moveFrame(direction, pixels); });
            // An action's shortcut works only once the action belongs to a widget. No menu or
            // toolbar holds these, so the window itself does.
            addAction(action);
            // Kept so that applyModel can switch the keys off while no frame is shown.
            m_frameKeys << action;
        }
    }
}

void frmEditPhoto::Form_Load() {
    const double state =
        NumericValue(ReadSetting(keys::WinState, QLatin1String(defaults::WinState)));
    m_width = ReadWindowLength(keys::WinWidth, defaults::WinWidth);
    m_height = float(RoundHalfEven(ReadWindowLength(keys::WinHeight, defaults::WinHeight)));
    m_normalWidth = m_width;
    m_normalHeight = m_height;
    // Wide enough for every button of the toolbar, whatever the font and the scale.
    m_toolbarWidth = tb_EditPhoto->sizeHint().width();
    m_minimumWidth = MinimumWidth(float(m_toolbarWidth) * m_twips.x);
    setMinimumSize(leastSize());

    // Centred on the screen at the restored size, with the roster panel's room beside it; as
    // much of that as the screen has room for.
    const float room = float(panelRoom()) * m_twips.x;
    float placeWidth = m_width;
    float placeHeight = m_height;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        const TwipsRect area{float(available.x()) * m_twips.x, float(available.y()) * m_twips.y,
                             float(available.width()) * m_twips.x,
                             float(available.height()) * m_twips.y};
        m_width = m_normalWidth = FittedOnScreen(
            m_width, room + float(WindowFrameAllowanceX) * m_twips.x, area.width, m_minimumWidth);
        m_height = m_normalHeight =
            FittedOnScreen(m_height, float(WindowFrameAllowanceY) * m_twips.y, area.height,
                           EditorLayout::MinHeight);
        placeWidth = m_width;
        placeHeight = m_height;
        setGeometry(widgetRect(CentredIn(area, m_width + room, m_height), m_twips));
        if (state == 1.0) {
            placeWidth = area.width - room;
            placeHeight = area.height;
        }
    } else {
        resize(TwipsToPixels(m_width, m_twips.x) + panelRoom(), TwipsToPixels(m_height, m_twips.y));
    }
    if (state == 1.0)
        setWindowState(windowState() | Qt::WindowMaximized);

    IsExitApp = true;
    WriteSetting(keys::Type, QStringLiteral("0"));

    // The profile's pixel size on screen (text 1003 x text 1004 for the built-in output), or
    // smaller when that does not fit the view.
    const CropFrame::FrameSize frameSize =
        CropFrame::SizeFor(m_profile, LayOutEditor(placeWidth, placeHeight, m_twips).box, m_twips);
    m_frameScale = frameSize.scale;
    const float frameWidth = frameSize.width;
    const float frameHeight = frameSize.height;
    const float top = float(NumericValue(
        ReadSetting(keys::EditorFrameTop,
                    SettingNumberText((placeHeight - frameHeight - FrameTopAllowance) / 2.0f))));
    const float left = float(NumericValue(
        ReadSetting(keys::EditorFrameLeft, SettingNumberText((placeWidth - frameWidth) / 2.0f))));
    m_model.Load(frameWidth, frameHeight, top, left);

    jpeg::InitBitTables();
    jpeg::InitJPEGTables();
    if (m_profile.face.checks.anyOn())
        face::PrepareSharedFaceDetector();

    applyLayout();
    applyModel();
}

void frmEditPhoto::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    Form_Resize();
}

// A change of window state leads to the same handler as a resize. One user action can raise both
// events, so Form_Resize has to give the same result when it runs twice.
void frmEditPhoto::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        Form_Resize();
}

// Takes the window's new size into the model. The order matters: limit the size, lay out the
// controls, refit the frame to the new view, store the settings, refresh the widgets. A minimised
// window returns at once, so its icon size never reaches the settings.
void frmEditPhoto::Form_Resize() {
    if (isMinimized())
        return;
    // Full screen is treated and stored as maximised.
    const bool maximised = isMaximized() || isFullScreen();
    // The window proper is what the roster panel leaves.
    const int ownWidth = width() - panelRoom();
    if (maximised) {
        // Only the current lengths follow a maximised window; m_normalWidth and m_normalHeight
        // still hold the restored size.
        m_width = TwipsFromPixels(ownWidth, m_width, m_twips.x);
        m_height = TwipsFromPixels(height(), m_height, m_twips.y);
    } else {
        m_width = TwipsFromPixels(ownWidth, m_normalWidth, m_twips.x);
        m_height = TwipsFromPixels(height(), m_normalHeight, m_twips.y);
        const float limitedWidth = LimitedWidth(m_width, m_minimumWidth);
        const float limitedHeight = LimitedHeight(m_height);
        const bool limited = limitedWidth != m_width || limitedHeight != m_height;
        m_width = m_normalWidth = limitedWidth;
        m_height = m_normalHeight = limitedHeight;
        // The resize this raises may run inside this call; it finds the limited size.
        if (limited)
            resize(TwipsToPixels(m_width, m_twips.x) + panelRoom(),
                   TwipsToPixels(m_height, m_twips.y));
    }

    // Before refitFrame, which measures the frame against the view that this call hands to the
    // model.
    applyLayout();
    refitFrame();
    // A maximised window stores its state alone. The stored width and height stay those of the
    // restored window, and the next start uses them.
    if (maximised) {
        WriteSetting(keys::WinState, QStringLiteral("1"));
    } else {
        WriteSetting(keys::WinWidth, SettingNumberText(m_width));
        WriteSetting(keys::WinHeight, SettingNumberText(m_height));
        WriteSetting(keys::WinState, QStringLiteral("0"));
    }
    applyModel();
}

void frmEditPhoto::applyLayout() {
    const EditorLayout layout = LayOutEditor(m_width, m_height, m_twips);
    tb_EditPhoto->setGeometry(widgetRect(layout.toolbar, m_twips));
    pic_Photo->setGeometry(widgetRect(layout.box, m_twips));
    hs_Photo->setGeometry(widgetRect(layout.horizontal, m_twips));
    vs_Photo->setGeometry(widgetRect(layout.vertical, m_twips));
    // The model gets the box's inner size too, since the picture and the frame's band live inside
    // its border.
    m_model.Resize(layout.box, layout.boxInnerWidth, layout.boxInnerHeight);
    // The panel begins where the window proper ends and takes the whole height of the window.
    m_roster->panel()->setGeometry(TwipsToPixels(m_width, m_twips.x), 0, panelRoom(), height());
}

int frmEditPhoto::panelRoom() const {
    return m_roster->panelRoom();
}

QSize frmEditPhoto::leastSize() const {
    // A hint for the window manager a pixel below the limit, so that the limit itself sets the
    // exact size and that is what gets stored.
    return QSize(int(m_minimumWidth / m_twips.x) + panelRoom(),
                 int(EditorLayout::MinHeight / m_twips.y));
}

void frmEditPhoto::fitToPanelRoom() {
    // Wide enough for every button of the toolbar, whatever the font and the scale.
    m_toolbarWidth = tb_EditPhoto->sizeHint().width();
    m_minimumWidth = MinimumWidth(float(m_toolbarWidth) * m_twips.x);
    if (isMinimized() || isMaximized() || isFullScreen()) {
        // The view's room shrinks or grows instead.
        setMinimumSize(leastSize());
        Form_Resize();
        return;
    }
    // The window proper keeps its width, as far as the screen has room for it and the panel;
    // the window grows or shrinks by the panel. The least size is lowered before a shrink and
    // raised after a growth, so that it never resizes the window on its own.
    m_normalWidth = LimitedWidth(m_width, m_minimumWidth);
    const QScreen* shownOn = screen();
    const QRect available = shownOn ? shownOn->availableGeometry() : QRect();
    const int frameWidth = isVisible() ? frameGeometry().width() - width() : WindowFrameAllowanceX;
    m_normalWidth = FittedOnScreen(m_normalWidth, float(panelRoom() + frameWidth) * m_twips.x,
                                   float(available.width()) * m_twips.x, m_minimumWidth);
    const QSize wanted(TwipsToPixels(m_normalWidth, m_twips.x) + panelRoom(), height());
    if (wanted.width() < width())
        setMinimumSize(leastSize());
    if (wanted == size())
        Form_Resize();
    else
        resize(wanted);
    setMinimumSize(leastSize());
    // Grown past the screen's right edge: back onto it.
    if (available.isValid() && frameGeometry().right() > available.right()) {
        const int left =
            std::max(available.left(), available.right() + 1 - frameGeometry().width());
        move(left, y());
    }
}

void frmEditPhoto::applyModel() {
    const PhotoView& view = m_model.view;
    img_Photo->setStretch(view.stretched);
    img_Photo->setGeometry(widgetRect(view.picture, m_twips));
    img_Photo->setVisible(view.pictureVisible);
    const auto applyBar = [](QScrollBar* bar, const ScrollBarModel& model) {
        const QSignalBlocker blocker(bar);
        bar->setMaximum(model.maximum);
        bar->setValue(model.value);
        bar->setEnabled(model.enabled);
    };
    applyBar(hs_Photo, view.hs);
    applyBar(vs_Photo, view.vs);

    const CropFrame& frame = m_model.frame;
    us_Photo->setGeometry(widgetRect(frame.frame, m_twips));
    us_Photo->setVisible(frame.frameVisible);
    sp_Border->setGeometry(widgetRect(frame.band, m_twips));
    sp_Border->setVisible(frame.bandVisible);
    const Qt::CursorShape pointer = PointerCursor(frame.pointerShape).shape();
    if (cursor().shape() != pointer)
        setCursor(pointer);

    pic_StuPhoto->setGeometry(widgetRect(m_model.copyBox, m_twips));
    QRect copy = widgetRect(m_model.copyPicture, m_twips);
    if (!m_model.copyVisible) {
        m_copyPlace.reset();
    } else if (!m_copyPlace && m_model.view.pictureVisible) {
        // Whole pixels: the copy goes exactly over the view's picture. Rounding its place in
        // twips on its own would put it a pixel off wherever the frame stands off the 15-twip
        // grid (after a nudge) or the picture is scrolled to a fraction of a pixel, and the
        // photo would not be what the frame showed. Taken once, when the cut is made: later
        // scrolling or resizing moves only the view's picture, never the cut.
        m_copyPlace = img_Photo->mapTo(m_surface, QPoint(0, 0)) -
                      pic_StuPhoto->client()->mapTo(m_surface, QPoint(0, 0));
    }
    if (m_copyPlace)
        copy.moveTopLeft(*m_copyPlace);
    img_StuPhoto->setGeometry(copy);
    pic_StuPhoto->setVisible(m_model.copyVisible);

    for (QAction* action : tb_EditPhoto->actions()) {
        if (const auto button = ButtonFromKey(action->objectName()))
            action->setEnabled(m_model.buttons.enabled(*button));
    }
    // 保存并下一个 saves the cut, as 保存 does.
    if (QAction* saveNext = m_roster->saveNextAction())
        saveNext->setEnabled(m_model.buttons.enabled(EditorButton::Save));
    for (QAction* action : m_frameKeys)
        action->setEnabled(frame.frameVisible);
    applyFraming();
    showNextStep();
    showZoom();
    if (m_saveReport->isVisible())
        m_saveReport->placeAlong(pic_Photo->client()->rect());
}

void frmEditPhoto::showZoom() {
    const PhotoView& view = m_model.view;
    const bool shown = m_picture && view.pictureVisible && view.PhotoWidth > 0;
    if (shown) {
        const QSize size = m_picture->size();
        lbl_Zoom->setText(
            QStringLiteral("%1% · %2 × %3")
                .arg(qRound(100.0 * double(view.picture.width) / double(view.PhotoWidth)))
                .arg(size.width())
                .arg(size.height()));
        lbl_Zoom->adjustSize();
        const QRect inside = pic_Photo->client()->rect();
        lbl_Zoom->move(inside.right() + 1 - lbl_Zoom->width(), inside.top());
        lbl_Zoom->raise();
    }
    lbl_Zoom->setVisible(shown);
}

void frmEditPhoto::showNextStep() {
    // Only a desk working from a roster says more than the specified empty view.
    roster::RosterSession* session = m_desk->session();
    const bool shown = session && m_model.buttons.state() == ViewState::Empty;
    if (shown) {
        if (const std::optional<roster::ExamineeRecord>& current = session->current()) {
            const roster::Examinee& examinee = current->examinee;
            lbl_NextStep->setText(
                QStringLiteral("<p style=\"font-size:x-large\"><b>%1 %2</b>%3</p>"
                               "<p>请核对本人，再打开照片（Ctrl+O）或拍照（Ctrl+K）。<br>"
                               "剪切（Ctrl+X）后按 Enter 保存并叫下一位。</p>")
                    .arg(examinee.number.toHtmlEscaped(), examinee.name.toHtmlEscaped(),
                         current->hasPhoto ? QStringLiteral("（已有照片）") : QString()));
        } else if (session->calling()) {
            // The roster answers in a moment: the name comes then.
            lbl_NextStep->setText(
                QStringLiteral("<p style=\"font-size:x-large\"><b>正在叫下一位考生…</b></p>"));
        } else {
            lbl_NextStep->setText(
                QStringLiteral("<p style=\"font-size:x-large\"><b>没有叫到考生</b></p>"
                               "<p>按名单的“下一个”叫下一位考生。</p>"));
        }
        lbl_NextStep->setGeometry(pic_Photo->client()->rect().adjusted(12, 12, -12, -12));
    }
    lbl_NextStep->setVisible(shown);
}

// Also called on its own when the guides are toggled or a note is set, since neither changes the
// model.
void frmEditPhoto::applyFraming() {
    m_framing->autoFrame()->setEnabled(m_model.CanAutoFrame());
    m_framing->undo()->setEnabled(m_model.CanUndoAutoFrame());

    // Over the frame, or over the cut that took its place.
    const bool cut = m_model.copyVisible;
    const bool overFrame = m_model.frame.frameVisible || cut;
    m_guides->setVisible(m_framing->guidesOn() && overFrame);
    // isVisible also requires the window to be on screen, so before the first show the placing is
    // passed over.
    if (m_guides->isVisible()) {
        m_guides->setGeometry(cut ? pic_StuPhoto->geometry() : us_Photo->geometry());
        m_guides->setTargets(m_profile.face.targets, m_profile.pixels);
        m_guides->raise();
    }

    // While the search for this very picture runs, the note stays even if the operator moves the
    // frame.
    const bool detecting = m_picture && m_faceSearch->runningFor(m_picture->image().cacheKey());
    // A finished note describes one framing. Once the frame covers another part than the one noted
    // by sayFraming, the note is hidden; it shows again if that exact part returns.
    const bool standing = m_model.CanAutoFrame() && m_model.FramedPart() == m_noteFor;
    m_note->setVisible(!m_note->lines().isEmpty() && (detecting || standing));
    if (m_note->isVisible())
        m_note->placeAlong(pic_Photo->client()->rect());
}

// The roster desk is released before the process ends. After a hand-over to the camera IsExitApp
// is false, and only this window closes.
void frmEditPhoto::closeEvent(QCloseEvent* event) {
    if (IsExitApp) {
        m_desk->releaseForExit();
        EndProcess(0);
    }
    event->accept();
}

bool frmEditPhoto::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tb_EditPhoto && event->type() == QEvent::LayoutRequest) {
        // Once the toolbar has laid its buttons out again.
        QTimer::singleShot(0, this, [this] {
            if (m_toolbarWidth >= 0 && tb_EditPhoto->sizeHint().width() != m_toolbarWidth)
                fitToPanelRoom();
        });
        return QMainWindow::eventFilter(watched, event);
    }
    if (watched == m_surface) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            m_surfacePressed = true;
            break;
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const bool click =
                m_surfacePressed && m_surface->rect().contains(mouse->position().toPoint());
            if (mouse->buttons() == Qt::NoButton)
                m_surfacePressed = false;
            if (click)
                Form_Click();
            break;
        }
        case QEvent::MouseMove:
            Form_MouseMove();
            break;
        case QEvent::Wheel:
            // Wheels that the view's children leave (all but the scroll bars') arrive here.
            if (viewWheel(static_cast<QWheelEvent*>(event)))
                return true;
            break;
        default:
            break;
        }
        return QMainWindow::eventFilter(watched, event);
    }
    return QMainWindow::eventFilter(watched, event);
}

// Returns true when the wheel was over the view and has been used; the filter then stops the
// event. With Ctrl the wheel zooms, otherwise it scrolls.
bool frmEditPhoto::viewWheel(const QWheelEvent* wheel) {
    QWidget* client = pic_Photo->client();
    // Measured from the client area, which is the model's origin, while the test below takes the
    // whole box, so the border counts as part of the view.
    const QPointF at = client->mapFromGlobal(wheel->globalPosition());
    if (!pic_Photo->rect().contains(pic_Photo->mapFromGlobal(wheel->globalPosition()).toPoint()))
        return false;
    const QPoint angle = wheel->angleDelta();
    if (wheel->modifiers() & Qt::ControlModifier) {
        // The zoom gets the pointer's place in twips: 100 pixels at 15 twips each are 1500.
        m_model.ZoomWheel(angle.y(), float(at.x()) * m_twips.x, float(at.y()) * m_twips.y);
    } else {
        m_model.view.Wheel(angle.x(), angle.y(), wheel->modifiers() & Qt::ShiftModifier);
    }
    applyModel();
    return true;
}

void frmEditPhoto::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void frmEditPhoto::dropEvent(QDropEvent* event) {
    const QString file = droppedFile(event->mimeData());
    // The drop is checked again by the same rule as the drag, and one without a local file is left
    // unaccepted.
    if (file.isEmpty())
        return;
    event->acceptProposedAction();
    // After the drop has ended: the drag's source waits for it, and the open may show a message.
    QTimer::singleShot(0, this, [this, file] { OpenPictureFile(file); });
}

bool frmEditPhoto::OpenHandedPicture(const QString& file) {
    // One handed picture at a time: requests that come together would each have their open
    // show its own message box over the last one. The open waiting or under way, if any (it
    // goes with its editor).
    static QPointer<QTimer> opening;
    if (opening || QApplication::activeModalWidget())
        return false;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        auto* editor = qobject_cast<frmEditPhoto*>(window);
        if (!editor || !editor->isVisible())
            continue;
        if (editor->isMinimized())
            editor->showNormal();
        editor->raise();
        editor->activateWindow();
        // After the answer has gone back: the open may show a message.
        auto* open = new QTimer(editor);
        open->setSingleShot(true);
        connect(open, &QTimer::timeout, editor, [editor, file, open] {
            editor->OpenPictureFile(file);
            opening = nullptr;
            open->deleteLater();
        });
        opening = open;
        open->start(0);
        return true;
    }
    return false;
}

void frmEditPhoto::Form_Click() {
    focusFrame();
}

void frmEditPhoto::Form_MouseMove() {
    // Reset in the model as well; otherwise the next applyModel would bring back the old shape.
    m_model.frame.pointerShape = 0;
    if (cursor().shape() != Qt::ArrowCursor)
        setCursor(Qt::ArrowCursor);
}

void frmEditPhoto::focusFrame() {
    // us_Photo receives the typed keys, so without the focus photoKeyPress would not be reached.
    if (m_model.frame.TakesFocus())
        us_Photo->setFocus();
}

// The rule is a pointer to a CropFrame method, which lets six connections share the conversion and
// the refresh. A position of 20 pixels at 15 twips each reaches the rule as 300.
void frmEditPhoto::relayMouse(FrameMouseRule rule, int Button, int Shift, QPointF position) {
    const float X = float(position.x()) * m_twips.x;
    const float Y = float(position.y()) * m_twips.y;
    (m_model.frame.*rule)(m_model.view, Button, Shift, X, Y);
    applyModel();
}

void frmEditPhoto::photoKeyPress(int KeyAscii) {
    if (m_model.frame.KeyPress(m_model.view, KeyAscii))
        applyModel();
}

void frmEditPhoto::moveFrame(FrameDirection direction, int pixels) {
    // The two axes have their own twips per pixel, so the step must use the factor of its
    // direction: 10 pixels at 15 are 150 twips.
    const bool across = direction == FrameDirection::Left || direction == FrameDirection::Right;
    const float step = float(pixels) * (across ? m_twips.x : m_twips.y);
    if (m_model.MoveFrame(direction, step))
        applyModel();
}

void frmEditPhoto::zoomAtFrame(bool zoomIn) {
    RunTrapped(ErrorSource, ErrorOrder, this, [this, zoomIn] {
        m_model.ZoomAtFrame(zoomIn);
        applyModel();
        commonEnding();
    });
}

void frmEditPhoto::horizontalScrolled(int value) {
    m_model.view.setHorizontalValue(value);
    applyModel();
}

void frmEditPhoto::verticalScrolled(int value) {
    m_model.view.setVerticalValue(value);
    applyModel();
}

void frmEditPhoto::commonEnding() {
    focusFrame();
}

// Splits the buttons in two groups. Open, save, camera and close lead to methods with their own
// ending; the others change the model and share one trap, one refresh and one ending further down.
void frmEditPhoto::tb_EditPhoto_ButtonClick(const QString& key) {
    if (key == QLatin1String(desk::RosterControls::SaveNextKey)) {
        saveAndNext();
        return;
    }
    const std::optional<EditorButton> button = ButtonFromKey(key);
    // Other actions on the same bar arrive here too; for them only the focus goes back to the
    // frame.
    if (!button) {
        commonEnding();
        return;
    }
    switch (*button) {
    case EditorButton::Open:
        openPicture();
        return;
    case EditorButton::Save:
        savePhoto();
        return;
    case EditorButton::Camera:
        RunTrapped(ErrorSource, ErrorOrder, this, [this] { handOverToCamera(); });
        return;
    case EditorButton::Exit:
        // This goes through closeEvent, so it normally ends the process.
        close();
        return;
    case EditorButton::Edit:
    case EditorButton::Delete:
    case EditorButton::Enlarge:
    case EditorButton::Narrow:
    case EditorButton::Fit:
        break;
    }
    RunTrapped(ErrorSource, ErrorOrder, this, [this, button] {
        switch (*button) {
        case EditorButton::Edit:
            m_model.Edit();
            // Cleared so that the applyModel below measures the place anew, also if an earlier
            // copy is still showing.
            m_copyPlace.reset();
            // The copy shows the same shared picture as the view, shifted and clipped by its box;
            // no pixels are cut out until the photo is rendered or grabbed.
            img_StuPhoto->setPicture(m_picture);
            img_StuPhoto->setStretch(true);
            break;
        case EditorButton::Delete:
            m_model.Delete();
            break;
        case EditorButton::Enlarge:
            m_model.Enlarge();
            break;
        case EditorButton::Narrow:
            m_model.Narrow();
            break;
        case EditorButton::Fit:
            m_model.Fit();
            break;
        default:
            break;
        }
        applyModel();
        commonEnding();
    });
}

void frmEditPhoto::openPicture() {
    // The folder of the last opened picture, the user's pictures folder and the home folder are
    // the candidates handed over.
    const QString startFolder = OpenDialogFolder(
        ReadSetting(keys::PictureFolder, QString()),
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation), QDir::homePath());
    // A cancelled dialog is no failure to report.
    const std::optional<QString> file =
        AppDialogs().askOpenFile(this, {PictureFileFilter(), startFolder});
    if (!file) {
        commonEnding();
        return;
    }
    OpenPictureFile(*file);
}

void frmEditPhoto::OpenPictureFile(const QString& file) {
    RunTrapped(ErrorSource, ErrorOrder, this, [this, &file] {
        if (!QFileInfo::exists(file)) {
            AppDialogs().message(this, FileMissingText, MessageIcon::Warning);
            return;
        }
        // Decoded into a new picture first: a file that does not decode leaves the view as it
        // was.
        auto picture = std::make_shared<const PhotoPicture>(ReadPictureFile(file));
        // What the note said was of the picture before.
        sayFraming({});
        m_picture = picture;
        img_Photo->setPicture(picture);
        img_StuPhoto->setPicture(picture);
        m_model.Open(float(picture->size().width()) * m_twips.x,
                     float(picture->size().height()) * m_twips.y, FitOnOpen());
        WriteSetting(keys::PictureFolder, QFileInfo(file).absolutePath());
        applyModel();
        commonEnding();
    });
}

bool frmEditPhoto::OpenForReview(const batchwindow::ReviewRequest& request, QString* whyNot) {
    if (QApplication::activeModalWidget()) {
        *whyNot = QStringLiteral("请先关闭打开着的对话框，再改正这张图片。");
        return false;
    }
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        auto* editor = qobject_cast<frmEditPhoto*>(window);
        if (!editor || !editor->isVisible())
            continue;
        if (editor->isMinimized())
            editor->showNormal();
        editor->raise();
        editor->activateWindow();
        editor->openForReview(request);
        return true;
    }
    *whyNot = QStringLiteral("照片编辑窗口没有打开：请先在拍照窗口中按“编辑”回到照片编辑。");
    return false;
}

void frmEditPhoto::openForReview(const batchwindow::ReviewRequest& request) {
    if (request.profile != m_profile.name)
        m_chooser->choose(request.profile);
    const qint64 before = m_picture ? m_picture->image().cacheKey() : 0;
    OpenPictureFile(request.picture);
    if (!m_picture || m_picture->image().cacheKey() == before)
        return;
    RunTrapped(ErrorSource, ErrorOrder, this, [this, &request] {
        const QSizeF size(m_picture->size());
        const QRectF& crop = request.crop;
        if (!crop.isEmpty() && m_picture->size() == request.pictureSize)
            m_model.AutoFrame(QRectF(crop.left() / size.width(), crop.top() / size.height(),
                                     crop.width() / size.width(), crop.height() / size.height()));
        QStringList lines = request.notes;
        if (lines.isEmpty() && !crop.isEmpty())
            lines << QStringLiteral("批量处理的框选，核对后剪切并保存。");
        sayFraming(lines);
        applyModel();
    });
    if (!request.examinee.isEmpty()) {
        QString whyNot;
        // The roster answers later; a refusal reaches the operator as any call's does.
        if (roster::RosterSession* session = m_desk->ensureSession(&whyNot))
            session->callUp(request.examinee);
        else
            AppDialogs().message(this, whyNot, MessageIcon::Warning);
    }
    commonEnding();
}

void frmEditPhoto::savePhoto() {
    RunTrapped(ErrorSource, ErrorOrder, this, [this] {
        // On another outcome the model is not told of a save, and the cut stays ready for a new
        // attempt.
        if (RunPhotoSave(this, *m_target, m_profile, photoSource()) != SaveOutcome::Saved)
            return;
        m_model.SaveSucceeded();
        applyModel();
        commonEnding();
    });
}

void frmEditPhoto::saveAndNext() {
    // Only the cut is saved, as by 保存.
    if (!m_model.buttons.enabled(EditorButton::Save))
        return;
    RunTrapped(ErrorSource, ErrorOrder, this, [this] {
        const desk::SaveAndNextResult saved = m_roster->saveAndNext(this, m_profile, photoSource());
        if (saved.outcome != SaveOutcome::Saved)
            return;
        // The next examinee is never offered the previous one's picture.
        closePicture();
        commonEnding();
    });
}

void frmEditPhoto::closePicture() {
    m_model.Close();
    m_copyPlace.reset();
    m_picture.reset();
    img_Photo->setPicture(nullptr);
    img_StuPhoto->setPicture(nullptr);
    sayFraming({});
    applyModel();
    // The keys stay the window's: its commands work without a frame to hold the focus.
    if (QWidget* focused = focusWidget(); focused && focused->isHidden())
        setFocus();
}

// Bundles the ways to get at the photo as callbacks, so the saving code need not know the window.
// They capture this window and must not be called after it is gone.
PhotoSource frmEditPhoto::photoSource() {
    PhotoSource source;
    source.grabView = [this] {
        return GrabWindowPicture(pic_StuPhoto);
    };
    source.showReloaded = [this](const QImage& bitmap) {
        m_saveViewImage->setPicture(std::make_shared<const PhotoPicture>(bitmap));
        m_saveViewImage->setGeometry(QRect(QPoint(0, 0), bitmap.size()));
        // Both edges are added so that the client area is exactly as large as the bitmap: with a
        // frame width of 1, a bitmap of 100 x 140 needs a box of 102 x 142.
        const int border = 2 * Pic_SaveView->frameWidth();
        Pic_SaveView->resize(bitmap.width() + border, bitmap.height() + border);
    };
    source.renderPhoto = [this] {
        return renderPhoto();
    };
    return source;
}

QImage frmEditPhoto::renderPhoto() const {
    // Without a picture or a cut the result is a null image.
    if (!m_picture || !m_model.copyVisible)
        return QImage();
    // The cut as it lies in pic_StuPhoto, whose top-left corner is the frame's.
    const PhotoFraming framing{img_StuPhoto->size(),
                               img_StuPhoto->pos() + pic_StuPhoto->client()->pos(), m_frameScale};
    // The colours come from the widgets' palettes, so the rendered photo matches what the cut
    // shows on screen.
    PhotoLook look;
    look.background = pic_StuPhoto->palette().color(pic_StuPhoto->backgroundRole());
    look.pictureOutline = img_StuPhoto->palette().color(QPalette::WindowText);
    if (m_profile.ring)
        look.ring = pic_StuPhoto->palette().color(QPalette::WindowText);
    return RenderPhoto(*m_picture, framing, m_profile.pixels, look);
}

void frmEditPhoto::refitFrame() {
    // A cut keeps the frame it was made with; the next resize or profile fits it again.
    if (m_model.copyVisible)
        return;
    // Measured against the view box as it is now, so the frame shrinks with a small window and
    // grows back with a larger one.
    const CropFrame::FrameSize size = CropFrame::SizeFor(m_profile, m_model.view.box, m_twips);
    const TwipsRect& frame = m_model.frame.frame;
    // Both sizes come from the same calculation, so an exact comparison is enough. An unchanged
    // size leaves the frame alone.
    if (size.width == frame.width && size.height == frame.height)
        return;
    m_frameScale = size.scale;
    m_model.ResizeFrame(size.width, size.height);
}

void frmEditPhoto::useProfile(const PhotoProfile& profile) {
    RunTrapped(ErrorSource, ErrorOrder, this, [this, &profile] {
        // A copy is kept, as later saves, guides and face plans read it long after the chooser's
        // signal.
        m_profile = profile;
        if (m_profile.face.checks.anyOn())
            face::PrepareSharedFaceDetector();
        const CropFrame::FrameSize size = CropFrame::SizeFor(profile, m_model.view.box, m_twips);
        // Scale and size are replaced together; with the old scale renderPhoto would read the new
        // frame wrongly.
        m_frameScale = size.scale;
        m_model.ResizeFrame(size.width, size.height);
        pic_StuPhoto->setBorder(profile.ring ? PictureBox::Border::FlatSingle
                                             : PictureBox::Border::None);
        applyModel();
        commonEnding();
    });
}

void frmEditPhoto::autoFrame() {
    if (!m_picture || !m_model.CanAutoFrame()) {
        commonEnding();
        return;
    }
    const qint64 key = m_picture->image().cacheKey();
    if (m_faceSearch->runningFor(key))
        return;
    // Faces down to one whose head the zoom can still bring to the profile's share of the
    // frame, from the cheapest of the picture's copies that still shows them.
    const QSize size = m_picture->size();
    const double smallest =
        face::SmallestFaceToFill(size, double(m_model.frame.frame.height) / double(m_twips.y),
                                 PhotoView::ZoomLimit, m_profile.face.targets.headMin);
    m_faceSearch->start(key, m_picture->levelFor(face::DetectionScale(size, smallest)), size,
                        smallest);
    sayFraming({QString::fromUtf8(FramingCommands::DetectingText)});
    commonEnding();
}

void frmEditPhoto::facesFound(qint64 pictureKey, const face::FaceDetection& detection) {
    // The operator opened another picture, cut or left meanwhile: the faces are of the past.
    if (!m_picture || pictureKey != m_picture->image().cacheKey() ||
        detection.pictureSize != m_picture->size() || !m_model.CanAutoFrame()) {
        sayFraming({});
        return;
    }
    RunTrapped(ErrorSource, ErrorOrder, this, [this, &detection] {
        const face::AutoFramePlan plan = face::PlanAutoFrame(
            detection, m_profile.pixels, m_profile.face.targets, leastHeadOnScreen());
        QStringList lines = plan.messages;
        if (plan.framing) {
            const QSizeF size(m_picture->size());
            const QRectF& crop = plan.framing->crop;
            const std::optional<QRectF> placed = m_model.AutoFrame(
                QRectF(crop.left() / size.width(), crop.top() / size.height(),
                       crop.width() / size.width(), crop.height() / size.height()));
            if (placed) {
                // What the frame covers now that the placement rules have had their say.
                const QRectF covered(placed->left() * size.width(), placed->top() * size.height(),
                                     placed->width() * size.width(),
                                     placed->height() * size.height());
                lines = plan.notes + face::FramingMessages(
                                         face::FramingOf(*plan.head, plan.framing->wanted, covered,
                                                         m_picture->size(), m_profile.pixels),
                                         m_profile.pixels, m_profile.face.targets);
                if (lines.isEmpty())
                    lines << QString::fromUtf8(FramingCommands::FramedText);
            }
        }
        sayFraming(lines);
        applyModel();
        commonEnding();
    });
}

double frmEditPhoto::leastHeadOnScreen() const {
    // The picture shown at most PhotoView::ZoomLimit times its size: the head of the fewest
    // picture pixels that can still take the profile's least share of the frame.
    const double frameHeight = double(m_model.frame.frame.height) / double(m_twips.y);
    return m_profile.face.targets.headMin * frameHeight / PhotoView::ZoomLimit;
}

void frmEditPhoto::undoAutoFrame() {
    RunTrapped(ErrorSource, ErrorOrder, this, [this] {
        // The note goes only if a framing was really taken back.
        if (m_model.UndoAutoFrame())
            sayFraming({});
        applyModel();
        commonEnding();
    });
}

// Ties the text to the present framing and then decides whether it shows. An empty list hides it.
void frmEditPhoto::sayFraming(const QStringList& lines) {
    m_note->say(lines);
    m_noteFor = m_model.FramedPart();
    applyFraming();
}

// Replaces the editor by the camera window. If that fails by an error flag or an exception, the
// editor comes back and its work is still there.
void frmEditPhoto::handOverToCamera() {
    hide();
    bool handedOver = false;
    // The editor must not stay hidden with nothing on screen if the hand-over fails.
    struct ShowAgain {
        frmEditPhoto* window;
        // A reference, so the destructor sees the value at the end of the hand-over and not the
        // one at its start.
        const bool& handedOver;
        ~ShowAgain() {
            if (!handedOver)
                window->show();
        }
    } showAgain{this, handedOver};

    std::unique_ptr<CameraWindow> camera = NewCameraWindow(m_target, m_desk);
    camera->FormLoad();
    // Returning from here runs ShowAgain with handedOver still false, which shows the editor
    // again.
    if (camera->IsErr()) {
        camera->Unload();
        return;
    }
    // Must be cleared before close, or closeEvent would end the process and the camera window with
    // it.
    IsExitApp = false;
    // Shown before the editor closes, so the application never finds itself without a window.
    camera->Show();
    // Set before close, so that ShowAgain does not show a window that has just been closed.
    handedOver = true;
    close();
}

} // namespace kavrel
