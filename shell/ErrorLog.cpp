#include "ErrorLog.h"

#include "AppPaths.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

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
} // namespace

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
    entry += QStringLiteral("  ") + lineEnd + withCrLf(ErrDesc) + lineEnd;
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
