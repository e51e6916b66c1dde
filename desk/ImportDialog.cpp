/*
 * Takes a roster file through reading, review of its columns, checking and writing into the store,
 * with the slow steps run in the background. Three future watchers bring the results back to the
 * dialog, where they are kept as the preview, the current check and the import count. The stage
 * decides which controls work and which late results are still accepted, and setStage derives the
 * controls from it. Construction only builds the widgets; start must then be called with a path. A
 * changed column choice replaces the check and returns to review, and closing goes through reject
 * and finish, which treat each stage differently.
 */
#include "ImportDialog.h"

#include "Dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kavrel::desk {

namespace {

constexpr int PreviewRows = 20;
constexpr int PreviewColumns = 30;
// A cell shows its start in the preview: laying out a long text holds up the window.
constexpr qsizetype PreviewCharacters = 200;
// Each listed row becomes a widget item, so the list is capped. With 12000 bad rows, recheck lists
// 5000 and adds one line saying that 7000 more have problems.
constexpr int ListedProblems = 5000;

// Selects by the column number stored in the entry, not by its position. findData gives -1 for a
// column that is not offered, and max turns that into entry 0, （无）.
void selectColumn(QComboBox* box, int column) {
    box->setCurrentIndex(std::max(0, box->findData(column)));
}

} // namespace

ImportDialog::ImportDialog(const roster::StoreConfig& store, const roster::FileNamePattern& pattern,
                           QWidget* parent)
    : QDialog(parent), m_store(store), m_pattern(pattern), m_cancelRead(roster::NewCancelFlag()),
      m_cancelWrite(roster::NewCancelFlag()) {
    setObjectName(QStringLiteral("frmImportRoster"));
    setWindowTitle(QStringLiteral("导入名单"));
    setWindowModality(Qt::WindowModal);

    lbl_File = new QLabel(this);
    lbl_File->setObjectName(QStringLiteral("lbl_File"));
    lbl_File->setWordWrap(true);
    pb_Import = new QProgressBar(this);
    pb_Import->setObjectName(QStringLiteral("pb_Import"));

    grp_Columns = new QGroupBox(QStringLiteral("列"), this);
    grp_Columns->setObjectName(QStringLiteral("grp_Columns"));
    auto* columns = new QGridLayout(grp_Columns);
    lbl_Mapping = new QLabel(grp_Columns);
    lbl_Mapping->setObjectName(QStringLiteral("lbl_Mapping"));
    lbl_Mapping->setWordWrap(true);
    columns->addWidget(lbl_Mapping, 0, 0, 1, 4);
    // Builds one labelled choice box in the grid. It listens to activated, which Qt emits only
    // when the operator picks an entry; refilling or selecting from code therefore starts no
    // check.
    auto addChoice = [&](const char* name, const QString& caption, int row, int column) {
        auto* box = new QComboBox(grp_Columns);
        box->setObjectName(QString::fromLatin1(name));
        auto* label = new QLabel(caption, grp_Columns);
        label->setBuddy(box);
        columns->addWidget(label, row, column);
        columns->addWidget(box, row, column + 1);
        connect(box, &QComboBox::activated, this, &ImportDialog::columnChoiceChanged);
        return box;
    };
    cbo_Number = addChoice("cbo_Number", QStringLiteral("考生号（必需）："), 1, 0);
    cbo_Name = addChoice("cbo_Name", QStringLiteral("姓名（必需）："), 1, 2);
    cbo_IdCard = addChoice("cbo_IdCard", QStringLiteral("身份证号："), 2, 0);
    cbo_Session = addChoice("cbo_Session", QStringLiteral("考场/场次："), 2, 2);
    chk_Header = new QCheckBox(QStringLiteral("第一行是表头"), grp_Columns);
    chk_Header->setObjectName(QStringLiteral("chk_Header"));
    columns->addWidget(chk_Header, 3, 0, 1, 4);
    // The captions depend on whether the first row is a header, so they are rebuilt first. The
    // check follows because the first row has just become data or ceased to be. Unlike activated,
    // toggled also fires on setChecked from code, which is why showMapping blocks it.
    connect(chk_Header, &QCheckBox::toggled, this, [this] {
        fillColumnChoices();
        columnChoiceChanged();
    });

    tbl_Preview = new QTableWidget(this);
    tbl_Preview->setObjectName(QStringLiteral("tbl_Preview"));
    tbl_Preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tbl_Preview->setToolTip(QStringLiteral("文件的前 %1 行").arg(PreviewRows));
    lbl_Summary = new QLabel(this);
    lbl_Summary->setObjectName(QStringLiteral("lbl_Summary"));
    lbl_Summary->setWordWrap(true);
    lst_Problems = new QListWidget(this);
    lst_Problems->setObjectName(QStringLiteral("lst_Problems"));

    cmd_Import = new QPushButton(QStringLiteral("导入"), this);
    cmd_Import->setObjectName(QStringLiteral("cmd_Import"));
    cmd_Import->setDefault(true);
    cmd_Cancel = new QPushButton(QStringLiteral("取消"), this);
    cmd_Cancel->setObjectName(QStringLiteral("cmd_Cancel"));
    cmd_Cancel->setToolTip(QStringLiteral("取消 (Esc)：什么也不导入"));
    connect(cmd_Import, &QPushButton::clicked, this, &ImportDialog::importRows);
    connect(cmd_Cancel, &QPushButton::clicked, this, &ImportDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmd_Import);
    buttons->addWidget(cmd_Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbl_File);
    layout->addWidget(pb_Import);
    layout->addWidget(grp_Columns);
    layout->addWidget(tbl_Preview, 2);
    layout->addWidget(lbl_Summary);
    layout->addWidget(lst_Problems, 1);
    layout->addLayout(buttons);
    resize(720, 600);

    // The watchers are connected before any future is set, so no signal of a quick job is lost.
    // Checking has no progress connection: the bar keeps its last value during that stage.
    connect(&m_reading, &QFutureWatcher<roster::ImportPreview>::progressValueChanged, pb_Import,
            &QProgressBar::setValue);
    connect(&m_reading, &QFutureWatcher<roster::ImportPreview>::finished, this,
            &ImportDialog::readFinished);
    connect(&m_checking, &QFutureWatcher<roster::ImportCheck>::finished, this,
            &ImportDialog::checkFinished);
    connect(&m_writing,
            &QFutureWatcher<roster::StoreResult<roster::ImportCount>>::progressValueChanged,
            pb_Import, &QProgressBar::setValue);
    connect(&m_writing, &QFutureWatcher<roster::StoreResult<roster::ImportCount>>::finished, this,
            &ImportDialog::writeFinished);
    // Comes last because setStage touches the widgets made above and reads the four boxes through
    // mapping. It also keeps the review controls disabled until a file has been read.
    setStage(Stage::Reading);
}

// The flags are raised before the wait, so a running write is asked to stop before this thread
// blocks on it.
ImportDialog::~ImportDialog() {
    *m_cancelRead = true;
    *m_cancelWrite = true;
    // A write that goes on after the dialog has gone would leave the operator not knowing
    // whether the roster changed.
    m_writing.waitForFinished();
}

// Derives the state of the controls from the stage, m_check and the chosen columns, so callers
// update those first. With 97 good rows and 3 bad ones the button reads 导入其余 and works in review;
// with no good row it stays disabled. The signal goes out last, when the widgets already match the
// stage.
void ImportDialog::setStage(Stage stage) {
    m_stage = stage;
    const bool review = stage == Stage::Review;
    const bool busy =
        stage == Stage::Reading || stage == Stage::Checking || stage == Stage::Writing;
    pb_Import->setVisible(busy);
    grp_Columns->setEnabled(review);
    tbl_Preview->setEnabled(review);
    lst_Problems->setEnabled(review);
    const roster::ColumnMapping current = mapping();
    cmd_Import->setEnabled(review && current.isComplete() && !m_check.examinees.isEmpty());
    cmd_Import->setText(m_check.badRows.isEmpty() ? QStringLiteral("导入")
                                                  : QStringLiteral("导入其余"));
    cmd_Import->setToolTip(m_check.badRows.isEmpty()
                               ? QStringLiteral("导入 (Enter)：导入全部考生")
                               : QStringLiteral("导入其余 (Enter)：跳过有问题的行，导入其余考生"));
    cmd_Cancel->setEnabled(stage != Stage::Done && stage != Stage::Cancelled);
    emit stageChanged(stage);
}

// The reader's progress values go to the bar unscaled, so its range of 0 to 1000 has to match the
// scale they are reported in.
void ImportDialog::start(const QString& path) {
    m_path = path;
    lbl_File->setText(QStringLiteral("正在读取 %1 …").arg(QDir::toNativeSeparators(path)));
    pb_Import->setRange(0, 1000);
    pb_Import->setValue(0);
    setStage(Stage::Reading);
    m_reading.setFuture(roster::ReadRosterFileAsync(path, m_pattern, m_cancelRead));
}

// The operator may have closed the dialog while the file was being read. The stage is then
// Cancelled and the late result is dropped, without a message or a second close.
void ImportDialog::readFinished() {
    if (m_stage != Stage::Reading)
        return;
    m_preview = m_reading.result();
    const roster::TableRead& read = m_preview.read;
    if (read.cancelled)
        return finish(Stage::Cancelled);
    if (!read.error.isEmpty() || read.table.rows.isEmpty()) {
        AppDialogs().message(
            this,
            read.error.isEmpty()
                ? QStringLiteral("名单文件 %1 里没有内容").arg(QDir::toNativeSeparators(m_path))
                : read.error,
            MessageIcon::Warning);
        return finish(Stage::Cancelled);
    }
    lbl_File->setText(QStringLiteral("%1（%2，%3 行）")
                          .arg(QFileInfo(m_path).fileName(), read.format)
                          .arg(read.table.rows.size()));
    m_columnCount = read.table.columnCount();
    // Counts the cells really present, not rows times columns, since rows may differ in length.
    // columnChoiceChanged uses the total to decide between checking at once and in the background.
    m_cellCount = 0;
    for (const roster::TableRow& row : read.table.rows)
        m_cellCount += row.cells.size();
    QString mappingText =
        m_preview.recognised
            ? QStringLiteral("已按表头认出各列；如有不对，请在这里改。")
            : QStringLiteral(
                  "没有认出表头：请指出考生号和姓名各在哪一列，第一行若不是表头请取消勾选。");
    if (m_columnCount > OfferedColumns)
        mappingText += QStringLiteral("表格有 %1 列，这里只列出前 %2 列。")
                           .arg(m_columnCount)
                           .arg(OfferedColumns);
    lbl_Mapping->setText(mappingText);
    fillPreview();
    // Unrecognised: no columns chosen yet, and the first row taken for data.
    roster::ColumnMapping none;
    none.firstRowIsHeader = false;
    showMapping(m_preview.recognised.value_or(none));
    // The preview already carries a check, so none is run here. The mapping has to be in the
    // widgets by now, because recheck reads it from there.
    m_check = m_preview.check;
    recheck();
}

// Puts a mapping into the widgets without starting a check. The signal is blocked because toggled
// would check a half-set mapping. The boxes are refilled before the selection, since a column can
// only be selected once it is offered.
void ImportDialog::showMapping(const roster::ColumnMapping& mapping) {
    chk_Header->blockSignals(true);
    chk_Header->setChecked(mapping.firstRowIsHeader);
    chk_Header->blockSignals(false);
    fillColumnChoices();
    selectColumn(cbo_Number, mapping.number);
    selectColumn(cbo_Name, mapping.name);
    selectColumn(cbo_IdCard, mapping.idCard);
    selectColumn(cbo_Session, mapping.session);
}

void ImportDialog::fillPreview() {
    const roster::RosterTable& table = m_preview.read.table;
    // A table of 300 rows and 45 columns shows as 20 by 30. The minimum is taken as qsizetype
    // before the cast, so a huge row count cannot overflow int.
    const int rows = static_cast<int>(std::min<qsizetype>(PreviewRows, table.rows.size()));
    const int columns = std::min(PreviewColumns, table.columnCount());
    tbl_Preview->clear();
    tbl_Preview->setRowCount(rows);
    tbl_Preview->setColumnCount(columns);
    QStringList rowNumbers;
    for (int r = 0; r < rows; ++r) {
        rowNumbers << QString::number(table.rows[r].sourceRow);
        const QStringList& cells = table.rows[r].cells;
        // Rows can be shorter than the widest one; the cells they lack get no item and stay blank.
        for (int c = 0; c < columns && c < cells.size(); ++c) {
            const QString& text = cells[c];
            auto* item = new QTableWidgetItem(
                text.size() > PreviewCharacters ? text.left(PreviewCharacters) + u'…' : text);
            tbl_Preview->setItem(r, c, item);
        }
    }
    tbl_Preview->setVerticalHeaderLabels(rowNumbers);
    QStringList letters;
    for (int c = 0; c < columns; ++c)
        letters << QStringLiteral("第 %1 列").arg(c + 1);
    tbl_Preview->setHorizontalHeaderLabels(letters);
}

// Rebuilds the entries of the four boxes and keeps each choice by column number, because positions
// in the list can change. A box not yet filled has no current data and counts as -1, no column.
void ImportDialog::fillColumnChoices() {
    const roster::RosterTable& table = m_preview.read.table;
    const QStringList header =
        chk_Header->isChecked() && !table.rows.isEmpty() ? table.rows.first().cells : QStringList();
    for (QComboBox* box : {cbo_Number, cbo_Name, cbo_IdCard, cbo_Session}) {
        const int chosen = box->currentData().isValid() ? box->currentData().toInt() : -1;
        box->clear();
        box->addItem(QStringLiteral("（无）"), -1);
        // The columns the header named are offered wherever they are.
        QList<int> offered;
        for (int c = 0; c < std::min(m_columnCount, OfferedColumns); ++c)
            offered.append(c);
        if (const auto& named = m_preview.recognised) {
            for (const int c : {named->number, named->name, named->idCard, named->session}) {
                // Adds only recognised columns past the offered range; -1 for a field without a
                // column fails this test too. Two fields may name the same column, hence the sort
                // and unique below.
                if (c >= OfferedColumns)
                    offered.append(c);
            }
        }
        std::sort(offered.begin(), offered.end());
        offered.erase(std::unique(offered.begin(), offered.end()), offered.end());
        for (const int c : std::as_const(offered)) {
            QString caption = roster::ColumnCaption(header, c);
            if (caption.size() > PreviewCharacters)
                caption = caption.left(PreviewCharacters) + u'…';
            box->addItem(caption, c);
        }
        selectColumn(box, chosen);
    }
}

// The widgets are the only place the current mapping is held. An empty box reads as -1, which lets
// setStage call this before a file is loaded.
roster::ColumnMapping ImportDialog::mapping() const {
    auto column = [](const QComboBox* box) {
        return box->currentData().isValid() ? box->currentData().toInt() : -1;
    };
    return {column(cbo_Number), column(cbo_Name), column(cbo_IdCard), column(cbo_Session),
            chk_Header->isChecked()};
}

// showMapping is silent, so the check is started explicitly, as if the operator had made the
// choice.
void ImportDialog::setMapping(const roster::ColumnMapping& mapping) {
    showMapping(mapping);
    columnChoiceChanged();
}

// Small tables are checked at once, larger ones in the background so that the window keeps
// responding. Until that result arrives m_check still holds the previous one; the Checking stage
// keeps the import button disabled meanwhile.
void ImportDialog::columnChoiceChanged() {
    const roster::ColumnMapping current = mapping();
    if (current.isComplete() && m_cellCount > SynchronousCheckCells) {
        lst_Problems->clear();
        lbl_Summary->setText(
            QStringLiteral("正在检查 %1 行 …").arg(m_preview.read.table.rows.size()));
        setStage(Stage::Checking);
        m_checking.setFuture(
            roster::CheckRosterRowsAsync(m_preview.read.table, current, m_pattern));
        return;
    }
    // An incomplete mapping stores an empty check, so examinees found under an earlier choice
    // cannot be imported.
    m_check = current.isComplete()
                  ? roster::CheckRosterRows(m_preview.read.table, current, m_pattern)
                  : roster::ImportCheck();
    recheck();
}

// Closing during a check does not stop it; its result arrives here and is ignored because the
// stage has moved on.
void ImportDialog::checkFinished() {
    if (m_stage != Stage::Checking)
        return;
    m_check = m_checking.result();
    recheck();
}

// Shows m_check and returns to review; it checks nothing itself, so callers store the result
// first. An incomplete mapping is reported before anything else, then an error that rules out the
// whole import, then single bad rows.
void ImportDialog::recheck() {
    const roster::ColumnMapping current = mapping();
    lst_Problems->clear();
    if (!current.isComplete()) {
        lbl_Summary->setText(QStringLiteral("请选出考生号和姓名所在的两列（各不相同）。"));
    } else if (!m_check.error.isEmpty()) {
        lbl_Summary->setText(QStringLiteral("不能导入：%1").arg(m_check.error));
    } else if (m_check.badRows.isEmpty()) {
        lbl_Summary->setText(QStringLiteral("共 %1 名考生，都可以导入。").arg(m_check.dataRows));
    } else {
        lbl_Summary->setText(QStringLiteral("共 %1 行：%2 名考生可以导入，%3 行有问题，不会导入：")
                                 .arg(m_check.dataRows)
                                 .arg(m_check.examinees.size())
                                 .arg(m_check.badRows.size()));
        const qsizetype listed = std::min<qsizetype>(ListedProblems, m_check.badRows.size());
        for (qsizetype i = 0; i < listed; ++i)
            lst_Problems->addItem(roster::BadRowText(m_check.badRows[i]));
        if (listed < m_check.badRows.size())
            lst_Problems->addItem(
                QStringLiteral("…… 另有 %1 行有问题").arg(m_check.badRows.size() - listed));
    }
    setStage(Stage::Review);
}

void ImportDialog::importRows() {
    // Repeats the button's conditions for calls that do not come through it. It also keeps the
    // range below from becoming 0 to 0, which Qt shows as an endless busy bar.
    if (m_stage != Stage::Review || !mapping().isComplete() || m_check.examinees.isEmpty())
        return;
    pb_Import->setRange(0, static_cast<int>(m_check.examinees.size()));
    pb_Import->setValue(0);
    lbl_Summary->setText(QStringLiteral("正在导入 %1 名考生 …").arg(m_check.examinees.size()));
    setStage(Stage::Writing);
    m_writing.setFuture(roster::WriteRosterAsync(m_store, m_check.examinees, m_cancelWrite));
}

// Needs no stage guard, because reject does not leave Writing. After a failure m_check is
// unchanged, so recheck offers the same import again.
void ImportDialog::writeFinished() {
    const roster::StoreResult<roster::ImportCount> result = m_writing.result();
    if (!result.ok()) {
        AppDialogs().message(this, QStringLiteral("名单没有导入：%1").arg(result.error.message),
                             MessageIcon::Warning);
        return recheck();
    }
    // The write's own result decides, not the flag: a cancel that comes too late to stop it still
    // ends as Done.
    if (result.value.cancelled) {
        AppDialogs().message(this, QStringLiteral("导入已取消，名单没有改变。"),
                             MessageIcon::Information);
        return finish(Stage::Cancelled);
    }
    m_imported = result.value;
    // Sent before the dialog closes, so listeners hear of the new roster ahead of the accepted
    // signal.
    emit rosterImported(m_imported.added, m_imported.updated);
    finish(Stage::Done);
}

// Reached from the cancel button and, through QDialog, from Esc. Reading, review and checking
// close at once. Writing stays open until writeFinished knows the outcome, and a dialog that is
// already finished ignores the call.
void ImportDialog::reject() {
    switch (m_stage) {
    case Stage::Reading:
        *m_cancelRead = true;
        return finish(Stage::Cancelled);
    case Stage::Writing:
        // Closes when the write has stopped, with nothing written.
        *m_cancelWrite = true;
        cmd_Cancel->setEnabled(false);
        lbl_Summary->setText(QStringLiteral("正在取消 …"));
        return;
    case Stage::Review:
    case Stage::Checking:
        return finish(Stage::Cancelled);
    case Stage::Done:
    case Stage::Cancelled:
        return;
    }
}

// The stage is set before closing, so results that arrive later fail the guards in readFinished
// and checkFinished. The base class is named explicitly because a plain reject would enter the
// override above, which does nothing once the stage is Cancelled.
void ImportDialog::finish(Stage stage) {
    setStage(stage);
    if (stage == Stage::Done)
        QDialog::accept();
    else
        QDialog::reject();
}

} // namespace kavrel::desk
