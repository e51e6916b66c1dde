#include "SingleInstance.h"

#include "Failure.h"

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

} // namespace

QString SingleInstance::DefaultLockPath() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    const QString executable =
        QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return folder + QLatin1Char('/') + executable + QStringLiteral(".lock");
}

SingleInstance::Result SingleInstance::Acquire(const QString& lockPath) {
    std::unique_ptr<QLockFile>& held = heldLock();
    if (held && held->fileName() == lockPath && held->isLocked())
        return Result::Acquired;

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
