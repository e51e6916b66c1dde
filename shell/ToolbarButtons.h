#pragma once

#include <QIcon>
#include <QKeySequence>
#include <QList>
#include <QString>

class QAction;
class QMenu;
class QToolBar;

namespace kavrel {

// The toolbars' image list, shared by the editor and the camera window, keyed "Camera",
// "Delete", "Save", "Exit", "Edit", "Open", "Enlarge", "Narrow" and "Webcam": the icon theme's
// image where the desktop has one, else Kavrel's own. An unknown key gives an empty icon.
QIcon ToolbarIcon(const QString& imageKey);

// Adds one keyed button to a toolbar: the action's objectName is the key, with the caption, the
// image of imageKey, the description as status tip and the tool tip. A button without a tool
// tip shows none (Qt would show the caption instead).
QAction* AddToolbarButton(QToolBar* toolbar, const QString& key, const QString& caption,
                          const QString& imageKey, const QString& description,
                          const QString& toolTip);

// Gives a button its keys, as shortcuts of the window, and names the first of them at the end of
// its tool tip: "保存所拍的照片 (Enter)". `named` are shown in the tip; `alsoAccepted` work too
// (Return beside Enter).
void SetButtonKeys(QAction* action, const QList<QKeySequence>& named,
                   const QList<QKeySequence>& alsoAccepted = {});

// Adds a button after the keyed ones that opens `menu` at once: icon only, so that it fits
// where the row has little room left, with the tool tip saying what it is for. The returned
// action's objectName is the key.
QAction* AddToolbarMenuButton(QToolBar* toolbar, const QString& key, const QString& imageKey,
                              const QString& toolTip, QMenu* menu);

} // namespace kavrel
