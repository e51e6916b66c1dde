/*
 * Lets the operator set up a batch, runs it through m_runner and shows the result as a grid of
 * thumbnails. startBatch() checks the entries, keeps them in m_settings and starts the runner;
 * progress moves the bar, and batchFinished() stores the outcome and fills the model. Review and
 * report then work from m_settings and m_outcome, not from the controls. Which controls are
 * enabled follows from running(), so applyState() has to be called after a batch starts or ends.
 */
#include "BatchWindow.h"

#include "BatchRunner.h"
#include "ReviewModel.h"
#include "ThumbnailLoader.h"

#include "BatchCommand.h"
#include "BatchReport.h"

#include "ProfileStore.h"

#include "RosterSession.h"

#include "AppIdentity.h"
#include "Dialogs.h"
#include "Settings.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace kavrel::batchwindow {

namespace {

// The grid's thumbnails have the shape of an ID photo.
constexpr QSize ThumbnailSize(120, 160);
// Room under each thumbnail for the name and two lines of its result and reason.
constexpr int TextRows = 3;

QPushButton* button(const QString& name, const QString& caption, const QString& toolTip) {
    auto* push = new QPushButton(caption);
    push->setObjectName(name);
    push->setToolTip(toolTip);
    // Enter belongs to the grid: no button of the window takes it.
    push->setAutoDefault(false);
    return push;
}

} // namespace

// The order matters: the model needs the loader, createControls() gives the model to the grid, and
// applyState() asks m_runner and touches the controls. Loader, model and runner are the window's
// children and are deleted with it.
BatchWindow::BatchWindow(desk::SharedRosterDesk desk, ReviewOpener opener, QWidget* parent)
    : QDialog(parent), m_desk(std::move(desk)), m_opener(std::move(opener)) {
    setObjectName(QStringLiteral("frmBatch"));
    setWindowTitle(QString::fromUtf8(Title));
    setWindowIcon(ApplicationIcon());
    setWindowFlags(Qt::Window);
    setModal(false);
    m_thumbnails = new ThumbnailLoader(ThumbnailSize, this);
    m_model = new ReviewModel(m_thumbnails, this);
    m_runner = new BatchRunner(this);
    connect(m_runner, &BatchRunner::progress, this, &BatchWindow::showProgress);
    connect(m_runner, &BatchRunner::finished, this, &BatchWindow::batchFinished);
    createControls();
    applyState();
    resize(900, 700);
}

BatchWindow::~BatchWindow() = default;

// The QPointer turns null when the closed window deletes itself, so the next call makes a new one.
// While a window exists, desk and opener are ignored and it keeps those it was made with.
BatchWindow* BatchWindow::Show(desk::SharedRosterDesk desk, ReviewOpener opener) {
    static QPointer<BatchWindow> window;
    if (!window) {
        window = new BatchWindow(std::move(desk), std::move(opener));
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void BatchWindow::createControls() {
    txt_InFolder = new QLineEdit(this);
    txt_InFolder->setObjectName(QStringLiteral("txt_InFolder"));
    txt_OutFolder = new QLineEdit(this);
    txt_OutFolder->setObjectName(QStringLiteral("txt_OutFolder"));
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The batch's last folder comes first, then the PictureFolder setting, then the system's
    // pictures folder.
    txt_InFolder->setText(
        ReadSetting(keys::BatchInFolder, ReadSetting(keys::PictureFolder, pictures)));
    txt_OutFolder->setText(ReadSetting(keys::BatchOutFolder, m_desk->photoFolder()));

    auto* inBrowse = button(QStringLiteral("cmd_InFolder"), QStringLiteral("浏览…"),
                            QStringLiteral("选择图片文件夹"));
    auto* outBrowse = button(QStringLiteral("cmd_OutFolder"), QStringLiteral("浏览…"),
                             QStringLiteral("选择照片文件夹"));
    connect(inBrowse, &QPushButton::clicked, this,
            [this] { chooseFolder(txt_InFolder, QStringLiteral("图片文件夹")); });
    connect(outBrowse, &QPushButton::clicked, this,
            [this] { chooseFolder(txt_OutFolder, QStringLiteral("照片文件夹")); });

    cbo_Profile = new QComboBox(this);
    cbo_Profile->setObjectName(QStringLiteral("cbo_Profile"));
    const QString chosen = ChosenProfile().name;
    for (const PhotoProfile& profile : AvailableProfiles()) {
        // startBatch() reads the profile's name back from the item's data, not from the caption.
        // The item just added is the last one, so the third is selected with index 2.
        cbo_Profile->addItem(QStringLiteral("%1  %2").arg(profile.name, ProfileSummary(profile)),
                             profile.name);
        if (profile.name == chosen)
            cbo_Profile->setCurrentIndex(cbo_Profile->count() - 1);
    }

    chk_Recursive = new QCheckBox(QStringLiteral("包括子文件夹"), this);
    chk_Recursive->setObjectName(QStringLiteral("chk_Recursive"));
    chk_Replace = new QCheckBox(QStringLiteral("替换已有照片"), this);
    chk_Replace->setObjectName(QStringLiteral("chk_Replace"));
    chk_Roster = new QCheckBox(QStringLiteral("按名单命名并记录"), this);
    chk_Roster->setObjectName(QStringLiteral("chk_Roster"));
    chk_Roster->setToolTip(QStringLiteral("图片文件名是考生号：照片按名单的规则命名，并记入名单"));
    chk_Roster->setEnabled(m_desk->inUse());
    chk_Roster->setChecked(m_desk->inUse());

    cmd_Start = button(QStringLiteral("cmd_Start"), QStringLiteral("开始"),
                       QStringLiteral("开始批量处理 (Ctrl+Enter)"));
    cmd_Start->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    cmd_Cancel = button(QStringLiteral("cmd_Cancel"), QStringLiteral("取消"),
                        QStringLiteral("停止批量处理 (Esc)"));
    cmd_Report = button(QStringLiteral("cmd_Report"), QStringLiteral("导出报告…"),
                        QStringLiteral("把每张图片的结果存为 CSV 文件"));
    connect(cmd_Start, &QPushButton::clicked, this, &BatchWindow::startBatch);
    connect(cmd_Cancel, &QPushButton::clicked, this, &BatchWindow::cancelBatch);
    connect(cmd_Report, &QPushButton::clicked, this, &BatchWindow::exportReport);

    pb_Batch = new QProgressBar(this);
    pb_Batch->setObjectName(QStringLiteral("pb_Batch"));
    // An idle bar stands at 0 of 1; a range of 0 to 0 would show it as busy, which startBatch()
    // uses until a total is known.
    pb_Batch->setRange(0, 1);
    pb_Batch->setValue(0);
    lbl_Progress = new QLabel(this);
    lbl_Progress->setObjectName(QStringLiteral("lbl_Progress"));
    lbl_Progress->setWordWrap(true);

    lst_Review = new QListView(this);
    lst_Review->setObjectName(QStringLiteral("lst_Review"));
    lst_Review->setModel(m_model);
    lst_Review->setViewMode(QListView::IconMode);
    lst_Review->setMovement(QListView::Static);
    lst_Review->setResizeMode(QListView::Adjust);
    // Thousands of pictures: one size for every item, laid out in batches, so that the view
    // asks only for what it shows.
    lst_Review->setUniformItemSizes(true);
    lst_Review->setLayoutMode(QListView::Batched);
    lst_Review->setBatchSize(500);
    lst_Review->setIconSize(ThumbnailSize);
    lst_Review->setWordWrap(true);
    lst_Review->setTextElideMode(Qt::ElideRight);
    const int line = lst_Review->fontMetrics().height();
    // A cell is 120 + 40 = 160 wide; with a line height of 16 it is 160 + 3 * 16 + 12 = 220 high.
    lst_Review->setGridSize(
        QSize(ThumbnailSize.width() + 40, ThumbnailSize.height() + TextRows * line + 12));
    lst_Review->setSelectionMode(QAbstractItemView::SingleSelection);
    lst_Review->setToolTip(QStringLiteral("双击或回车：在照片编辑窗口中改正"));
    connect(lst_Review, &QListView::activated, this,
            [this](const QModelIndex& index) { openReview(index.row()); });

    auto* folders = new QFormLayout;
    auto* inRow = new QHBoxLayout;
    inRow->addWidget(txt_InFolder);
    inRow->addWidget(inBrowse);
    auto* outRow = new QHBoxLayout;
    outRow->addWidget(txt_OutFolder);
    outRow->addWidget(outBrowse);
    folders->addRow(QStringLiteral("图片文件夹"), inRow);
    folders->addRow(QStringLiteral("照片文件夹"), outRow);
    folders->addRow(QStringLiteral("输出规格"), cbo_Profile);
    auto* options = new QHBoxLayout;
    options->addWidget(chk_Recursive);
    options->addWidget(chk_Replace);
    options->addWidget(chk_Roster);
    options->addStretch();
    auto* run = new QHBoxLayout;
    run->addWidget(cmd_Start);
    run->addWidget(pb_Batch, 1);
    run->addWidget(cmd_Cancel);
    run->addWidget(cmd_Report);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(folders);
    layout->addLayout(options);
    layout->addLayout(run);
    layout->addWidget(lbl_Progress);
    layout->addWidget(lst_Review, 1);
}

// Without a choice in the dialog the text stays as it was. The path is shown with the system's
// separators; startBatch() turns them back.
void BatchWindow::chooseFolder(QLineEdit* edit, const QString& title) {
    if (const std::optional<QString> folder = AppDialogs().askFolder(this, title, edit->text()))
        edit->setText(QDir::toNativeSeparators(*folder));
}

bool BatchWindow::running() const {
    return m_runner->running();
}

void BatchWindow::tell(const QString& text) {
    AppDialogs().message(this, text, MessageIcon::Warning);
}

void BatchWindow::startBatch() {
    if (running())
        return;
    batch::BatchSettings settings;
    settings.input =
        QFileInfo(QDir::fromNativeSeparators(txt_InFolder->text().trimmed())).absoluteFilePath();
    settings.output =
        QFileInfo(QDir::fromNativeSeparators(txt_OutFolder->text().trimmed())).absoluteFilePath();
    if (txt_InFolder->text().trimmed().isEmpty() || !QFileInfo(settings.input).isDir()) {
        tell(QStringLiteral("图片文件夹 %1 不存在。").arg(txt_InFolder->text()));
        return;
    }
    // cleanPath() resolves "." and "..", so D:/a/../in and D:/in count as one folder. An empty
    // output folder gets the same message.
    if (txt_OutFolder->text().trimmed().isEmpty() ||
        QDir::cleanPath(settings.input) == QDir::cleanPath(settings.output)) {
        tell(QStringLiteral("请选择另一个照片文件夹：照片不能与图片放在同一个文件夹里。"));
        return;
    }
    // The profiles are read again, since the chosen one may have gone after the box was filled.
    const QString profileName = cbo_Profile->currentData().toString();
    bool found = false;
    for (const PhotoProfile& profile : AvailableProfiles()) {
        if (profile.name == profileName) {
            settings.profile = profile;
            found = true;
        }
    }
    if (!found) {
        tell(QStringLiteral("输出规格“%1”已不存在。").arg(profileName));
        return;
    }
    settings.recursive = chk_Recursive->isChecked();
    settings.replace = chk_Replace->isChecked();
    // applyState() can disable the box without unticking it, so both states are asked.
    if (chk_Roster->isEnabled() && chk_Roster->isChecked()) {
        QString whyNot;
        roster::RosterSession* session = m_desk->ensureSession(&whyNot);
        if (!session) {
            tell(QStringLiteral("无法使用名单：%1").arg(whyNot));
            return;
        }
        settings.roster = session->config();
        const QString matchText =
            ReadSetting(keys::BatchMatchBy, QString::fromLatin1(defaults::BatchMatchBy));
        // A word that MatchByFromText() does not know counts as Number, so a bad setting does not
        // stop the batch.
        settings.matchBy = batch::MatchByFromText(matchText).value_or(batch::MatchBy::Number);
    }
    WriteSetting(keys::BatchInFolder, QDir::toNativeSeparators(settings.input));
    WriteSetting(keys::BatchOutFolder, QDir::toNativeSeparators(settings.output));
    // Kept because the grid, openReview() and exportReport() need the folders and profile this
    // batch ran with, whatever the controls show by then.
    m_settings = settings;
    // Emptied together with the grid, so that no row or report of the earlier batch can be opened
    // or saved while this one runs.
    m_outcome.reset();
    m_model->setRows({}, settings.input);
    pb_Batch->setRange(0, 0);
    lbl_Progress->setText(QStringLiteral("正在准备…"));
    // start() makes running() true before it returns, so applyState() has to follow it; called
    // first, it would leave the controls enabled.
    m_runner->start(settings);
    applyState();
}

// Only asks the batch to stop: running() stays true until the outcome arrives and batchFinished()
// sets the controls. The cancel button is disabled directly, because applyState() would enable it
// while the batch still runs.
void BatchWindow::cancelBatch() {
    if (!running())
        return;
    m_runner->cancel();
    lbl_Progress->setText(QStringLiteral("正在停止…"));
    cmd_Cancel->setEnabled(false);
}

void BatchWindow::showProgress(const batch::BatchProgress& progress) {
    // With a total of 0 the range would be 0 to 0, the busy bar; max() makes it 0 to 1.
    pb_Batch->setRange(0, std::max(1, progress.total));
    pb_Batch->setValue(progress.done);
    lbl_Progress->setText(batch::ProgressLine(progress));
}

// The runner has already made running() false, so applyState() enables the controls again;
// m_outcome must be set before that, as the report button depends on it. The bar shows the rows
// there are: 40 rows of a total of 100 leave it at 40. The grid is filled before tell() reports a
// failure, and batchEnded comes last.
void BatchWindow::batchFinished(const batch::BatchOutcome& outcome) {
    m_outcome = outcome;
    pb_Batch->setRange(0, std::max(1, outcome.total));
    pb_Batch->setValue(int(outcome.rows.size()));
    lbl_Progress->setText(batch::SummaryText(outcome).trimmed());
    m_model->setRows(outcome.rows, m_settings.input);
    applyState();
    if (!outcome.failure.isEmpty())
        tell(QStringLiteral("批量处理没有完成：%1").arg(outcome.failure));
    emit batchEnded();
}

void BatchWindow::applyState() {
    const bool busy = running();
    for (QWidget* widget : std::initializer_list<QWidget*>{txt_InFolder, txt_OutFolder, cbo_Profile,
                                                           chk_Recursive, chk_Replace, cmd_Start})
        widget->setEnabled(!busy);
    // The roster box stands apart from the list above because it also needs a desk that works from
    // a roster.
    chk_Roster->setEnabled(!busy && m_desk->inUse());
    cmd_Cancel->setEnabled(busy);
    cmd_Report->setEnabled(!busy && m_outcome && !m_outcome->rows.isEmpty());
}

// A row outside the grid is ignored; while a batch runs that is every row, as startBatch() emptied
// the grid. The examinee is passed on only if the batch ran with a roster.
void BatchWindow::openReview(int row) {
    if (row < 0 || row >= m_model->rowCount())
        return;
    const batch::BatchRow& picture = m_model->row(row);
    ReviewRequest request;
    request.picture = m_model->picturePath(row);
    request.profile = m_settings.profile.name;
    request.pictureSize = picture.pictureSize;
    request.crop = picture.crop;
    if (!picture.reason.isEmpty())
        request.notes << picture.reason;
    request.examinee = m_settings.roster ? picture.examinee : QString();
    QString whyNot;
    // Calling an empty std::function would throw, so it is tested first; whyNot then stays empty
    // and the general message is shown.
    if (!m_opener || !m_opener(request, &whyNot))
        tell(whyNot.isEmpty() ? QStringLiteral("无法在照片编辑窗口中打开这张图片。") : whyNot);
}

// The report keeps the order of the batch's own rows, since setRows() sorts only the model's copy.
// Without a path from the dialog nothing is written.
void BatchWindow::exportReport() {
    if (!m_outcome)
        return;
    SaveFileRequest request;
    request.filter = QStringLiteral("CSV 文件|*.csv");
    request.defaultExtension = QStringLiteral(".csv");
    request.startFolder = m_settings.output;
    request.proposedName = QStringLiteral("批量处理报告.csv");
    request.confirmOverwrite = true;
    const std::optional<QString> path = AppDialogs().askSaveFile(this, request);
    if (!path)
        return;
    const QString error = batch::WriteBatchReport(m_outcome->rows, *path);
    if (!error.isEmpty())
        tell(error);
}

// QDialog calls this for Esc, so the cancel button needs no shortcut of its own.
void BatchWindow::reject() {
    // Esc stops a batch that runs; otherwise it closes the window.
    if (running()) {
        cancelBatch();
        return;
    }
    QDialog::reject();
}

void BatchWindow::closeEvent(QCloseEvent* event) {
    // The batch stops with the window: within a second, its pictures done or not started.
    if (running())
        m_runner->cancel();
    QDialog::closeEvent(event);
}

} // namespace kavrel::batchwindow
