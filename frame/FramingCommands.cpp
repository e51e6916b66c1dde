/*
 * Creates the three actions as children of the window, where they work with or without a chooser;
 * a chooser also lists them. The guides' state is read from the settings at construction and
 * written back at each toggle.
 */
#include "FramingCommands.h"

#include "ProfileChooser.h"

#include "Settings.h"
#include "ToolbarButtons.h"

#include <QAction>
#include <QWidget>

namespace kavrel {

namespace {

QAction* command(QWidget* window, const char* key, const char* caption, const QKeySequence& keys) {
    auto* action = new QAction(QString::fromUtf8(caption), window);
    action->setObjectName(QLatin1String(key));
    SetButtonKeys(action, {keys});
    // Qt fires an action's shortcut only through a widget the action has been added to.
    window->addAction(action);
    return action;
}

} // namespace

FramingCommands::FramingCommands(QWidget* window, ProfileChooser* chooser)
    : QObject(window), m_autoFrame(command(window, "AutoFrame", "自动框选", Qt::Key_F)),
      m_guides(command(window, "Guides", "参考线", Qt::Key_G)),
      m_undo(command(window, "UndoAutoFrame", "撤销自动框选", QKeySequence::Undo)) {
    m_guides->setCheckable(true);
    // Set before the connection below, so restoring the state does not write it again. A setting
    // never written reads as off.
    m_guides->setChecked(ReadSetting(keys::FramingGuides, QString()) == QLatin1String("1"));
    connect(m_guides, &QAction::toggled, this, [](bool on) {
        WriteSetting(keys::FramingGuides, on ? QStringLiteral("1") : QStringLiteral("0"));
    });
    m_undo->setEnabled(false);
    if (chooser)
        chooser->addCommands({m_autoFrame, m_guides, m_undo});
}

bool FramingCommands::guidesOn() const {
    return m_guides->isChecked();
}

} // namespace kavrel
