#include "ScratchFile.h"

#include "ErrorLog.h"
#include "Failure.h"
#include "OwnFiles.h"

#include <QTemporaryFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kavrel {

namespace {

std::unique_ptr<QFile> fileOf(int descriptor, QString* error) {
    auto file = std::make_unique<QFile>();
    if (!file->open(descriptor, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        *error = file->errorString();
#ifdef Q_OS_UNIX
        ::close(descriptor);
#endif
        return nullptr;
    }
    return file;
}

#ifdef Q_OS_UNIX
// A file without a name in folder; -1 with errno when the file system (or the kernel) makes none.
int unnamedIn(const QString& folder) {
#ifdef O_TMPFILE
    return ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#else
    Q_UNUSED(folder);
    errno = EOPNOTSUPP;
    return -1;
#endif
}

// Whether open refused O_TMPFILE for the file system, not for the folder.
bool unsupported(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}
#endif

} // namespace

std::unique_ptr<QFile> OpenUnnamedFile(const QString& folder, QString* error) {
#ifdef Q_OS_UNIX
    int descriptor = unnamedIn(folder);
    if (descriptor >= 0)
        return fileOf(descriptor, error);
    if (!unsupported(errno)) {
        *error = SystemReason(errno);
        return nullptr;
    }
    // A file system without nameless files (a network share, FAT): the private state folder,
    // which is on a local one.
    const QString state = EnsureUserStateFolder();
    if (const QString reason = UnprivateFolderReason(state); !reason.isEmpty()) {
        *error = reason;
        return nullptr;
    }
    descriptor = unnamedIn(state);
    if (descriptor >= 0)
        return fileOf(descriptor, error);
    QByteArray name = QFile::encodeName(state + QStringLiteral("/.kavrel-XXXXXX"));
    descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0) {
        *error = SystemReason(errno);
        return nullptr;
    }
    ::unlink(name.constData());
    return fileOf(descriptor, error);
#else
    // Deleted when closed, in the account's own folder.
    Q_UNUSED(folder);
    auto file = std::make_unique<QTemporaryFile>(EnsureUserStateFolder() +
                                                 QStringLiteral("/.kavrel-XXXXXX.bmp"));
    if (!file->open()) {
        *error = file->errorString();
        return nullptr;
    }
    return file;
#endif
}

} // namespace kavrel
