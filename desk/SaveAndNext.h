#pragma once

#include "RosterDesk.h"

#include "PhotoProfile.h"
#include "PhotoSaveCommand.h"

#include <functional>

class QWidget;

namespace kavrel::desk {

// 保存并下一个, the same in both windows: the photo of the examinee called up goes through the
// photo road to the file the roster names (RosterSaveTarget: no dialog, the retake question, the
// old photo kept until the new one is complete), is recorded, and callNext calls up the next
// examinee. A record kept on this machine while the roster cannot be reached, or one the roster
// refused, is told to the operator; after a refusal the examinee stays called up. Failures of
// the save itself throw Failure, as RunPhotoSave does.
SaveOutcome RunSaveAndNext(QWidget* parent, RosterDesk& desk, const PhotoProfile& profile,
                           const PhotoSource& source, const std::function<void()>& callNext);

} // namespace kavrel::desk
