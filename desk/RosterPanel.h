#pragma once

#include "ImportDialog.h"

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
// up the next one; 缺考 marks the one called up absent and calls up the next; 导入… imports a
// roster file; 设置… asks the window for the roster settings. By keyboard: in the search box,
// Down and Tab go into the list and Enter calls up the examinee chosen there (the first listed
// when none is); Esc in either hands the keys back to the window.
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
    // 下一个 at the end of 保存并下一个: who is called up now ("下一位：…"), or that nobody is
    // left, for the report; a roster that refuses is still told in a box (empty text then).
    QString callNextForReport();
    void callUp(const QString& number);
    // What the last 保存并下一个 or 缺考 did, shown until the next one, and told to the window.
    void showReport(const QString& text);
    // 缺考 for the examinee called up, then 下一个.
    void markAbsent();
    // Puts the keys into the search box (the window's 查找考生).
    void focusSearch();
    // Asks for a roster file and opens the import dialog for it (without blocking).
    void importRoster();
    // The import dialog while it is open.
    ImportDialog* importDialog() const { return m_import; }

signals:
    void settingsRequested();
    void reported(const QString& text);
    // The examinee called up was marked absent: a picture the window holds is not the next one's.
    void markedAbsent();
    // The search or the list gave the keys back: the window takes them again.
    void keysReturned();

protected:
    // Enter and Return typed in the search or the list are the panel's (the list calls up the
    // examinee), not the window's 保存并下一个.
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void chooseListed();
    void returnKeys();
    void reloadCounts();
    void reloadList();
    void showCurrent();
    void showPendingRecords(int count);
    void showStoreError(const QString& message);
    void updateEnabled();

    roster::RosterSession* m_session = nullptr;
    RosterListModel* m_model;
    QPointer<ImportDialog> m_import;
    QTimer m_refreshTimer;

    QLabel* lbl_CurrentNumber;
    QLabel* lbl_CurrentName;
    QLabel* lbl_Counts;
    QLabel* lbl_Pending;
    QLabel* lbl_Report;
    QPushButton* cmd_Next;
    QPushButton* cmd_Absent;
    QPushButton* cmd_Import;
    QPushButton* cmd_Settings;
    QLineEdit* txt_Search;
    QTableView* lst_Roster;
    QLabel* lbl_More;
};

} // namespace kavrel::desk
