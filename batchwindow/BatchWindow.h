#pragma once

#include "ReviewHandOver.h"

#include "BatchRun.h"

#include "RosterDesk.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;

namespace kavrel::batchwindow {

class BatchRunner;
class ReviewModel;
class ThumbnailLoader;

// 批量处理: the pictures of a folder made into photos for a profile, with the roster when the
// desk works from one; a progress bar with 取消 while it runs; then the review grid, the
// pictures that need review first with their reasons. Opening one (double-click, Enter) hands it
// to the editor, framed as the batch framed it and, with a roster, under its examinee, where the
// operator corrects and saves it as any photo. The window does not block the editor.
class BatchWindow : public QDialog {
    Q_OBJECT

public:
    BatchWindow(desk::SharedRosterDesk desk, ReviewOpener opener, QWidget* parent = nullptr);
    ~BatchWindow() override;

    // The program's batch window, made on first use (it deletes itself when closed), shown and
    // brought forward.
    static BatchWindow* Show(desk::SharedRosterDesk desk, ReviewOpener opener);

    // 开始 (Ctrl+Enter): checks the folders and starts the batch.
    void startBatch();
    // 取消 (Esc): stops the batch; the grid shows what was done.
    void cancelBatch();
    // Hands the grid's picture to the editor.
    void openReview(int row);
    // 导出报告…: the last batch's report as CSV.
    void exportReport();

    bool running() const;
    ReviewModel* reviewModel() const { return m_model; }
    ThumbnailLoader* thumbnails() const { return m_thumbnails; }
    const std::optional<batch::BatchOutcome>& outcome() const { return m_outcome; }

    static constexpr const char* Title = "批量处理";

signals:
    // The batch ended (finished, cancelled or failed) and the grid shows its rows.
    void batchEnded();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void createControls();
    void chooseFolder(QLineEdit* edit, const QString& title);
    void showProgress(const batch::BatchProgress& progress);
    void batchFinished(const batch::BatchOutcome& outcome);
    void applyState();
    void tell(const QString& text);

    desk::SharedRosterDesk m_desk;
    ReviewOpener m_opener;
    ThumbnailLoader* m_thumbnails = nullptr;
    ReviewModel* m_model = nullptr;
    BatchRunner* m_runner = nullptr;
    std::optional<batch::BatchOutcome> m_outcome;
    batch::BatchSettings m_settings;

    QLineEdit* txt_InFolder = nullptr;
    QLineEdit* txt_OutFolder = nullptr;
    QComboBox* cbo_Profile = nullptr;
    QCheckBox* chk_Recursive = nullptr;
    QCheckBox* chk_Replace = nullptr;
    QCheckBox* chk_Roster = nullptr;
    QPushButton* cmd_Start = nullptr;
    QPushButton* cmd_Cancel = nullptr;
    QPushButton* cmd_Report = nullptr;
    QProgressBar* pb_Batch = nullptr;
    QLabel* lbl_Progress = nullptr;
    QListView* lst_Review = nullptr;
};

} // namespace kavrel::batchwindow
