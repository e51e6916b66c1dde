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
// "Delete", "Save", "Exit", "Edit", "Open", "Enlarge", "Narrow", "Fit", "Webcam", "Profile",
// "SaveNext" and "Roster": the icon theme's image where the desktop has one, else Kavrel's own.
// An unknown key gives an empty icon.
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

// Gives a button (or any action of a window) its keys, as shortcuts of its window, and names
// the `named` ones at the end of its tool tip: "保存所拍的照片 (Enter)", also on a button that had
// no tool tip ("剪切 (Ctrl+X)"); `alsoAccepted` work too without being named (Return beside
// Enter).
void SetButtonKeys(QAction* action, const QList<QKeySequence>& named,
                   const QList<QKeySequence>& alsoAccepted = {});

// Adds a button after the keyed ones that opens `menu` at once: icon only, so that it fits
// where the row has little room left, with the tool tip saying what it is for. The returned
// action's objectName is the key. Assistive technology sees a menu button called `name` whose
// child is the menu with all its items (each can be pressed from there), and whose press opens
// the menu without waiting for it to close.
QAction* AddToolbarMenuButton(QToolBar* toolbar, const QString& key, const QString& imageKey,
                              const QString& name, const QString& toolTip, QMenu* menu);

// Adds a chooser after the keyed buttons: a menu button like the one above (its image only)
// whose caption, the action's text, is what is chosen; the tool tip says it too and names the
// key. The key, a shortcut of the window, opens the menu, also when a narrow window has put the
// button into the » menu.
QAction* AddToolbarChooser(QToolBar* toolbar, const QString& key, const QString& imageKey,
                           const QString& name, const QString& caption, const QString& toolTip,
                           const QKeySequence& shortcut, QMenu* menu);
// Shows a new choice on a chooser: its caption and tool tip.
void SetChooserCaption(QToolBar* toolbar, QAction* chooser, const QString& caption,
                       const QString& toolTip);

} // namespace kavrel
