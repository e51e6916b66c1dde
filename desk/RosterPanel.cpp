#include "RosterPanel.h"

#include "Dialogs.h"
#include "ImportDialog.h"
#include "RosterListModel.h"
#include "RosterSession.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace kavrel::desk {

namespace {

const QString RosterFileFilter =
    QStringLiteral("名单文件（*.xlsx;*.csv;*.txt）|*.xlsx;*.csv;*.txt|所有文件（*）|*");

QLabel* largeLabel(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 2);
    font.setBold(true);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

RosterPanel::RosterPanel(QWidget* parent) : QDockWidget(QStringLiteral("名单"), parent) {
    setObjectName(QStringLiteral("dock_Roster"));
    auto* body = new QWidget(this);

    lbl_CurrentNumber = largeLabel("lbl_CurrentNumber", body);
    lbl_CurrentName = largeLabel("lbl_CurrentName", body);
    lbl_Counts = new QLabel(body);
    lbl_Counts->setObjectName(QStringLiteral("lbl_Counts"));
    lbl_Pending = new QLabel(body);
    lbl_Pending->setObjectName(QStringLiteral("lbl_Pending"));
    lbl_Pending->setStyleSheet(QStringLiteral("color: #B00020"));
    lbl_Pending->hide();
    lbl_Report = new QLabel(body);
    lbl_Report->setObjectName(QStringLiteral("lbl_Report"));
    lbl_Report->setWordWrap(true);
    lbl_Report->hide();

    cmd_Next = new QPushButton(QStringLiteral("下一个"), body);
    cmd_Next->setObjectName(QStringLiteral("cmd_Next"));
    cmd_Next->setToolTip(QStringLiteral("叫下一位待拍的考生"));
    cmd_Absent = new QPushButton(QStringLiteral("缺考"), body);
    cmd_Absent->setObjectName(QStringLiteral("cmd_Absent"));
    cmd_Absent->setToolTip(
        QStringLiteral("叫到的考生没有来：记为缺考，叫下一位（再叫到他时取消缺考）"));
    cmd_Import = new QPushButton(QStringLiteral("导入…"), body);
    cmd_Import->setObjectName(QStringLiteral("cmd_Import"));
    cmd_Import->setToolTip(QStringLiteral("从 XLSX 或 CSV 文件导入名单"));
    cmd_Settings = new QPushButton(QStringLiteral("设置…"), body);
    cmd_Settings->setObjectName(QStringLiteral("cmd_Settings"));
    cmd_Settings->setToolTip(QStringLiteral("名单存放处、拍照台名称和照片文件名"));
    // The keyboard stays with the photo window's commands: the buttons take no focus, the search
    // and the list only when clicked.
    for (QPushButton* button : {cmd_Next, cmd_Absent, cmd_Import, cmd_Settings})
        button->setFocusPolicy(Qt::NoFocus);
    connect(cmd_Next, &QPushButton::clicked, this, &RosterPanel::callNext);
    connect(cmd_Absent, &QPushButton::clicked, this, &RosterPanel::markAbsent);
    connect(cmd_Import, &QPushButton::clicked, this, &RosterPanel::importRoster);
    connect(cmd_Settings, &QPushButton::clicked, this, &RosterPanel::settingsRequested);

    txt_Search = new QLineEdit(body);
    txt_Search->setObjectName(QStringLiteral("txt_Search"));
    txt_Search->setPlaceholderText(QStringLiteral("按考生号或姓名查找"));
    txt_Search->setClearButtonEnabled(true);
    txt_Search->setFocusPolicy(Qt::ClickFocus);
    txt_Search->installEventFilter(this);
    // Each keystroke searches again; the count stays until the next refresh.
    connect(txt_Search, &QLineEdit::textChanged, this, &RosterPanel::reloadList);

    m_model = new RosterListModel(this);
    lst_Roster = new QTableView(body);
    lst_Roster->setObjectName(QStringLiteral("lst_Roster"));
    lst_Roster->setModel(m_model);
    lst_Roster->setSelectionBehavior(QAbstractItemView::SelectRows);
    lst_Roster->setSelectionMode(QAbstractItemView::SingleSelection);
    lst_Roster->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lst_Roster->verticalHeader()->hide();
    // Number and name as wide as they are, so that the status shows in a narrow panel too.
    lst_Roster->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    lst_Roster->horizontalHeader()->setStretchLastSection(true);
    lst_Roster->setToolTip(QStringLiteral("双击或按 Enter 叫这位考生"));
    lst_Roster->setFocusPolicy(Qt::ClickFocus);
    lst_Roster->installEventFilter(this);
    connect(lst_Roster, &QTableView::activated, this, [this](const QModelIndex& index) {
        callUp(m_model->examineeAt(index.row()).examinee.number);
        // Back to the window's keys: the next Enter saves the photo of the one called up.
        returnKeys();
    });
    lbl_More = new QLabel(
        QStringLiteral("只列出前 %1 位：请再输入几个字缩小范围").arg(ListedExaminees), body);
    lbl_More->setObjectName(QStringLiteral("lbl_More"));
    lbl_More->hide();

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmd_Next);
    buttons->addWidget(cmd_Absent);
    buttons->addWidget(cmd_Import);
    buttons->addWidget(cmd_Settings);
    auto* layout = new QVBoxLayout(body);
    layout->addWidget(lbl_CurrentNumber);
    layout->addWidget(lbl_CurrentName);
    layout->addWidget(lbl_Counts);
    layout->addWidget(lbl_Pending);
    layout->addWidget(lbl_Report);
    layout->addLayout(buttons);
    layout->addWidget(txt_Search);
    layout->addWidget(lst_Roster, 1);
    layout->addWidget(lbl_More);
    setWidget(body);

    m_refreshTimer.setInterval(RefreshMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] {
        if (isVisible())
            refresh();
    });
    setSession(nullptr);
}

RosterPanel::~RosterPanel() = default;

bool RosterPanel::event(QEvent* event) {
    // While the search box or the list has the focus, its keys are its own: Enter, the arrows,
    // digits and letters would otherwise save, move the frame, fit or zoom in the window.
    // Keys with Ctrl or Alt, and the function keys (F9 hides the panel), still reach the window.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool plain =
            (key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) == Qt::NoModifier;
        const bool functionKey = key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F35;
        if (plain && !functionKey) {
            event->accept();
            return true;
        }
    }
    return QDockWidget::event(event);
}

bool RosterPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QDockWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (watched == txt_Search && plain) {
        switch (key->key()) {
        case Qt::Key_Down:
        case Qt::Key_Tab:
            // Into the list, on the examinee chosen there or the first listed.
            if (m_model->rowCount() > 0) {
                if (!lst_Roster->currentIndex().isValid())
                    lst_Roster->setCurrentIndex(m_model->index(0, 0));
                lst_Roster->setFocus(Qt::TabFocusReason);
            }
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            chooseListed();
            return true;
        case Qt::Key_Escape:
            returnKeys();
            return true;
        default:
            break;
        }
    }
    if (watched == lst_Roster) {
        if (plain && key->key() == Qt::Key_Escape) {
            returnKeys();
            return true;
        }
        if (key->key() == Qt::Key_Backtab ||
            (key->key() == Qt::Key_Tab && key->modifiers() & Qt::ShiftModifier)) {
            txt_Search->setFocus(Qt::BacktabFocusReason);
            return true;
        }
    }
    return QDockWidget::eventFilter(watched, event);
}

void RosterPanel::chooseListed() {
    if (m_model->rowCount() == 0)
        return;
    const QModelIndex chosen = lst_Roster->currentIndex();
    callUp(m_model->examineeAt(chosen.isValid() ? chosen.row() : 0).examinee.number);
    returnKeys();
}

void RosterPanel::returnKeys() {
    if (QWidget* focused = focusWidget())
        focused->clearFocus();
    emit keysReturned();
}

void RosterPanel::focusSearch() {
    if (!txt_Search->isEnabled())
        return;
    txt_Search->setFocus(Qt::ShortcutFocusReason);
    txt_Search->selectAll();
}

void RosterPanel::setSession(roster::RosterSession* session) {
    if (m_session)
        disconnect(m_session, nullptr, this, nullptr);
    m_session = session;
    if (m_session) {
        connect(m_session, &roster::RosterSession::currentChanged, this, &RosterPanel::showCurrent);
        connect(m_session, &roster::RosterSession::rosterChanged, this, &RosterPanel::refresh);
        connect(m_session, &roster::RosterSession::pendingRecordsChanged, this,
                &RosterPanel::showPendingRecords);
        connect(m_session, &roster::RosterSession::pendingRecordRefused, this,
                &RosterPanel::showStoreError);
        connect(m_session, &QObject::destroyed, this, [this] { setSession(nullptr); });
        m_refreshTimer.start();
        showPendingRecords(m_session->pendingRecordCount());
    } else {
        m_refreshTimer.stop();
        showPendingRecords(0);
    }
    updateEnabled();
    showCurrent();
    refresh();
}

void RosterPanel::updateEnabled() {
    const bool open = m_session != nullptr;
    cmd_Next->setEnabled(open);
    cmd_Absent->setEnabled(open && m_session->current());
    cmd_Import->setEnabled(open);
    txt_Search->setEnabled(open);
    lst_Roster->setEnabled(open);
}

void RosterPanel::showCurrent() {
    const bool called = m_session && m_session->current();
    cmd_Absent->setEnabled(called);
    if (!called) {
        lbl_CurrentNumber->setText(QStringLiteral("—"));
        lbl_CurrentName->setText(m_session ? QStringLiteral("没有叫到考生")
                                           : QStringLiteral("没有打开名单"));
        return;
    }
    const roster::ExamineeRecord& current = *m_session->current();
    lbl_CurrentNumber->setText(current.examinee.number);
    lbl_CurrentName->setText(current.hasPhoto
                                 ? QStringLiteral("%1（已有照片）").arg(current.examinee.name)
                                 : current.examinee.name);
}

void RosterPanel::refresh() {
    reloadCounts();
    reloadList();
}

void RosterPanel::reloadCounts() {
    if (!m_session) {
        lbl_Counts->setText(QString());
        return;
    }
    const auto counts = m_session->store().counts();
    if (!counts.ok()) {
        // The panel refreshes on its own; a roster that cannot be reached is said in the count
        // line, not in a box that would pop up every few seconds.
        lbl_Counts->setText(counts.error.message);
        return;
    }
    const roster::RosterCounts& c = counts.value;
    QString text = QStringLiteral("已拍 %1 / 共 %2").arg(c.taken).arg(c.total);
    QStringList others;
    if (c.retake > 0)
        others << QStringLiteral("需重拍 %1").arg(c.retake);
    if (c.claimed > 0)
        others << QStringLiteral("拍摄中 %1").arg(c.claimed);
    if (c.absent > 0)
        others << QStringLiteral("缺考 %1").arg(c.absent);
    if (!others.isEmpty())
        text += QStringLiteral("（%1）").arg(others.join(QStringLiteral("，")));
    lbl_Counts->setText(text);
}

void RosterPanel::reloadList() {
    if (!m_session) {
        m_model->setExaminees({}, QString());
        lbl_More->hide();
        return;
    }
    const auto hits = m_session->store().search(txt_Search->text(), ListedExaminees);
    if (!hits.ok()) {
        lbl_Counts->setText(hits.error.message);
        return;
    }
    const QString currentNumber =
        m_session->current() ? m_session->current()->examinee.number : QString();
    m_model->setExaminees(hits.value.examinees, currentNumber);
    lbl_More->setVisible(hits.value.truncated);
}

void RosterPanel::callNext() {
    if (!m_session)
        return;
    const auto next = m_session->callNext();
    if (!next.ok())
        return showStoreError(next.error.message);
    if (!next.value)
        AppDialogs().message(this, QStringLiteral("名单里没有待拍的考生了。"),
                             MessageIcon::Information);
}

QString RosterPanel::callNextForReport() {
    if (!m_session)
        return QString();
    const auto next = m_session->callNext();
    if (!next.ok()) {
        showStoreError(next.error.message);
        return QString();
    }
    if (!next.value)
        return QStringLiteral("名单里没有待拍的考生了。");
    return QStringLiteral("下一位：%1 %2")
        .arg(next.value->examinee.number, next.value->examinee.name);
}

void RosterPanel::showReport(const QString& text) {
    lbl_Report->setText(text);
    lbl_Report->setVisible(!text.isEmpty());
    emit reported(text);
}

void RosterPanel::markAbsent() {
    if (!m_session || !m_session->current())
        return;
    const roster::Examinee absent = m_session->current()->examinee;
    if (const roster::StoreError error = m_session->markCurrentAbsent(); !error.ok()) {
        showStoreError(error.message);
        return;
    }
    emit markedAbsent();
    const QString next = callNextForReport();
    showReport(
        QStringLiteral("%1 %2 记为缺考（再叫到时取消）。%3").arg(absent.number, absent.name, next));
}

void RosterPanel::callUp(const QString& number) {
    if (!m_session)
        return;
    if (const roster::StoreError error = m_session->callUp(number); !error.ok())
        showStoreError(error.message);
}

void RosterPanel::importRoster() {
    if (!m_session || m_import)
        return;
    const std::optional<QString> file = AppDialogs().openFileName(this, RosterFileFilter);
    if (!file)
        return;
    m_import = new ImportDialog(m_session->store().config(), m_session->config().pattern, this);
    m_import->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_import, &ImportDialog::rosterImported, this, &RosterPanel::refresh);
    m_import->start(*file);
    m_import->open();
}

void RosterPanel::showPendingRecords(int count) {
    const QString problem = m_session ? m_session->pendingRecordsProblem() : QString();
    lbl_Pending->setVisible(count > 0 || !problem.isEmpty());
    lbl_Pending->setText(problem.isEmpty()
                             ? QStringLiteral("有 %1 条照片记录等待写入名单").arg(count)
                             : QStringLiteral("等待写入名单的照片记录无法读出：%1").arg(problem));
}

void RosterPanel::showStoreError(const QString& message) {
    AppDialogs().message(this, message, MessageIcon::Warning);
}

} // namespace kavrel::desk
