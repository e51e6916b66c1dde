#include "ErrorLog.h"

#include "AppPaths.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace kavrel {

QString AppPath;
QString PhotoPath;

QString ErrorLogPath() {
    const QString executable =
        QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return AppPath + QLatin1Char('/') + executable + QStringLiteral(".log");
}

QString FormatErrorLogEntry(const QDateTime& time, const QString& ErrDesc, int ErrNum,
                            const QString& ErrSource) {
    static const QString lineEnd = QStringLiteral("\r\n");
    QString entry = time.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("日 ") +
                    time.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ");
    if (!ErrSource.isEmpty())
        entry += QLatin1Char('[') + ErrSource + QLatin1Char(']');
    if (ErrNum != 0)
        entry += QString::number(ErrNum);
    entry += QStringLiteral("  ") + lineEnd + ErrDesc + lineEnd;
    return entry;
}

void WriteErrorLog(const QString& ErrDesc, const int& ErrNum, const QString& ErrSource) {
    try {
        const QByteArray entry =
            FormatErrorLogEntry(QDateTime::currentDateTime(), ErrDesc, ErrNum, ErrSource).toUtf8();
        // Opened and closed per entry so that another process may read or copy the log between
        // entries; a log that cannot be written loses the entry without notice.
        QFile log(ErrorLogPath());
        if (!log.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        log.write(entry);
        log.close();
    } catch (...) {
    }
}

} // namespace kavrel
