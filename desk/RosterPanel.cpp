/*
 * Builds the dock that shows the called-up examinee, the counts, the server state, the waiting
 * records and a searchable list, and passes the operator's commands to the roster session. Data
 * comes back by signals: reloadList asks for a view and showView fills the model, while a call for
 * the next examinee ends in currentChanged, noneLeft or callFailed. m_report ties a save or an
 * absence to that answer and to the later fate of its record. setSession swaps the session, which
 * the panel does not own, and rewires the signals; the handlers cope with having none.
 */
#include "RosterPanel.h"

#include "Dialogs.h"
#include "ImportDialog.h"
#include "PhotoFileName.h"
#include "RosterListModel.h"
#include "RosterSession.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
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
    // One line, whatever it says: the panel's rows never move.
    lbl_Counts->setWordWrap(false);
    // Ignored lets the text be wider than the label without widening the panel. What is cut off
    // can still be read in the tooltip, which showView sets to the same text.
    lbl_Counts->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    lbl_Server = new QLabel(body);
    lbl_Server->setObjectName(QStringLiteral("lbl_Server"));
    lbl_Server->setStyleSheet(QStringLiteral("color: #B00020"));
    lbl_Server->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    cmd_Retry = new QPushButton(QStringLiteral("重试"), body);
    cmd_Retry->setObjectName(QStringLiteral("cmd_Retry"));
    cmd_Retry->setToolTip(QStringLiteral("立即连接名单服务器并写入保留的记录"));
    lbl_Pending = new QLabel(body);
    lbl_Pending->setObjectName(QStringLiteral("lbl_Pending"));
    lbl_Pending->setStyleSheet(QStringLiteral("color: #B00020"));
    lbl_Pending->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    cmd_Settle = new QPushButton(QStringLiteral("处理…"), body);
    cmd_Settle->setObjectName(QStringLiteral("cmd_Settle"));
    cmd_Settle->setToolTip(QStringLiteral("逐个处理冲突的记录和未登记的照片"));
    // What the last 保存并下一个 or 缺考 did (the window shows it whole over its view).
    lbl_Report = new QLabel(body);
    lbl_Report->setObjectName(QStringLiteral("lbl_Report"));
    lbl_Report->setWordWrap(true);
    lbl_Report->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbl_Report->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Every status line one line high, with or without text; the report two.
    const int lineHeight = lbl_Server->fontMetrics().height();
    for (QLabel* line : {lbl_Counts, lbl_Server, lbl_Pending})
        line->setFixedHeight(lineHeight);
    // The height stays at ReportLines lines even when the wrapped text needs more; showReport puts
    // the whole text in the tooltip and sends it to the window.
    lbl_Report->setFixedHeight(ReportLines * lineHeight);
    for (QPushButton* button : {cmd_Retry, cmd_Settle}) {
        button->setFlat(true);
        button->setStyleSheet(QStringLiteral("padding: 0 4px; text-decoration: underline"));
        button->setFixedHeight(lineHeight);
        QSizePolicy policy = button->sizePolicy();
        // A hidden button keeps its space, so the row beside it does not shift when showServer or
        // showPendingRecords shows or hides it.
        policy.setRetainSizeWhenHidden(true);
        button->setSizePolicy(policy);
        button->setFocusPolicy(Qt::NoFocus);
        button->hide();
    }
    connect(cmd_Retry, &QPushButton::clicked, this, [this] {
        if (m_session)
            m_session->retryNow();
    });
    connect(cmd_Settle, &QPushButton::clicked, this, &RosterPanel::settleWaiting);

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
    // The filter sees Enter, Tab, Down and Escape before the line edit does, which is how the box
    // can hand them to the list or back to the window.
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
    // The list takes what is left; it never pushes the panel past its window's height.
    lst_Roster->setMinimumHeight(3 * lineHeight);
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
    // The server's state and what waits for the operator share one row, each a short line, with
    // their buttons no taller than the text: the panel fits the camera window's fixed height.
    auto* status = new QGridLayout;
    status->setVerticalSpacing(0);
    status->addWidget(lbl_Server, 0, 0);
    status->addWidget(cmd_Retry, 0, 1);
    status->addWidget(lbl_Pending, 1, 0);
    status->addWidget(cmd_Settle, 1, 1);
    status->addWidget(lbl_Report, 2, 0, 1, 2);
    status->setColumnStretch(0, 1);
    layout->addLayout(status);
    layout->addLayout(buttons);
    layout->addWidget(txt_Search);
    layout->addWidget(lst_Roster, 1);
    layout->addWidget(lbl_More);
    setWidget(body);

    // The timer runs only while a session is set (setSession starts and stops it), and a tick in a
    // hidden panel asks for nothing.
    m_refreshTimer.setInterval(RefreshMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] {
        if (isVisible())
            refresh();
    });
    // This comes last because setSession writes to the labels, buttons, model and timer set up
    // above. It puts the panel into its state without a roster.
    setSession(nullptr);
}

RosterPanel::~RosterPanel() = default;

bool RosterPanel::event(QEvent* event) {
    // While the search box or the list has the focus, its keys are its own: Enter, the arrows,
    // digits and letters would otherwise save, move the frame, fit or zoom in the window.
    // Keys with Ctrl or Alt, and the function keys (F9 hides the panel), still reach the window.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Accepting the override makes Qt deliver the key as an ordinary key press instead of
        // running a shortcut. Shift counts as plain because it types capitals, and the keypad flag
        // because it only marks where a digit came from. Ctrl+S keeps its Ctrl bit after the mask,
        // so it is not plain and goes on to the window.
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
    // Unlike in event(), Shift is not masked here: Shift+Tab in the search box is left to the
    // normal handling, while Enter on the keypad works like the main one.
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
            // The key is consumed even when nothing is listed; otherwise Tab would move the focus
            // on to some other widget.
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
        // Shift+Tab can arrive as Key_Backtab or as Key_Tab with Shift, so both are tested. The
        // plain flag can't be used for it, since Shift makes it false.
        if (key->key() == Qt::Key_Backtab ||
            (key->key() == Qt::Key_Tab && key->modifiers() & Qt::ShiftModifier)) {
            txt_Search->setFocus(Qt::BacktabFocusReason);
            return true;
        }
    }
    return QDockWidget::eventFilter(watched, event);
}

// Enter in the search box calls up the row chosen in the list, or the first one when none is
// chosen. As each refill resets the model and clears the choice, typing a full number and pressing
// Enter takes the top hit. With an empty list the focus stays in the box for another try.
void RosterPanel::chooseListed() {
    if (m_model->rowCount() == 0)
        return;
    const QModelIndex chosen = lst_Roster->currentIndex();
    callUp(m_model->examineeAt(chosen.isValid() ? chosen.row() : 0).examinee.number);
    returnKeys();
}

// Takes the focus away from whichever child of the panel holds it, then signals the window so that
// it can take the keyboard again. Without clearing the focus, event() would go on keeping plain
// keys from the window's shortcuts.
void RosterPanel::returnKeys() {
    if (QWidget* focused = focusWidget())
        focused->clearFocus();
    emit keysReturned();
}

void RosterPanel::focusSearch() {
    if (!txt_Search->isEnabled())
        return;
    txt_Search->setFocus(Qt::ShortcutFocusReason);
    // With the old text selected, the first key typed starts a new search instead of adding to the
    // last one.
    txt_Search->selectAll();
}

// Switches the panel to another session, or to none with nullptr. The old session's connections go
// first, then the report is emptied, the new signals are connected and the whole display is
// rebuilt. Calling it again with the same session does not double the connections, as they are all
// dropped before.
void RosterPanel::setSession(roster::RosterSession* session) {
    if (m_session)
        disconnect(m_session, nullptr, this, nullptr);
    m_session = session;
    // An old report must not survive the switch: its number could match a record of the new
    // session, and its waiting flag would claim the first examinee called there.
    m_report = Report();
    lbl_Report->clear();
    if (m_session) {
        using roster::RosterSession;
        connect(m_session, &RosterSession::currentChanged, this, &RosterPanel::showCurrent);
        connect(m_session, &RosterSession::rosterChanged, this, &RosterPanel::refresh);
        connect(m_session, &RosterSession::viewReady, this, &RosterPanel::showView);
        connect(m_session, &RosterSession::pendingRecordsChanged, this,
                &RosterPanel::showPendingRecords);
        connect(m_session, &RosterSession::conflictsChanged, this,
                &RosterPanel::showPendingRecords);
        connect(m_session, &RosterSession::unrecordedPhotosChanged, this,
                &RosterPanel::showPendingRecords);
        connect(m_session, &RosterSession::serverStateChanged, this, &RosterPanel::showServer);
        connect(m_session, &RosterSession::pendingRecordRefused, this,
                &RosterPanel::showStoreError);
        // The report is closed before the box opens, so that 正在叫下一位… is not left standing behind
        // the error. When no report is waiting, nextAnswered does nothing and only the box
        // appears.
        connect(m_session, &RosterSession::callFailed, this, [this](const QString& message) {
            nextAnswered(QString());
            showStoreError(message);
        });
        // 保存并下一个 and 缺考 say who is next in their report; 下一个 alone in a box.
        connect(m_session, &RosterSession::currentChanged, this, [this] {
            // currentChanged can also come when nobody is called up, so both the examinee and a
            // waiting report are needed before it counts as the answer.
            if (const auto& current = m_session->current(); current && m_report.waitingForNext)
                nextAnswered(QStringLiteral("下一位：%1 %2")
                                 .arg(current->examinee.number, current->examinee.name));
        });
        connect(m_session, &RosterSession::noneLeft, this, [this] {
            const QString text = QStringLiteral("名单里没有待拍的考生了。");
            if (m_report.waitingForNext)
                return nextAnswered(text);
            AppDialogs().message(this, text, MessageIcon::Information);
        });
        connect(m_session, &RosterSession::markedAbsent, this,
                [this](const roster::Examinee& absent, bool kept) {
                    // The picture the window holds was for the one who did not come.
                    emit markedAbsent();
                    // The number is left unset, so news about a photo record, which is matched by
                    // number, does not rewrite this report.
                    Report report;
                    report.done = QStringLiteral("%1 %2 记为缺考（再叫到时取消）%3。")
                                      .arg(absent.number, absent.name,
                                           kept ? QStringLiteral("，名单恢复后写入") : QString());
                    startReport(report);
                });
        // The report follows its record.
        connect(m_session, &RosterSession::recordWritten, this, [this](const QString& number) {
            // The answer may come after the report has moved on. If the report is now about 1002,
            // a late answer for 1001 must leave it alone.
            if (number != m_report.number)
                return;
            m_report.record = QStringLiteral("已记入名单。");
            showReport();
        });
        connect(m_session, &RosterSession::recordDropped, this, [this](const QString& number) {
            if (number != m_report.number)
                return;
            m_report.record = QStringLiteral("名单没有记下它。");
            showReport();
        });
        connect(m_session, &RosterSession::conflictFound, this,
                [this](const roster::PendingRecord& record) {
                    // Only the report line depends on the number. The question below is asked for
                    // a conflict of an earlier examinee too.
                    if (record.number == m_report.number) {
                        m_report.record = QStringLiteral("名单里已有别处的记录，没有写入。");
                        showReport();
                    }
                    askAboutConflict(record, true);
                });
        // Someone else owns the session. When it is destroyed, this clears m_session and blanks
        // the panel, so that no later click or timer tick uses the dead pointer.
        connect(m_session, &QObject::destroyed, this, [this] { setSession(nullptr); });
        m_refreshTimer.start();
    } else {
        m_refreshTimer.stop();
    }
    // These calls serve both cases: with a session they show its state, without one they empty the
    // labels, disable the controls and clear the list.
    showPendingRecords();
    showServer();
    updateEnabled();
    showCurrent();
    refresh();
}

void RosterPanel::updateEnabled() {
    const bool open = m_session != nullptr;
    cmd_Next->setEnabled(open);
    cmd_Absent->setEnabled(open && m_session->current());
    // An import needs the roster itself; searching works on the copy too.
    cmd_Import->setEnabled(open && m_session->online());
    txt_Search->setEnabled(open);
    lst_Roster->setEnabled(open);
}

void RosterPanel::showCurrent() {
    const bool called = m_session && m_session->current();
    // Set before the early return, so that 缺考 is switched off as soon as nobody is called up.
    cmd_Absent->setEnabled(called);
    if (!called) {
        lbl_CurrentNumber->setText(QStringLiteral("—"));
        lbl_CurrentName->setText(m_session ? QStringLiteral("没有叫到考生")
                                           : QStringLiteral("没有打开名单"));
        return;
    }
    const roster::ExamineeRecord& current = *m_session->current();
    lbl_CurrentNumber->setText(current.examinee.number);
    QString name = current.examinee.name;
    // Both remarks can apply at once; the label then shows the name followed by （已有照片）（离线叫号）.
    if (current.hasPhoto)
        name += QStringLiteral("（已有照片）");
    if (m_session->currentOffline())
        name += QStringLiteral("（离线叫号）");
    lbl_CurrentName->setText(name);
}

void RosterPanel::refresh() {
    if (!m_session) {
        lbl_Counts->setText(QString());
        m_model->setExaminees({}, QString());
        lbl_More->hide();
        return;
    }
    reloadList();
}

// Only asks for the view; the rows and counts change when viewReady brings the answer to showView.
// The search text goes along, so that showView can tell whether the answer still fits the box.
void RosterPanel::reloadList() {
    if (m_session)
        m_session->requestView(txt_Search->text(), ListedExaminees);
}

void RosterPanel::showView(const roster::RosterView& view) {
    // If the box went from 1 to 10 before the first answer came, the view for 1 is dropped here.
    // Otherwise it would replace the list with rows for a text no longer in the box.
    if (!m_session || view.search != txt_Search->text())
        return; // an answer to an earlier search
    // On a failed read only the count line changes: the rows listed before stay and can still be
    // chosen.
    if (!view.ok) {
        // The panel refreshes on its own; a roster that cannot be read is said in the count
        // line, not in a box that would pop up every few seconds (the details are in the log).
        lbl_Counts->setText(QStringLiteral("名单暂时读不出"));
        return;
    }
    // Groups with nobody in them are left out. With 40 taken of 120, 2 to retake, none claimed and
    // 1 absent the line reads 已拍 40 / 共 120（需重拍 2，缺考 1）.
    const roster::RosterCounts& c = view.counts;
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
    if (view.fromCopy)
        text += QStringLiteral("（离线名单）");
    lbl_Counts->setText(text);
    lbl_Counts->setToolTip(text);
    // Taken from the session now, not from the view, so the bold row follows whoever is called up
    // when the answer is shown.
    const QString currentNumber =
        m_session->current() ? m_session->current()->examinee.number : QString();
    m_model->setExaminees(view.hits.examinees, currentNumber);
    lbl_More->setVisible(view.hits.truncated);
}

void RosterPanel::callNext() {
    if (m_session)
        m_session->callNext();
}

// Reports a saved photo and, unless its record failed, calls the next examinee. The number is kept
// in the report so that a later recordWritten, recordDropped or conflictFound for it can replace
// the middle sentence.
void RosterPanel::reportSaved(const roster::Examinee& examinee, const QString& fileName,
                              const roster::RecordResult& record) {
    Report report;
    report.done =
        QStringLiteral("已保存 %1 %2 的照片 %3。").arg(examinee.number, examinee.name, fileName);
    report.number = examinee.number;
    switch (record.outcome) {
    case roster::RecordOutcome::Recorded:
        report.record = QStringLiteral("已记入名单。");
        break;
    case roster::RecordOutcome::Queued:
        // Never that it is written before it is: the session says so when it is.
        report.record = record.message.isEmpty() ? QStringLiteral("记录正在写入名单…")
                                                 : record.message + QStringLiteral("。");
        break;
    case roster::RecordOutcome::Failed:
        // Told in a box; the examinee stays called up.
        report.record = QStringLiteral("名单没有记下它。");
        // Stored directly rather than through startReport, which would call the next examinee and
        // so take away the one whose record failed.
        m_report = report;
        return showReport();
    }
    startReport(report);
}

// Only tells the session. The report and the call for the next examinee follow from its
// markedAbsent signal, so nobody new is called if that signal does not come.
void RosterPanel::markAbsent() {
    if (m_session && m_session->current())
        m_session->markCurrentAbsent();
}

void RosterPanel::startReport(Report report) {
    if (!m_session)
        return;
    report.waitingForNext = true;
    report.next = QStringLiteral("正在叫下一位…");
    // The waiting report must be in place before callNext: an answer that came during the call
    // would otherwise find nothing waiting, and 正在叫下一位… would then stay in the report.
    m_report = report;
    showReport();
    m_session->callNext();
}

void RosterPanel::nextAnswered(const QString& next) {
    // Only the first answer after startReport is taken. Later calls, by 下一个 or from the list,
    // leave the finished report as it is.
    if (!m_report.waitingForNext)
        return;
    m_report.waitingForNext = false;
    m_report.next = next;
    showReport();
}

// Joins what was done, what became of the record and who is next; a part not set adds nothing. An
// absence, for instance, has no record sentence.
QString RosterPanel::report() const {
    // Sentences that end with their own stop, as Chinese runs on without a space.
    return m_report.done + m_report.record + m_report.next;
}

// Each change sends the full text again through reported(), so a receiver can replace what it
// shows instead of adding to it.
void RosterPanel::showReport() {
    const QString text = report();
    lbl_Report->setText(text);
    lbl_Report->setToolTip(text);
    emit reported(text);
}

void RosterPanel::callUp(const QString& number) {
    if (m_session)
        m_session->callUp(number);
}

void RosterPanel::importRoster() {
    // m_import also keeps a second import from being started while one dialog is up.
    if (!m_session || m_import)
        return;
    const std::optional<QString> file = AppDialogs().openFileName(this, RosterFileFilter);
    if (!file)
        return;
    m_import = new ImportDialog(m_session->config().store, m_session->config().pattern, this);
    // open() returns at once, so the dialog has to outlive this function; it deletes itself when
    // it is closed.
    m_import->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_import, &ImportDialog::rosterImported, this, &RosterPanel::refresh);
    m_import->start(*file);
    m_import->open();
}

void RosterPanel::showPendingRecords() {
    if (!m_session) {
        lbl_Pending->clear();
        cmd_Settle->hide();
        return;
    }
    const QString problem = m_session->pendingRecordsProblem();
    // When the kept records can't be read, this message takes the place of the counts, and the
    // button to settle them is hidden as well. The tooltip carries the reason.
    if (!problem.isEmpty()) {
        lbl_Pending->setText(QStringLiteral("保留的记录读不出，见日志"));
        lbl_Pending->setToolTip(problem);
        cmd_Settle->hide();
        return;
    }
    QStringList parts;
    if (const int kept = m_session->pendingRecordCount(); kept > 0)
        parts << QStringLiteral("%1 条记录待写入").arg(kept);
    const int conflicts = static_cast<int>(m_session->conflicts().size());
    if (conflicts > 0)
        parts << QStringLiteral("%1 个冲突").arg(conflicts);
    const int unrecorded = static_cast<int>(m_session->unrecordedPhotos().size());
    if (unrecorded > 0)
        parts << QStringLiteral("%1 张未登记照片").arg(unrecorded);
    const QString text = parts.join(QStringLiteral("，"));
    lbl_Pending->setText(text);
    lbl_Pending->setToolTip(text);
    // Records that only wait to be written need no decision, so they don't bring up the button.
    // With 3 kept, no conflict and 1 unrecorded photo the line reads 3 条记录待写入，1 张未登记照片 and the
    // button shows, as 0 + 1 > 0.
    cmd_Settle->setVisible(conflicts + unrecorded > 0);
}

void RosterPanel::showServer() {
    const QString line = m_session ? m_session->serverLine() : QString();
    lbl_Server->setText(line);
    lbl_Server->setToolTip(line);
    // No session is not the same as an absent server: 重试 appears only for an open roster that is
    // offline.
    const bool away = m_session && !m_session->online();
    cmd_Retry->setVisible(away);
    showPendingRecords();
    updateEnabled();
    // Back from an outage, or just gone: the list comes from the other source now.
    refresh();
}

void RosterPanel::showStoreError(const QString& message) {
    AppDialogs().message(this, message, MessageIcon::Warning);
}

namespace {

// Loads a photo for a question box. It returns a null image when the name is empty or refused, the
// file is missing or unreadable, the hash differs or the bytes are no picture; the box is then
// asked without that picture.
QImage photoIn(const QString& folder, const QString& fileName, const QString& sha256) {
    // The name can come from another desk's record, so it is checked before it is joined to the
    // folder.
    if (folder.isEmpty() || fileName.isEmpty() || !roster::UnsafeFileNameReason(fileName).isEmpty())
        return QImage();
    QFile file(QDir(folder).filePath(fileName));
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return QImage();
    // At most 16 MiB (16,777,216 bytes) are read, which bounds the memory used. A longer file is
    // cut there, so its hash will not match a given one.
    const QByteArray bytes = file.read(16 * 1024 * 1024);
    // The same name may by now hold a different picture. With a hash given, only the very photo
    // the record means is shown; an empty hash skips the check.
    if (!sha256.isEmpty() && roster::PhotoSha256(bytes) != sha256)
        return QImage();
    return QImage::fromData(bytes);
}

QString timeText(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

// Shows both photos and asks which one the roster keeps. The flag now is true when the conflict
// has just been found and false when the operator works through the waiting ones; it changes what
// the second button means.
void RosterPanel::askAboutConflict(const roster::PendingRecord& record, bool now) {
    // One question at a time. A conflict found while a box is open is not asked here;
    // settleWaiting goes through the session's conflicts on request.
    if (!m_session || m_asking)
        return;
    const QString folder = m_session->config().photoFolder;
    PictureQuestion question;
    const QString other = record.otherDesk.isEmpty()
                              ? QStringLiteral("另一个拍照台")
                              : QStringLiteral("拍照台“%1”").arg(record.otherDesk);
    // A time above 0 means the other desk has taken a photo, so the question is about replacing
    // it. Otherwise the other desk has only called the examinee up, and there is no time to show.
    question.text =
        record.otherTimeMs > 0
            ? QStringLiteral("考生 %1 在名单里已有%2 %3 拍的照片。用本台 %4 拍的照片替换它吗？")
                  .arg(record.number, other, timeText(record.otherTimeMs),
                       timeText(record.photo.takenAtMs))
            : QStringLiteral("考生 %1 已由%2叫号。仍用本台 %3 拍的照片记入名单吗？")
                  .arg(record.number, other, timeText(record.photo.takenAtMs));
    question.first = photoIn(folder, record.photo.fileName, record.photo.sha256);
    question.firstCaption = QStringLiteral("本台照片 %1").arg(record.photo.fileName);
    question.second = photoIn(folder, record.otherFile, record.otherSha256);
    question.secondCaption =
        record.otherFile.isEmpty()
            ? QStringLiteral("%1（没有照片）").arg(other)
            : QStringLiteral("%1的照片 %2%3")
                  .arg(other, record.otherFile,
                       question.second.isNull() ? QStringLiteral("（不在这台电脑上）") : QString());
    question.yes = QStringLiteral("替换");
    question.no = now ? QStringLiteral("稍后") : QStringLiteral("保留名单的");
    m_asking = true;
    const bool replace = AppDialogs().askAboutPictures(this, question);
    m_asking = false;
    // Yes settles the conflict for this desk's photo in both modes. No means 稍后 when now is true,
    // so nothing is settled; when it is false it means 保留名单的, and the conflict is settled with
    // replace false.
    if (replace || !now)
        m_session->settleConflict(record.number, record.photo.sha256, replace);
}

void RosterPanel::askAboutUnrecorded(const roster::UnrecordedPhoto& photo) {
    if (!m_session)
        return;
    PictureQuestion question;
    question.first = photoIn(m_session->config().photoFolder, photo.fileName, photo.sha256);
    question.firstCaption = QStringLiteral("未登记照片 %1").arg(photo.fileName);
    // Without a matching examinee there is nothing to record, so the box only informs: both
    // answers lead to the same return.
    if (photo.number.isEmpty()) {
        question.text =
            QStringLiteral("照片 %1 没有登记，文件名也对不上名单里的考生。").arg(photo.fileName);
        question.yes = QStringLiteral("知道了");
        question.no = QStringLiteral("取消");
        AppDialogs().askAboutPictures(this, question);
        return;
    }
    question.text = QStringLiteral("照片 %1 没有登记。核对后登记为考生 %2 的照片吗？")
                        .arg(photo.fileName, photo.number);
    question.yes = QStringLiteral("登记");
    question.no = QStringLiteral("取消");
    if (!AppDialogs().askAboutPictures(this, question))
        return;
    QString error;
    // The photo is recorded only after a yes, and a refusal by the session is shown with its
    // reason. In settleWaiting the loop then goes on to the next photo.
    if (!m_session->recordUnrecordedPhoto(photo, &error))
        showStoreError(error);
}

void RosterPanel::settleWaiting() {
    if (!m_session || m_asking)
        return;
    for (const roster::PendingRecord& record : m_session->conflicts())
        askAboutConflict(record, false);
    // Fetched after the conflicts are dealt with, and held as a list of its own, because recording
    // a photo may change the session's list while the loop runs.
    const QList<roster::UnrecordedPhoto> unrecorded = m_session->unrecordedPhotos();
    for (const roster::UnrecordedPhoto& photo : unrecorded)
        askAboutUnrecorded(photo);
}

} // namespace kavrel::desk
