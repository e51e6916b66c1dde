#pragma once

#include "PhotoProfile.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QToolBar;
class QWidget;

namespace kavrel {

// The output-profile chooser of both windows: a button after the toolbar's specified ones,
// showing the name of the profile in use, with a menu of every profile (built-in, presets,
// the operator's own), 自定义规格… to define one and 删除此规格 to remove the operator's
// profile in use, and below them the window's framing commands. Key P opens the menu. Both windows'
// rows have little room left, so the button shows its image only; the profile's name is in its tool
// tip and checked in the menu. A choice is remembered (ChooseProfile) and reported through
// `chosen`; the window then fits its frame to it.
class ProfileChooser : public QObject {
    Q_OBJECT
public:
    ProfileChooser(QToolBar* toolbar, const PhotoProfile& current);

    const PhotoProfile& current() const { return m_current; }
    QMenu* menu() const { return m_menu; }
    QAction* button() const { return m_button; }

    // Picks a profile by name, as the menu does; false when there is none of that name.
    bool choose(const QString& name);

    // The window's commands that work on the profile's framing (auto-frame, the guides), shown
    // below the profiles: the toolbar rows have no room left for buttons of their own. The
    // window keeps them (and their keys); the menu only lists them.
    void addCommands(const QList<QAction*>& commands);

    // How the operator defines a profile: the dialog unless a test replaced it. Gets the window
    // and a starting profile; nothing when cancelled.
    using ProfileEditor =
        std::function<std::optional<PhotoProfile>(QWidget* parent, const PhotoProfile& start)>;
    static void SetProfileEditor(ProfileEditor editor);

signals:
    void chosen(const PhotoProfile& profile);

private:
    void rebuildMenu();
    void defineProfile();
    void removeCurrent();
    void take(const PhotoProfile& profile);

    QToolBar* m_toolbar;
    QWidget* m_window;
    QMenu* m_menu;
    QAction* m_button;
    PhotoProfile m_current;
    QList<QAction*> m_commands;
    // What rebuildMenu() made: the entries, separators and group it drops on the next rebuild.
    QList<QPointer<QObject>> m_items;
};

} // namespace kavrel
