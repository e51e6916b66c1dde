#pragma once

#include "RosterDesk.h"

#include "Examinee.h"
#include "PhotoProfile.h"
#include "PhotoSaveCommand.h"
#include "RosterSession.h"

#include <functional>
#include <optional>

class QWidget;

namespace kavrel::desk {

// What 保存并下一个 did, for the window and the panel's report.
struct SaveAndNextResult {
    SaveOutcome outcome = SaveOutcome::NotSaved;
    // Once saved: whose photo went into which file, and where its record stands.
    roster::Examinee examinee;
    QString fileName;
    std::optional<roster::RecordResult> record;
};

// 保存并下一个, the same in both windows: the photo of the examinee called up goes through the
// photo road to the file the roster names (RosterSaveTarget: no dialog, the retake question, the
// question about a photo identical to another examinee's, the old photo kept until the new one is
// complete) and its record is kept and written in the background. The save's success is not a
// box: the window and the panel report it, truthfully as to the record (being written, written,
// or kept on this machine while the roster cannot be reached), and reportSaved calls up the
// next examinee. A record that could not even be kept is told in a box, and nobody else is
// called up. Failures of the save itself throw Failure, as RunPhotoSave does.
SaveAndNextResult RunSaveAndNext(QWidget* parent, RosterDesk& desk, const PhotoProfile& profile,
                                 const PhotoSource& source,
                                 const std::function<void(const SaveAndNextResult&)>& reportSaved);

} // namespace kavrel::desk
