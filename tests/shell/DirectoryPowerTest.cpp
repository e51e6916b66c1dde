#include "DirectoryPower.h"
#include "ShellTestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <sys/stat.h>

namespace kavrel {
namespace {

mode_t modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

bool setMode(const QString& path, mode_t mode) {
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

using FolderGrant = test::ShellTest;

TEST_F(FolderGrant, OpensTheWholeTreeToEveryAccount) {
    // One argument, whatever the characters: no shell sees this name.
    const QString folder = scratchPath(QStringLiteral("Exam Photos \"1\" ;$(touch x) -R"));
    const QString sub = folder + QStringLiteral("/2024 春");
    const QString photo = sub + QStringLiteral("/Student.jpg");
    ASSERT_TRUE(QDir().mkpath(sub));
    QFile file(photo);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(setMode(folder, 0700) && setMode(sub, 0700) && setMode(photo, 0600));

    ASSERT_TRUE(AddDirectoryPower(folder));

    // The tool runs detached; wait for it a bounded time.
    QDeadlineTimer deadline(10000);
    while (modeOf(photo) != 0666 && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_EQ(modeOf(folder), 0777u);
    EXPECT_EQ(modeOf(sub), 0777u);
    EXPECT_EQ(modeOf(photo), 0666u) << "files get no execute right";
    EXPECT_FALSE(QFile::exists(ErrorLogPath()));
}

TEST_F(FolderGrant, MissingFolderOrPlainFileNeedsNothing) {
    EXPECT_TRUE(AddDirectoryPower(scratchPath(QStringLiteral("missing"))));
    const QString plain = scratchPath(QStringLiteral("plain"));
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(setMode(plain, 0600));
    EXPECT_TRUE(AddDirectoryPower(plain));
    QThread::msleep(300);
    EXPECT_EQ(modeOf(plain), 0600u) << "a file under the folder's name is not opened";
    EXPECT_FALSE(QFile::exists(ErrorLogPath()));
}

TEST_F(FolderGrant, ToolThatCannotBeStartedIsLoggedAndGivesFalse) {
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(scratchPath(QStringLiteral("empty bin"))));
    const QString folder = scratchPath(QStringLiteral("Photo"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const bool granted = AddDirectoryPower(folder);
    qputenv("PATH", savedPath);

    EXPECT_FALSE(granted);
    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("  [modPublic.AddDirectoryPower]53  \r\n")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("chmod")));
}

TEST(IsNTFS, TrueForAFolderOnAFileSystemWithPermissions) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    EXPECT_TRUE(IsNTFS(scratch.path()));
    EXPECT_FALSE(IsNTFS(scratch.filePath(QStringLiteral("missing"))));
}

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
