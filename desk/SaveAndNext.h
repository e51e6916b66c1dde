#pragma once

#include "RosterDesk.h"

#include "PhotoProfile.h"
#include "PhotoSaveCommand.h"

#include <functional>

class QWidget;

namespace kavrel::desk {

struct SaveAndNextResult {
    SaveOutcome outcome = SaveOutcome::NotSaved;
    // Once saved, for the window and the panel: whose photo went into which file, and who is
    // called up next ("已保存 … 下一位：…").
    QString report;
};

// 保存并下一个, the same in both windows: the photo of the examinee called up goes through the
// photo road to the file the roster names (RosterSaveTarget: no dialog, the retake question, the
// question about a photo identical to another examinee's, the old photo kept until the new one is
// complete), is recorded, and callNext calls up the next examinee and says who it is. The save's
// success is not a box: the window shows the report. A record kept on this machine while the
// roster cannot be reached, or one the roster refused, is told to the operator in a box; after a
// refusal the examinee stays called up. Failures of the save itself throw Failure, as
// RunPhotoSave does.
SaveAndNextResult RunSaveAndNext(QWidget* parent, RosterDesk& desk, const PhotoProfile& profile,
                                 const PhotoSource& source,
                                 const std::function<QString()>& callNext);

// The report's text.
QString SavedReportText(const QString& number, const QString& name, const QString& fileName,
                        const QString& next);

} // namespace kavrel::desk
