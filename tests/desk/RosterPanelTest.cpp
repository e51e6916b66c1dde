// The roster panel and the import dialog, offscreen, on a SQLite roster.

#include "RosterPanel.h"
#include "ImportDialog.h"
#include "RosterFixtures.h"
#include "RosterListModel.h"
#include "RosterReport.h"
#include "RosterSession.h"
#include "ScriptedDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace kavrel::desk {
namespace {

// Drives a real RosterPanel, and the import dialog it opens, against a SQLite roster in a
// temporary folder, and checks what the widgets, the session and the database say afterwards. The
// fixture opens the session before each test, but the panel gets it only through setSession, so
// the state without a roster can be tested too. Fixture data goes in through a separately opened
// store, ahead of setSession. Answers from the session arrive later, so a test acts, calls
// settle(), and only then reads the labels and the list. Widgets are looked up by object name, so
// renaming one in the panel breaks these tests.
class Panel : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can use m_session
    // without checking it. The panel has to be shown because a hidden widget cannot take the
    // keyboard focus that the keyboard test asserts.
    void SetUp() override {
        m_config = roster::test::SqliteSessionConfig(m_folder.path(), u"desk-1"_qs);
        roster::StoreError error;
        m_session = roster::RosterSession::open(m_config, &error);
        ASSERT_TRUE(m_session) << error.message.toStdString();
        m_panel.show();
    }

    // Writes past the session, straight into its database. The numbers run upwards from
    // 2024000001, so a count of 30 ends at 2024000030; the searches in the tests depend on that.
    void importFixture(int count) {
        ASSERT_TRUE(roster::test::OpenStore(m_config.store)
                        ->importExaminees(roster::test::RosterExaminees(count))
                        .ok());
    }

    // Lets the session answer what the panel asked.
    void settle() { EXPECT_TRUE(m_session->waitIdle()); }

    // Opens the store anew, so the number comes from the database and not from what the panel or
    // the session remembers.
    int total() { return roster::test::OpenStore(m_config.store)->counts().value.total; }

    // Searches the whole tree below parent, not just its direct children. A wrong name or type is
    // a non-fatal failure that prints the name, and the result is then null.
    template <typename T> T* child(QObject* parent, const char* name) {
        T* found = parent->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }

    // Reads the view's model rather than its painted rows, so rows scrolled out of sight count
    // too. The order is that of the list, and comparisons with a QStringList check it as well.
    QStringList listedNumbers() {
        QStringList numbers;
        const QAbstractItemModel* model = child<QTableView>(&m_panel, "lst_Roster")->model();
        for (int row = 0; row < model->rowCount(); ++row)
            numbers << model->index(row, RosterListModel::NumberColumn).data().toString();
        return numbers;
    }

    // Writes a CSV roster file in the test folder.
    QString writeCsv(const QStringList& header, const QList<QStringList>& rows) {
        // The name is fixed, so a test has one import file at a time. An empty header gives a file
        // that starts with the first data row; an empty result from the writer means success.
        const QString path = m_folder.filePath(u"import.csv"_qs);
        EXPECT_EQ(
            roster::test::WriteCsvFixture(path, header, rows, roster::test::CsvEncoding::Utf8),
            QString());
        return path;
    }

    // The dialog deletes itself when it closes.
    QPointer<ImportDialog> openImport(test::ScriptedDialogs& dialogs, const QString& path) {
        // The answer has to be queued before importRoster() runs, because that call asks for the
        // file and takes the scripted path as the reply.
        dialogs.answerOpen(path);
        m_panel.importRoster();
        QPointer<ImportDialog> dialog = m_panel.importDialog();
        EXPECT_TRUE(dialog);
        // Runs the event loop until the file has been read. The null check comes first because a
        // dialog that fails to read its file may close and delete itself while this waits; the
        // captured QPointer then turns null instead of dangling.
        EXPECT_TRUE(QTest::qWaitFor(
            [dialog] { return !dialog || dialog->stage() != ImportDialog::Stage::Reading; }));
        return dialog;
    }

    // The declaration order matters: members are destroyed in reverse, so the panel goes before
    // the session it points to, and the session goes before the folder that holds its database is
    // removed.
    QTemporaryDir m_folder;
    roster::SessionConfig m_config;
    std::unique_ptr<roster::RosterSession> m_session;
    RosterPanel m_panel;
};

TEST_F(Panel, WithoutARosterOnlyTheSettingsCanBeUsed) {
    // setSession is deliberately not called: the fixture's session is open, but the panel does not
    // know of it.
    EXPECT_EQ(child<QLabel>(&m_panel, "lbl_CurrentName")->text(), u"没有打开名单"_qs);
    EXPECT_FALSE(child<QPushButton>(&m_panel, "cmd_Next")->isEnabled());
    EXPECT_FALSE(child<QLineEdit>(&m_panel, "txt_Search")->isEnabled());
    QSignalSpy settings(&m_panel, &RosterPanel::settingsRequested);
    QTest::mouseClick(child<QPushButton>(&m_panel, "cmd_Settings"), Qt::LeftButton);
    EXPECT_EQ(settings.count(), 1);
}

TEST_F(Panel, SearchesAsTheOperatorTypesAndShowsTheCount) {
    importFixture(30);
    m_panel.setSession(m_session.get());
    settle();
    EXPECT_EQ(child<QLabel>(&m_panel, "lbl_Counts")->text(), u"已拍 0 / 共 30"_qs);
    EXPECT_EQ(listedNumbers().size(), 30);

    QLineEdit* search = child<QLineEdit>(&m_panel, "txt_Search");
    // Nine of the ten digits are typed, one key event each. Of the 30 numbers only 2024000020 to
    // 2024000029 begin that way; 2024000002 does not, as its ninth digit is 0.
    QTest::keyClicks(search, u"202400002"_qs);
    settle();
    EXPECT_EQ(listedNumbers(),
              (QStringList{u"2024000020"_qs, u"2024000021"_qs, u"2024000022"_qs, u"2024000023"_qs,
                           u"2024000024"_qs, u"2024000025"_qs, u"2024000026"_qs, u"2024000027"_qs,
                           u"2024000028"_qs, u"2024000029"_qs}));
    // The tenth digit completes one number, so the ten rows shrink to one. The key is added to the
    // text already in the box.
    QTest::keyClick(search, Qt::Key_5);
    settle();
    EXPECT_EQ(listedNumbers(), QStringList{u"2024000025"_qs});

    // Takes the last two characters of the seventh examinee's name. Others may share them, so the
    // check is that the list contains 2024000007, not that it holds nothing else. setText emits
    // textChanged but not textEdited, so a panel listening only to the latter would miss this
    // search.
    const QString name = roster::test::RosterExaminees(7).last().name;
    search->setText(name.right(2));
    settle();
    EXPECT_TRUE(listedNumbers().contains(u"2024000007"_qs)) << "found by part of the name";
    search->clear();
    settle();
    EXPECT_EQ(listedNumbers().size(), 30);
}

TEST_F(Panel, ShowsTheCalledExamineeLargeAndCallsUpTheOneChosen) {
    importFixture(3);
    m_panel.setSession(m_session.get());
    // There is no settle() before this click, and a click on a disabled button does nothing, so
    // the button must be usable as soon as setSession returns.
    QTest::mouseClick(child<QPushButton>(&m_panel, "cmd_Next"), Qt::LeftButton);
    settle();
    EXPECT_EQ(child<QLabel>(&m_panel, "lbl_CurrentNumber")->text(), u"2024000001"_qs);
    EXPECT_EQ(child<QLabel>(&m_panel, "lbl_CurrentName")->text(),
              roster::test::RosterExaminees(1).last().name);
    // pointSizeF() is -1 for a font sized in pixels, so this holds only while the label's font is
    // set in points.
    EXPECT_GT(child<QLabel>(&m_panel, "lbl_CurrentNumber")->font().pointSizeF(),
              m_panel.font().pointSizeF());
    QTableView* list = child<QTableView>(&m_panel, "lst_Roster");
    EXPECT_TRUE(list->model()->index(0, 0).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(list->model()->index(0, RosterListModel::StatusColumn).data().toString(),
              u"拍摄中（desk-1）"_qs);

    // Emitted directly because whether one click or two activates a row depends on the platform's
    // style. Row 2 is the third examinee; calling them up must also give back the first, whose
    // status returns to waiting.
    emit list->activated(list->model()->index(2, 0));
    settle();
    EXPECT_EQ(child<QLabel>(&m_panel, "lbl_CurrentNumber")->text(), u"2024000003"_qs);
    EXPECT_EQ(list->model()->index(0, RosterListModel::StatusColumn).data().toString(), u"待拍"_qs);
    // Recording the photo of the examinee called up ends the call: the count goes from 0 to 1 and
    // nobody is current, with no next examinee called by itself.
    ASSERT_EQ(roster::test::RecordSaved(*m_session, u"2024000003.jpg"_qs, "jpeg").outcome,
              roster::RecordOutcome::Recorded);
    settle();
    EXPECT_EQ(child<QLabel>(&m_panel, "lbl_Counts")->text(), u"已拍 1 / 共 3"_qs);
    EXPECT_EQ(child<QLabel>(&m_panel, "lbl_CurrentName")->text(), u"没有叫到考生"_qs);
}

// 缺考 from the panel: the examinee called up is marked absent and the next one called up; 下一个
// never brings them back, the list, the count and the report say it, and calling them up (they
// came after all) ends it.
TEST_F(Panel, AnAbsentExamineeIsSkippedShownAndCallingThemUpEndsIt) {
    importFixture(3);
    m_panel.setSession(m_session.get());
    QPushButton* absent = child<QPushButton>(&m_panel, "cmd_Absent");
    EXPECT_FALSE(absent->isEnabled()) << "nobody called up";
    QSignalSpy reported(&m_panel, &RosterPanel::reported);
    QTest::mouseClick(child<QPushButton>(&m_panel, "cmd_Next"), Qt::LeftButton);
    settle();
    ASSERT_TRUE(absent->isEnabled());
    QTest::mouseClick(absent, Qt::LeftButton);
    settle();

    // Nobody pressed the next button again: marking the first absent called up the second.
    EXPECT_EQ(child<QLabel>(&m_panel, "lbl_CurrentNumber")->text(), u"2024000002"_qs);
    const auto first = roster::test::FindExaminee(m_config.store, u"2024000001"_qs);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, roster::ExamineeStatus::Absent);
    QTableView* list = child<QTableView>(&m_panel, "lst_Roster");
    EXPECT_EQ(list->model()->index(0, RosterListModel::StatusColumn).data().toString(), u"缺考"_qs);
    // Of three examinees, the first is absent and the second is being photographed, so nobody is
    // done yet. The bracketed part appears only when there is something to put in it; elsewhere
    // the label ends after the total.
    EXPECT_EQ(child<QLabel>(&m_panel, "lbl_Counts")->text(),
              u"已拍 0 / 共 3（拍摄中 1，缺考 1）"_qs);
    // Told at once, and again with the next examinee once the session has called them up.
    ASSERT_EQ(reported.count(), 2);
    // The first report must not name anyone as next, because the session has not answered yet at
    // that point. The second repeats the absence and adds the number.
    const QString told = reported.first().at(0).toString();
    EXPECT_TRUE(told.startsWith(u"2024000001 "_qs)) << qPrintable(told);
    EXPECT_TRUE(told.contains(u"缺考"_qs));
    EXPECT_FALSE(told.contains(u"下一位："_qs)) << qPrintable(told);
    const QString report = reported.last().at(0).toString();
    EXPECT_TRUE(report.startsWith(u"2024000001 "_qs)) << qPrintable(report);
    EXPECT_TRUE(report.contains(u"缺考"_qs));
    EXPECT_TRUE(report.contains(u"下一位：2024000002"_qs)) << qPrintable(report);
    EXPECT_EQ(child<QLabel>(&m_panel, "lbl_Report")->text(), report);

    // 下一个 passes them by.
    QTest::mouseClick(child<QPushButton>(&m_panel, "cmd_Next"), Qt::LeftButton);
    settle();
    EXPECT_EQ(child<QLabel>(&m_panel, "lbl_CurrentNumber")->text(), u"2024000003"_qs);
    // The report file says it.
    const QString path = m_folder.filePath(u"report.csv"_qs);
    ASSERT_EQ(roster::WriteRosterReport(*roster::test::OpenStore(m_config.store), path), QString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u"\r\n"_qs);
    ASSERT_GE(lines.size(), 2);
    const QStringList fields = lines[1].split(u',');
    ASSERT_GE(fields.size(), 5);
    EXPECT_EQ(fields[0], u"2024000001"_qs);
    EXPECT_EQ(fields[4], u"缺考"_qs) << qPrintable(lines[1]);

    // They came after all.
    m_panel.callUp(u"2024000001"_qs);
    settle();
    EXPECT_EQ(roster::test::FindExaminee(m_config.store, u"2024000001"_qs)->status,
              roster::ExamineeStatus::Claimed);
    EXPECT_EQ(roster::test::OpenStore(m_config.store)->counts().value.absent, 0);
}

// The panel by keyboard: Down or Tab from the search box goes into the list, Enter there or in
// the box calls up the examinee chosen (the first listed when none is), Shift+Tab goes back,
// and Esc hands the keys back to the window.
TEST_F(Panel, TheSearchAndTheListWorkByKeyboard) {
    importFixture(30);
    m_panel.setSession(m_session.get());
    settle();
    m_panel.activateWindow();
    // hasFocus() is true only inside the active window, and offscreen there is no window manager
    // to activate one, so the application is told directly.
    QApplication::setActiveWindow(&m_panel);
    QLineEdit* search = child<QLineEdit>(&m_panel, "txt_Search");
    QTableView* list = child<QTableView>(&m_panel, "lst_Roster");
    QSignalSpy returned(&m_panel, &RosterPanel::keysReturned);
    // Asks the session, not the label, who is called up; an empty string means nobody.
    const auto current = [this] {
        return m_session->current() ? m_session->current()->examinee.number : QString();
    };

    m_panel.focusSearch();
    ASSERT_TRUE(search->hasFocus());
    QTest::keyClicks(search, u"2024000021"_qs);
    settle(); // the list for what was typed
    // No row has been chosen in the list, so Return takes the first one, here the only match. It
    // also gives the keys back to the window, which is the first of the three signals counted.
    QTest::keyClick(search, Qt::Key_Return);
    settle();
    EXPECT_EQ(current(), u"2024000021"_qs) << "the one listed";
    EXPECT_FALSE(search->hasFocus());
    EXPECT_EQ(returned.count(), 1);

    m_panel.focusSearch();
    EXPECT_EQ(search->selectedText(), u"2024000021"_qs) << "typing replaces the search";
    // Matches 2024000010 to 2024000019. Down from the box lands on row 0, and two more presses
    // reach row 2, which is 2024000012.
    QTest::keyClicks(search, u"202400001"_qs);
    settle();
    QTest::keyClick(search, Qt::Key_Down);
    ASSERT_TRUE(list->hasFocus());
    EXPECT_EQ(list->currentIndex().row(), 0);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    settle();
    EXPECT_EQ(current(), u"2024000012"_qs);
    EXPECT_EQ(returned.count(), 2);

    m_panel.focusSearch();
    QTest::keyClick(search, Qt::Key_Tab);
    EXPECT_TRUE(list->hasFocus());
    QTest::keyClick(list, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(search->hasFocus());
    // Escape returns the keys without calling anyone up, so the count rises to 3 while the current
    // examinee stays the same. Tab and Shift+Tab only moved between box and list and added
    // nothing.
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_FALSE(search->hasFocus());
    EXPECT_EQ(returned.count(), 3);
    EXPECT_EQ(current(), u"2024000012"_qs);
}

// The report of 保存并下一个 follows the session: the record being written, then written (or
// refused, never claimed written), and who is next once the roster has answered.
TEST_F(Panel, TheReportSaysWhatBecameOfTheRecordAndWhoIsNext) {
    test::ScriptedDialogs dialogs;
    importFixture(3);
    m_panel.setSession(m_session.get());
    QTest::mouseClick(child<QPushButton>(&m_panel, "cmd_Next"), Qt::LeftButton);
    settle();
    // Copies the examinee first, since the session moves on once the record is made. No photo is
    // written: only a file name and some bytes go to the session. The text returned is the fixed
    // start of the report, and each check adds the part that changes.
    const auto save = [this] {
        const roster::Examinee saved = m_session->current()->examinee;
        const QString file = saved.number + u".jpg"_qs;
        m_panel.reportSaved(saved, file, m_session->recordSaved(file, "jpeg"));
        return QStringLiteral("已保存 %1 %2 的照片 %3。").arg(saved.number, saved.name, file);
    };
    QLabel* report = child<QLabel>(&m_panel, "lbl_Report");

    const QString first = save();
    // Read before settle(), while both the record and the next call are still under way; after it,
    // the same line must show both outcomes.
    EXPECT_EQ(report->text(), first + u"记录正在写入名单…正在叫下一位…"_qs);
    settle();
    EXPECT_EQ(report->text(), first + u"已记入名单。下一位：2024000002 "_qs +
                                  roster::test::RosterExaminees(2).last().name);

    // The roster refuses the next record (the examinee was taken off it meanwhile).
    {
        // A connection of its own edits the database behind the session's back. The second
        // examinee is already called up, so deleting their row makes the coming record fail. The
        // inner block destroys the handle and the query before removeDatabase, which otherwise
        // warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_qs, u"panel-edit"_qs);
        db.setDatabaseName(m_config.store.sqlitePath());
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(QSqlQuery(db).exec(u"DELETE FROM examinee WHERE number = '2024000002'"_qs));
    }
    QSqlDatabase::removeDatabase(u"panel-edit"_qs);
    const QString second = save();
    settle();
    EXPECT_TRUE(report->text().startsWith(second + u"名单没有记下它。"_qs))
        << qPrintable(report->text());
    EXPECT_EQ(dialogs.messageTexts().filter(u"无法写入名单"_qs).size(), 1)
        << qPrintable(dialogs.messageTexts().join(u'\n'));
}

TEST_F(Panel, SaysWhenTheKeptPhotoRecordsCannotBeRead) {
    // The session is already open when this file is written, so the damage can only be noticed
    // later, when the panel takes the session over.
    QFile kept(m_config.pendingRecordsFile);
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("[damaged");
    kept.close();
    m_panel.setSession(m_session.get());
    QLabel* pending = child<QLabel>(&m_panel, "lbl_Pending");
    // isHidden() tells whether the label itself was hidden, whatever the state of the widgets
    // around it.
    EXPECT_FALSE(pending->isHidden());
    EXPECT_EQ(pending->text(), u"保留的记录读不出，见日志"_qs) << "one short line";
    EXPECT_TRUE(pending->toolTip().contains(m_config.pendingRecordsFile))
        << pending->toolTip().toStdString();
}

TEST_F(Panel, ListsAtMostFiveHundredAndSaysSo) {
    // One more than the list holds, the smallest roster that must show the notice.
    importFixture(RosterPanel::ListedExaminees + 1);
    m_panel.setSession(m_session.get());
    settle();
    EXPECT_EQ(listedNumbers().size(), RosterPanel::ListedExaminees);
    EXPECT_FALSE(child<QLabel>(&m_panel, "lbl_More")->isHidden());
    // With a limit of 500 the roster ends at 2024000501, so this prefix matches only 2024000500
    // and 2024000501. The list is complete again and the notice has to go.
    child<QLineEdit>(&m_panel, "txt_Search")->setText(u"20240005"_qs);
    settle();
    EXPECT_TRUE(child<QLabel>(&m_panel, "lbl_More")->isHidden());
}

TEST_F(Panel, ImportsARecognisedRosterReportingItsBadRows) {
    test::ScriptedDialogs dialogs;
    m_panel.setSession(m_session.get());
    QList<QStringList> rows = roster::test::RosterRows(5);
    rows[1][0] = u"../evil"_qs;
    rows[3][1].clear();
    QPointer<ImportDialog> dialog =
        openImport(dialogs, writeCsv(roster::test::RosterHeader(), rows));
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->stage(), ImportDialog::Stage::Review);
    EXPECT_TRUE(dialog->headerRecognised());
    // The header counts as a preview row: 1 + 5 = 6.
    EXPECT_EQ(child<QTableWidget>(dialog, "tbl_Preview")->rowCount(), 6);
    EXPECT_EQ(child<QTableWidget>(dialog, "tbl_Preview")->item(0, 0)->text(), u"考生号"_qs);
    QListWidget* problems = child<QListWidget>(dialog, "lst_Problems");
    ASSERT_EQ(problems->count(), 2);
    EXPECT_TRUE(problems->item(0)->text().startsWith(u"第 3 行"_qs));
    EXPECT_TRUE(problems->item(1)->text().contains(u"没有姓名"_qs));
    QPushButton* importButton = child<QPushButton>(dialog, "cmd_Import");
    // The label changes when rows are left out; with no bad rows the button reads just 导入.
    EXPECT_EQ(importButton->text(), u"导入其余"_qs);

    QSignalSpy imported(dialog, &ImportDialog::rosterImported);
    QTest::mouseClick(importButton, Qt::LeftButton);
    // wait() returns false when the signal came before it started, for example during the click,
    // so the count is checked as well.
    ASSERT_TRUE(imported.wait(10000) || imported.count() == 1);
    // Five rows less the two bad ones.
    EXPECT_EQ(imported.first().at(0).toInt(), 3);
    EXPECT_EQ(total(), 3);
    settle();
    EXPECT_EQ(child<QLabel>(&m_panel, "lbl_Counts")->text(), u"已拍 0 / 共 3"_qs);
    EXPECT_EQ(dialogs.unexpectedDialogs(), 0);
}

TEST_F(Panel, WithoutAKnownHeaderTheOperatorMapsTheColumnsOrCancels) {
    test::ScriptedDialogs dialogs;
    m_panel.setSession(m_session.get());
    const QList<QStringList> rows = {{u"一"_qs, u"A01"_qs, u"张三"_qs},
                                     {u"二"_qs, u"A02"_qs, u"李四"_qs}};
    QPointer<ImportDialog> dialog = openImport(dialogs, writeCsv({}, rows));
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->stage(), ImportDialog::Stage::Review);
    EXPECT_FALSE(dialog->headerRecognised());
    EXPECT_FALSE(child<QCheckBox>(dialog, "chk_Header")->isChecked());
    QPushButton* importButton = child<QPushButton>(dialog, "cmd_Import");
    EXPECT_FALSE(importButton->isEnabled()) << "no number or name column yet";

    // The operator picks the columns as the combo boxes offer them.
    QComboBox* number = child<QComboBox>(dialog, "cbo_Number");
    QComboBox* name = child<QComboBox>(dialog, "cbo_Name");
    // Entry 0 stands for no column, so entry n is the n-th column counted from 1, while the
    // mapping counts from 0: entry 2 becomes column 1.
    EXPECT_EQ(number->itemText(2), u"第 2 列"_qs);
    number->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, which a pick by hand does, so the test emits it
    // itself.
    emit number->activated(2);
    EXPECT_FALSE(importButton->isEnabled());
    name->setCurrentIndex(3);
    emit name->activated(3);
    // Columns 1 and 2 hold number and name, -1 marks a column not chosen, and false says there is
    // no header row, so both lines count as examinees. Column 0 is mapped to nothing and is kept
    // as an extra value under its position.
    EXPECT_EQ(dialog->mapping(), (roster::ColumnMapping{1, 2, -1, -1, false}));
    EXPECT_EQ(dialog->check().examinees.size(), 2);
    EXPECT_EQ(dialog->check().examinees.first().extra,
              (QList<QPair<QString, QString>>{{u"第 1 列"_qs, u"一"_qs}}));
    EXPECT_TRUE(importButton->isEnabled());
    EXPECT_EQ(importButton->text(), u"导入"_qs);

    QTest::mouseClick(child<QPushButton>(dialog, "cmd_Cancel"), Qt::LeftButton);
    // Read straight after the click, before the event loop runs again and the closed dialog can be
    // deleted.
    EXPECT_EQ(dialog->stage(), ImportDialog::Stage::Cancelled);
    EXPECT_EQ(total(), 0) << "cancel imports nothing";
}

TEST_F(Panel, AFileThatCannotBeReadIsReportedAndNothingIsImported) {
    test::ScriptedDialogs dialogs;
    m_panel.setSession(m_session.get());
    const QString missing = m_folder.filePath(u"missing.xlsx"_qs);
    QPointer<ImportDialog> dialog = openImport(dialogs, missing);
    // Both ends are accepted: the dialog may have deleted itself already, or still be there as
    // cancelled.
    if (dialog) {
        EXPECT_EQ(dialog->stage(), ImportDialog::Stage::Cancelled);
    }
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_TRUE(dialogs.messages().front().text.contains(missing));
    EXPECT_EQ(total(), 0);
}

// A table a million columns wide would fill each column choice with a million entries: they
// offer the first columns (and the ones the header named) and say so; a long cell shows its
// start in the preview.
TEST_F(Panel, ColumnChoicesOfferTheFirstColumnsOfAWideTableAndSaySo) {
    test::ScriptedDialogs dialogs;
    m_panel.setSession(m_session.get());
    constexpr int Columns = 5000;
    QStringList header(Columns, QString());
    header[0] = u"备注"_qs;
    // Number and name sit in the last two columns, far beyond those offered by position, so they
    // can be chosen only because the header names them.
    header[Columns - 2] = u"考生号"_qs;
    header[Columns - 1] = u"姓名"_qs;
    QStringList row(Columns, QString());
    row[0] = QString(500, u'长');
    row[Columns - 2] = u"A01"_qs;
    row[Columns - 1] = u"张三"_qs;
    QPointer<ImportDialog> dialog = openImport(dialogs, writeCsv(header, {row}));
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->stage(), ImportDialog::Stage::Review);
    QComboBox* number = child<QComboBox>(dialog, "cbo_Number");
    // One entry for no column, the first 200 columns, and the two named by the header: 203 in all.
    EXPECT_EQ(number->count(), 1 + ImportDialog::OfferedColumns + 2);
    EXPECT_EQ(dialog->mapping(), (roster::ColumnMapping{Columns - 2, Columns - 1, -1, -1}));
    EXPECT_TRUE(child<QLabel>(dialog, "lbl_Mapping")->text().contains(u"只列出前 200 列"_qs));
    // Row 0 of the preview is the header, so row 1 holds the 500-character cell, which has to be
    // cut.
    EXPECT_LE(child<QTableWidget>(dialog, "tbl_Preview")->item(1, 0)->text().size(), 201);
    EXPECT_EQ(dialog->check().examinees.size(), 1);
}

// Checking a large table again under another mapping happens off the window's thread: the
// dialog says it is checking, offers no import meanwhile, and shows the result when it comes.
TEST_F(Panel, ALargeTableIsCheckedAgainOffTheWindowsThread) {
    test::ScriptedDialogs dialogs;
    m_panel.setSession(m_session.get());
    QList<QStringList> rows;
    // 3000 rows of ten columns are enough to move the check to another thread; the two-row table
    // in the mapping test above is checked at once, without waiting.
    for (int i = 0; i < 3000; ++i)
        rows.append({QString::number(i), QStringLiteral("A%1").arg(i), u"张三"_qs, u"1"_qs, u"2"_qs,
                     u"3"_qs, u"4"_qs, u"5"_qs, u"6"_qs, u"7"_qs});
    QPointer<ImportDialog> dialog = openImport(dialogs, writeCsv({}, rows));
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->stage(), ImportDialog::Stage::Review);
    ASSERT_FALSE(dialog->headerRecognised());
    dialog->setMapping(roster::ColumnMapping{1, 2, -1, -1, false});
    // These checks run before the event loop gets a turn, so the result cannot have been shown
    // yet. The column choices are locked too, so the mapping cannot change under a running check.
    EXPECT_EQ(dialog->stage(), ImportDialog::Stage::Checking);
    EXPECT_FALSE(child<QPushButton>(dialog, "cmd_Import")->isEnabled());
    EXPECT_FALSE(child<QGroupBox>(dialog, "grp_Columns")->isEnabled());
    // Fatal on timeout, because the result read next is complete only once the dialog is back in
    // review.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->stage() == ImportDialog::Stage::Review; }));
    EXPECT_EQ(dialog->check().examinees.size(), 3000);
    EXPECT_TRUE(child<QPushButton>(dialog, "cmd_Import")->isEnabled());
}

} // namespace
} // namespace kavrel::desk
