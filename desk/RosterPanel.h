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
// up the next one; 缺考 marks the one called up absent and calls up the next; 导入… imports a
// roster file; 设置… asks the window for the roster settings. By keyboard: in the search box,
// Down and Tab go into the list and Enter calls up the examinee chosen there (the first listed
// when none is); Esc in either hands the keys back to the window.
// Short lines say how the server stands (with 重试), what waits for the operator (kept
// records, conflicts, photos with no record, with 处理…) and what the last 保存并下一个 or 缺考
// did; they keep their room when empty, so that nothing below them moves. Nothing here waits
// for the database: the session answers later, and the lines follow.
class RosterPanel : public QDockWidget {
    Q_OBJECT

public:
    // The list shows at most this many examinees; the operator narrows it by typing.
    static constexpr int ListedExaminees = 500;
    // How often the panel looks for what other desks did meanwhile.
    static constexpr int RefreshMs = 5000;
    // The report's room, in lines.
    static constexpr int ReportLines = 2;

    explicit RosterPanel(QWidget* parent = nullptr);
    ~RosterPanel() override;

    // The session to show (not owned), or nullptr when no roster is open.
    void setSession(roster::RosterSession* session);
    roster::RosterSession* session() const { return m_session; }

    // Reloads the count and the list for the current search.
    void refresh();
    void callNext();
    void callUp(const QString& number);
    // The end of 保存并下一个: reports the photo saved for examinee under fileName and where its
    // record stands, calls up the next examinee and adds who it is once the session answers
    // (the report follows the record as it is written). A roster that refuses the call is still
    // told in a box.
    void reportSaved(const roster::Examinee& examinee, const QString& fileName,
                     const roster::RecordResult& record);
    // What the last 保存并下一个 or 缺考 did, as shown now.
    QString report() const;
    // 缺考 for the examinee called up, then 下一个.
    void markAbsent();
    // Puts the keys into the search box (the window's 查找考生).
    void focusSearch();
    // 处理…: asks about each conflict and each photo with no record, one after the other.
    void settleWaiting();
    // Asks for a roster file and opens the import dialog for it (without blocking).
    void importRoster();
    // The import dialog while it is open.
    ImportDialog* importDialog() const { return m_import; }

signals:
    void settingsRequested();
    // The report changed (a save or 缺考, then its record and the next examinee as they come).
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
    // What the report is made of; each part follows the session's answers.
    struct Report {
        QString done;   // what was done: the photo saved, the examinee marked absent
        QString number; // whose record it follows, or empty
        QString record; // where that record stands
        QString next;   // who is called up next, or that it is being asked
        bool waitingForNext = false;
    };

    void chooseListed();
    void returnKeys();
    // Starts a report of what was done and calls up the next examinee for it.
    void startReport(Report report);
    void showReport();
    // The session answered the call for the report (a current examinee, nobody, a failure).
    void nextAnswered(const QString& next);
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
    Report m_report;

    QLabel* lbl_CurrentNumber;
    QLabel* lbl_CurrentName;
    QLabel* lbl_Counts;
    QLabel* lbl_Pending;
    QPushButton* cmd_Settle;
    QLabel* lbl_Server;
    QPushButton* cmd_Retry;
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
