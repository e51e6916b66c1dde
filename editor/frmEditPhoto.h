#pragma once

#include "EditorModel.h"
#include "FaceDetection.h"
#include "PhotoPicture.h"
#include "PhotoProfile.h"
#include "PhotoSaveCommand.h"
#include "SaveTarget.h"

#include "RosterDesk.h"

#include "ReviewHandOver.h"

#include "Twips.h"

#include <QMainWindow>
#include <QPoint>

#include <optional>

class QAction;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QScrollBar;
class QToolBar;
class QWheelEvent;

namespace kavrel {

class BorderShape;
class FaceSearch;
class FrameGuides;
class FramingCommands;
class FramingNote;
class PhotoImage;
class PictureBox;
class ProfileChooser;
class UShape;
class ViewNotice;

namespace desk {
class RosterControls;
}

// The photo editor, the start-up window: opens a picture, zooms and scrolls it under the crop
// frame, cuts the framed part and saves it as the photo file, or hands over to the camera.
// Its geometry and button state live in an EditorModel in twips; the widgets only show it.
// With a roster, 保存并下一个 (Enter) and the 名单 menu follow the toolbar's buttons, and the
// roster panel stands to the right of the view: the window widens by it, and its own
// layout applies to what is left.
class frmEditPhoto : public QMainWindow {
    Q_OBJECT
public:
    // Creates and loads the window (not shown). Its saves go through the target, which it hands
    // on to the camera window with the desk's roster (none given: one for the target's folder).
    explicit frmEditPhoto(SharedSaveTarget target, desk::SharedRosterDesk roster = {});
    ~frmEditPhoto() override;

    // Creates, loads and shows a fresh editor window (deleted when it is closed) that saves
    // through the target; a picture given opens in it once the window is up, as if chosen in the
    // open dialog.
    static frmEditPhoto* OpenNew(SharedSaveTarget target, const QString& picture = QString(),
                                 desk::SharedRosterDesk roster = {});

    // A picture handed over by a later start of the program: opened in the shown editor window,
    // brought to the front, as a dropped file is. False when no editor is shown or a dialog is
    // open (the later start then says that Kavrel runs).
    static bool OpenHandedPicture(const QString& file);

    // Opens a picture file as the "Open" command does once its dialog has chosen it (the same
    // checks, messages and error path): the dialog's choice, a file named on the command line
    // or dropped onto the window.
    void OpenPictureFile(const QString& file);

    // A picture from the batch window's review grid, opened in the shown editor window (brought
    // to the front): the batch's profile chosen, the picture opened and framed as the batch
    // framed it, the batch's reasons in the note line, and, with a roster, its examinee called
    // up, so that 保存并下一个 saves the corrected photo for them. False, and why, when no
    // editor is shown or a dialog is open.
    static bool OpenForReview(const batchwindow::ReviewRequest& request, QString* whyNot);
    void openForReview(const batchwindow::ReviewRequest& request);

    // 批量处理… (Ctrl+B), in the output profiles' menu.
    QAction* batchAction() const { return m_batchAction; }
    static constexpr const char* BatchText = "批量处理…";

    // Runs the command of a toolbar button, by its key.
    void tb_EditPhoto_ButtonClick(const QString& key);

    const EditorModel& model() const { return m_model; }
    const SharedSaveTarget& saveTarget() const { return m_target; }
    const desk::SharedRosterDesk& rosterDesk() const { return m_desk; }
    desk::RosterControls* rosterControls() const { return m_roster; }
    // The output profile in use, and its chooser on the toolbar.
    const PhotoProfile& profile() const { return m_profile; }
    ProfileChooser* profileChooser() const { return m_chooser; }
    // Auto-frame (F), the guides (G) and the undo of auto-frame (Ctrl+Z).
    FramingCommands* framingCommands() const { return m_framing; }
    // The cut as the profile's photo (what a save of any profile but the built-in one encodes);
    // null outside the Cut state.
    QImage renderPhoto() const;
    // The window's outer size in twips as the window keeps it.
    float windowWidth() const { return m_width; }
    float windowHeight() const { return m_height; }
    // The least outer width in twips: 7000, or more where the toolbar needs more.
    float minimumWidth() const { return m_minimumWidth; }

    // When true, unloading the editor ends the process.
    bool IsExitApp = false;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void createControls();
    void createToolbar();
    void createFrameKeys();
    void Form_Load();
    void Form_Resize();
    void Form_Click();
    void Form_MouseMove();

    void openPicture();
    void useProfile(const PhotoProfile& profile);
    // A profile's frame that the view's new size lets be larger, or makes too large, is fitted
    // again (the built-in output's never changes).
    void refitFrame();
    void savePhoto();
    void saveAndNext();
    // Puts the picture away after 保存并下一个: the empty view, which says who is called up now.
    void closePicture();
    void showNextStep();
    // The zoom in per cent and the picture's size in pixels, in the view's corner.
    void showZoom();
    PhotoSource photoSource();
    void handOverToCamera();
    // The least size for the toolbar's width and the roster panel's room.
    QSize leastSize() const;
    // The window's width for the room the roster panel takes beside the view.
    void fitToPanelRoom();
    int panelRoom() const;

    // Auto-frame: detection of the faces on a reduced copy, off this thread, then the placement.
    void autoFrame();
    void facesFound(qint64 pictureKey, const face::FaceDetection& detection);
    // The smallest head, in picture pixels, that auto-frame can bring to the targets.
    double leastHeadOnScreen() const;
    void undoAutoFrame();
    // Says what auto-frame found, for as long as the framing it describes stands.
    void sayFraming(const QStringList& lines);
    void applyFraming();
    void commonEnding();

    // A mouse event over the view or the picture, handed in twips to its crop-frame rule.
    using FrameMouseRule = void (CropFrame::*)(const PhotoView&, int, int, float, float);
    void relayMouse(FrameMouseRule rule, int Button, int Shift, QPointF position);
    void focusFrame();
    void photoKeyPress(int KeyAscii);
    void moveFrame(FrameDirection direction, int pixels);
    // + and −: a zoom step about the frame's centre.
    void zoomAtFrame(bool zoomIn);
    // A wheel turned over the view: scrolls it, or with Ctrl zooms at the pointer.
    bool viewWheel(const QWheelEvent* wheel);
    void horizontalScrolled(int value);
    void verticalScrolled(int value);

    // Puts every widget where the model says.
    void applyModel();
    void applyLayout();

    SharedSaveTarget m_target;
    desk::SharedRosterDesk m_desk;
    PhotoProfile m_profile;
    // View pixels per photo pixel: below 1 for a photo too large to frame at its pixel size.
    double m_frameScale = 1.0;
    EditorModel m_model;
    TwipsPerPixel m_twips;
    SharedPhotoPicture m_picture;
    // Client size in twips, and the size of the normal (not maximised) state.
    float m_width = 0.0f;
    float m_height = 0.0f;
    float m_normalWidth = 0.0f;
    float m_normalHeight = 0.0f;
    float m_minimumWidth = 0.0f;
    // The toolbar's width in pixels that m_minimumWidth was made for; -1 before load.
    int m_toolbarWidth = -1;
    bool m_surfacePressed = false;
    // Where the cut copy lies in pic_StuPhoto, in pixels, fixed when the cut is made.
    std::optional<QPoint> m_copyPlace;

    QWidget* m_surface = nullptr;
    QToolBar* tb_EditPhoto = nullptr;
    PictureBox* pic_Photo = nullptr;
    PhotoImage* img_Photo = nullptr;
    BorderShape* sp_Border = nullptr;
    UShape* us_Photo = nullptr;
    QScrollBar* hs_Photo = nullptr;
    QScrollBar* vs_Photo = nullptr;
    PictureBox* pic_StuPhoto = nullptr;
    PhotoImage* img_StuPhoto = nullptr;
    PictureBox* Pic_SaveView = nullptr;
    PhotoImage* m_saveViewImage = nullptr;
    ProfileChooser* m_chooser = nullptr;
    desk::RosterControls* m_roster = nullptr;
    // The arrow keys that move the frame, on while it shows.
    QList<QAction*> m_frameKeys;
    FramingCommands* m_framing = nullptr;
    FaceSearch* m_faceSearch = nullptr;
    FrameGuides* m_guides = nullptr;
    FramingNote* m_note = nullptr;
    QAction* m_batchAction = nullptr;
    // What 保存并下一个 did, for a few seconds over the view.
    ViewNotice* m_saveReport = nullptr;
    // In the empty view of a desk working from a roster: who is called up and what to do.
    QLabel* lbl_NextStep = nullptr;
    QLabel* lbl_Zoom = nullptr;
    // The framed part of the picture the note speaks of.
    QRectF m_noteFor;
};

} // namespace kavrel
