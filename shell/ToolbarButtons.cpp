#include "ToolbarButtons.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QShortcut>
#include <QSize>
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
    {"Open", "document-open", "open"},    {"Save", "document-save", "save"},
    {"Edit", "edit-cut", "edit"},         {"Delete", "edit-undo", "delete"},
    {"Enlarge", "zoom-in", "enlarge"},    {"Narrow", "zoom-out", "narrow"},
    {"Camera", "camera-photo", "camera"}, {"Exit", "application-exit", "exit"},
};

// Swallows the tool tip events of the buttons it watches.
class NoToolTip final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ToolTip)
            return true;
        return QObject::eventFilter(watched, event);
    }
};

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
        if (QWidget* button = toolbar->widgetForAction(action))
            button->installEventFilter(new NoToolTip(button));
    }
    return action;
}

QAction* AddToolbarMenuButton(QToolBar* toolbar, const QString& key, const QString& caption,
                              const QString& toolTip, const QKeySequence& shortcut, QMenu* menu) {
    QAction* action = toolbar->addAction(caption);
    action->setObjectName(key);
    action->setToolTip(toolTip);
    action->setMenu(menu);
    auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(action));
    if (button) {
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setPopupMode(QToolButton::InstantPopup);
    }
    // The key opens the menu also when a narrow window has put the button into the toolbar's
    // overflow menu.
    auto* opener = new QShortcut(shortcut, toolbar->window());
    opener->setObjectName(key + QStringLiteral("Key"));
    QObject::connect(opener, &QShortcut::activated, toolbar, [toolbar, button, menu] {
        const bool shown = button && button->isVisible();
        menu->popup(shown ? button->mapToGlobal(button->rect().bottomLeft())
                          : toolbar->mapToGlobal(toolbar->rect().bottomRight()));
    });
    return action;
}

} // namespace kavrel
