#include "ProgramStart.h"

#include "EditorOpener.h"
#include "FaceDetector.h"
#include "PhotoPathTarget.h"
#include "PictureHandOff.h"
#include "frmEditPhoto.h"

#include <QTimer>

#include <memory>
#include <utility>

namespace kavrel {

bool StartWithEditor(const StartupInputs& inputs) {
    // The picture named on the command line opens in the first editor only. The editor saves
    // through the photo path that start-up built, and hands that target on.
    auto picture = std::make_shared<QString>(inputs.picture);
    SetEditorOpener([picture](const QString& photoPath) {
        frmEditPhoto::OpenNew(std::make_shared<PhotoPathTarget>(photoPath),
                              std::exchange(*picture, QString()));
    });
    SetHandedPictureReceiver(&frmEditPhoto::OpenHandedPicture);
    if (!RunStartup(inputs))
        return false;
    // Queued behind the editor's first show: the read does not delay it.
    QTimer::singleShot(0, [] { face::PrepareSharedFaceDetector(); });
    return true;
}

} // namespace kavrel
