// The single-instance refusal between real processes: a helper program runs the program's real
// start-up from a scratch folder, with a scratch home and runtime folder.

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "Failure.h"
#include "Fifo.h"
#include "SingleInstance.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel {
namespace {

// Upper limit, in milliseconds, of one wait on a helper; it is reached only when something hangs.
constexpr int waitMs = 20000;

// Drives copies of the helper through their pipes: a test starts one, reads its progress lines
// with nextLine and ends it with quit, kill or expectRefused. The processes of one test share the
// scratch home and runtime folder, which is what makes them compete for one lock.
class TwoProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_scratch.isValid());
        for (const char* folder : {"bin", "home", "config", "runtime"})
            ASSERT_TRUE(QDir().mkpath(m_scratch.filePath(QString::fromLatin1(folder))));
        // Qt accepts a runtime folder only with access for its owner alone. With other permissions
        // the lock would not be looked for where lockPath() points.
        QFile::setPermissions(m_scratch.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Run from the scratch folder, so that the helper's log (next to it) is ours alone.
        m_program = m_scratch.filePath(QStringLiteral("bin/kavrel_instance_helper"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(KAVREL_INSTANCE_HELPER), m_program));
    }

    // A test that fails half-way leaves its helpers running. They are ended here, while the
    // scratch folder they work in still exists.
    void TearDown() override {
        for (const auto& process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(waitMs);
            }
        }
    }

    // The lock, like the log, is named after the executable file, so both paths change if the copy
    // in SetUp gets another name.
    QString lockPath() const {
        return m_scratch.filePath(QStringLiteral("runtime/kavrel_instance_helper.lock"));
    }
    QString logPath() const {
        return m_scratch.filePath(QStringLiteral("bin/kavrel_instance_helper.log"));
    }

    // adjust runs after the defaults are set, so it can replace or remove them. The call does not
    // wait for the helper to come up; nextLine or waitForFinished does.
    QProcess& start(const std::function<void(QProcessEnvironment&)>& adjust = {},
                    const QStringList& arguments = {}) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_scratch.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           m_scratch.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                           m_scratch.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (adjust)
            adjust(environment);
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->setWorkingDirectory(m_scratch.path());
        process->start(m_program, arguments);
        // The vector holds pointers, so the QProcess stays where it is when the vector grows.
        // Tests rely on this when they go on using first after starting a second one.
        m_processes.push_back(std::move(process));
        return *m_processes.back();
    }

    // Reads standard output until a line arrives or the process ends; the line or "".
    static QString nextLine(QProcess& process) {
        QDeadlineTimer deadline(waitMs);
        // A piece of output may end in the middle of a line, so the loop waits for a full one. It
        // also stops when the helper ends or the shared deadline runs out, and readLine then gives
        // whatever is there.
        while (!process.canReadLine() && !deadline.hasExpired()) {
            if (!process.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
                break;
        }
        return QString::fromUtf8(process.readLine()).trimmed();
    }

    // how must end with a line break, as both uses do. A normal exit with status 0 is part of the
    // check.
    static void quit(QProcess& process, const char* how = "quit\n") {
        process.write(how);
        // Lets the helper see the end of its input once the written command has gone out.
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(waitMs));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
    }

    // Compares the whole output, so a refused start that got as far as printing "editor" or
    // "ready" would fail. It fits tests in which no entry has been logged, because the log is
    // shared by the processes.
    void expectRefused(QProcess& second) {
        ASSERT_TRUE(second.waitForFinished(waitMs));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 3) << "the already-running exit status";
        EXPECT_EQ(QString::fromUtf8(second.readAllStandardOutput()),
                  QStringLiteral("message stop:Kavrel已运行！\n"));
        EXPECT_FALSE(QFile::exists(logPath())) << "the refusal logs nothing";
    }

    QTemporaryDir m_scratch;
    QString m_program;
    // Declared after m_scratch and so destroyed before it: the processes go first, then the
    // folder.
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

TEST_F(TwoProcesses, SecondStartIsRefusedAndTheFirstGoesOn) {
    QProcess& first = start();
    // The helper prints "editor" and then "ready". Waiting for both makes sure the first start is
    // complete before a second one competes with it.
    ASSERT_EQ(nextLine(first), "editor") << first.readAllStandardError().toStdString();
    ASSERT_EQ(nextLine(first), "ready");
    EXPECT_TRUE(QFile::exists(lockPath()));
    EXPECT_TRUE(QFileInfo(m_scratch.filePath(QStringLiteral("home/Photo"))).isDir());

    expectRefused(start());
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_TRUE(QFile::exists(lockPath())) << "the refused start leaves the first one's lock";

    quit(first);
    EXPECT_FALSE(QFile::exists(lockPath())) << "a normal end releases the lock";

    // Shows that the released lock can be taken again, not just that its file is gone.
    QProcess& later = start();
    EXPECT_EQ(nextLine(later), "editor");
    EXPECT_EQ(nextLine(later), "ready");
    quit(later);
}

TEST_F(TwoProcesses, ASecondStartNamingAPictureHandsItToTheFirstAndEndsQuietly) {
    QProcess& first = start();
    ASSERT_EQ(nextLine(first), "editor") << first.readAllStandardError().toStdString();
    ASSERT_EQ(nextLine(first), "ready");

    // The name is relative and the helper's working folder is the scratch folder, so the first
    // must report the full path there. The test makes no such file; the path is what travels.
    QProcess& second = start({}, {QStringLiteral("photo.jpg")});
    ASSERT_TRUE(second.waitForFinished(waitMs));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.readAllStandardOutput(), QByteArray()) << "no message, no editor";
    EXPECT_EQ(nextLine(first), QStringLiteral("handed ") + m_scratch.filePath("photo.jpg"));

    // When the first has no window free for it, the later start says that Kavrel runs.
    QProcess& third = start({}, {QStringLiteral("busy.jpg")});
    expectRefused(third);
    // The first reports the picture even though it declines it, so this line must be read to show
    // that the request arrived.
    EXPECT_EQ(nextLine(first), QStringLiteral("handed ") + m_scratch.filePath("busy.jpg"));
    EXPECT_EQ(first.state(), QProcess::Running);
    quit(first);
}

TEST_F(TwoProcesses, ImmediateEndReleasesTheLock) {
    QProcess& first = start();
    ASSERT_EQ(nextLine(first), "editor");
    ASSERT_EQ(nextLine(first), "ready");
    // A second way out with its own command; it must give up the lock and report status 0 just as
    // "quit" does.
    quit(first, "end\n");
    EXPECT_FALSE(QFile::exists(lockPath()));
}

TEST_F(TwoProcesses, LockLeftByACrashDoesNotBlockTheNextStart) {
    QProcess& crashed = start();
    ASSERT_EQ(nextLine(crashed), "editor");
    ASSERT_EQ(nextLine(crashed), "ready");
    // kill() sends SIGKILL on Unix, which a process cannot catch, so no clean-up code runs and the
    // lock file stays.
    crashed.kill();
    ASSERT_TRUE(crashed.waitForFinished(waitMs));
    ASSERT_TRUE(QFile::exists(lockPath())) << "the crash left its lock behind";

    // The file names a process that no longer exists, so the new start must take it over instead
    // of refusing.
    QProcess& next = start();
    EXPECT_EQ(nextLine(next), "editor");
    EXPECT_EQ(nextLine(next), "ready");
    quit(next);
}

TEST_F(TwoProcesses, LongRunningFirstInstanceStillRefusesTheSecond) {
    QProcess& first = start();
    ASSERT_EQ(nextLine(first), "editor");
    ASSERT_EQ(nextLine(first), "ready");
    // As if the first instance had been running for an hour.
    QFile lock(lockPath());
    ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
    // Moves the file's time back by 3600 seconds. A lock judged by age alone would now pass for a
    // leftover, although its owner is still running. setFileTime needs the file to be open.
    ASSERT_TRUE(lock.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
    lock.close();

    expectRefused(start());
    EXPECT_EQ(first.state(), QProcess::Running);
    quit(first);
}

TEST_F(TwoProcesses, WithoutARuntimeFolderTheLockIsPrivateAndNothingPlantedStopsTheStart) {
    // No runtime folder: XDG_RUNTIME_DIR unset, and the shared temporary folder's fallback
    // runtime-<user> taken by something else, so that Qt refuses it. Another account plants a
    // lock that looks alive where a fixed name in the temporary folder would be.
    const QString shared = m_scratch.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(shared));
    const passwd* account = ::getpwuid(::geteuid());
    ASSERT_NE(account, nullptr);
    QFile taken(shared + QStringLiteral("/runtime-") + QString::fromLocal8Bit(account->pw_name));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    // Held by this test process, which stays alive throughout, so the lock cannot pass for a
    // leftover. A start that looked at this path would be refused.
    QLockFile planted(shared + QStringLiteral("/kavrel_instance_helper.lock"));
    ASSERT_TRUE(planted.tryLock(0));
    // With XDG_STATE_HOME removed as well, the state folder falls back to .local/state under HOME,
    // which start() has set to the scratch home.
    const auto withoutRuntime = [&shared](QProcessEnvironment& environment) {
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        environment.remove(QStringLiteral("XDG_STATE_HOME"));
        environment.insert(QStringLiteral("TMPDIR"), shared);
    };
    const QString privateFolder = m_scratch.filePath(QStringLiteral("home/.local/state/Kavrel"));
    const QString privateLock = privateFolder + QStringLiteral("/kavrel_instance_helper.lock");

    QProcess& first = start(withoutRuntime);
    ASSERT_EQ(nextLine(first), "editor") << first.readAllStandardError().toStdString();
    ASSERT_EQ(nextLine(first), "ready");
    EXPECT_TRUE(QFile::exists(privateLock));
    struct stat info {};
    // lstat does not follow links, so a link to a folder would fail the S_ISDIR check.
    ASSERT_EQ(::lstat(QFile::encodeName(privateFolder).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask 07777 also covers the set-id and sticky bits, so the mode must be exactly 0700.
    EXPECT_EQ(info.st_mode & 07777, 0700u) << "only this account may write there";
    // Both starts have to arrive at the same private lock, or the second would run beside the
    // first.
    expectRefused(start(withoutRuntime));

    // A lock in the private folder left by a killed process is taken over.
    first.kill();
    ASSERT_TRUE(first.waitForFinished(waitMs));
    ASSERT_TRUE(QFile::exists(privateLock));
    QProcess& next = start(withoutRuntime);
    EXPECT_EQ(nextLine(next), "editor");
    EXPECT_EQ(nextLine(next), "ready");
    quit(next);
    // Still held by this object after the starts above, including the one that took over a
    // leftover lock.
    EXPECT_TRUE(planted.isLocked()) << "nothing of another account's is touched";

    // The folder of this account's, opened to its group by hand or by another tool: taken back
    // to 0700, and the start goes on.
    ASSERT_EQ(::chmod(QFile::encodeName(privateFolder).constData(), 0775), 0);
    QProcess& opened = start(withoutRuntime);
    EXPECT_EQ(nextLine(opened), "editor") << opened.readAllStandardOutput().toStdString();
    EXPECT_EQ(nextLine(opened), "ready");
    ASSERT_EQ(::lstat(QFile::encodeName(privateFolder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    quit(opened);
}

// The lock of an earlier run is read when it is taken over: a FIFO under its name would hold the
// start for good, and is refused at once.
TEST(SingleInstanceLock, ALockThatIsAFifoIsRefusedWithoutWaiting) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    // Sets the folder's mode outright, so the refusal comes from the FIFO and not from the folder.
    ASSERT_EQ(::chmod(QFile::encodeName(scratch.path()).constData(), 0700), 0);
    const QString lock = scratch.filePath(QStringLiteral("kavrel.lock"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0);
    bool threw = false;
    // Two results are kept apart: the call must come back without waiting, and it must have
    // thrown. The exception is caught inside the lambda and remembered in threw.
    EXPECT_TRUE(test::FinishesWithoutWaitingOn(lock, [&] {
        try {
            SingleInstance::Acquire(lock);
        } catch (const Failure& failure) {
            // The description has to contain the lock's path, so a Failure about something else
            // does not count.
            threw = failure.description().contains(lock);
        }
    }));
    EXPECT_TRUE(threw);
    // Also called when Acquire took nothing, so Release has to accept that.
    SingleInstance::Release();
}

TEST(SingleInstanceLock, FolderThatAnotherAccountCouldWriteIsRefused) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString open = scratch.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkdir(open));
    // Open to everyone, with the sticky bit. That bit stops others from deleting files that are
    // not theirs, but not from creating a lock first.
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 01777), 0);
    const QString linked = scratch.filePath(QStringLiteral("linked"));
    // Leads to the scratch folder, which QTemporaryDir creates for its owner alone, so the link
    // itself is the reason to refuse.
    ASSERT_TRUE(QFile::link(scratch.path(), linked));
    for (const QString& folder : {open, linked}) {
        SCOPED_TRACE(folder.toStdString());
        const QString lock = folder + QStringLiteral("/kavrel.lock");
        EXPECT_THROW(SingleInstance::Acquire(lock), Failure);
        // The folder must be judged before the lock file is created; a refusal leaves nothing
        // behind.
        EXPECT_FALSE(QFileInfo::exists(lock));
        // Should Acquire succeed by mistake, its lock is given up before the next folder is tried.
        SingleInstance::Release();
    }
}

} // namespace
} // namespace kavrel
