#include "AppPaths.h"
#include "EditorOpener.h"
#include "Failure.h"
#include "Fifo.h"
#include "Main.h"
#include "PictureHandOff.h"
#include "ScriptedDialogs.h"
#include "Settings.h"
#include "ShellTestSupport.h"
#include "SingleInstance.h"
#include "StartupPaths.h"
#include "frmWait.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace kavrel {
namespace {

// Padding that brings the 8 characters of "C:\Photo" to 86; "~/Photo" has 7 and takes one more
// space for the same length.
const QString spaces78(78, QLatin1Char(' '));

// Permission bits including set-id and sticky, without the file type. A path that cannot be read
// gives 0, so loops waiting for 0777 keep waiting instead of taking a missing folder for a
// finished one.
mode_t modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// Only one separator goes, so "D:\Tools\\" keeps one of its two. Windows style accepts both
// slashes as separators, while in Posix style a backslash is an ordinary character of the name. A
// root loses its only separator: "/" becomes empty and "C:/" becomes "C:".
TEST(AppPathOf, DropsOneTrailingSeparator) {
    struct Case {
        PathStyle style;
        const char* folder;
        const char* appPath;
    };
    const Case cases[] = {
        {PathStyle::Posix, "/opt/kavrel", "/opt/kavrel"},
        {PathStyle::Posix, "/opt/kavrel/", "/opt/kavrel"},
        {PathStyle::Posix, "/", ""},
        {PathStyle::Posix, "/opt/kavrel\\", "/opt/kavrel\\"},
        {PathStyle::Windows, "D:/Tools", "D:/Tools"},
        {PathStyle::Windows, "C:/", "C:"},
        {PathStyle::Windows, "C:\\", "C:"},
        {PathStyle::Windows, "D:\\Tools\\\\", "D:\\Tools\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(AppPathOf(QString::fromLatin1(c.folder), c.style),
                  QString::fromLatin1(c.appPath));
    }
}

// The steps run in this order: trim the blanks, expand a leading "~/", drop one separator at the
// end. With home "/home/op", "~/" first becomes "/home/op/" and then "/home/op". A home of "/"
// must not double the separator, hence "/Photo". A tilde further inside the path stays, and text
// that is blank or only a separator ends up empty, which start-up treats as an error.
TEST(PhotoFolderOf, TrimsExpandsHomeAndDropsOneSeparator) {
    struct Case {
        PathStyle style;
        QString text;
        const char* home;
        const char* folder;
    };
    const Case cases[] = {
        {PathStyle::Windows, QStringLiteral("C:\\Photo") + spaces78, "", "C:\\Photo"},
        {PathStyle::Windows, QStringLiteral("  C:\\Photo\\  "), "", "C:\\Photo"},
        {PathStyle::Windows, QStringLiteral("C:\\Photo\\\\"), "", "C:\\Photo\\"},
        {PathStyle::Windows, QStringLiteral("C:/Photo/"), "", "C:/Photo"},
        {PathStyle::Posix, QStringLiteral("~/Photo") + spaces78 + QLatin1Char(' '), "/home/op",
         "/home/op/Photo"},
        {PathStyle::Posix, QStringLiteral("~/Photo/"), "/home/op", "/home/op/Photo"},
        {PathStyle::Posix, QStringLiteral("~/Photo"), "/", "/Photo"},
        {PathStyle::Posix, QStringLiteral("~/"), "/home/op", "/home/op"},
        {PathStyle::Posix, QStringLiteral("/srv/photo/"), "/home/op", "/srv/photo"},
        {PathStyle::Posix, QStringLiteral("/srv/photo//"), "/home/op", "/srv/photo/"},
        {PathStyle::Posix, QStringLiteral("/srv/photo\\"), "/home/op", "/srv/photo\\"},
        {PathStyle::Posix, QStringLiteral("/srv/~/x"), "/home/op", "/srv/~/x"},
        {PathStyle::Posix, QStringLiteral("   "), "/home/op", ""},
        {PathStyle::Posix, QStringLiteral(" / "), "/home/op", ""},
        {PathStyle::Windows, QStringLiteral("\\"), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(PhotoFolderOf(c.text, QString::fromLatin1(c.home), c.style),
                  QString::fromLatin1(c.folder));
    }
}

// The file text is trimmed, joined to the folder with a separator, and then each pair of
// separators is replaced by one in a single pass. "/home//op/Photo/" with "//a.jpg" first has four
// in a row before the name, which become two: "/home/op/Photo//a.jpg". Backslashes in Posix style
// are left alone.
TEST(PhotoPathOf, JoinsWithOneSeparatorAndCollapsesDoubledOnesOnce) {
    struct Case {
        PathStyle style;
        const char* folder;
        QString fileText;
        const char* path;
    };
    // 11 characters and 22 spaces, the padded 33-character form in which the built-in text is
    // stored.
    const QString shipped = QStringLiteral("Student.jpg") + QString(22, QLatin1Char(' '));
    const Case cases[] = {
        {PathStyle::Windows, "C:\\Photo", shipped, "C:\\Photo\\Student.jpg"},
        {PathStyle::Windows, "C:\\Photo", QStringLiteral("\\Student.jpg"),
         "C:\\Photo\\Student.jpg"},
        {PathStyle::Windows, "C:\\Photo\\", QStringLiteral(" \\Student.jpg "),
         "C:\\Photo\\\\Student.jpg"}, // three in a row: one pass leaves two
        {PathStyle::Windows, "\\\\server\\share", shipped, "\\server\\share\\Student.jpg"},
        {PathStyle::Posix, "/home/op/Photo", shipped, "/home/op/Photo/Student.jpg"},
        {PathStyle::Posix, "/home/op/Photo", QStringLiteral("  /Student.jpg"),
         "/home/op/Photo/Student.jpg"},
        {PathStyle::Posix, "/home//op/Photo/", QStringLiteral("//a.jpg"), "/home/op/Photo//a.jpg"},
        {PathStyle::Posix, "/p", QStringLiteral("a\\\\b.jpg"), "/p/a\\\\b.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PhotoPathOf(QString::fromLatin1(c.folder), c.fileText, c.style),
                  QString::fromLatin1(c.path));
    }
}

// RunStartup on scratch folders, with an editor that records being opened.
class Startup : public test::ShellTest {
protected:
    void SetUp() override {
        // The base comes first: it checks the scratch folder and puts AppPath there.
        test::ShellTest::SetUp();
        QDir().mkpath(scratchPath(QStringLiteral("app")));
        QDir().mkpath(scratchPath(QStringLiteral("home")));
        inputs.lockPath = scratchPath(QStringLiteral("kavrel.lock"));
        // The trailing slash is deliberate: AppPath is expected without it.
        inputs.executableFolder = scratchPath(QStringLiteral("app")) + QLatin1Char('/');
        inputs.photoFolderText = QStringLiteral("~/Photo") + spaces78 + QLatin1Char(' ');
        inputs.photoFileNameText = QStringLiteral("Student.jpg") + QString(22, QLatin1Char(' '));
        // Only the home folder exists beforehand; creating Photo inside it is left to RunStartup.
        inputs.homeFolder = scratchPath(QStringLiteral("home"));
        // The opener captures this fixture, so it must not outlive it; TearDown removes it.
        SetEditorOpener([this](const QString& photoPath) {
            ++editorsOpened;
            openedPhotoPath = photoPath;
        });
    }
    void TearDown() override {
        SetEditorOpener({});
        StopListeningForHandedPictures();
        // The lock is held for the whole process, so without this the next test's start could find
        // it still taken.
        SingleInstance::Release();
        // The grant runs detached: let it finish before the scratch folder goes.
        const QString photo = scratchPath(QStringLiteral("home/Photo"));
        QDeadlineTimer deadline(5000);
        // Ends at once when no folder was created, and after five seconds at the latest when the
        // mode never becomes 0777.
        while (QFileInfo(photo).isDir() && modeOf(photo) != 0777 && !deadline.hasExpired())
            QThread::msleep(10);
        test::ShellTest::TearDown();
    }

    // ErrorLogPath follows AppPath, so after RunStartup this reads the log in the app folder. The
    // bytes are read without text translation, which keeps the \r\n that the tests look for.
    QString logOfApp() const {
        QFile log(ErrorLogPath());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    StartupInputs inputs;
    test::ScriptedDialogs dialogs;
    int editorsOpened = 0;
    QString openedPhotoPath;
};

TEST_F(Startup, ShippedTextsGiveTheFolderAndThePhotoPath) {
    ASSERT_TRUE(RunStartup(inputs));
    const QString folder = scratchPath(QStringLiteral("home/Photo"));
    EXPECT_EQ(AppPath, scratchPath(QStringLiteral("app")));
    EXPECT_EQ(openedPhotoPath, folder + QStringLiteral("/Student.jpg"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    QDeadlineTimer deadline(5000);
    // RunStartup may return before the detached grant has taken effect, so the mode is polled
    // instead of checked once.
    while (modeOf(folder) != 0777 && !deadline.hasExpired())
        QThread::msleep(10);
    EXPECT_EQ(modeOf(folder), 0777u) << "the folder is opened to every account";
    EXPECT_EQ(editorsOpened, 1);
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_TRUE(endCodes.empty());
    EXPECT_FALSE(QFile::exists(ErrorLogPath()));
}

TEST_F(Startup, ExistingFolderOrFileIsLeftAsItIs) {
    const QString folder = scratchPath(QStringLiteral("home/Photo"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile kept(folder + QStringLiteral("/Student.jpg"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("photo");
    kept.close();
    ASSERT_TRUE(RunStartup(inputs));
    // The five bytes of "photo" are still there, so start-up neither truncated nor replaced the
    // file.
    EXPECT_EQ(kept.size(), 5);
    EXPECT_EQ(editorsOpened, 1);
}

TEST_F(Startup, FolderTextEmptyAfterTrimmingTakesTheErrorPath) {
    // The wait window is shown first; otherwise finding it hidden afterwards would prove nothing.
    frmWait::SetProgTitle(QStringLiteral("正在初始化视频窗口，请稍候..."), -1, 0);
    ASSERT_TRUE(frmWait::instance().isVisible());
    // As long as the shipped text but all blanks, so it is empty only after trimming.
    inputs.photoFolderText = QString(86, QLatin1Char(' '));

    EXPECT_FALSE(RunStartup(inputs));
    EXPECT_EQ(endCodes, std::vector<int>{StartupFailedExitCode});
    EXPECT_EQ(editorsOpened, 0);
    EXPECT_FALSE(frmWait::instance().isVisible()) << "the error path hides the wait window";
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].icon, MessageIcon::Warning);
    const QString description = dialogs.messages()[0].text;
    EXPECT_FALSE(description.isEmpty());
    // The log lies next to the executable even on this early failure.
    EXPECT_EQ(AppPath, scratchPath(QStringLiteral("app")));
    const QString log = logOfApp();
    // This failure carries no number, so nothing stands between the bracket and the two spaces; a
    // numbered one is logged as "]2  ".
    EXPECT_TRUE(log.contains(QStringLiteral("  [modPublic.Main]  \r\n") + description + "\r\n"))
        << log.toStdString();
}

TEST_F(Startup, MissingParentFolderTakesTheErrorPathAndCreatesNothing) {
    // Two levels are missing here. Start-up creates only the last folder of the path, so the
    // absent parent makes it fail.
    inputs.photoFolderText = scratchPath(QStringLiteral("no parent/Photo"));
    EXPECT_FALSE(RunStartup(inputs));
    EXPECT_EQ(endCodes, std::vector<int>{StartupFailedExitCode});
    EXPECT_FALSE(QFileInfo::exists(scratchPath(QStringLiteral("no parent"))));
    EXPECT_EQ(editorsOpened, 0);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_TRUE(dialogs.messages()[0].text.contains(QStringLiteral("no parent/Photo")));
    EXPECT_TRUE(dialogs.messages()[0].text.contains(QStringLiteral("No such file or directory")));
    // 2 is the system's error number for "No such file or directory".
    EXPECT_TRUE(logOfApp().contains(QStringLiteral("[modPublic.Main]2  \r\n")))
        << logOfApp().toStdString();
}

TEST_F(Startup, EditorFailingToLoadTakesTheErrorPath) {
    // Replaces the fixture's recording opener. The failure's text must reach the message and the
    // log, and its number the log, both unchanged.
    SetEditorOpener([](const QString&) { throw Failure(QStringLiteral("编辑窗口无法打开"), 481); });
    EXPECT_FALSE(RunStartup(inputs));
    EXPECT_EQ(endCodes, std::vector<int>{StartupFailedExitCode});
    EXPECT_EQ(dialogs.messageTexts(), QStringList{QStringLiteral("编辑窗口无法打开")});
    EXPECT_TRUE(
        logOfApp().contains(QStringLiteral("[modPublic.Main]481  \r\n编辑窗口无法打开\r\n")));
}

TEST_F(Startup, AnotherHolderOfTheLockRefusesWithoutLogging) {
    // A second QLockFile conflicts even within one process, so no helper program is needed;
    // tryLock(0) does not wait.
    QLockFile other(inputs.lockPath);
    ASSERT_TRUE(other.tryLock(0));

    EXPECT_FALSE(RunStartup(inputs));
    EXPECT_EQ(endCodes, std::vector<int>{AlreadyRunningExitCode});
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("Kavrel已运行！"));
    EXPECT_EQ(dialogs.messages()[0].icon, MessageIcon::Stop);
    EXPECT_EQ(editorsOpened, 0);
    // The lock is checked before the photo folder is created, so a refused start leaves no trace
    // on disk.
    EXPECT_FALSE(QFileInfo::exists(scratchPath(QStringLiteral("home/Photo"))));
    EXPECT_FALSE(QFile::exists(ErrorLogPath()));
}

// A FIFO under the settings' name would hold the start for good: it is left unread, the start
// says so once and goes on with the defaults.
TEST_F(Startup, ASettingsFileThatIsAFifoIsReportedAndTheStartGoesOn) {
    const QString settings = SettingsFilePath("Kavrel");
    QDir().mkpath(QFileInfo(settings).absolutePath());
    QFile::remove(settings);
    ASSERT_EQ(::mkfifo(QFile::encodeName(settings).constData(), 0600), 0);
    bool started = false;
    EXPECT_TRUE(test::FinishesWithoutWaitingOn(settings, [&] { started = RunStartup(inputs); }));
    ::unlink(QFile::encodeName(settings).constData());
    EXPECT_TRUE(started);
    EXPECT_EQ(editorsOpened, 1);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].icon, MessageIcon::Warning);
    EXPECT_TRUE(dialogs.messages()[0].text.contains(settings));
}

// A save killed part-way leaves a temporary file in the shared photo folder: the start removes
// the program's own (its names, this account's, older than the run), nothing else.
TEST_F(Startup, RemovesTheProgramsOwnLeftoversFromThePhotoFolder) {
    const QString folder = scratchPath(QStringLiteral("home/Photo"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QDateTime longAgo = QDateTime::currentDateTime().addSecs(-3600);
    const auto make = [&](const QString& name, const QDateTime& changed) {
        QFile file(folder + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("pixels");
        file.flush();
        EXPECT_TRUE(file.setFileTime(changed, QFileDevice::FileModificationTime));
    };
    const QStringList leftovers{QStringLiteral(".kavrel-a1B2c3.bmp"),
                                QStringLiteral(".kavrel-0123456789abcdef.tmp"),
                                QStringLiteral(".0123456789abcdef.tmp")};
    for (const QString& name : leftovers)
        make(name, longAgo);
    const QStringList kept{QStringLiteral("Student.jpg"), QStringLiteral(".kavrel-notes.txt"),
                           QStringLiteral(".0123456789abcdeX.tmp"),
                           QStringLiteral(".kavrel-fresh1.bmp"),
                           QStringLiteral(".kavrel-linked.bmp")};
    make(kept[0], longAgo);
    make(kept[1], longAgo);
    make(kept[2], longAgo);
    make(kept[3], QDateTime::currentDateTime()); // another desk's save may be at work
    ASSERT_TRUE(
        QFile::link(folder + QStringLiteral("/Student.jpg"), folder + QLatin1Char('/') + kept[4]));
    if (::geteuid() == 0) {
        make(QStringLiteral(".kavrel-theirs.bmp"), longAgo);
        ASSERT_EQ(
            ::chown(QFile::encodeName(folder + QStringLiteral("/.kavrel-theirs.bmp")).constData(),
                    65534, 65534),
            0);
    }

    ASSERT_TRUE(RunStartup(inputs));
    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    left.sort();
    QStringList expected = kept;
    if (::geteuid() == 0)
        expected << QStringLiteral(".kavrel-theirs.bmp");
    expected.sort();
    EXPECT_EQ(left, expected);
}

// A lock that cannot be created is a failure, not a sign of another instance: the exit code is the
// one for failed starts, and this time the log is written.
TEST_F(Startup, UnusableLockFolderTakesTheErrorPath) {
    inputs.lockPath = scratchPath(QStringLiteral("no such folder/kavrel.lock"));
    EXPECT_FALSE(RunStartup(inputs));
    EXPECT_EQ(endCodes, std::vector<int>{StartupFailedExitCode});
    EXPECT_EQ(editorsOpened, 0);
    EXPECT_TRUE(logOfApp().contains(QStringLiteral("[modPublic.Main]")));
}

} // namespace
} // namespace kavrel
