// A crash of the real program leaves one entry in its error log and still ends with the signal's
// own status: the helper program runs the real start-up from a scratch folder, then crashes on
// purpose. Under AddressSanitizer its own report must still come out for the signals it handles.

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace kavrel {
namespace {

// Upper limit, in milliseconds, of one wait. crash() uses it once for the ready line and again for
// the end, so a run may take about twice this long before it fails.
constexpr int waitMs = 20000;

#if defined(__SANITIZE_ADDRESS__)
// The macro tells how this test was compiled; the checks take the helper to be built the same way.
constexpr bool UnderAddressSanitizer = true;
#else
constexpr bool UnderAddressSanitizer = false;
#endif

// GoogleTest makes a new fixture object for each test, so the scratch folder and the program copy
// are not shared between tests. The rows of one test do share them.
class Crash : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_scratch.isValid());
        for (const char* folder : {"bin", "home", "config", "runtime", "state"})
            ASSERT_TRUE(QDir().mkpath(m_scratch.filePath(QString::fromLatin1(folder))));
        // The XDG rules want the runtime folder open to its owner alone, and Qt checks this when
        // it looks the folder up.
        QFile::setPermissions(m_scratch.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Its log is written next to it: in the scratch folder, ours alone.
        m_program = m_scratch.filePath(QStringLiteral("bin/kavrel_instance_helper"));
        // QFile::copy carries the permissions over, so the copy can be executed.
        ASSERT_TRUE(QFile::copy(QStringLiteral(KAVREL_INSTANCE_HELPER), m_program));
    }

    QString logPath(const char* folder = "bin") const {
        return m_scratch.filePath(QString::fromLatin1(folder) +
                                  QStringLiteral("/kavrel_instance_helper.log"));
    }

    // Starts the helper, waits until it is ready and tells it how to crash; it has ended on return.
    void crash(QProcess& process, const char* how, bool logPlanted = false) {
        // Starts from the caller's environment and replaces what would lead to the user's own
        // folders or need a display.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_scratch.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           m_scratch.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                           m_scratch.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"),
                           m_scratch.filePath(QStringLiteral("state")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(m_scratch.path());
        process.start(m_program);
        // Has to be read while the process exists, because QProcess gives 0 once it has ended. The
        // test needs it for the entries that name the sending process.
        m_pid = process.processId();
        QDeadlineTimer deadline(waitMs);
        QByteArray output;
        // Output may arrive in pieces, so it is gathered until the whole line is there. One
        // deadline covers the loop, so many small pieces cannot stretch the wait.
        while (!output.contains("ready\n") && !deadline.hasExpired() &&
               process.waitForReadyRead(int(deadline.remainingTime())))
            output += process.readAllStandardOutput();
        // ASSERT needs a void function and returns from this one only, so the results reach the
        // test through process and m_pid.
        ASSERT_TRUE(output.contains("ready\n"))
            << output.toStdString() << process.readAllStandardError().toStdString();
        // QFile::exists follows links, so a link planted on purpose would look like an early
        // entry.
        if (!logPlanted) {
            ASSERT_FALSE(QFile::exists(logPath())) << "nothing logged before the crash";
        }
        process.write("crash ");
        process.write(how);
        process.write("\n");
        ASSERT_TRUE(process.waitForFinished(waitMs));
    }

    // A file that cannot be opened reads as empty, which then fails the pattern or contains()
    // check in the test.
    static QString read(const QString& path) {
        QFile log(path);
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll());
    }

    QTemporaryDir m_scratch;
    QString m_program;
    qint64 m_pid = 0; // of the last helper started
};

TEST_F(Crash, WritesOneEntryToTheLogAndEndsWithTheSignal) {
    // A description is matched as a beginning, and %1 in it stands for the helper's process id.
    // The SIGBUS and SIGILL rows stop at 0x, which leaves their address open.
    struct Case {
        const char* how;
        int signal;
        const char* description; // after the time stamp and the source
        bool sanitizerReports;   // AddressSanitizer handles this signal itself
    };
    const std::vector<Case> cases = {
        {"segv", SIGSEGV, "程序因 SIGSEGV（非法访问内存，地址 0x0000000000000010）意外终止。",
         true},
        {"segv-thread", SIGSEGV,
         "程序因 SIGSEGV（非法访问内存，地址 0x0000000000000010）意外终止。", true},
        {"bus", SIGBUS, "程序因 SIGBUS（总线错误，地址 0x", true},
        // raise() and abort(): sent by the program itself.
        {"fpe", SIGFPE, "程序因 SIGFPE（算术错误，由进程 %1 发出）意外终止。", true},
        {"ill", SIGILL, "程序因 SIGILL（非法指令，地址 0x", false},
        {"abort", SIGABRT, "程序因 SIGABRT（程序中止，由进程 %1 发出）意外终止。", false},
    };
    for (const Case& c : cases) {
        // Clears the entry of the previous row: crash() insists on finding no log, and the pattern
        // below on exactly one entry.
        QFile::remove(logPath());
        // The stamp has whole seconds only. A crash at 12:00:00.7 is logged as 12:00:00, which
        // would lie before a start taken at 12:00:00.5; one second less allows for that.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        QProcess process;
        crash(process, c.how);
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
        const QString output = QString::fromUtf8(process.readAllStandardOutput());
        EXPECT_FALSE(output.contains(QStringLiteral("no crash"))) << c.how;

        if (UnderAddressSanitizer && c.sanitizerReports) {
            // Its report, and its own end (abort_on_error: SIGABRT; otherwise status 1).
            EXPECT_TRUE(errors.contains(QStringLiteral("ERROR: AddressSanitizer")))
                << c.how << ": " << errors.toStdString();
            EXPECT_TRUE(process.exitStatus() == QProcess::CrashExit || process.exitCode() != 0)
                << c.how;
        } else {
            EXPECT_EQ(process.exitStatus(), QProcess::CrashExit) << c.how;
            // After a CrashExit on Unix, QProcess gives the signal's number as the exit code, for
            // example 6 for SIGABRT.
            EXPECT_EQ(process.exitCode(), c.signal) << c.how << ": " << errors.toStdString();
        }

        // One entry, in the log's own layout, with this run's time.
        const QString log = read(logPath());
        // Anchored at both ends, with no line break allowed in the description, so a second entry
        // fails the match. The signal number fills %1: SIGABRT gives [FatalSignal]6.
        const QRegularExpression entry(
            QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d日 \\d\\d:\\d\\d:\\d\\d)  \\[FatalSignal\\]%1  "
                           "\r\n([^\r\n]*)\r\n$")
                .arg(c.signal));
        const QRegularExpressionMatch match = entry.match(log);
        ASSERT_TRUE(match.hasMatch()) << c.how << ": " << log.toStdString();
        const QString description = QString::fromUtf8(c.description);
        // arg() is used only for rows with a placeholder, since Qt prints a warning when there is
        // none to fill.
        EXPECT_TRUE(match.captured(2).startsWith(
            description.contains(QStringLiteral("%1")) ? description.arg(m_pid) : description))
            << c.how << ": " << log.toStdString();
        const QDateTime at =
            QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd日 HH:mm:ss"));
        EXPECT_TRUE(at >= before && at <= QDateTime::currentDateTime())
            << c.how << ": " << match.captured(1).toStdString();
    }
}

TEST_F(Crash, WritesNotThroughALinkButToTheStateFolder) {
    const QString victim = m_scratch.filePath(QStringLiteral("victim.txt"));
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("untouched");
    }
    ASSERT_TRUE(QFile::link(victim, logPath()));
    QProcess process;
    // By the table above the sanitizer leaves SIGABRT alone, so the two exit checks hold in both
    // kinds of build.
    crash(process, "abort", true);
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(process.exitCode(), SIGABRT);
    EXPECT_EQ(read(victim), QStringLiteral("untouched"));
    const QString stateLog =
        m_scratch.filePath(QStringLiteral("state/Kavrel/kavrel_instance_helper.log"));
    EXPECT_TRUE(read(stateLog).contains(QStringLiteral("  [FatalSignal]6  \r\n")));
    // Masks out read and write for the owner; what is left, the execute bits and those of group
    // and others, must be none.
    EXPECT_EQ(QFileInfo(stateLog).permissions() &
                  ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions());
}

} // namespace
} // namespace kavrel
