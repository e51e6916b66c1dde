#pragma once

#include "CameraChoice.h"
#include "CaptureGeometry.h"
#include "FaceDetection.h"
#include "PreviewMapping.h"
#include "Twips.h"

#include "PhotoProfile.h"
#include "PhotoRender.h"
#include "PhotoSaveCommand.h"
#include "SaveTarget.h"

#include "RosterDesk.h"

#include <QImage>
#include <QMainWindow>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QActionGroup;
class QLabel;
class QMenu;
class QToolBar;

namespace kavrel {

class FaceSearch;
class FrameGuides;
class FramingCommands;
class FramingNote;
class PictureBox;
class PhotoImage;
class ProfileChooser;
class CaptureDevice;
class StillCountdown;
class UShape;
class ViewNotice;

namespace desk {
class RosterControls;
}

// What the editor hands the camera window: the target both windows save through, how to open a
// fresh editor with it (the Edit command), and the desk's roster (none: the window makes one
// for the target's folder).
struct CaptureHandOver {
    CaptureHandOver() = default;
    CaptureHandOver(SharedSaveTarget saveTarget, std::function<void(SharedSaveTarget)> editor,
                    desk::SharedRosterDesk desk = {})
        : target(std::move(saveTarget)), openEditor(std::move(editor)), roster(std::move(desk)) {}

    SharedSaveTarget target;
    std::function<void(SharedSaveTarget)> openEditor;
    desk::SharedRosterDesk roster;
};

// The camera window, "拍照": the live preview with the red frame over it; a still taken under
// the frame is saved as the photo. The editor hands over to it (hide itself, FormLoad, then
// either delete this window when IsErr is set, or close itself and show this one), and the
// Edit command hands back to a fresh editor.
//
// Beyond the five buttons: a camera menu (the attached cameras, 重新检测, the mirrored preview
// and the countdown), keys for the capture loop (Space takes the still, Esc or Backspace drops
// it, Enter saves), a preview that stops with a message when its camera is unplugged and says
// so while its camera sends nothing, and a camera format chosen for the output profile: a
// profile change starts the camera again when it needs another format. The still is the
// camera's full frame; the photo of a profile is rendered from its camera pixels. With a
// roster: 保存并下一个 and the 名单 menu after them, Enter and Return for 保存并下一个 (保存
// keeps its button), and the roster panel, for which the fixed window grows to the right.
class frmCapture : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* WaitText = "正在初始化视频窗口，请稍候...";
    static constexpr const char* NoCameraText =
        "无法连接到摄像头设备，请确认是否安装了摄像头及能正确使用";
    static constexpr const char* NoStillText = "请先进行照相，再保存相片！";
    static constexpr const char* NoFrameText = "摄像头没有送来图像，无法照相，请确认摄像头工作正常";
    static constexpr const char* AttemptText = "正在连接摄像头，第 %1 次尝试，请稍候...";
    static constexpr const char* CameraLostText =
        "摄像头“%1”已断开，预览已停止。请选择其他摄像头，或点“编辑”回到照片编辑。";
    static constexpr const char* CameraFailedText =
        "无法连接到摄像头“%1”，请确认它能正确使用，或选择其他摄像头";
    static constexpr const char* NoPreviewText = "没有正在使用的摄像头，请先选择摄像头再照相";
    static constexpr const char* StalledText =
        "摄像头“%"
        "1”已有几秒没有送来图像，预览停在最后一帧。请检查摄像头；图像恢复后预览会自动继续。";
    static constexpr const char* FallbackWaitText = "摄像头“%1”无法使用，正在改用“%2”，请稍候...";
    static constexpr const char* FellBackText = "无法连接到摄像头“%1”，已改用摄像头“%2”。";

    explicit frmCapture(CaptureHandOver handOver, QWidget* parent = nullptr);
    ~frmCapture() override;

    // Prepares the window and starts the preview while the wait window is shown; does not show
    // the window. IsErr tells whether it failed (the operator has been told already).
    void FormLoad();
    bool IsErr = false;

    // The toolbar's commands by button key: "Camera", "Cancel", "Save", "Edit", "Exit".
    void tb_Capture_ButtonClick(const QString& Key);

    bool previewOn() const { return IsPreviewOn; }
    bool photoTaken() const { return IsPhotoTaken; }
    bool exitApp() const { return IsExitApp; }
    // The frame's place and size in twips, as the window holds them.
    CaptureRect framePlace() const { return m_frame; }
    // The still in img_Photo (null before the first Camera).
    QImage still() const { return m_still; }
    const SharedSaveTarget& saveTarget() const { return m_handOver.target; }
    const desk::SharedRosterDesk& rosterDesk() const { return m_handOver.roster; }
    desk::RosterControls* rosterControls() const { return m_roster; }
    const PhotoProfile& profile() const { return m_profile; }
    ProfileChooser* profileChooser() const { return m_chooser; }
    // Auto-frame on the still (F), the guides (G) and the undo of auto-frame (Ctrl+Z).
    FramingCommands* framingCommands() const { return m_framing; }
    // The still under the frame as the profile's photo (what a save of any profile but the
    // built-in one encodes); null while no still is shown.
    QImage renderPhoto() const;
    // The camera whose preview runs; nothing while none runs.
    std::optional<CameraInfo> cameraInUse() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void loadSteps();
    void FormUnload();
    void us_Frame_MouseDown(int Button, int Shift, float X, float Y);
    void us_Frame_MouseUp(int Button, int Shift, float X, float Y);
    void editPhoto();
    void stillCommand();
    void takeStill();
    // Lays the still in its box over the frame, lined up with the preview around it.
    void layStill();
    void dropStill();
    // Auto-frame on the still: its zoom is fixed, so the frame moves over the face and the
    // operator hears how the examinee should move when the head's size is off.
    void autoFrame();
    void facesFound(qint64 stillKey, const face::FaceDetection& detection);
    void undoAutoFrame();
    void sayFraming(const QStringList& lines);
    void applyFraming();
    void savePhoto();
    void saveAndNext();
    PhotoSource photoSource();
    // The window's size, the toolbar's width and the roster panel's place for the room the
    // panel takes beside the view.
    void applyPanelRoom();
    void placeFrame();
    void useProfile(const PhotoProfile& profile);
    // Tells the camera the profile's frame: the preview's layout follows at once, the format at
    // the next start.
    void requestFormat();
    void buildCameraMenu();
    void refreshCameraMenu();
    void menuCommand(const std::function<void()>& command);
    void chooseCamera(const QByteArray& id);
    void rescanCameras();
    // Runs a start of the camera while the window is on screen, with the wait window; a
    // failure is logged, shown and left in the state band, and the window stays usable.
    bool startPreview(const std::function<bool()>& start);
    void tellFallback(const QString& source);
    void mirrorForCameraInUse();
    void cameraLost(const CameraInfo& camera);
    void cameraStalled(const CameraInfo& camera);
    void showPreviewState(const QString& text);
    void setMirror(bool mirrored);
    void showCountdown(int secondsLeft);
    void stopCountdown();
    void centreOnOwner();
    void place(QWidget* widget, const CaptureRect& rect);
    QWidget* dialogParent();

    bool IsPreviewOn = false;
    bool IsPhotoTaken = false;
    bool IsExitApp = false;
    float DragStartX = 0.0f;
    float DragStartY = 0.0f;

    TwipsPerPixel m_twips;
    CaptureHandOver m_handOver;
    PhotoProfile m_profile;
    // A profile chosen while a camera was starting, applied once the start is over.
    std::optional<PhotoProfile> m_pendingProfile;
    CaptureRect m_frame = capture_layout::us_Frame;
    QImage m_still;
    // How the preview showed the still when it was taken: the camera may stop, or the mirror
    // change, while the still is still framed.
    PreviewMapping m_stillMapping;
    // Where the still lies under the frame, in camera pixels, for the profile's photo.
    PhotoFraming m_stillFraming;
    std::unique_ptr<CaptureDevice> m_device;
    bool m_unloaded = false;
    bool m_placed = false;
    // A camera is being started while the window is on screen: commands wait.
    bool m_starting = false;
    StillCountdown* m_countdown;
    QMenu* m_cameraMenu;
    QActionGroup* m_cameraGroup;
    QAction* m_rescanAction;
    QAction* m_noCameraAction;
    QAction* m_mirrorAction;
    QAction* m_countdownAction;

    QWidget* m_client;
    QToolBar* tb_Capture;
    PictureBox* pic_Capture;
    UShape* us_Frame;
    PictureBox* pic_Photo;
    PhotoImage* img_Photo;
    QLabel* Pic_SaveView;
    ProfileChooser* m_chooser;
    desk::RosterControls* m_roster;
    QLabel* lbl_CameraState;
    QLabel* lbl_Countdown;
    FramingCommands* m_framing;
    FaceSearch* m_faceSearch;
    FrameGuides* m_guides;
    FramingNote* m_note;
    // What 保存并下一个 did, for a few seconds over the preview.
    ViewNotice* m_saveReport;
    // The frame's place before and after the last auto-frame, while its still is shown.
    struct AutoFrameUndo {
        CaptureRect before;
        CaptureRect after;
    };
    std::optional<AutoFrameUndo> m_autoFrameUndo;
    // The frame's place the note speaks of.
    CaptureRect m_noteFor;
};

} // namespace kavrel
