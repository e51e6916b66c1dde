#include "DirectoryPower.h"

#include "ErrorReport.h"
#include "Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <QProcess>
#include <QStorageInfo>
#include <QStringList>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>
#include <thread>
#endif

namespace kavrel {

namespace {

const QString trapSource = QStringLiteral("modPublic.AddDirectoryPower");

// statfs magic numbers of file systems whose permission bits are fixed by mount options.
constexpr std::array<std::uint32_t, 7> withoutPosixPermissions{
    0x4d44u,     // msdos, vfat
    0x2011BAB0u, // exfat
    0x5346544eu, // ntfs (classic driver)
    0x7366746eu, // ntfs3
    0x9660u,     // iso9660
    0x15013346u, // udf
    0x4244u,     // hfs
};

bool existsAsFolder(const QString& path) {
    return QFileInfo(path).isDir();
}

#ifdef Q_OS_WIN
// The tool is started directly with an argument list, never through a shell, so a folder
// name with spaces, quotes or other special characters stays one argument.
qint64 startDetached(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* args) {
        constexpr unsigned long createNoWindow = 0x08000000; // CREATE_NO_WINDOW
        args->flags |= createNoWindow;
    });
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        throw Failure(QStringLiteral("无法启动 %1：%2").arg(program, process.errorString()), 53);
    return pid;
}

qint64 grantEveryone(const QString& DirPath) {
    const QString nativePath = QDir::toNativeSeparators(DirPath);
    // The parent becomes the current folder, as the tool is used to working there: for
    // "C:\Photo" that is "C:", which selects drive C.
    const qsizetype lastSeparator = nativePath.lastIndexOf(QLatin1Char('\\'));
    if (lastSeparator < 0)
        throw Failure(QStringLiteral("照片文件夹 %1 没有上级文件夹").arg(nativePath), 5);
    const QString parent = nativePath.left(lastSeparator);
    if (!QDir::setCurrent(parent))
        throw Failure(QStringLiteral("无法进入文件夹 %1").arg(parent), 76);
    // QProcess quotes an argument that contains a space, as the tool's command line needs.
    return startDetached(QStringLiteral("cacls.exe"),
                         {nativePath, QStringLiteral("/e"), QStringLiteral("/t"),
                          QStringLiteral("/g"), QStringLiteral("everyone:F")});
}
#else
// Folders deeper than this are left as they are: each level holds two descriptors open while
// the walk is in it, and a tree that another account nested deeper must not use them all up.
constexpr int MaxGrantDepth = 64;

// a+rwX: read and write for everybody; search (execute) for everybody on folders and on files
// that somebody may already execute.
mode_t grantedMode(const struct stat& info) {
    const mode_t mode = info.st_mode & 07777;
    const bool searchable = S_ISDIR(info.st_mode) || (mode & 0111) != 0;
    return mode | 0666 | (searchable ? 0111 : 0);
}

// Changes the mode of exactly the entry that `entry` (an O_PATH descriptor) holds, whatever
// has taken its name since: through the descriptor's own name in /proc, as fchmod cannot on an
// O_PATH descriptor.
void changeMode(int entry, mode_t mode) {
    char name[40];
    std::snprintf(name, sizeof name, "/proc/self/fd/%d", entry);
    static_cast<void>(::chmod(name, mode)); // a refusal leaves that entry as it was
}

void grantFolderContents(int folder, int depth);

// Grants one entry of a folder, found by name but never followed: a link is left alone, and so
// is anything not owned by this account, a file with more than one link (it is also somewhere
// else) and anything that is neither a file nor a folder. Folders are granted, then walked.
void grantEntry(int parent, const char* name, int depth) {
    const int entry = ::openat(parent, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (entry < 0)
        return;
    struct stat info {};
    if (::fstat(entry, &info) == 0) {
        const bool own = info.st_uid == ::geteuid();
        const bool folder = S_ISDIR(info.st_mode);
        const bool soleFile = S_ISREG(info.st_mode) && info.st_nlink == 1;
        if (own && (folder || soleFile) && grantedMode(info) != (info.st_mode & 07777))
            changeMode(entry, grantedMode(info));
        if (folder && depth < MaxGrantDepth)
            grantFolderContents(entry, depth + 1);
    }
    ::close(entry);
}

void grantFolderContents(int folder, int depth) {
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return;
    DIR* entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            grantEntry(::dirfd(entries), entry->d_name, depth);
    }
    ::closedir(entries);
}

// Opens every account's rights on the folder tree, walking it in this process without
// following a link, on a thread of its own that nobody waits for: a large tree does not hold
// up the start. The folder itself must not be a link; the walk starts from the folder opened
// here, whatever its name leads to later.
bool grantEveryone(const QString& DirPath) {
    // A trailing separator would make the system follow a link in the last place.
    QByteArray name = QFile::encodeName(DirPath);
    while (name.size() > 1 && name.endsWith('/'))
        name.chop(1);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0) {
        const int error = errno;
        throw Failure(QStringLiteral("无法读取照片文件夹 %1：%2").arg(DirPath, SystemReason(error)),
                      error);
    }
    if (S_ISLNK(info.st_mode))
        throw Failure(
            QStringLiteral("照片文件夹 %1 是一个符号链接，它所指向的文件夹不开放给所有账户")
                .arg(DirPath));
    const int folder = ::open(name.constData(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        const int error = errno;
        throw Failure(QStringLiteral("无法打开照片文件夹 %1：%2").arg(DirPath, SystemReason(error)),
                      error);
    }
    try {
        std::thread([folder] {
            struct stat top {};
            if (::fstat(folder, &top) == 0 && top.st_uid == ::geteuid())
                changeMode(folder, grantedMode(top));
            grantFolderContents(folder, 0);
            ::close(folder);
        }).detach();
    } catch (const std::system_error& error) {
        ::close(folder);
        throw Failure(QStringLiteral("无法开始开放照片文件夹 %1：%2")
                          .arg(DirPath, QString::fromLocal8Bit(error.what())));
    }
    return true;
}
#endif

} // namespace

bool KeepsPosixPermissions(std::uint32_t fileSystemMagic) {
    for (const std::uint32_t magic : withoutPosixPermissions) {
        if (magic == fileSystemMagic)
            return false;
    }
    return true;
}

bool IsNTFS(const QString& DirPath) {
    if (!existsAsFolder(DirPath))
        return false;
#ifdef Q_OS_WIN
    const QString drive = DirPath.left(1);
    const QStorageInfo storage(drive + QStringLiteral(":/"));
    if (!storage.isValid() || !storage.isReady())
        throw Failure(QStringLiteral("驱动器 %1: 不可用").arg(drive), 68);
    return storage.fileSystemType() == QByteArrayLiteral("NTFS");
#else
    struct statfs fileSystem {};
    if (::statfs(QFile::encodeName(DirPath).constData(), &fileSystem) != 0) {
        const int error = errno;
        throw Failure(QStringLiteral("无法读取 %1 所在的文件系统：%2")
                          .arg(DirPath, QString::fromLocal8Bit(std::strerror(error))),
                      error);
    }
    return KeepsPosixPermissions(static_cast<std::uint32_t>(fileSystem.f_type));
#endif
}

bool AddDirectoryPower(const QString& DirPath) {
    bool granted = false;
    RunTrapped(trapSource, ReportOrder::LogOnly, nullptr, [&] {
        if (!IsNTFS(DirPath)) {
            granted = true;
            return;
        }
        if (!existsAsFolder(DirPath))
            return;
#ifdef Q_OS_WIN
        granted = grantEveryone(DirPath) != 0;
#else
        granted = grantEveryone(DirPath);
#endif
    });
    return granted;
}

} // namespace kavrel
