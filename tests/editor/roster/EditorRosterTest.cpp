// The editor with a roster, end to end under the offscreen platform: the real window, the real
// roster store (SQLite in the test's data folder, or the test run's PostgreSQL server), a CSV
// imported through the import dialog, and the photos that 保存并下一个 writes, checked by name,
// by their decoded pixels and by what the roster recorded.

#include "ImportDialog.h"
#include "RosterControls.h"
#include "RosterDesk.h"
#include "RosterFixtures.h"
#include "RosterListModel.h"
#include "RosterPanel.h"
#include "RosterSaveTarget.h"
#include "RosterSession.h"
#include "RosterSettingsDialog.h"
#include "frmEditPhoto.h"

#include "ChildTest.h"
#include "DeskRoster.h"
#include "Eventually.h"
#include "FolderOpener.h"
#include "PhotoPathTarget.h"
#include "ScriptedDialogs.h"
#include "Settings.h"
#include "Twips.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <cstdlib>

namespace kavrel::test {
namespace {

const QString First = QStringLiteral("2024000001");
const QString Second = QStringLiteral("2024000002");
const QString Third = QStringLiteral("2024000003");

constexpr QRgb Red = qRgb(200, 40, 40);
constexpr QRgb Blue = qRgb(40, 60, 200);
constexpr QRgb Green = qRgb(40, 170, 60);

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString sha256Of(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The colour at the middle of a picture is the colour it was cut from, within JPEG's error.
bool showsColour(const QImage& picture, QRgb colour) {
    if (picture.isNull())
        return false;
    const QRgb middle = picture.pixel(picture.width() / 2, picture.height() / 2);
    return std::abs(qRed(middle) - qRed(colour)) <= 12 &&
           std::abs(qGreen(middle) - qGreen(colour)) <= 12 &&
           std::abs(qBlue(middle) - qBlue(colour)) <= 12;
}

class EditorRoster : public testing::Test {
protected:
    void SetUp() override {
        ClearSettings();
        RemoveDeskRoster();
        ASSERT_TRUE(m_folder.isValid());
        SetFolderOpener([this](const QString& folder) {
            m_openedFolders << folder;
            return true;
        });
    }
    void TearDown() override {
        delete m_window.data();
        SetFolderOpener({});
        EXPECT_EQ(m_dialogs.unexpectedDialogs(), 0);
    }

    void openWindow() {
        m_window = new frmEditPhoto(
            std::make_shared<PhotoPathTarget>(m_folder.filePath(QStringLiteral("Student.jpg"))));
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
        activate();
    }
    // As the window manager does when a dialog of the window has closed.
    void activate() {
        m_window->activateWindow();
        QApplication::setActiveWindow(m_window);
    }
    template <typename T> T* child(const char* name) const {
        return m_window->findChild<T*>(QString::fromLatin1(name));
    }
    QAction* action(const char* name) const { return child<QAction>(name); }
    QStringList toolbarKeys() const {
        QStringList keys;
        for (QAction* button : child<QToolBar>("tb_EditPhoto")->actions())
            keys << button->objectName();
        return keys;
    }
    desk::RosterPanel* panel() const { return m_window->rosterControls()->panel(); }
    roster::RosterSession* session() const { return m_window->rosterDesk()->session(); }
    QString current() const {
        const roster::RosterSession* open = session();
        return open && open->current() ? open->current()->examinee.number : QString();
    }
    QString photo(const QString& number) const {
        return m_folder.filePath(number + QStringLiteral(".jpg"));
    }
    int ownWidth() const { return TwipsToPixels(m_window->windowWidth(), 15.0f); }

    // Imports the first count examinees of the fixture roster through the menu's 导入名单….
    void importCsv(int count) {
        const QString csv = m_folder.filePath(QStringLiteral("roster.csv"));
        ASSERT_EQ(roster::test::WriteCsvFixture(csv, roster::test::RosterHeader(),
                                                roster::test::RosterRows(count),
                                                roster::test::CsvEncoding::Utf8WithBom),
                  QString());
        m_dialogs.answerOpen(csv);
        action("ImportRoster")->trigger();
        QPointer<desk::ImportDialog> dialog = panel()->importDialog();
        ASSERT_TRUE(dialog);
        const auto stage = [&dialog] {
            return dialog ? int(dialog->stage()) : -1;
        };
        ASSERT_TRUE(Eventually(stage, int(desk::ImportDialog::Stage::Review), 10000));
        dialog->importRows();
        ASSERT_TRUE(Eventually(
            [&] { return stage() == int(desk::ImportDialog::Stage::Done) || stage() == -1; }, true,
            10000));
        ASSERT_EQ(roster::test::OpenStore(session()->config().store)->counts().value.total, count);
        ASSERT_TRUE(session()->waitIdle());
        activate();
    }
    // Opens a picture of one colour and cuts the framed part.
    void cutPicture(QRgb colour) {
        const QString file = m_folder.filePath(QStringLiteral("picture-%1.bmp").arg(colour, 0, 16));
        QImage picture(640, 480, QImage::Format_RGB32);
        picture.fill(colour);
        ASSERT_TRUE(picture.save(file, "BMP"));
        m_dialogs.answerOpen(file);
        action("Open")->trigger();
        action("Edit")->trigger();
        ASSERT_TRUE(action("Save")->isEnabled());
    }
    // Enter, and the session's answers waited for.
    void pressEnter() {
        QTest::keyClick(m_window, Qt::Key_Return);
        if (session()) {
            EXPECT_TRUE(session()->waitIdle());
        }
    }
    void callNext() {
        QTest::mouseClick(panel()->findChild<QPushButton*>(QStringLiteral("cmd_Next")),
                          Qt::LeftButton);
        ASSERT_TRUE(session()->waitIdle());
    }
    std::optional<roster::ExamineeRecord> find(const QString& number) const {
        return roster::test::FindExaminee(session()->config().store, number);
    }
    // The box after a save: it starts as the plain one does.
    int savedBoxes() const {
        return static_cast<int>(
            m_dialogs.messageTexts().filter(QStringLiteral("保存照片成功！")).size());
    }

    ScriptedDialogs m_dialogs;
    QTemporaryDir m_folder;
    QStringList m_openedFolders;
    QPointer<frmEditPhoto> m_window;
};

TEST_F(EditorRoster, TheSettingsStartTheRosterAndClosingItGivesTheWindowBack) {
    openWindow();
    const QStringList ownKeys = toolbarKeys();
    EXPECT_EQ(ownKeys.size(), 10);
    EXPECT_EQ(session(), nullptr);
    EXPECT_FALSE(panel()->isVisible());
    const int plainWidth = m_window->width();

    // F9 shows the panel beside the view; without a roster only its settings can be used.
    QTest::keyClick(m_window, Qt::Key_F9);
    EXPECT_TRUE(panel()->isVisible());
    const int room = m_window->rosterControls()->panelRoom();
    EXPECT_GT(room, 0);
    // The window grows by the panel, as far as the screen lets it (the test's screen is 800
    // pixels wide: the window's own width gives way down to its least width).
    const int screenWidth = m_window->screen()->availableGeometry().width();
    const int leastOwn = TwipsToPixels(m_window->minimumWidth(), 15.0f);
    const int grown = std::max(leastOwn, std::min(plainWidth, screenWidth - room)) + room;
    EXPECT_TRUE(Eventually([&] { return m_window->width(); }, grown));
    EXPECT_EQ(m_window->width() - room, ownWidth());
    EXPECT_EQ(toolbarKeys(), ownKeys);
    QTest::mouseClick(panel()->findChild<QPushButton*>(QStringLiteral("cmd_Settings")),
                      Qt::LeftButton);
    auto* settings = m_window->findChild<desk::RosterSettingsDialog*>();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(settings->save());

    // Saved: the desk works from its roster; 保存并下一个 and the 名单 menu follow the buttons.
    ASSERT_NE(session(), nullptr);
    EXPECT_EQ(ReadSetting(keys::RosterInUse, QString()), QStringLiteral("1"));
    EXPECT_EQ(toolbarKeys(), (ownKeys + QStringList{"SaveNext", "Roster"}));
    EXPECT_EQ(action("SaveNext")->shortcuts(),
              (QList<QKeySequence>{QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_Return)}));
    EXPECT_EQ(action("SaveNext")->toolTip(), QStringLiteral("保存并下一个 (Enter)"));
    EXPECT_FALSE(action("SaveNext")->isEnabled()); // nothing is cut
    // The window's least width takes the two buttons: none goes into the » menu.
    auto* bar = child<QToolBar>("tb_EditPhoto");
    EXPECT_TRUE(Eventually([&] { return ownWidth() >= bar->sizeHint().width(); }, true));
    for (QAction* button : bar->actions())
        EXPECT_TRUE(bar->widgetForAction(button)->isVisible())
            << button->objectName().toStdString();

    // 关闭名单: the toolbar, the keys and the width are the window's own again.
    action("StopRoster")->trigger();
    EXPECT_EQ(session(), nullptr);
    EXPECT_EQ(ReadSetting(keys::RosterInUse, QString()), QStringLiteral("0"));
    EXPECT_EQ(toolbarKeys(), ownKeys);
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_EQ(m_window->rosterControls()->panelRoom(), 0);
    EXPECT_TRUE(Eventually([&] { return m_window->width(); }, ownWidth()));
    EXPECT_EQ(m_window->windowTitle(), QStringLiteral("照片编辑"));
}

TEST_F(EditorRoster, SaveAndNextNamesEachPhotoAfterItsExamineeRecordsItAndCallsUpTheNext) {
    UseFreshDeskRoster();
    openWindow();
    // The panel stands beside the view from the start; the window's own layout is what is left.
    ASSERT_TRUE(panel()->isVisible());
    const int room = m_window->rosterControls()->panelRoom();
    EXPECT_EQ(m_window->width(), ownWidth() + room);
    EXPECT_EQ(panel()->geometry(), QRect(ownWidth(), 0, room, m_window->height()));
    EXPECT_EQ(child<QWidget>("pic_Photo")->width(),
              TwipsToPixels(m_window->windowWidth() - 315.0f, 15.0f));
    EXPECT_EQ(ReadSetting(keys::WinWidth, QString()), SettingNumberText(m_window->windowWidth()));
    // Maximised (as far as the screen and the least size let it be), what the panel leaves is the
    // window's own, and only the state is stored.
    const QString normalWidth = ReadSetting(keys::WinWidth, QString());
    m_window->showMaximized();
    EXPECT_TRUE(
        Eventually([] { return ReadSetting(keys::WinState, QString()); }, QStringLiteral("1")));
    EXPECT_EQ(m_window->model().view.box.width, m_window->windowWidth() - 315.0f);
    EXPECT_EQ(m_window->width() - room, ownWidth());
    EXPECT_EQ(panel()->geometry().left(), ownWidth());
    m_window->showNormal();
    EXPECT_TRUE(
        Eventually([] { return ReadSetting(keys::WinState, QString()); }, QStringLiteral("0")));
    EXPECT_EQ(ReadSetting(keys::WinWidth, QString()), normalWidth);
    activate();

    importCsv(3);
    callNext();
    ASSERT_EQ(current(), First);
    const QString firstName = session()->current()->examinee.name;
    EXPECT_EQ(panel()->findChild<QLabel*>(QStringLiteral("lbl_CurrentNumber"))->text(), First);
    EXPECT_EQ(m_window->windowTitle(), QStringLiteral("照片编辑 — %1 %2").arg(First, firstName));

    cutPicture(Red);
    pressEnter();
    // No box: the line over the view says it, and what became of the record, truthfully.
    EXPECT_TRUE(m_dialogs.messages().empty()) << m_dialogs.messageTexts().join(u'\n').toStdString();
    EXPECT_EQ(savedBoxes(), 0);
    EXPECT_TRUE(
        child<QLabel>("lbl_SaveReport")
            ->text()
            .startsWith(QStringLiteral("已保存 %1 %2 的照片 %1.jpg。已记入名单。下一位：%3 ")
                            .arg(First, firstName, Second)))
        << qPrintable(child<QLabel>("lbl_SaveReport")->text());
    EXPECT_EQ(current(), Second);
    // Back to the empty view, for the next examinee's own picture.
    EXPECT_FALSE(action("SaveNext")->isEnabled());
    EXPECT_FALSE(action("Edit")->isEnabled());
    cutPicture(Blue);
    pressEnter();
    EXPECT_EQ(current(), Third);

    for (const auto& [number, colour] : {std::pair{First, Red}, std::pair{Second, Blue}}) {
        SCOPED_TRACE(number.toStdString());
        QImageReader reader(photo(number));
        const QImage saved = reader.read();
        EXPECT_EQ(saved.size(), QSize(150, 210)) << reader.errorString().toStdString();
        EXPECT_TRUE(showsColour(saved, colour));
        const auto record = find(number);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->status, roster::ExamineeStatus::Taken);
        EXPECT_EQ(record->photo.fileName, number + QStringLiteral(".jpg"));
        EXPECT_EQ(record->photo.size, QFileInfo(photo(number)).size());
        EXPECT_EQ(record->photo.sha256, sha256Of(fileBytes(photo(number))));
        EXPECT_EQ(record->photo.desk, QStringLiteral("desk-1"));
    }
    // The single photo file of 保存 is not touched.
    EXPECT_FALSE(QFile::exists(m_folder.filePath(QStringLiteral("Student.jpg"))));

    // The report: every examinee with status and file, as a spreadsheet program opens it.
    const QString reportFile = m_folder.filePath(QStringLiteral("report.csv"));
    m_dialogs.answerSave(reportFile);
    action("ExportRosterReport")->trigger();
    ASSERT_TRUE(session()->waitIdle());
    ASSERT_EQ(m_dialogs.saveRequests().size(), 1u);
    EXPECT_EQ(m_dialogs.saveRequests()[0].startFolder, m_folder.path());
    EXPECT_EQ(m_dialogs.saveRequests()[0].defaultExtension, QStringLiteral(".csv"));
    EXPECT_TRUE(m_dialogs.saveRequests()[0].confirmOverwrite);
    const QByteArray report = fileBytes(reportFile);
    ASSERT_TRUE(report.startsWith("\xEF\xBB\xBF"));
    const QStringList lines =
        QString::fromUtf8(report.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);
    const QStringList first = lines[1].split(u',');
    ASSERT_GE(first.size(), 8);
    EXPECT_EQ(first[0], First);
    EXPECT_EQ(first[4], QStringLiteral("已拍"));
    EXPECT_EQ(first[5], First + QStringLiteral(".jpg"));
    EXPECT_EQ(first[7], sha256Of(fileBytes(photo(First))));
    EXPECT_EQ(lines[3].split(u',')[4], QStringLiteral("拍摄中"));

    action("OpenPhotoFolder")->trigger();
    EXPECT_EQ(m_openedFolders, QStringList{m_folder.path()});
}

// After 保存并下一个 the view holds nothing of the examinee before: it says who is next and what to
// do, and neither Ctrl+X nor Enter can save the previous picture as the next one's photo; that
// same picture opened again for them is asked about, naming both.
TEST_F(EditorRoster, TheNextExamineeIsNeverOfferedThePreviousOnesPicture) {
    UseFreshDeskRoster();
    openWindow();
    importCsv(3);
    callNext();
    cutPicture(Red);
    // The view is emptied at once; the next examinee's name comes with the roster's answer.
    QTest::keyClick(m_window, Qt::Key_Return);
    EXPECT_EQ(m_window->model().buttons.state(), ViewState::Empty);
    EXPECT_FALSE(child<QWidget>("pic_StuPhoto")->isVisible());
    auto* nextStep = child<QLabel>("lbl_NextStep");
    ASSERT_NE(nextStep, nullptr);
    EXPECT_TRUE(nextStep->isVisible());
    if (current().isEmpty()) {
        EXPECT_TRUE(nextStep->text().contains(QStringLiteral("正在叫下一位")))
            << qPrintable(nextStep->text());
    }
    ASSERT_TRUE(session()->waitIdle());
    ASSERT_EQ(current(), Second);
    const QString secondName = session()->current()->examinee.name;

    EXPECT_EQ(m_window->model().buttons.state(), ViewState::Empty);
    EXPECT_FALSE(child<QWidget>("img_Photo")->isVisible());
    EXPECT_FALSE(child<QWidget>("us_Photo")->isVisible());
    EXPECT_FALSE(child<QWidget>("pic_StuPhoto")->isVisible());
    EXPECT_TRUE(nextStep->isVisible());
    EXPECT_TRUE(nextStep->text().contains(Second + u' ' + secondName))
        << qPrintable(nextStep->text());
    EXPECT_TRUE(nextStep->text().contains(QStringLiteral("Ctrl+O")));
    // What was done, over the view and in the panel, instead of a box.
    auto* report = child<QLabel>("lbl_SaveReport");
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->isVisible());
    EXPECT_TRUE(report->text().startsWith(QStringLiteral("已保存 %1 ").arg(First)))
        << qPrintable(report->text());
    EXPECT_TRUE(report->text().contains(QStringLiteral("下一位：%1 %2").arg(Second, secondName)));
    EXPECT_EQ(panel()->findChild<QLabel*>(QStringLiteral("lbl_Report"))->text(), report->text());

    QTest::keyClick(m_window, Qt::Key_X, Qt::ControlModifier);
    pressEnter();
    EXPECT_FALSE(QFile::exists(photo(Second)));
    EXPECT_EQ(current(), Second);
    EXPECT_TRUE(m_dialogs.messages().empty());

    // The same picture again: asked about, naming both; 取消 saves nothing.
    m_dialogs.answerQuestion(false);
    cutPicture(Red);
    EXPECT_FALSE(nextStep->isVisible());
    pressEnter();
    ASSERT_EQ(m_dialogs.questions().size(), 1u);
    const PictureQuestion question = m_dialogs.questions()[0];
    EXPECT_TRUE(question.text.contains(First)) << qPrintable(question.text);
    EXPECT_TRUE(question.text.contains(Second + u' ' + secondName)) << qPrintable(question.text);
    EXPECT_TRUE(showsColour(question.first, Red));
    EXPECT_TRUE(showsColour(question.second, Red));
    EXPECT_FALSE(QFile::exists(photo(Second)));
    EXPECT_EQ(current(), Second);
    EXPECT_TRUE(action("SaveNext")->isEnabled());
    // 仍然保存: it is theirs after all.
    m_dialogs.answerQuestion(true);
    pressEnter();
    EXPECT_TRUE(showsColour(QImageReader(photo(Second)).read(), Red));
    EXPECT_EQ(current(), Third);

    // 缺考 with a picture cut for the one who did not come: put away before the next one.
    cutPicture(Blue);
    action("MarkAbsent")->trigger();
    ASSERT_TRUE(session()->waitIdle());
    EXPECT_EQ(m_window->model().buttons.state(), ViewState::Empty);
    EXPECT_FALSE(action("SaveNext")->isEnabled());
    EXPECT_EQ(find(Third)->status, roster::ExamineeStatus::Absent);
    EXPECT_TRUE(report->text().startsWith(Third)) << qPrintable(report->text());
}

TEST_F(EditorRoster, ARetakeShowsBothPhotosAndReplacesTheEarlierOneOnlyWhenAskedTo) {
    UseFreshDeskRoster();
    openWindow();
    importCsv(2);
    callNext();
    cutPicture(Red);
    pressEnter();
    ASSERT_EQ(current(), Second);
    const QByteArray earlier = fileBytes(photo(First));
    ASSERT_FALSE(earlier.isEmpty());

    // The examinee comes back for another photo.
    panel()->callUp(First);
    ASSERT_TRUE(session()->waitIdle());
    ASSERT_EQ(current(), First);
    cutPicture(Green);
    m_dialogs.answerQuestion(false);
    pressEnter();
    ASSERT_EQ(m_dialogs.questions().size(), 1u);
    const PictureQuestion& question = m_dialogs.questions()[0];
    EXPECT_TRUE(question.text.contains(First));
    EXPECT_EQ(question.first.size(), QSize(150, 210));
    EXPECT_TRUE(showsColour(question.first, Red));
    EXPECT_TRUE(showsColour(question.second, Green));
    EXPECT_EQ((QStringList{question.yes, question.no}), (QStringList{"替换", "取消"}));
    // 取消: the earlier file byte for byte, the examinee still called up, the cut still there.
    EXPECT_EQ(fileBytes(photo(First)), earlier);
    EXPECT_EQ(current(), First);
    EXPECT_TRUE(action("SaveNext")->isEnabled());

    m_dialogs.answerQuestion(true);
    pressEnter();
    ASSERT_EQ(m_dialogs.questions().size(), 2u);
    EXPECT_TRUE(showsColour(QImageReader(photo(First)).read(), Green));
    EXPECT_EQ(find(First)->photo.sha256, sha256Of(fileBytes(photo(First))));
    EXPECT_EQ(current(), Second);

    // Enter in the panel's list calls the examinee up; it saves nothing.
    cutPicture(Blue);
    auto* list = panel()->findChild<QTableView*>(QStringLiteral("lst_Roster"));
    ASSERT_NE(list, nullptr);
    const QAbstractItemModel* model = list->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, desk::RosterListModel::NumberColumn).data().toString() == First)
            list->setCurrentIndex(model->index(row, 0));
    }
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(session()->waitIdle());
    EXPECT_EQ(current(), First);
    EXPECT_EQ(m_dialogs.questions().size(), 2u);
    EXPECT_TRUE(showsColour(QImageReader(photo(First)).read(), Green));

    // The list's own keys move in the list, not the frame, nor fit or zoom the picture.
    action("Delete")->trigger(); // back to framing
    ASSERT_TRUE(m_window->model().frame.frameVisible);
    const TwipsRect frame = m_window->model().frame.frame;
    const float width = m_window->model().view.picture.width;
    ASSERT_GE(model->rowCount(), 2);
    list->setCurrentIndex(model->index(0, 0));
    const int row = 0;
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), row + 1);
    QTest::keyClick(list, Qt::Key_0);
    QTest::keyClick(list, Qt::Key_Minus);
    EXPECT_EQ(m_window->model().frame.frame.left, frame.left);
    EXPECT_EQ(m_window->model().frame.frame.top, frame.top);
    EXPECT_EQ(m_window->model().view.picture.width, width);
}

TEST_F(EditorRoster, ADeskStartedWithoutItsServerSaysSoInThePanelAndSavesNobodyUnknown) {
    roster::StoreConfig nowhere;
    nowhere.kind = roster::StoreKind::Postgres;
    nowhere.host = QStringLiteral("127.0.0.1");
    nowhere.port = 1; // nothing listens there
    nowhere.database = QStringLiteral("kavrel");
    UseFreshDeskRoster(nowhere);
    openWindow();
    // The desk works from its roster all the same and tries again by itself; the panel says so
    // in one line, with 重试; no box.
    ASSERT_NE(session(), nullptr);
    auto* server = panel()->findChild<QLabel*>(QStringLiteral("lbl_Server"));
    EXPECT_TRUE(Eventually(
        [&] { return server->text().contains(QStringLiteral("名单服务器断开")); }, true, 3000))
        << server->text().toStdString();
    EXPECT_TRUE(panel()->findChild<QPushButton*>(QStringLiteral("cmd_Retry"))->isVisible());
    EXPECT_TRUE(m_dialogs.messageTexts().isEmpty())
        << m_dialogs.messageTexts().join(u'\n').toStdString();
    EXPECT_EQ(toolbarKeys().mid(10), (QStringList{"SaveNext", "Roster"}));
    // Nobody can be called up: the desk never read a roster. Enter saves nothing.
    callNext();
    EXPECT_EQ(current(), QString());
    cutPicture(Red);
    m_dialogs.clear();
    pressEnter();
    EXPECT_EQ(m_dialogs.messageTexts(), QStringList{desk::NobodyCalledUpText()});
    EXPECT_TRUE(action("SaveNext")->isEnabled());
    EXPECT_TRUE(QDir(m_folder.path()).entryList({QStringLiteral("*.jpg")}).isEmpty());
}

// A desk with a screen of 1366 x 768: the editor with its panel stays on the screen, also after
// the editor alone was made nearly as wide as the screen. The screen's size must be set before
// the application starts, so the check runs in a child process.
TEST(EditorRosterSmallScreen, TheEditorWithItsPanelStaysOnTheScreen) {
    QTemporaryDir folder;
    const QString screens = folder.filePath(QStringLiteral("screens.json"));
    QFile file(screens);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"screens": [{"name": "desk", "x": 0, "y": 0, "width": 1366, "height": 768,
                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    const QByteArray platform = "offscreen:configfile=" + screens.toLocal8Bit();
    ExpectChildTestPasses("QT_QPA_PLATFORM", platform.constData(), "EditorRosterSmallScreenChild");
}

// Run only by the test above.
TEST(EditorRosterSmallScreenChild, DISABLED_TheEditorWithItsPanelStaysOnTheScreen) {
    ClearSettings();
    UseFreshDeskRoster();
    // The editor alone was made 1300 x 866 pixels while the panel was hidden.
    WriteSetting(keys::WinWidth, QStringLiteral("19500"));
    WriteSetting(keys::WinHeight, QStringLiteral("13000"));
    QTemporaryDir folder;
    frmEditPhoto window(
        std::make_shared<PhotoPathTarget>(folder.filePath(QStringLiteral("Student.jpg"))));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect screen = window.screen()->availableGeometry();
    ASSERT_EQ(screen.size(), QSize(1366, 768));
    const int room = window.rosterControls()->panelRoom();
    ASSERT_GT(room, 0);
    EXPECT_TRUE(screen.contains(window.frameGeometry()))
        << qPrintable(QStringLiteral("%1 x %2")
                          .arg(window.frameGeometry().width())
                          .arg(window.frameGeometry().height()));
    EXPECT_EQ(window.width(), TwipsToPixels(window.windowWidth(), 15.0f) + room);
    // Hidden, then made as wide as the screen, then shown again: back on the screen.
    QTest::keyClick(&window, Qt::Key_F9);
    ASSERT_EQ(window.rosterControls()->panelRoom(), 0);
    window.setGeometry(0, 0, 1366, 700);
    QTest::keyClick(&window, Qt::Key_F9);
    ASSERT_GT(window.rosterControls()->panelRoom(), 0);
    EXPECT_TRUE(Eventually([&] { return screen.contains(window.frameGeometry()); }, true))
        << window.frameGeometry().right();
    EXPECT_GE(window.windowWidth(), window.minimumWidth());
}

// On the test run's PostgreSQL server, with an empty roster, as desk "desk-window".
class EditorServerRoster : public EditorRoster {
protected:
    void SetUp() override {
        EditorRoster::SetUp();
        QString whyNot;
        server = roster::test::PostgresTestConfig(QStringLiteral("desk-window"), &whyNot);
        if (!server) {
            if (roster::test::PostgresRequired())
                FAIL() << whyNot.toStdString();
            GTEST_SKIP() << whyNot.toStdString();
        }
        ASSERT_EQ(roster::test::ResetPostgresRoster(*server), QString());
    }

    std::optional<roster::StoreConfig> server;
};

// Several desks share a roster on a PostgreSQL server: a photo saved here is recorded for all,
// and the examinee this desk called up is nobody else's.
TEST_F(EditorServerRoster, OnASharedServerTheRecordIsEveryDesksAndTheNextExamineeIsThisDesks) {
    roster::StoreConfig otherDesk = *server;
    otherDesk.desk = QStringLiteral("desk-other");
    roster::StoreError error;
    const std::unique_ptr<roster::RosterStore> other = roster::RosterStore::open(otherDesk, &error);
    ASSERT_TRUE(other) << error.message.toStdString();
    ASSERT_TRUE(other->importExaminees(roster::test::RosterExaminees(2)).ok());

    UseFreshDeskRoster(*server);
    openWindow();
    ASSERT_NE(session(), nullptr);
    callNext();
    ASSERT_EQ(current(), First);
    cutPicture(Red);
    pressEnter();
    ASSERT_EQ(current(), Second);

    const auto record = other->find(First);
    ASSERT_TRUE(record.ok() && record.value) << record.error.message.toStdString();
    EXPECT_EQ(record.value->status, roster::ExamineeStatus::Taken);
    EXPECT_EQ(record.value->photo.desk, QStringLiteral("desk-window"));
    EXPECT_EQ(record.value->photo.sha256, sha256Of(fileBytes(photo(First))));
    const auto claimed = other->claimNext();
    ASSERT_TRUE(claimed.ok());
    EXPECT_FALSE(claimed.value) << "the other desk got "
                                << claimed.value->examinee.number.toStdString();
}

// The server goes away while a photo is saved: the panel says so within two seconds, the photo is
// in place, the operator is told in the one box of the save that its record waits on this
// machine, the next examinee is called up from the roster last read, and the record reaches the
// roster by itself once the server is back.
TEST_F(EditorServerRoster, ARecordTheServerCannotTakeNowWaitsAndTheOperatorIsTold) {
    UseFreshDeskRoster(*server);
    ASSERT_TRUE(
        roster::test::OpenStore(*server)->importExaminees(roster::test::RosterExaminees(2)).ok());
    openWindow();
    callNext();
    ASSERT_EQ(current(), First);
    cutPicture(Red);
    auto* line = panel()->findChild<QLabel*>(QStringLiteral("lbl_Server"));
    auto* next = panel()->findChild<QPushButton*>(QStringLiteral("cmd_Next"));
    const QPoint nextAt = next->mapTo(panel(), QPoint());

    ASSERT_EQ(roster::test::StopPostgresServer(), QString());
    bool stopped = true;
    const auto restart = qScopeGuard([&stopped] {
        if (stopped) {
            EXPECT_EQ(roster::test::StartPostgresServer(), QString());
        }
    });
    EXPECT_TRUE(Eventually([&] { return line->text().isEmpty(); }, false, 2000));
    m_dialogs.clear();
    pressEnter();
    EXPECT_TRUE(showsColour(QImageReader(photo(First)).read(), Red));
    const QStringList told = m_dialogs.messageTexts();
    // No box: the photo is saved, its record waits on this machine, and the line over the view
    // says so, never that it was written.
    EXPECT_TRUE(told.isEmpty()) << told.join(u'\n').toStdString();
    const QString report = child<QLabel>("lbl_SaveReport")->text();
    EXPECT_TRUE(report.startsWith(QStringLiteral("已保存 ") + First)) << qPrintable(report);
    EXPECT_TRUE(report.contains(QStringLiteral("记录已保留在本机"))) << qPrintable(report);
    EXPECT_FALSE(report.contains(QStringLiteral("已记入名单"))) << qPrintable(report);
    EXPECT_EQ(current(), Second) << "called up from the roster last read";
    EXPECT_TRUE(session()->currentOffline());
    EXPECT_TRUE(report.contains(QStringLiteral("下一位：") + Second)) << qPrintable(report);
    // The emptied view names them too.
    EXPECT_EQ(m_window->model().buttons.state(), ViewState::Empty);
    EXPECT_TRUE(child<QLabel>("lbl_NextStep")->text().contains(Second))
        << qPrintable(child<QLabel>("lbl_NextStep")->text());
    EXPECT_EQ(session()->pendingRecordCount(), 1);
    EXPECT_EQ(next->mapTo(panel(), QPoint()), nextAt) << "the panel's rows do not move";

    ASSERT_EQ(roster::test::StartPostgresServer(), QString());
    stopped = false;
    EXPECT_TRUE(Eventually([&] { return session()->pendingRecordCount(); }, 0, 10000));
    const auto record = find(First);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->photo.sha256, sha256Of(fileBytes(photo(First))));
    EXPECT_TRUE(Eventually([&] { return session()->currentOffline(); }, false, 5000))
        << "the examinee called up offline is claimed once the server is back";
    EXPECT_EQ(find(Second)->claimedBy, QStringLiteral("desk-window"));
}

} // namespace
} // namespace kavrel::test
