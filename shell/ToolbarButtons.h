#pragma once

#include <QIcon>
#include <QKeySequence>
#include <QList>
#include <QString>

class QAction;
class QToolBar;

namespace kavrel {

// The toolbars' image list, shared by the editor and the camera window, keyed "Camera",
// "Delete", "Save", "Exit", "Edit", "Open", "Enlarge", "Narrow" and "Fit": the icon theme's image
// where the desktop has one, else Kavrel's own. An unknown key gives an empty icon.
QIcon ToolbarIcon(const QString& imageKey);

// Adds one keyed button to a toolbar: the action's objectName is the key, with the caption, the
// image of imageKey, the description as status tip and the tool tip. A button without a tool
// tip shows none (Qt would show the caption instead).
QAction* AddToolbarButton(QToolBar* toolbar, const QString& key, const QString& caption,
                          const QString& imageKey, const QString& description,
                          const QString& toolTip);

// The same for a command added after the first buttons where room is short: only its image
// shows; the caption is in the tool tip.
QAction* AddToolbarIconButton(QToolBar* toolbar, const QString& key, const QString& caption,
                              const QString& imageKey, const QString& toolTip);

// Gives a button (or any action of a window) its keys: the first one is named in the tool tip,
// "打开考生照片图片 (Ctrl+O)", also on a button that had no tool tip ("剪切 (Ctrl+X)"); the
// others are further keys for the same command.
void SetButtonKeys(QAction* action, const QList<QKeySequence>& keys);

} // namespace kavrel
