#pragma once

#include <QIcon>
#include <QString>

namespace kavrel {

// The toolbars' image list, shared by the editor and the camera window, keyed "Camera",
// "Delete", "Save", "Exit", "Edit", "Open", "Enlarge" and "Narrow": the icon theme's image where
// the desktop has one, else Kavrel's own. An unknown key gives an empty icon.
QIcon ToolbarIcon(const QString& imageKey);

} // namespace kavrel
