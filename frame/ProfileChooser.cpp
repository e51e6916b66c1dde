#include "ProfileChooser.h"

#include "ProfileDialog.h"
#include "ProfileStore.h"

#include "ToolbarButtons.h"

#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QToolBar>

#include <algorithm>

namespace kavrel {

namespace {

// Created on first use and empty until SetProfileEditor() fills it; while it is empty,
// defineProfile() falls back to ProfileDialog. Setting an empty function brings the dialog back.
ProfileChooser::ProfileEditor& profileEditor() {
    static ProfileChooser::ProfileEditor editor;
    return editor;
}

bool isOwnProfile(const QString& name) {
    const auto own = UserProfiles();
    return std::any_of(own.begin(), own.end(),
                       [&](const PhotoProfile& profile) { return profile.name == name; });
}

QString toolTipOf(const PhotoProfile& profile) {
    // Both arguments go in one arg() call, so a "%2" inside a profile name stays literal text.
    return QStringLiteral("输出规格：%1 %2 (P)").arg(profile.name, ProfileSummary(profile));
}

} // namespace

void ProfileChooser::SetProfileEditor(ProfileEditor editor) {
    profileEditor() = std::move(editor);
}

ProfileChooser::ProfileChooser(QToolBar* toolbar, const PhotoProfile& current)
    : QObject(toolbar), m_toolbar(toolbar), m_window(toolbar->window()), m_menu(new QMenu(toolbar)),
      m_current(current) {
    m_menu->setObjectName(QStringLiteral("ProfileMenu"));
    m_button = AddToolbarChooser(toolbar, QStringLiteral("Profile"), QStringLiteral("Profile"),
                                 QStringLiteral("输出规格"), m_current.name, toolTipOf(m_current),
                                 QKeySequence(Qt::Key_P), m_menu);
    // Read afresh each time it opens: a profile defined in the other window shows up.
    connect(m_menu, &QMenu::aboutToShow, this, &ProfileChooser::rebuildMenu);
    rebuildMenu();
}

void ProfileChooser::addCommands(const QList<QAction*>& commands) {
    m_commands += commands;
    rebuildMenu();
}

void ProfileChooser::rebuildMenu() {
    for (QAction* command : m_commands)
        m_menu->removeAction(command);
    // Only the items made here go: the menu's children also hold its own menuAction(), which
    // Qt's shortcut lookup reaches through every command listed here whenever another window
    // (a message box) is active. An item may be rebuilding the menu from its own triggered
    // signal: the old items go once that has returned.
    for (const QPointer<QObject>& old : std::as_const(m_items)) {
        if (!old)
            continue;
        if (auto* action = qobject_cast<QAction*>(old.data()))
            m_menu->removeAction(action);
        old->setParent(nullptr);
        old->deleteLater();
    }
    m_items.clear();
    const auto made = [this](QObject* item) {
        m_items << QPointer<QObject>(item);
        return item;
    };
    auto* group = new QActionGroup(m_menu);
    made(group);
    for (const PhotoProfile& profile : AvailableProfiles()) {
        QAction* item =
            m_menu->addAction(QStringLiteral("%1\t%2").arg(profile.name, ProfileSummary(profile)));
        made(item);
        item->setObjectName(QStringLiteral("Profile:") + profile.name);
        item->setCheckable(true);
        item->setChecked(profile.name == m_current.name);
        group->addAction(item);
        connect(item, &QAction::triggered, this, [this, profile] { take(profile); });
    }
    made(m_menu->addSeparator());
    QAction* define = m_menu->addAction(QStringLiteral("自定义规格…"));
    made(define);
    define->setObjectName(QStringLiteral("DefineProfile"));
    connect(define, &QAction::triggered, this, &ProfileChooser::defineProfile);
    QAction* remove = m_menu->addAction(QStringLiteral("删除此规格"));
    made(remove);
    remove->setObjectName(QStringLiteral("RemoveProfile"));
    remove->setEnabled(isOwnProfile(m_current.name));
    connect(remove, &QAction::triggered, this, &ProfileChooser::removeCurrent);
    if (!m_commands.isEmpty()) {
        made(m_menu->addSeparator());
        m_menu->addActions(m_commands);
    }
}

bool ProfileChooser::choose(const QString& name) {
    for (const PhotoProfile& profile : AvailableProfiles()) {
        if (profile.name == name) {
            take(profile);
            return true;
        }
    }
    return false;
}

void ProfileChooser::take(const PhotoProfile& profile) {
    m_current = profile;
    ChooseProfile(profile.name);
    SetChooserCaption(m_toolbar, m_button, profile.name, toolTipOf(profile));
    rebuildMenu();
    emit chosen(profile);
}

void ProfileChooser::defineProfile() {
    // The operator's own profile is edited under its name; any other is the start of a new one.
    PhotoProfile start = m_current;
    // Starting from a preset, the name becomes 自定义, so storing does not use the preset's name.
    if (!isOwnProfile(start.name))
        start.name = QStringLiteral("自定义");
    start.builtIn = false;
    const ProfileEditor& editor = profileEditor();
    const std::optional<PhotoProfile> defined =
        editor ? editor(m_window, start) : ProfileDialog::Edit(m_window, start);
    // Looked up again by name: a result that is not among the available profiles changes nothing.
    if (defined)
        choose(defined->name);
}

void ProfileChooser::removeCurrent() {
    // Removed before take(), so that the rebuild there reads a list without it.
    RemoveUserProfile(m_current.name);
    take(BuiltInProfile());
}

} // namespace kavrel
