#include "ErrorLog.h"

#include "AppPaths.h"
#include "OwnFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace kavrel {

QString AppPath;

namespace {
// Every line of the log ends with CR LF: a line break of a description that is a bare LF (as
// the texts of this platform have them) becomes CR LF; CR LF stays as it is.
QString withCrLf(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\n') && (i == 0 || text.at(i - 1) != QLatin1Char('\r')))
            result += QLatin1Char('\r');
        result += text.at(i);
    }
    return result;
}

QString logFileName() {
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() +
           QStringLiteral(".log");
}

// Appends the entry to the file at path, created with the given permissions when missing.
// False when the file cannot be opened, is a link, is no plain file (a FIFO or a device planted
// under the name would block or swallow the entry) or is another account's.
bool appendEntry(const QString& path, const QByteArray& entry, bool privateFile) {
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    const mode_t mode = privateFile ? 0600 : 0666;
    const int fd =
        ::open(name.constData(),
               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool plain =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
    for (qsizetype done = 0; plain && done < entry.size();) {
        const ssize_t written =
            ::write(fd, entry.constData() + done, static_cast<std::size_t>(entry.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        done += written;
    }
    ::close(fd);
    return plain;
#else
    Q_UNUSED(privateFile);
    QFile log(path);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    log.write(entry);
    log.close();
    return true;
#endif
}

} // namespace

QString ErrorLogPath() {
    return AppPath + QLatin1Char('/') + logFileName();
}

QString UserStateFolder() {
#ifdef Q_OS_UNIX
    // Qt 6.4 has no state location of its own yet.
    QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(stateHome))
        stateHome = QDir::homePath() + QStringLiteral("/.local/state");
    return stateHome + QStringLiteral("/Kavrel");
#else
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
#endif
}

QString EnsureUserStateFolder() {
    const QString folder = UserStateFolder();
    QDir().mkpath(QFileInfo(folder).absolutePath());
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), S_IRWXU) != 0 && errno == EEXIST) {
        struct stat info {};
        if (::lstat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
            info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
            ::chmod(name.constData(), S_IRWXU);
    }
#else
    QDir().mkpath(folder);
#endif
    return folder;
}

QString StateErrorLogPath() {
    return UserStateFolder() + QLatin1Char('/') + logFileName();
}

namespace {

bool appendToStateLog(const QByteArray& entry) {
    // The user's own folder: only the user reads the log there. As for the lock, a folder that
    // is a link or that others may write is not used.
    if (!UnprivateFolderReason(EnsureUserStateFolder()).isEmpty())
        return false;
    return appendEntry(StateErrorLogPath(), entry, true);
}

} // namespace

QString FormatErrorLogEntry(const QDateTime& time, const QString& ErrDesc, int ErrNum,
                            const QString& ErrSource) {
    static const QString lineEnd = QStringLiteral("\r\n");
    QString entry = time.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("日 ") +
                    time.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ");
    if (!ErrSource.isEmpty())
        entry += QLatin1Char('[') + ErrSource + QLatin1Char(']');
    if (ErrNum != 0)
        entry += QString::number(ErrNum);
    entry += QStringLiteral("  ") + lineEnd + withCrLf(ErrDesc) + lineEnd;
    return entry;
}

void WriteErrorLog(const QString& ErrDesc, const int& ErrNum, const QString& ErrSource) {
    try {
        const QByteArray entry =
            FormatErrorLogEntry(QDateTime::currentDateTime(), ErrDesc, ErrNum, ErrSource).toUtf8();
        // Opened and closed per entry so that another process may read or copy the log between
        // entries; when neither log can be written the entry is lost without notice.
        if (!appendEntry(ErrorLogPath(), entry, false))
            appendToStateLog(entry);
    } catch (...) {
    }
}

} // namespace kavrel
