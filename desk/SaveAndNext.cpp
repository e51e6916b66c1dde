#include "SaveAndNext.h"

#include "RosterSaveTarget.h"
#include "RosterSession.h"

#include "Dialogs.h"

namespace kavrel::desk {

SaveOutcome RunSaveAndNext(QWidget* parent, RosterDesk& desk, const PhotoProfile& profile,
                           const PhotoSource& source, const std::function<void()>& callNext) {
    QString whyNot;
    roster::RosterSession* session = desk.ensureSession(&whyNot);
    if (!session) {
        AppDialogs().message(parent, whyNot, MessageIcon::Warning);
        return SaveOutcome::NotSaved;
    }
    // The retake question shows the photo as this save will make it.
    RosterSaveTarget target(*session, desk.photoFolder(),
                            profile.builtIn ? source.grabView : source.renderPhoto);
    const SaveOutcome outcome = RunPhotoSave(parent, target, profile, source);
    if (outcome != SaveOutcome::Saved || !target.record())
        return outcome;
    const roster::RecordResult& record = *target.record();
    // A record kept for the background is said in the saved box and the panel: no more boxes.
    if (record.outcome == roster::RecordOutcome::Failed)
        AppDialogs().message(parent, record.message, MessageIcon::Warning);
    else if (callNext)
        callNext();
    return outcome;
}

} // namespace kavrel::desk
