#pragma once

#include "PhotoProfile.h"
#include "SaveTarget.h"

#include <QImage>

#include <functional>

class QWidget;

namespace kavrel {

// Where a window's photo comes from.
struct PhotoSource {
    // The built-in output: the grab of the box laid over the frame, and the window's hidden
    // save view that shows the reloaded bitmap.
    std::function<QImage()> grabView;
    std::function<void(const QImage&)> showReloaded;
    // Any other profile: the photo rendered at the profile's pixel size.
    std::function<QImage()> renderPhoto;
};

enum class SaveOutcome {
    Cancelled, // the operator cancelled the save dialog: nothing was said or written
    Saved,     // the photo is in place and "保存照片成功！" was shown (unless asked not to)
    NotSaved,  // the encoder refused the photo or the profile's window cannot be met: said so
    Declined,  // the operator went back at a question (the checks, the target's): nothing written
};

// How a successful save is told: in the box "保存照片成功！", or by the caller in its window.
enum class SavedReport { Box, Caller };

// The Save command of both windows, once. When the profile has checks on, the photo is checked
// first and every failure is shown in one question beside the photo, 仍然保存 or 返回 (before
// any file is chosen, so that going back changes nothing). Then the target chooses the file (the
// save dialog when it asks) and sees the bytes about to be written (it may stop the save), the
// photo is written by the built-in road or the profile road, the target hears of the saved file,
// and the operator is told "保存照片成功！" (an information box with what the target adds, or
// nothing when the caller reports it), "保存照片失败！" or why the profile cannot be met. Failures
// of the save itself (a folder that cannot be written, a full disk) throw Failure for the window's
// error path.
SaveOutcome RunPhotoSave(QWidget* parent, SaveTarget& target, const PhotoProfile& profile,
                         const PhotoSource& source, SavedReport report = SavedReport::Box);

// The question of a photo that failed checks: the failures, one a line, and what to do.
QString PhotoCheckQuestionText(const QString& failures);
inline constexpr const char* CheckedPhotoCaption = "要保存的照片";
inline constexpr const char* SaveAnywayText = "仍然保存";
inline constexpr const char* GoBackText = "返回";

inline constexpr const char* SaveSucceededText = "保存照片成功！";
inline constexpr const char* SaveFailedText = "保存照片失败！";

} // namespace kavrel
