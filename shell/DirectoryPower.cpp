#include "DirectoryPower.h"

#include "ErrorReport.h"
#include "Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <array>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <QStorageInfo>
#else
#include <sys/vfs.h>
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

// The tool is started directly with an argument list, never through a shell, so a folder
// name with spaces, quotes or other special characters stays one argument.
qint64 startDetached(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
#ifdef Q_OS_WIN
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* args) {
        constexpr unsigned long createNoWindow = 0x08000000; // CREATE_NO_WINDOW
        args->flags |= createNoWindow;
    });
#endif
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        throw Failure(QStringLiteral("无法启动 %1：%2").arg(program, process.errorString()), 53);
    return pid;
}

#ifdef Q_OS_WIN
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
qint64 grantEveryone(const QString& DirPath) {
    const QString chmod = QStandardPaths::findExecutable(QStringLiteral("chmod"));
    if (chmod.isEmpty())
        throw Failure(QStringLiteral("找不到程序 chmod"), 53);
    // a+rwX: read and write for everybody, search on folders (and files already executable).
    // chmod -R does not follow symbolic links met inside the tree.
    return startDetached(
        chmod, {QStringLiteral("-R"), QStringLiteral("a+rwX"), QStringLiteral("--"), DirPath});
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
        granted = grantEveryone(DirPath) != 0;
    });
    return granted;
}

} // namespace kavrel
