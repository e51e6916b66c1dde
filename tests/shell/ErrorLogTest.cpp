/*
 * Checks how one error becomes a two-line log entry and which file receives it. The plain tests
 * compare formatted text and computed paths, while the fixture tests mostly call WriteErrorLog and
 * read the bytes back. The fixtures point the global AppPath, and for the fallback tests
 * XDG_STATE_HOME too, into a scratch folder, so the log beside the program starts out missing.
 * Most fallback tests then make that log unusable in different ways and look at what reaches the
 * state folder. AppPath and the environment belong to the whole process, so SetUp saves them and
 * TearDown puts them back.
 */
#include "ErrorLog.h"
#include "ShellTestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

namespace kavrel {
namespace {

// Month, day, hour, minute and second are single digits, so the expected 2024-03-05 and 07:08:09
// also prove the zero padding.
const QDateTime someTime(QDate(2024, 3, 5), QTime(7, 8, 9));

// The first line is the stamp, two spaces, the source in brackets, the number and two more spaces.
// An empty source drops its brackets and a 0 drops the number, so with neither the two pairs of
// spaces meet as four.
TEST(FormatErrorLogEntry, LaysOutTheTwoLines) {
    struct Case {
        const char* name;
        QString description;
        int number;
        QString source;
        QString entry;
    };
    const Case cases[] = {
        {"number 0 and no source: time stamp and four spaces", QStringLiteral("磁盘已满"), 0,
         QString(), QStringLiteral("2024-03-05日 07:08:09    \r\n磁盘已满\r\n")},
        {"source without number",
         QStringLiteral("无法连接到摄像头设备，请确认是否安装了摄像头及能正确使用"), 0,
         QStringLiteral("frmCapture.FormLoad"),
         QStringLiteral("2024-03-05日 07:08:09  [frmCapture.FormLoad]  \r\n"
                        "无法连接到摄像头设备，请确认是否安装了摄像头及能正确使用\r\n")},
        {"negative number keeps its sign", QStringLiteral("x"), -2147467259,
         QStringLiteral("modPublic.Main"),
         QStringLiteral("2024-03-05日 07:08:09  [modPublic.Main]-2147467259  \r\nx\r\n")},
        {"number without source", QStringLiteral("x"), 76, QString(),
         QStringLiteral("2024-03-05日 07:08:09  76  \r\nx\r\n")},
        {"several lines with CR LF stay as they are", QStringLiteral("第一行\r\n第二行"), 5,
         QStringLiteral("s"),
         QStringLiteral("2024-03-05日 07:08:09  [s]5  \r\n第一行\r\n第二行\r\n")},
        {"bare LF line breaks end with CR LF too", QStringLiteral("a\nb\n\nc"), 0, QString(),
         QStringLiteral("2024-03-05日 07:08:09    \r\na\r\nb\r\n\r\nc\r\n")},
        {"empty description", QString(), 0, QString(),
         QStringLiteral("2024-03-05日 07:08:09    \r\n\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatErrorLogEntry(someTime, c.description, c.number, c.source), c.entry);
    }
}

TEST(FormatErrorLogEntry, TimeStampIsTwentyCharactersAtAnyHour) {
    // Ten characters of date, the 日, a space and eight of time make 20. The check for a
    // 24-character line further down counts on this width.
    const QDateTime late(QDate(1999, 12, 31), QTime(23, 59, 58));
    const QString entry = FormatErrorLogEntry(late, QStringLiteral("d"), 0, QString());
    EXPECT_EQ(entry.left(20), QStringLiteral("1999-12-31日 23:59:58"));
    EXPECT_EQ(entry.mid(20, 4), QStringLiteral("    "));
}

using ErrorLogFile = test::ShellTest;

TEST_F(ErrorLogFile, PathIsTheExecutableNameInAppPath) {
    // The name comes from the running test binary, so the expectation holds whatever the build
    // calls it.
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    EXPECT_EQ(ErrorLogPath(), AppPath + QLatin1Char('/') + name + QStringLiteral(".log"));
    // A root folder is "" as AppPath: the log lies directly in the root.
    AppPath = QString();
    // The separator is added by ErrorLogPath and not stored in AppPath, so an empty AppPath gives
    // /name.log and not a relative path.
    EXPECT_EQ(ErrorLogPath(), QLatin1Char('/') + name + QStringLiteral(".log"));
}

TEST_F(ErrorLogFile, FirstEntryCreatesTheFileAndLaterOnesAppend) {
    ASSERT_FALSE(QFile::exists(ErrorLogPath()));
    WriteErrorLog(QStringLiteral("第一"), -1, QStringLiteral("modPublic.Main"));
    ASSERT_TRUE(QFile::exists(ErrorLogPath()));
    // Snapshot of the file with one entry; the longer file must later begin with exactly these
    // bytes.
    const QByteArray first = logBytes();
    WriteErrorLog(QStringLiteral("second\nline"), 0, QString());
    WriteErrorLog(QStringLiteral("third"), 0, QStringLiteral("frmWait.SetProgTitle"));

    const QByteArray all = logBytes();
    ASSERT_TRUE(all.startsWith(first)) << "a later entry overwrote the first";

    // UTF-8, CR LF at every line end, no bare LF anywhere.
    EXPECT_TRUE(first.contains("\xe6\x97\xa5 ")) << "日 in UTF-8";
    EXPECT_TRUE(first.endsWith("\r\n\xe7\xac\xac\xe4\xb8\x80\r\n"));
    // A CR LF adds one to both counts and a bare LF only to the left one, so a single missing CR
    // makes them differ.
    EXPECT_EQ(all.count('\n'), all.count("\r\n"));

    const QStringList lines = QString::fromUtf8(all).split(QStringLiteral("\r\n"));
    // Two lines, then three because the LF inside the second description becomes a break, then
    // two; the final CR LF leaves an empty eighth piece. The size is asserted first because the
    // checks below index up to 7.
    ASSERT_EQ(lines.size(), 8) << all.toStdString(); // 7 lines and the empty rest
    // These entries carry the current time, so the stamp is checked for its shape and not its
    // value.
    static const QRegularExpression stamp(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}日 \\d{2}:\\d{2}:\\d{2}  "));
    EXPECT_TRUE(stamp.match(lines[0]).hasMatch());
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("  [modPublic.Main]-1  ")));
    EXPECT_EQ(lines[1], QStringLiteral("第一"));
    // 20 characters of stamp plus the four spaces of an entry with neither source nor number.
    EXPECT_EQ(lines[2].size(), 24);
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("    ")));
    EXPECT_EQ(lines[3], QStringLiteral("second"));
    EXPECT_EQ(lines[4], QStringLiteral("line"));
    EXPECT_TRUE(lines[5].endsWith(QStringLiteral("  [frmWait.SetProgTitle]  ")));
    EXPECT_EQ(lines[6], QStringLiteral("third"));
    EXPECT_TRUE(lines[7].isEmpty());
}

TEST(StateErrorLogPath, IsKavrelsFolderInTheUsersStateFolder) {
    // The variable is shared with the other tests in this process. The checks below are EXPECTs,
    // which do not leave the function, so the line that puts the value back is reached even after
    // a failed one.
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    qputenv("XDG_STATE_HOME", "/var/tmp/state of examinees");
    EXPECT_EQ(StateErrorLogPath(), QStringLiteral("/var/tmp/state of examinees/Kavrel/") + name +
                                       QStringLiteral(".log"));
    // A relative or empty setting is not used, as the XDG rules say.
    for (const char* ignored : {"relative/state", ""}) {
        qputenv("XDG_STATE_HOME", ignored);
        EXPECT_EQ(StateErrorLogPath(), QDir::homePath() + QStringLiteral("/.local/state/Kavrel/") +
                                           name + QStringLiteral(".log"))
            << ignored;
    }
    qputenv("XDG_STATE_HOME", saved);
}

// When the log beside the program cannot be written, the entry goes to the user's state
// folder; a link or a FIFO planted under the log's name is not written through.
class StateLogFallback : public test::ShellTest {
protected:
    // The base runs first because it checks the scratch folder and moves AppPath there. The state
    // folder is only named here, not created, so WriteErrorLog has to make it.
    void SetUp() override {
        test::ShellTest::SetUp();
        m_savedState = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", scratchPath(QStringLiteral("state")).toLocal8Bit());
    }
    void TearDown() override {
        qputenv("XDG_STATE_HOME", m_savedState);
        test::ShellTest::TearDown();
    }
    // Gives an empty string when the file cannot be opened, so a missing log shows up as a failed
    // check in the test.
    static QString stateLogText() {
        QFile log(StateErrorLogPath());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

private:
    QByteArray m_savedState;
};

TEST_F(StateLogFallback, AProgramFolderThatCannotBeWrittenLogsToTheStateFolder) {
    // A missing folder makes the open fail even for root, whom permission bits would not stop.
    AppPath = scratchPath(QStringLiteral("no such folder"));
    WriteErrorLog(QStringLiteral("第一"), 1, QStringLiteral("modPublic.Main"));
    WriteErrorLog(QStringLiteral("second"), 0, QString());
    EXPECT_FALSE(QFile::exists(ErrorLogPath()));
    const QStringList lines = stateLogText().split(QStringLiteral("\r\n"));
    // Two entries of two lines each, and the empty piece after the last CR LF.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("  [modPublic.Main]1  ")));
    EXPECT_EQ(lines[1], QStringLiteral("第一"));
    EXPECT_EQ(lines[3], QStringLiteral("second"));
    // The user's own: the folder and the file are for the user alone.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    const QString folder = QFileInfo(StateErrorLogPath()).absolutePath();
    // testAnyFlags is true as soon as one of the six bits is set, so a folder of mode 0755 would
    // fail here.
    EXPECT_FALSE(QFileInfo(folder).permissions().testAnyFlags(others));
    EXPECT_FALSE(QFileInfo(StateErrorLogPath()).permissions().testAnyFlags(others));
}

TEST_F(StateLogFallback, AWritableProgramFolderKeepsTheLogThere) {
    WriteErrorLog(QStringLiteral("here"), 0, QString());
    EXPECT_TRUE(logText().contains(QStringLiteral("here")));
    // The state folder is a fallback, not a second copy.
    EXPECT_FALSE(QFile::exists(StateErrorLogPath()));
}

TEST_F(StateLogFallback, ALinkOrAFifoUnderTheLogsNameIsNotWrittenThrough) {
    const QString victim = scratchPath(QStringLiteral("victim.txt"));
    {
        // The inner scope closes the file, so its text is on disk before the link is used.
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    // The link stands at the log's path and points at the victim, so an ordinary append would land
    // in the victim.
    ASSERT_TRUE(QFile::link(victim, ErrorLogPath()));
    WriteErrorLog(QStringLiteral("through the link?"), 0, QString());
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("keep me"));
    EXPECT_TRUE(stateLogText().contains(QStringLiteral("through the link?")));

    // A FIFO nobody reads would block an ordinary open for writing.
    ASSERT_TRUE(QFile::remove(ErrorLogPath()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(ErrorLogPath()).constData(), 0600), 0);
    WriteErrorLog(QStringLiteral("not into the fifo"), 0, QString());
    // The state log still holds the entry from the link step, so the two texts must differ.
    EXPECT_TRUE(stateLogText().contains(QStringLiteral("not into the fifo")));
}

// As the lock does, the log refuses a state folder that is a link (here to a folder of the
// test's own) and a log file of another account's.
TEST_F(StateLogFallback, AStateFolderThatIsALinkIsNotWrittenInto) {
    AppPath = scratchPath(QStringLiteral("no such folder"));
    const QString elsewhere = scratchPath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // QFile::link makes no parent folders, so the one above Kavrel must exist first.
    ASSERT_TRUE(QDir().mkpath(scratchPath(QStringLiteral("state"))));
    // The folder is the link here, not the file in it; a check of the log file alone would miss
    // it.
    ASSERT_TRUE(QFile::link(elsewhere, QFileInfo(StateErrorLogPath()).absolutePath()));
    WriteErrorLog(QStringLiteral("through the folder link?"), 0, QString());
    EXPECT_TRUE(QDir(elsewhere).isEmpty()) << "the entry went through the link";
}

TEST_F(StateLogFallback, ALogOfAnotherAccountIsNotWritten) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another account";
    {
        QFile log(ErrorLogPath());
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write("theirs");
    }
    // Root may write a file whoever owns it, so permissions alone would let the entry in. Keeping
    // it out takes a look at the owner.
    ASSERT_EQ(::chown(QFile::encodeName(ErrorLogPath()).constData(), 65534, 65534), 0);
    WriteErrorLog(QStringLiteral("ours"), 0, QString());
    EXPECT_EQ(logBytes(), QByteArray("theirs"));
    EXPECT_TRUE(stateLogText().contains(QStringLiteral("ours")));
}

TEST_F(StateLogFallback, WhenNeitherCanBeWrittenTheEntryIsLostQuietly) {
    AppPath = scratchPath(QStringLiteral("no such folder"));
    // A plain file where the state folder should be: no folder can be made under it.
    QFile blocker(scratchPath(QStringLiteral("state")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Both places are closed to the entry, and the caller still gets a normal return.
    EXPECT_NO_THROW(WriteErrorLog(QStringLiteral("lost"), 1, QStringLiteral("s")));
    EXPECT_FALSE(QFile::exists(ErrorLogPath()));
    EXPECT_FALSE(QFile::exists(StateErrorLogPath()));
}

} // namespace
} // namespace kavrel
