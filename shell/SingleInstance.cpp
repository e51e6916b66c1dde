#include "SingleInstance.h"

#include "ErrorLog.h"
#include "Failure.h"
#include "OwnFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

namespace kavrel {

namespace {

// Held until the process ends. A normal end and EndProcess remove the file; after a crash the
// next start finds its owner dead and takes it over.
std::unique_ptr<QLockFile>& heldLock() {
    static std::unique_ptr<QLockFile> lock;
    return lock;
}

// Only this account may write in the lock's folder: a folder of its own, not a link, that the
// group and others cannot write. Anywhere else another account could plant a file under the
// lock's name and keep the program from starting. The lock itself is read when it is taken
// over: a FIFO under its name would hold the start for good.
void ensurePrivateFolder(const QString& lockPath) {
    const QString folder = QFileInfo(lockPath).absolutePath();
    if (const QString reason = UnprivateFolderReason(folder); !reason.isEmpty())
        throw Failure(QStringLiteral("无法使用锁文件夹 %1：%2")
                          .arg(QDir::toNativeSeparators(folder), reason));
    constexpr qint64 MaxLockBytes = 64 * 1024;
    if (const QString reason = UnreadableFileReason(lockPath, MaxLockBytes); !reason.isEmpty())
        throw Failure(QStringLiteral("无法使用锁文件 %1：%2")
                          .arg(QDir::toNativeSeparators(lockPath), reason));
}

} // namespace

QString SingleInstance::DefaultLockPath() {
    // Qt gives the runtime folder only when it is this account's own, with mode 0700.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
#ifdef Q_OS_UNIX
        // Never the shared temporary folder: the account's own state folder instead, made here
        // as far as it can be; Acquire checks it and fails if it is not usable.
        folder = EnsureUserStateFolder();
#else
        folder = QDir::tempPath();
#endif
    }
    const QString executable =
        QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return folder + QLatin1Char('/') + executable + QStringLiteral(".lock");
}

SingleInstance::Result SingleInstance::Acquire(const QString& lockPath) {
    std::unique_ptr<QLockFile>& held = heldLock();
    if (held && held->fileName() == lockPath && held->isLocked())
        return Result::Acquired;
    ensurePrivateFolder(lockPath);

    auto lock = std::make_unique<QLockFile>(lockPath);
    // Qt's stale rule: an owner on this machine that no longer runs (its process id gone or
    // taken by another program) makes the lock stale, whatever its age; a lock written under
    // another host name is taken over once it is older than the stale time. A first instance
    // that runs all day keeps refusing the second.
    if (lock->tryLock(0)) {
        held = std::move(lock);
        return Result::Acquired;
    }
    switch (lock->error()) {
    case QLockFile::LockFailedError:
        return Result::AlreadyRunning;
    case QLockFile::PermissionError:
        throw Failure(
            QStringLiteral("无法创建锁文件 %1：没有权限").arg(QDir::toNativeSeparators(lockPath)));
    case QLockFile::NoError:
    case QLockFile::UnknownError:
        break;
    }
    throw Failure(QStringLiteral("无法创建锁文件 %1").arg(QDir::toNativeSeparators(lockPath)));
}

void SingleInstance::Release() {
    heldLock().reset();
}

} // namespace kavrel
