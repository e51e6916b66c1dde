#pragma once

#include "RosterDesk.h"

#include "PhotoProfile.h"
#include "PhotoSaveCommand.h"
#include "SaveAndNext.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QKeySequence;
class QMainWindow;
class QMenu;
class QToolBar;
class QWidget;

namespace kavrel::desk {

class RosterPanel;

// The roster's controls in a photo window, the same in both. Always: the roster panel (hidden
// until asked for) and F9, which shows or hides it. While the desk uses a roster: after the
// toolbar's buttons, 保存并下一个 (Enter, Return) and the 名单 menu button (key M: the panel,
// 下一个 (Ctrl+N), 缺考, 查找考生 (Ctrl+F), 导入名单…, 导出名单报告…, 打开照片文件夹, 名单设置…,
// 关闭名单); the panel shows from the start; and the window's title names the examinee called
// up, so that the operator sees who it is also with the panel hidden. Without a roster the
// toolbar and the keys are the window's own.
//
// The window places the panel in the room it adds beside its view (panelRoom(): its own layout
// applies to what is left) and runs 保存并下一个 from its toolbar handler (SaveNextKey).
class RosterControls : public QObject {
    Q_OBJECT

public:
    static constexpr const char* SaveNextKey = "SaveNext";
    static constexpr const char* MenuKey = "Roster";
    // The key that opens the 名单 menu.
    static constexpr Qt::Key MenuShortcut = Qt::Key_M;

    // panelParent: the window's client widget, which holds the panel. enterSave: the window's
    // button that Enter and Return run without a roster (the camera window's 保存), or nullptr;
    // it gives them to 保存并下一个 while a roster is in use, keeping its other keys, and its
    // tool tip is then enterSaveToolTip (without the keys) with those.
    RosterControls(QMainWindow* window, QWidget* panelParent, QToolBar* toolbar,
                   SharedRosterDesk desk, QAction* enterSave = nullptr,
                   const QString& enterSaveToolTip = QString());
    ~RosterControls() override;

    const SharedRosterDesk& desk() const { return m_desk; }
    RosterPanel* panel() const { return m_panel; }
    QMenu* menu() const { return m_menu; }
    // F9: shows or hides the panel.
    QAction* panelAction() const { return m_panelAction; }
    // 保存并下一个 on the toolbar; nullptr without a roster.
    QAction* saveNextAction() const { return m_saveNext; }

    bool panelShown() const { return m_shown; }
    void setPanelShown(bool shown);
    // The panel's width in pixels while it is shown, else 0.
    int panelRoom() const;

    // 保存并下一个 with the window's photo (RunSaveAndNext), calling up the next examinee
    // through the panel, which shows the report as the session answers; the window shows it
    // over its view too (reported).
    SaveAndNextResult saveAndNext(QWidget* parent, const PhotoProfile& profile,
                                  const PhotoSource& source);

signals:
    // The panel was shown or hidden: the window lays itself out again with panelRoom().
    void panelRoomChanged();
    // The roster's buttons came onto the toolbar or left it: its width changed.
    void toolbarChanged();
    // Another examinee is called up, or none, or a call failed, or the roster was opened or
    // closed.
    void examineeChanged();
    // What 保存并下一个 or 缺考 just did: the window shows it over its view for a while.
    void reported(const QString& text);
    // The panel's search or list gave the keys back to the window.
    void keysReturned();
    // 缺考: the picture the window holds was for the examinee who did not come; the window puts
    // it away before the next one is called up.
    void examineeAbsent();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenu();
    QAction* addMenuCommand(const char* name, const QString& text,
                            const std::function<void()>& command);
    void importRoster();
    // Follows the desk: the session in the panel, the toolbar's buttons and keys, the panel.
    void followDesk(bool announce);
    void setToolbarButtons(bool shown);
    void showTitle();

    QMainWindow* m_window;
    QToolBar* m_toolbar;
    SharedRosterDesk m_desk;
    QAction* m_enterSave;
    QString m_enterSaveToolTip;
    QList<QKeySequence> m_enterSaveKeys;
    QString m_enterSaveKeyedToolTip;
    QString m_title;
    RosterPanel* m_panel;
    int m_panelWidth = 0;
    bool m_shown = false;
    QMenu* m_menu = nullptr;
    QAction* m_panelAction = nullptr;
    QAction* m_saveNext = nullptr;
    QAction* m_menuButton = nullptr;
    // The 名单 menu's key, while its button is on the toolbar.
    QObject* m_menuKey = nullptr;
    // The roster commands that need an open roster.
    QList<QAction*> m_rosterCommands;
    QMetaObject::Connection m_currentConnection;
    QMetaObject::Connection m_callFailedConnection;
};

} // namespace kavrel::desk
