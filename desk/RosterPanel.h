#pragma once

#include "ImportDialog.h"

#include "RosterSession.h"

#include <QDockWidget>
#include <QPointer>
#include <QTimer>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace kavrel::roster {
class RosterSession;
}

namespace kavrel::desk {

class RosterListModel;

// 名单: the roster beside a photo window's view, a dock the operator can hide. Shows the desk's
// current examinee large (so that the operator can check the person in front of them), the
// done/total count, and the roster searched as the operator types a number or a name, each
// examinee with their status. Double-click or Enter on an examinee calls them up; 下一个 calls
// up the next one; 导入… imports a roster file; 设置… asks the window for the roster settings.
// Two short lines say how the server stands (with 重试) and what waits for the operator (kept
// records, conflicts, photos with no record, with 处理…); they keep their room when empty, so
// that nothing below them moves. Nothing here waits for the database: the session answers
// later.
class RosterPanel : public QDockWidget {
    Q_OBJECT

public:
    // The list shows at most this many examinees; the operator narrows it by typing.
    static constexpr int ListedExaminees = 500;
    // How often the panel looks for what other desks did meanwhile.
    static constexpr int RefreshMs = 5000;

    explicit RosterPanel(QWidget* parent = nullptr);
    ~RosterPanel() override;

    // The session to show (not owned), or nullptr when no roster is open.
    void setSession(roster::RosterSession* session);
    roster::RosterSession* session() const { return m_session; }

    // Reloads the count and the list for the current search.
    void refresh();
    void callNext();
    void callUp(const QString& number);
    // 处理…: asks about each conflict and each photo with no record, one after the other.
    void settleWaiting();
    // Asks for a roster file and opens the import dialog for it (without blocking).
    void importRoster();
    // The import dialog while it is open.
    ImportDialog* importDialog() const { return m_import; }

signals:
    void settingsRequested();

protected:
    // Enter and Return typed in the search or the list are the panel's (the list calls up the
    // examinee), not the window's 保存并下一个.
    bool event(QEvent* event) override;

private:
    void reloadList();
    void showView(const roster::RosterView& view);
    void showCurrent();
    void showPendingRecords();
    void showServer();
    void showStoreError(const QString& message);
    void askAboutConflict(const roster::PendingRecord& record, bool now);
    void askAboutUnrecorded(const roster::UnrecordedPhoto& photo);
    void updateEnabled();

    roster::RosterSession* m_session = nullptr;
    RosterListModel* m_model;
    QPointer<ImportDialog> m_import;
    QTimer m_refreshTimer;
    bool m_asking = false;

    QLabel* lbl_CurrentNumber;
    QLabel* lbl_CurrentName;
    QLabel* lbl_Counts;
    QLabel* lbl_Pending;
    QPushButton* cmd_Settle;
    QLabel* lbl_Server;
    QPushButton* cmd_Retry;
    QPushButton* cmd_Next;
    QPushButton* cmd_Import;
    QPushButton* cmd_Settings;
    QLineEdit* txt_Search;
    QTableView* lst_Roster;
    QLabel* lbl_More;
};

} // namespace kavrel::desk
