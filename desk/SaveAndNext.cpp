#include "SaveAndNext.h"

#include "RosterSaveTarget.h"
#include "RosterSession.h"

#include "Dialogs.h"

#include <QFileInfo>

namespace kavrel::desk {

QString SavedReportText(const QString& number, const QString& name, const QString& fileName,
                        const QString& next) {
    QString text = QStringLiteral("已保存 %1 %2 的照片 %3。").arg(number, name, fileName);
    if (!next.isEmpty())
        text += QLatin1Char(' ') + next;
    return text;
}

SaveAndNextResult RunSaveAndNext(QWidget* parent, RosterDesk& desk, const PhotoProfile& profile,
                                 const PhotoSource& source,
                                 const std::function<QString()>& callNext) {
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
    const roster::RecordResult& record = *target.record();
    if (record.outcome != roster::RecordOutcome::Recorded)
        AppDialogs().message(parent, record.message, MessageIcon::Warning);
    QString next;
    if (record.outcome != roster::RecordOutcome::Failed && callNext)
        next = callNext();
    if (saving)
        result.report = SavedReportText(saving->examinee.number, saving->examinee.name,
                                        QFileInfo(target.path()).fileName(), next);
    return result;
}

} // namespace kavrel::desk
