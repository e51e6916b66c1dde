/*
 * Builds checkable actions whose state is kept in the settings: option restores the state, stores
 * later toggles as 1 or 0, and adds the action to the window and, if given, the chooser.
 */
#include "ViewOptions.h"

#include "ProfileChooser.h"
#include "UShape.h"

#include "Settings.h"

#include <QAction>
#include <QWidget>

namespace kavrel {

namespace {

QAction* option(QWidget* window, ProfileChooser* chooser, const char* key, const char* caption,
                const SettingKey& setting, bool on) {
    auto* action = new QAction(QString::fromUtf8(caption), window);
    action->setObjectName(QLatin1String(key));
    action->setCheckable(true);
    // Set before the connection below, so restoring the state does not write the setting back.
    action->setChecked(on);
    QObject::connect(action, &QAction::toggled, action, [setting](bool checked) {
        WriteSetting(setting, checked ? QStringLiteral("1") : QStringLiteral("0"));
    });
    window->addAction(action);
    if (chooser)
        chooser->addCommands({action});
    return action;
}

} // namespace

QAction* AddFrameOutlineOption(QWidget* window, ProfileChooser* chooser, UShape* frame) {
    // Only a stored 0 turns this off, whereas FitOnOpen needs a stored 1 to be on.
    const bool on = ReadSetting(keys::FrameOutline, QString()) != QLatin1String("0");
    QAction* action = option(window, chooser, "FrameOutline", "红框衬线", keys::FrameOutline, on);
    action->setToolTip(QStringLiteral("红框内外各加一条细白线，在红色、橙色背景上也看得清"));
    // The action got its initial state before the connection below exists, so the frame is told
    // directly.
    frame->setOutlined(on);
    QObject::connect(action, &QAction::toggled, frame, &UShape::setOutlined);
    return action;
}

QAction* AddFitOnOpenOption(QWidget* window, ProfileChooser* chooser) {
    return option(window, chooser, "FitOnOpen", "打开时适合窗口", keys::FitOnOpen, FitOnOpen());
}

bool FitOnOpen() {
    return ReadSetting(keys::FitOnOpen, QString()) == QLatin1String("1");
}

} // namespace kavrel
