#pragma once

#include <QIcon>
#include <QString>

class QAction;
class QKeySequence;
class QMenu;
class QToolBar;

namespace kavrel {

// The toolbars' image list, shared by the editor and the camera window, keyed "Camera",
// "Delete", "Save", "Exit", "Edit", "Open", "Enlarge" and "Narrow": the icon theme's image where
// the desktop has one, else Kavrel's own. An unknown key gives an empty icon.
QIcon ToolbarIcon(const QString& imageKey);

// Adds one keyed button to a toolbar: the action's objectName is the key, with the caption, the
// image of imageKey, the description as status tip and the tool tip. A button without a tool
// tip shows none (Qt would show the caption instead).
QAction* AddToolbarButton(QToolBar* toolbar, const QString& key, const QString& caption,
                          const QString& imageKey, const QString& description,
                          const QString& toolTip);

// Adds a keyed button that opens a menu at once (a chooser), after the toolbar's other buttons:
// text only, the caption showing what is chosen, the tool tip naming its key. The key is a
// shortcut of the toolbar's window that opens the menu too (where a narrow window has moved the
// button into the toolbar's » menu, below the toolbar's end).
QAction* AddToolbarMenuButton(QToolBar* toolbar, const QString& key, const QString& caption,
                              const QString& toolTip, const QKeySequence& shortcut, QMenu* menu);

} // namespace kavrel
