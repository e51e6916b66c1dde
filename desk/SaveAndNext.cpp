#include "SaveAndNext.h"

#include "RosterSaveTarget.h"
#include "RosterSession.h"

#include "Dialogs.h"

#include <QFileInfo>

namespace kavrel::desk {

SaveAndNextResult RunSaveAndNext(QWidget* parent, RosterDesk& desk, const PhotoProfile& profile,
                                 const PhotoSource& source,
                                 const std::function<void(const SaveAndNextResult&)>& reportSaved) {
    SaveAndNextResult result;
    QString whyNot;
    roster::RosterSession* session = desk.ensureSession(&whyNot);
    if (!session) {
        AppDialogs().message(parent, whyNot, MessageIcon::Warning);
        return result;
    }
    const std::optional<roster::ExamineeRecord> saving = session->current();
    // The retake question shows the photo as this save will make it.
    RosterSaveTarget target(*session, desk.photoFolder(),
                            profile.builtIn ? source.grabView : source.renderPhoto);
    result.outcome = RunPhotoSave(parent, target, profile, source, SavedReport::Caller);
    if (result.outcome != SaveOutcome::Saved || !target.record())
        return result;
    result.record = target.record();
    result.fileName = QFileInfo(target.path()).fileName();
    if (saving)
        result.examinee = saving->examinee;
    // A record kept for the background is said in the report and the panel: no box.
    if (result.record->outcome == roster::RecordOutcome::Failed)
        AppDialogs().message(parent, result.record->message, MessageIcon::Warning);
    if (reportSaved)
        reportSaved(result);
    return result;
}

} // namespace kavrel::desk
