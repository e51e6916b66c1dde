#pragma once

#include <QFile>
#include <QString>

#include <memory>

namespace kavrel {

// A file for bytes that wait during a save (the intermediate bitmap of the photo), open for
// reading and writing, that has no name anyone could open or that a kill could leave behind:
// made without a name in `folder` (on the photo's own file system, where a full disk shows as
// before), or where that file system cannot, in this account's private state folder, named
// there only for the moment between its creation and its removal. Null with the system's
// reason when neither can be made.
std::unique_ptr<QFile> OpenUnnamedFile(const QString& folder, QString* error);

} // namespace kavrel
