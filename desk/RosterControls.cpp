/*
 * Puts the roster's panel, menu and keys into one photo window and keeps them in step with a desk
 * that other windows may share. The constructor builds the panel and the menu once; followDesk
 * runs there and again at each rosterChanged, handing the session to the panel, renewing its
 * connections, and adding or deleting the toolbar buttons. Later showing and hiding goes through
 * setPanelShown, which keeps the F9 action, the desk's wish and the window's layout together.
 */
#include "RosterControls.h"

#include "RosterPanel.h"
#include "SaveAndNext.h"

#include "RosterSession.h"

#include "Dialogs.h"
#include "ToolbarButtons.h"

#include <QAction>
#include <QEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

namespace kavrel::desk {

namespace {

// The panel is never narrower than this (logical pixels): the header's number and name at twice
// the size, and the list's number, name and status columns.
constexpr int LeastPanelWidth = 260;

} // namespace

// The window's title and enterSave's keys and tool tip are copied before the roster changes them;
// showTitle and setToolbarButtons go back to these copies, so the caller must have set all three
// first.
RosterControls::RosterControls(QMainWindow* window, QWidget* panelParent, QToolBar* toolbar,
                               SharedRosterDesk desk, QAction* enterSave,
                               const QString& enterSaveToolTip)
    : QObject(window), m_window(window), m_toolbar(toolbar), m_desk(std::move(desk)),
      m_enterSave(enterSave), m_enterSaveToolTip(enterSaveToolTip), m_title(window->windowTitle()) {
    if (m_enterSave) {
        m_enterSaveKeys = m_enterSave->shortcuts();
        m_enterSaveKeyedToolTip = m_enterSave->toolTip();
    }
    m_panel = new RosterPanel(panelParent);
    // The window gives the panel its place beside the view; it is hidden, never moved off.
    m_panel->setFeatures(QDockWidget::DockWidgetClosable);
    // Clicks and wheels on the panel are not the view's.
    m_panel->setAttribute(Qt::WA_NoMousePropagation);
    // A size hint of 240 gives 260, one of 310 stays 310.
    m_panelWidth = std::max(LeastPanelWidth, m_panel->sizeHint().width());
    m_panel->setFixedWidth(m_panelWidth);
    // Hidden before visibilityChanged is connected: its slot needs m_panelAction, which buildMenu
    // has yet to create.
    m_panel->hide();
    connect(m_panel, &RosterPanel::settingsRequested, this,
            [this] { m_desk->showSettings(m_window); });
    connect(m_panel, &RosterPanel::reported, this, &RosterControls::reported);
    connect(m_panel, &RosterPanel::keysReturned, this, &RosterControls::keysReturned);
    connect(m_panel, &RosterPanel::markedAbsent, this, &RosterControls::examineeAbsent);
    // The panel's own close box.
    connect(m_panel, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        // A dock also reports itself invisible when its window is hidden. isHidden() is true only
        // if the panel itself was hidden, so that alone counts as closing it.
        if (!visible && m_panel->isHidden())
            setPanelShown(false);
    });

    buildMenu();
    connect(m_desk.get(), &RosterDesk::rosterChanged, this, [this] { followDesk(true); });
    // The window the operator works in asks for another desk name; a window not shown yet asks
    // when it shows, while the roster still refuses the desk.
    connect(m_desk.get(), &RosterDesk::deskRefused, this, [this](const QString& message) {
        if (m_window->isVisible())
            m_desk->askForAnotherName(m_window, message);
    });
    m_window->installEventFilter(this);
    followDesk(false);

    // Taking the text clears it in the desk, so a second window on the same desk does not repeat
    // it.
    if (const QString problem = m_desk->takeOpenProblem(); !problem.isEmpty()) {
        // Once the window is up.
        QTimer::singleShot(0, m_window, [this, problem] {
            AppDialogs().message(m_window, problem, MessageIcon::Warning);
        });
    }
}

RosterControls::~RosterControls() = default;

// Catches up on a refusal that came while the window was hidden. The checks run in the zero timer,
// not here, because the session may have changed by then; the event itself is passed on.
bool RosterControls::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Show) {
        QTimer::singleShot(0, this, [this] {
            const roster::RosterSession* session = m_desk->session();
            if (session && m_window->isVisible() &&
                session->serverState() == roster::LinkState::Refused)
                m_desk->askForAnotherName(m_window, session->serverProblem());
        });
    }
    return QObject::eventFilter(watched, event);
}

void RosterControls::buildMenu() {
    m_menu = new QMenu(m_window);
    m_menu->setObjectName(QStringLiteral("mnu_Roster"));
    m_panelAction = new QAction(QStringLiteral("显示名单"), m_window);
    m_panelAction->setObjectName(QStringLiteral("RosterPanel"));
    m_panelAction->setCheckable(true);
    SetButtonKeys(m_panelAction, {QKeySequence(Qt::Key_F9)});
    // triggered, not toggled: setPanelShown calls setChecked(), which would otherwise lead back
    // here.
    connect(m_panelAction, &QAction::triggered, this, &RosterControls::setPanelShown);
    // On the window too, so that F9 works while the menu has no button.
    m_window->addAction(m_panelAction);
    m_menu->addAction(m_panelAction);
    m_menu->addSeparator();
    // The panel's commands, by keyboard too.
    QAction* next = addMenuCommand("CallNext", QStringLiteral("下一个"), [this] {
        setPanelShown(true);
        m_panel->callNext();
    });
    SetButtonKeys(next, {QKeySequence(Qt::CTRL | Qt::Key_N)});
    QAction* absent = addMenuCommand("MarkAbsent", QStringLiteral("缺考"), [this] {
        setPanelShown(true);
        m_panel->markAbsent();
    });
    QAction* search = addMenuCommand("FindExaminee", QStringLiteral("查找考生"), [this] {
        setPanelShown(true);
        m_panel->focusSearch();
    });
    SetButtonKeys(search, {QKeySequence(QKeySequence::Find)});
    // These three need an open session, so followDesk enables and disables them together. Import
    // and export stay enabled: they try to open the roster themselves through ensureSession.
    for (QAction* command : {next, absent, search}) {
        m_window->addAction(command);
        m_rosterCommands << command;
    }
    m_menu->addSeparator();
    addMenuCommand("ImportRoster", QStringLiteral("导入名单…"), [this] { importRoster(); });
    addMenuCommand("ExportRosterReport", QStringLiteral("导出名单报告…"),
                   [this] { m_desk->exportReport(m_window); });
    addMenuCommand("OpenPhotoFolder", QStringLiteral("打开照片文件夹"),
                   [this] { m_desk->openPhotoFolder(m_window); });
    m_menu->addSeparator();
    addMenuCommand("RosterSettings", QStringLiteral("名单设置…"),
                   [this] { m_desk->showSettings(m_window); });
    addMenuCommand("StopRoster", QStringLiteral("关闭名单"), [this] { m_desk->stopUsing(); });
}

QAction* RosterControls::addMenuCommand(const char* name, const QString& text,
                                        const std::function<void()>& command) {
    QAction* action = m_menu->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, command);
    return action;
}

void RosterControls::importRoster() {
    QString whyNot;
    // May open the roster now and emit rosterChanged; followDesk has then given the panel its
    // session before the import below starts.
    if (!m_desk->ensureSession(&whyNot)) {
        AppDialogs().message(m_window, whyNot, MessageIcon::Warning);
        return;
    }
    setPanelShown(true);
    m_panel->importRoster();
}

void RosterControls::followDesk(bool announce) {
    roster::RosterSession* session = m_desk->session();
    m_panel->setSession(session);
    disconnect(m_currentConnection);
    disconnect(m_callFailedConnection);
    if (session) {
        m_currentConnection = connect(session, &roster::RosterSession::currentChanged, this,
                                      &RosterControls::showTitle);
        // A call that failed leaves nobody called up: the window says so, not that one comes.
        m_callFailedConnection = connect(session, &roster::RosterSession::callFailed, this,
                                         &RosterControls::examineeChanged);
    }
    showTitle();

    for (QAction* command : std::as_const(m_rosterCommands))
        command->setEnabled(session != nullptr);
    // In use is not the same as open: a roster that failed to open keeps its buttons, with the
    // three commands disabled. m_saveNext doubles as the record of whether the buttons are there,
    // so changing from one roster to another leaves them alone.
    const bool inUse = m_desk->inUse();
    if (inUse != (m_saveNext != nullptr)) {
        setToolbarButtons(inUse);
        if (announce)
            emit toolbarChanged();
    }
    if (announce) {
        setPanelShown(m_desk->panelWanted());
    } else {
        // Set directly during construction: setPanelShown would emit panelRoomChanged and write
        // the wish back to the desk.
        m_shown = m_desk->panelWanted();
        m_panelAction->setChecked(m_shown);
        m_panel->setVisible(m_shown);
    }
}

void RosterControls::setToolbarButtons(bool shown) {
    if (shown) {
        // Icon only: both rows have little room left.
        m_saveNext = AddToolbarIconButton(
            m_toolbar, QString::fromLatin1(SaveNextKey), QStringLiteral("保存并下一个"),
            QStringLiteral("SaveNext"), QStringLiteral("保存并下一个"));
        // Enter and Return belong to 保存并下一个 now; the window's own save keeps its button.
        if (m_enterSave) {
            // Enter is the keypad's key and Return the main one, so both must go: Qt triggers
            // neither action when two in a window share a shortcut. Ctrl+S, Enter, Return leaves
            // Ctrl+S in the first list and nothing in the second.
            QList<QKeySequence> kept = m_enterSaveKeys;
            kept.removeAll(QKeySequence(Qt::Key_Enter));
            kept.removeAll(QKeySequence(Qt::Key_Return));
            m_enterSave->setToolTip(m_enterSaveToolTip);
            SetButtonKeys(m_enterSave, kept.mid(0, 1), kept.mid(1));
        }
        SetButtonKeys(m_saveNext, {QKeySequence(Qt::Key_Enter)}, {QKeySequence(Qt::Key_Return)});
        m_menuButton = AddToolbarChooser(
            m_toolbar, QString::fromLatin1(MenuKey), QStringLiteral("Roster"),
            QStringLiteral("名单"), QStringLiteral("名单"),
            QStringLiteral("名单：显示名单 (F9)、下一个、缺考、查找、导入、报告、设置 (M)"),
            QKeySequence(MenuShortcut), m_menu);
        // Looked up by its object name, "RosterKey", so that it can be deleted with the button;
        // null if there is none, which delete accepts.
        m_menuKey =
            m_window->findChild<QObject*>(QString::fromLatin1(MenuKey) + QStringLiteral("Key"));
        return;
    }
    // Deleting an action also takes it off the toolbar. The pointers are cleared because
    // followDesk reads m_saveNext as the toolbar's state; m_menu is kept for the next roster.
    delete m_saveNext;
    m_saveNext = nullptr;
    delete m_menuButton;
    m_menuButton = nullptr;
    delete m_menuKey;
    m_menuKey = nullptr;
    if (m_enterSave) {
        m_enterSave->setShortcuts(m_enterSaveKeys);
        m_enterSave->setToolTip(m_enterSaveKeyedToolTip);
    }
}

void RosterControls::showTitle() {
    roster::RosterSession* session = m_desk->session();
    if (!session || !session->current()) {
        m_window->setWindowTitle(m_title);
    } else {
        const roster::Examinee& examinee = session->current()->examinee;
        // Built from the stored m_title, so names never pile up: title T, number 012 and name N
        // give "T — 012 N". One arg() call with three strings leaves a "%1" inside a name as it
        // is.
        m_window->setWindowTitle(
            QStringLiteral("%1 — %2 %3").arg(m_title, examinee.number, examinee.name));
    }
    emit examineeChanged();
}

void RosterControls::setPanelShown(bool shown) {
    // Done before the early return: the desk is shared, so its wish may differ from what this
    // window shows.
    m_panelAction->setChecked(shown);
    m_desk->setPanelWanted(shown);
    if (shown == m_shown)
        return;
    // Set before the signal, since panelRoom() goes by m_shown while the panel itself is not yet
    // changed. It also stops the call that hiding the panel makes back into this method.
    m_shown = shown;
    // The window makes the room first, then the panel shows in it.
    emit panelRoomChanged();
    m_panel->setVisible(shown);
}

int RosterControls::panelRoom() const {
    return m_shown ? m_panelWidth : 0;
}

SaveAndNextResult RosterControls::saveAndNext(QWidget* parent, const PhotoProfile& profile,
                                              const PhotoSource& source) {
    // The callback reads *saved.record without a test, so it may be called only with a result that
    // holds a record.
    return RunSaveAndNext(parent, *m_desk, profile, source, [this](const SaveAndNextResult& saved) {
        m_panel->reportSaved(saved.examinee, saved.fileName, *saved.record);
    });
}

} // namespace kavrel::desk
