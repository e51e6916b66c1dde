/*
 * Builds the whole report in memory while the store hands over its records, then writes it in one
 * go. Each row passes through line(), which quotes the fields, and text from the roster, file
 * names and desk names go through inertText first. Nothing reaches the target path unless the
 * roster was read to its end and every byte was written, so a failed export leaves an earlier
 * report as it was.
 */
#include "RosterReport.h"

#include <QDateTime>
#include <QDir>
#include <QSaveFile>
#include <QStringList>

namespace kavrel::roster {

namespace {

// Roster text may come from anyone's spreadsheet; a cell that starts like a formula must not
// run as one when the report is opened.
QString inertText(const QString& text) {
    // The apostrophe goes in before CsvField sees the text, so it ends up inside the quotes: =1,2
    // is written as "'=1,2".
    if (!text.isEmpty() && QStringView(u"=+-@\t\r").contains(text.front()))
        return QLatin1Char('\'') + text;
    return text;
}

// Local time of the machine that writes the report, not UTC.
QString timeText(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString line(const QStringList& fields) {
    QStringList quoted;
    for (const QString& field : fields)
        quoted << CsvField(field);
    return quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

} // namespace

// Doubles the quotes inside before wrapping: a"b becomes "a""b". Text without a comma, quote, CR
// or LF comes back unchanged, empty text included.
QString CsvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString WriteRosterReport(RosterStore& store, const QString& path, const ReportExtras& extras) {
    const QString shownPath = QDir::toNativeSeparators(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("无法写入报告 %1：%2").arg(shownPath, file.errorString());
    QByteArray text("\xEF\xBB\xBF");
    text += line({QStringLiteral("考生号"), QStringLiteral("姓名"), QStringLiteral("身份证号"),
                  QStringLiteral("考场/场次"), QStringLiteral("状态"), QStringLiteral("照片文件"),
                  QStringLiteral("大小（字节）"), QStringLiteral("SHA-256"),
                  QStringLiteral("拍摄时间"), QStringLiteral("拍照台"), QStringLiteral("备注")})
                .toUtf8();
    const StoreError error = store.forEach([&text](const ExamineeRecord& record) {
        const Examinee& examinee = record.examinee;
        QStringList fields = {inertText(examinee.number), inertText(examinee.name),
                              inertText(examinee.idCard), inertText(examinee.session),
                              StatusText(record.status)};
        // The heading has eleven columns. An examinee without a photo gives a row of five fields,
        // with the six photo columns left off the end.
        if (record.hasPhoto)
            fields << inertText(record.photo.fileName) << QString::number(record.photo.size)
                   << record.photo.sha256 << timeText(record.photo.takenAtMs)
                   << inertText(record.photo.desk)
                   << (record.photo.offline ? QStringLiteral("离线叫号") : QString());
        text += line(fields).toUtf8();
    });
    for (const PendingRecord& conflict : extras.conflicts)
        text +=
            line({inertText(conflict.number), QString(), QString(), QString(),
                  QStringLiteral("冲突待处理"), inertText(conflict.photo.fileName),
                  QString::number(conflict.photo.size), conflict.photo.sha256,
                  timeText(conflict.photo.takenAtMs), inertText(conflict.photo.desk),
                  QStringLiteral("名单已有拍照台“%1”的记录").arg(inertText(conflict.otherDesk))})
                .toUtf8();
    for (const UnrecordedPhoto& photo : extras.unrecorded)
        text += line({inertText(photo.number), QString(), QString(), QString(),
                      QStringLiteral("未登记照片"), inertText(photo.fileName),
                      QString::number(photo.size), photo.sha256, timeText(photo.modifiedMs),
                      QString(), QString()})
                    .toUtf8();
    // A roster read only in part must not pass for a full report: returning here leaves the
    // QSaveFile uncommitted, and it discards what it holds.
    if (!error.ok())
        return QStringLiteral("无法写出报告 %1：%2").arg(shownPath, error.message);
    if (file.write(text) != text.size() || !file.commit())
        return QStringLiteral("无法写入报告 %1：%2").arg(shownPath, file.errorString());
    return QString();
}

} // namespace kavrel::roster
