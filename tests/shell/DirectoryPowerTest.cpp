/*
 * Builds small folder trees with tight modes, calls AddDirectoryPower on them and reads the modes
 * back from the file system. The grant may still be running when the call returns, so expected
 * changes are polled for, while things that must stay closed are looked at after a pause. The
 * error log is the second witness: it must be absent where the grant succeeds or has nothing to
 * do, and must give the reason where it refuses. Two further tests check how file systems are told
 * apart, by a path and by a magic number.
 */
#include "DirectoryPower.h"
#include "ShellTestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace kavrel {
namespace {

// Permission bits of path, or 0 if it cannot be read. No check here expects 0, so a missing file
// fails a comparison instead of passing unnoticed. stat follows symbolic links, so a link reports
// its target's mode.
mode_t modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // st_mode holds the file type too: a plain file with 0100600 comes back as 0600.
    return info.st_mode & 07777;
}

// chmod sets the mode exactly, whatever the umask, which mkpath and open do not.
bool setMode(const QString& path, mode_t mode) {
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Creates the file empty, with whatever mode the umask leaves, and only then sets the wanted one.
bool makeFile(const QString& path, mode_t mode) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.close();
    return setMode(path, mode);
}

// Waits a bounded time for the detached grant to give path this mode.
bool waitForMode(const QString& path, mode_t mode) {
    // Up to ten seconds, looking every 20 ms. The mode is read once more at the end, so a grant
    // that lands just at the deadline still counts.
    QDeadlineTimer deadline(10000);
    while (modeOf(path) != mode && !deadline.hasExpired())
        QThread::msleep(20);
    return modeOf(path) == mode;
}

// Time enough for a grant started on a small tree, had one been started, to have run.
constexpr unsigned long settleMs = 300;

using FolderGrant = test::ShellTest;

// The name carries quotes, a semicolon, a command substitution and an option-like ending, so
// splitting or expanding it anywhere would miss the folder.
TEST_F(FolderGrant, OpensTheWholeTreeToEveryAccount) {
    // One argument, whatever the characters: no shell sees this name.
    const QString folder = scratchPath(QStringLiteral("Exam Photos \"1\" ;$(touch x) -R"));
    const QString sub = folder + QStringLiteral("/2024 春");
    const QString photo = sub + QStringLiteral("/Student.jpg");
    ASSERT_TRUE(QDir().mkpath(sub));
    QFile file(photo);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Everything starts closed to other accounts, so that open modes afterwards can only come from
    // the grant.
    ASSERT_TRUE(setMode(folder, 0700) && setMode(sub, 0700) && setMode(photo, 0600));

    ASSERT_TRUE(AddDirectoryPower(folder));

    // The tool runs detached; wait for it a bounded time.
    QDeadlineTimer deadline(10000);
    // The wait is on the deepest entry. The two folders are then read without a wait of their own,
    // so this counts on them being opened before the photo.
    while (modeOf(photo) != 0666 && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_EQ(modeOf(folder), 0777u);
    EXPECT_EQ(modeOf(sub), 0777u);
    EXPECT_EQ(modeOf(photo), 0666u) << "files get no execute right";
    EXPECT_FALSE(QFile::exists(ErrorLogPath()));
}

TEST_F(FolderGrant, WalkOpensOnlyWhatIsThePhotoFoldersOwn) {
    // Outside the photo folder: a private folder and files that links inside lead to.
    const QString outside = scratchPath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/inner")));
    const QString secret = outside + QStringLiteral("/secret.txt");
    // A hard link is a second name for the same inode: a mode changed through hard.jpg inside the
    // folder would show up here as well.
    const QString hardSource = outside + QStringLiteral("/notes.txt");
    ASSERT_TRUE(makeFile(secret, 0600) && makeFile(hardSource, 0600));
    ASSERT_TRUE(setMode(outside, 0700) && setMode(outside + QStringLiteral("/inner"), 0700));

    const QString folder = scratchPath(QStringLiteral("Photo"));
    const QString sub = folder + QStringLiteral("/2024");
    ASSERT_TRUE(QDir().mkpath(sub));
    const QString photo = sub + QStringLiteral("/Student.jpg");
    const QString script = folder + QStringLiteral("/run.sh");
    ASSERT_TRUE(makeFile(photo, 0600) && makeFile(script, 0700));
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/to folder")));
    ASSERT_TRUE(QFile::link(secret, folder + QStringLiteral("/to file.jpg")));
    const QString hardLink = folder + QStringLiteral("/hard.jpg");
    ASSERT_EQ(
        ::link(QFile::encodeName(hardSource).constData(), QFile::encodeName(hardLink).constData()),
        0);
    // A file of another account (only root may give one away).
    const QString foreign = folder + QStringLiteral("/foreign.jpg");
    ASSERT_TRUE(makeFile(foreign, 0600));
    // Without the right to give files away chown fails, the file stays the test's own and the
    // check on it below is skipped.
    const bool haveForeign = ::chown(QFile::encodeName(foreign).constData(), 65534, 65534) == 0;
    ASSERT_TRUE(setMode(folder, 0700) && setMode(sub, 0700));

    ASSERT_TRUE(AddDirectoryPower(folder));

    EXPECT_TRUE(waitForMode(photo, 0666));
    EXPECT_TRUE(waitForMode(script, 0777)) << "what was executable stays so, for everybody";
    EXPECT_EQ(modeOf(folder), 0777u);
    EXPECT_EQ(modeOf(sub), 0777u);
    // That nothing happens cannot be polled for, so the walk gets time to do its harm before the
    // outside modes are read.
    QThread::msleep(settleMs);
    EXPECT_EQ(modeOf(outside), 0700u);
    EXPECT_EQ(modeOf(outside + QStringLiteral("/inner")), 0700u);
    EXPECT_EQ(modeOf(secret), 0600u);
    EXPECT_EQ(modeOf(hardSource), 0600u) << "a file linked in from elsewhere is left alone";
    if (haveForeign) {
        EXPECT_EQ(modeOf(foreign), 0600u) << "another account's file is left alone";
    }
    EXPECT_FALSE(QFile::exists(ErrorLogPath()));
}

TEST_F(FolderGrant, LinkedPhotoFolderGetsNothingAndTheLogSaysWhy) {
    const QString other = scratchPath(QStringLiteral("private"));
    ASSERT_TRUE(QDir().mkpath(other));
    const QString file = other + QStringLiteral("/diary.txt");
    ASSERT_TRUE(makeFile(file, 0600) && setMode(other, 0700));
    const QString folder = scratchPath(QStringLiteral("Photo"));
    ASSERT_TRUE(QFile::link(other, folder));

    EXPECT_FALSE(AddDirectoryPower(folder));
    // With a trailing slash the system resolves a link to the folder behind it, so the link must
    // be recognised in this spelling too.
    EXPECT_FALSE(AddDirectoryPower(folder + QStringLiteral("//")));
    QThread::msleep(settleMs);
    EXPECT_EQ(modeOf(other), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("[modPublic.AddDirectoryPower]"))) << log.toStdString();
    EXPECT_TRUE(log.contains(folder) && log.contains(QStringLiteral("符号链接")))
        << log.toStdString();
}

TEST_F(FolderGrant, MissingFolderOrPlainFileNeedsNothing) {
    EXPECT_TRUE(AddDirectoryPower(scratchPath(QStringLiteral("missing"))));
    const QString plain = scratchPath(QStringLiteral("plain"));
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(setMode(plain, 0600));
    // True here means nothing to do, not that a mode was changed. Unlike a linked folder, this is
    // no refusal and leaves no log.
    EXPECT_TRUE(AddDirectoryPower(plain));
    QThread::msleep(300);
    EXPECT_EQ(modeOf(plain), 0600u) << "a file under the folder's name is not opened";
    EXPECT_FALSE(QFile::exists(ErrorLogPath()));
}

TEST(IsNTFS, TrueForAFolderOnAFileSystemWithPermissions) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    EXPECT_TRUE(IsNTFS(scratch.path()));
    EXPECT_FALSE(IsNTFS(scratch.filePath(QStringLiteral("missing"))));
}

// The decision takes only the magic number, so file systems that are not mounted on the test
// machine can be covered as well.
TEST(KeepsPosixPermissions, FileSystemsWithFixedModesHaveNothingToGrant) {
    struct Case {
        const char* name;
        std::uint32_t magic;
        bool keeps;
    };
    const Case cases[] = {
        {"vfat", 0x4d44, false},      {"exfat", 0x2011BAB0, false},  {"ntfs", 0x5346544e, false},
        {"ntfs3", 0x7366746e, false}, {"iso9660", 0x9660, false},    {"udf", 0x15013346, false},
        {"ext4", 0xEF53, true},       {"tmpfs", 0x01021994, true},   {"btrfs", 0x9123683E, true},
        {"xfs", 0x58465342, true},    {"overlay", 0x794c7630, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeepsPosixPermissions(c.magic), c.keeps);
    }
}

} // namespace
} // namespace kavrel
