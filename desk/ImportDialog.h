#pragma once

#include "PhotoFileName.h"
#include "RosterImport.h"
#include "StoreConfig.h"

#include <QDialog>
#include <QFutureWatcher>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace kavrel::desk {

// 导入名单: reads a roster file in the background, shows its first rows, lets the operator map
// the columns when the header is not recognised, lists every bad row in one report, and then
// imports the rest (导入其余) or nothing (取消), again in the background with progress.
// Open it with open(), not exec(): the window stays responsive and tests never block.
class ImportDialog : public QDialog {
    Q_OBJECT

public:
    // Checking: the rows are checked again under a new mapping, off the window's thread (a
    // table of more than SynchronousCheckCells; a smaller one is checked at once).
    enum class Stage { Reading, Review, Checking, Writing, Done, Cancelled };

    static constexpr qsizetype SynchronousCheckCells = 20'000;
    // The column choices offer the first columns only; a table wider than that says so. A
    // roster's number and name are never that far to the right.
    static constexpr int OfferedColumns = 200;

    ImportDialog(const roster::StoreConfig& store, const roster::FileNamePattern& pattern,
                 QWidget* parent = nullptr);
    ~ImportDialog() override;

    // Starts reading the file. A file that cannot be read is reported (through the
    // application's dialogs) and the dialog closes.
    void start(const QString& path);

    Stage stage() const { return m_stage; }
    bool headerRecognised() const { return m_preview.recognised.has_value(); }
    const roster::ImportCheck& check() const { return m_check; }
    roster::ColumnMapping mapping() const;
    // What the column choices do: checks the rows again under the mapping.
    void setMapping(const roster::ColumnMapping& mapping);
    // 导入 / 导入其余: writes the examinees that passed the check.
    void importRows();
    const roster::ImportCount& imported() const { return m_imported; }

    // 取消, Esc and the close box: stops reading, or stops writing with nothing written.
    void reject() override;

signals:
    void stageChanged(kavrel::desk::ImportDialog::Stage stage);
    void rosterImported(int added, int updated);

private:
    void setStage(Stage stage);
    void readFinished();
    void checkFinished();
    void writeFinished();
    void fillPreview();
    void fillColumnChoices();
    void showMapping(const roster::ColumnMapping& mapping);
    void columnChoiceChanged();
    void recheck();
    void finish(Stage stage);

    roster::StoreConfig m_store;
    roster::FileNamePattern m_pattern;
    QString m_path;
    Stage m_stage = Stage::Reading;
    roster::ImportPreview m_preview;
    roster::ImportCheck m_check;
    roster::ImportCount m_imported;
    roster::CancelFlag m_cancelRead;
    roster::CancelFlag m_cancelWrite;
    QFutureWatcher<roster::ImportPreview> m_reading;
    QFutureWatcher<roster::ImportCheck> m_checking;
    int m_columnCount = 0;
    qsizetype m_cellCount = 0;
    QFutureWatcher<roster::StoreResult<roster::ImportCount>> m_writing;

    QLabel* lbl_File;
    QProgressBar* pb_Import;
    QGroupBox* grp_Columns;
    QLabel* lbl_Mapping;
    QComboBox* cbo_Number;
    QComboBox* cbo_Name;
    QComboBox* cbo_IdCard;
    QComboBox* cbo_Session;
    QCheckBox* chk_Header;
    QTableWidget* tbl_Preview;
    QLabel* lbl_Summary;
    QListWidget* lst_Problems;
    QPushButton* cmd_Import;
    QPushButton* cmd_Cancel;
};

} // namespace kavrel::desk
