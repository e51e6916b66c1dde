#include "ToolbarButtons.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QShortcut>
#include <QSize>
#include <QStringList>
#include <QToolBar>
#include <QToolButton>

namespace kavrel {

namespace {

struct ToolbarImage {
    const char* key;
    const char* themeName;
    const char* file;
};

constexpr ToolbarImage Images[] = {
    {"Open", "document-open", "open"},
    {"Save", "document-save", "save"},
    {"Edit", "edit-cut", "edit"},
    {"Delete", "edit-undo", "delete"},
    {"Enlarge", "zoom-in", "enlarge"},
    {"Narrow", "zoom-out", "narrow"},
    {"Camera", "camera-photo", "camera"},
    {"Exit", "application-exit", "exit"},
    {"Webcam", "camera-web", "webcam"},
    {"Fit", "zoom-fit-best", "fit"},
    {"Profile", "x-office-address-book", "profile"},
    {"SaveNext", "go-next", "savenext"},
    {"Roster", "x-office-spreadsheet", "roster"},
};

// Swallows the tool tip events of the buttons it watches.
class NoToolTip final : public QObject {
public:
    // SetButtonKeys finds the filter by this name, since a class without Q_OBJECT cannot be told
    // apart by type in findChildren.
    static constexpr const char* Name = "kavrel_NoToolTip";
    explicit NoToolTip(QObject* parent) : QObject(parent) { setObjectName(QLatin1String(Name)); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ToolTip)
            return true;
        return QObject::eventFilter(watched, event);
    }
};

constexpr const char* MenuButtonProperty = "kavrel_menuButton";

// Opens a toolbar button's menu under it, or under the toolbar's end when the button is in the
// » menu of a narrow window; returns at once.
void popUpMenu(QToolBar* toolbar, QToolButton* button, QMenu* menu) {
    const bool shown = button && button->isVisible();
    menu->popup(shown ? button->mapToGlobal(button->rect().bottomLeft())
                      : toolbar->mapToGlobal(toolbar->rect().bottomRight()));
}

// A toolbar's menu button as assistive technology sees it: named for what it is, its menu (with
// every item) as its one child, and a press that opens the menu and returns at once. Qt's own
// runs the menu's loop inside the request, so a screen reader's call would wait until the menu
// closed.
class MenuButtonAccessible final : public QAccessibleWidget {
public:
    explicit MenuButtonAccessible(QToolButton* button)
        : QAccessibleWidget(button, QAccessible::ButtonMenu) {}

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            return button()->accessibleName().isEmpty() ? button()->text()
                                                        : button()->accessibleName();
        case QAccessible::Description:
            return button()->toolTip();
        default:
            return QAccessibleWidget::text(t);
        }
    }
    int childCount() const override { return menu() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && menu() ? QAccessible::queryAccessibleInterface(menu()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && menu() && child->object() == menu() ? 0 : -1;
    }
    QStringList actionNames() const override {
        if (!button()->isEnabled() || !menu())
            return {};
        return {pressAction(), showMenuAction()};
    }
    void doAction(const QString& name) override {
        if (!actionNames().contains(name))
            return;
        QToolButton* pressed = button();
        QPointer<QToolBar> toolbar = qobject_cast<QToolBar*>(pressed->parentWidget());
        QPointer<QMenu> shown = menu();
        // After the request has been answered.
        QMetaObject::invokeMethod(
            pressed,
            [toolbar, pressed, shown] {
                if (toolbar && shown)
                    popUpMenu(toolbar, pressed, shown);
            },
            Qt::QueuedConnection);
    }

private:
    QToolButton* button() const { return static_cast<QToolButton*>(widget()); }
    QMenu* menu() const { return button()->menu(); }
};

QAccessibleInterface* menuButtonAccessible(const QString&, QObject* object) {
    auto* button = qobject_cast<QToolButton*>(object);
    if (button && button->property(MenuButtonProperty).toBool())
        return new MenuButtonAccessible(button);
    return nullptr;
}

} // namespace

QIcon ToolbarIcon(const QString& imageKey) {
    for (const ToolbarImage& image : Images) {
        if (imageKey != QLatin1String(image.key))
            continue;
        QIcon bundled;
        const QString base = QStringLiteral(":/kavrel/icons/") + QLatin1String(image.file);
        bundled.addFile(base + QStringLiteral(".png"), QSize(16, 16));
        bundled.addFile(base + QStringLiteral("@2x.png"), QSize(32, 32));
        return QIcon::fromTheme(QLatin1String(image.themeName), bundled);
    }
    return {};
}

QAction* AddToolbarButton(QToolBar* toolbar, const QString& key, const QString& caption,
                          const QString& imageKey, const QString& description,
                          const QString& toolTip) {
    QAction* action = toolbar->addAction(ToolbarIcon(imageKey), caption);
    action->setObjectName(key);
    action->setStatusTip(description);
    action->setToolTip(toolTip);
    if (toolTip.isEmpty()) {
        // The filter is the button's child, so it goes when the button does.
        if (QWidget* button = toolbar->widgetForAction(action))
            button->installEventFilter(new NoToolTip(button));
    }
    return action;
}

QAction* AddToolbarIconButton(QToolBar* toolbar, const QString& key, const QString& caption,
                              const QString& imageKey, const QString& toolTip) {
    QAction* action = AddToolbarButton(toolbar, key, caption, imageKey, QString(), toolTip);
    if (auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(action)))
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return action;
}

// Call it after the button's tool tip is set, as it extends the present text and a later
// setToolTip would drop the key names. A second call appends another bracket. With no named keys
// the tip, and a filter that hides it, stay as they were.
void SetButtonKeys(QAction* action, const QList<QKeySequence>& named,
                   const QList<QKeySequence>& alsoAccepted) {
    action->setShortcuts(named + alsoAccepted);
    action->setShortcutContext(Qt::WindowShortcut);
    if (named.isEmpty())
        return;
    QStringList names;
    for (const QKeySequence& key : named)
        names << key.toString(QKeySequence::NativeText);
    // Without a tool tip of its own, toolTip() is the caption.
    action->setToolTip(
        QStringLiteral("%1 (%2)").arg(action->toolTip(), names.join(QStringLiteral(", "))));
    // The button now has a tool tip to show.
    for (QObject* button : action->associatedObjects()) {
        // findChildren returns a list of its own, so deleting in the loop is fine, and Qt drops a
        // destroyed filter from the object it watched.
        for (QObject* filter : button->findChildren<QObject*>(QLatin1String(NoToolTip::Name),
                                                              Qt::FindDirectChildrenOnly))
            delete filter;
    }
}

QAction* AddToolbarMenuButton(QToolBar* toolbar, const QString& key, const QString& imageKey,
                              const QString& name, const QString& toolTip, QMenu* menu) {
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(menuButtonAccessible);
        return true;
    }();
    (void)accessibleInstalled;
    auto* button = new QToolButton(toolbar);
    button->setProperty(MenuButtonProperty, true);
    button->setAccessibleName(name);
    button->setIcon(ToolbarIcon(imageKey));
    button->setToolTip(toolTip);
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAutoRaise(true);
    button->setIconSize(toolbar->iconSize());
    QAction* action = toolbar->addWidget(button);
    action->setObjectName(key);
    return action;
}

QAction* AddToolbarChooser(QToolBar* toolbar, const QString& key, const QString& imageKey,
                           const QString& name, const QString& caption, const QString& toolTip,
                           const QKeySequence& shortcut, QMenu* menu) {
    QAction* action = AddToolbarMenuButton(toolbar, key, imageKey, name, toolTip, menu);
    QPointer<QToolButton> button = qobject_cast<QToolButton*>(toolbar->widgetForAction(action));
    SetChooserCaption(toolbar, action, caption, toolTip);
    auto* opener = new QShortcut(shortcut, toolbar->window());
    opener->setObjectName(key + QStringLiteral("Key"));
    QObject::connect(opener, &QShortcut::activated, toolbar,
                     [toolbar, button, menu] { popUpMenu(toolbar, button, menu); });
    return action;
}

// Sets action and button separately, because an action made by addWidget does not pass its text or
// tool tip on to the widget.
void SetChooserCaption(QToolBar* toolbar, QAction* chooser, const QString& caption,
                       const QString& toolTip) {
    chooser->setText(caption);
    chooser->setToolTip(toolTip);
    if (auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(chooser))) {
        button->setText(caption);
        button->setToolTip(toolTip);
    }
}

} // namespace kavrel
