/*
 * Turns the rows of a finished batch into a CSV file. WriteBatchReport builds the whole text in
 * memory, the header first and then one line for each row from ReportFields, and puts it in place
 * in a single step. ReportHeader and ReportFields are tied only by position, so a column must be
 * added or moved in both.
 */
#include "BatchReport.h"

#include "RosterReport.h"

#include <QDir>
#include <QSaveFile>

namespace kavrel::batch {

namespace {

// A file name comes from whoever sent the picture; a cell that starts like a formula must not
// run as one when the report is opened.
QString inertText(const QString& text) {
    if (!text.isEmpty() && QStringView(u"=+-@\t\r").contains(text.front()))
        return QLatin1Char('\'') + text;
    return text;
}

// A share of 0.684 gives "68.4". A missing share gives an empty cell, which keeps it apart from a
// measured 0.0.
QString percent(const std::optional<double>& share) {
    return share ? QString::number(*share * 100.0, 'f', 1) : QString();
}

QByteArray line(const QStringList& fields) {
    QStringList quoted;
    for (const QString& field : fields)
        quoted << roster::CsvField(field);
    return (quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n")).toUtf8();
}

} // namespace

QStringList ReportHeader() {
    return {QStringLiteral("源文件"),        QStringLiteral("结果"),
            QStringLiteral("原因"),          QStringLiteral("头部占高度（%）"),
            QStringLiteral("眼睛高度（%）"), QStringLiteral("未通过的检查"),
            QStringLiteral("输出文件"),      QStringLiteral("字节数"),
            QStringLiteral("质量")};
}

QStringList ReportFields(const BatchRow& row) {
    // A dry run also uses Written, for a photo that would be written, so the result alone does not
    // prove there is a file. A dry run leaves the byte count empty but shows a quality above 0.
    const bool written = row.result == BatchResult::Written && !row.dryRun;
    return {inertText(row.source),
            ResultText(row.result, row.dryRun),
            inertText(row.reason),
            percent(row.headShare),
            percent(row.eyeShare),
            row.checksFailed.join(QStringLiteral("；")),
            inertText(QDir::toNativeSeparators(row.output)),
            written ? QString::number(row.bytes) : QString(),
            written || (row.dryRun && row.quality > 0) ? QString::number(row.quality) : QString()};
}

QString WriteBatchReport(const QList<BatchRow>& rows, const QString& path) {
    const QString shownPath = QDir::toNativeSeparators(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("无法写入报告 %1：%2").arg(shownPath, file.errorString());
    QByteArray text("\xEF\xBB\xBF");
    text += line(ReportHeader());
    for (const BatchRow& row : rows)
        text += line(ReportFields(row));
    // QSaveFile writes to a temporary file until commit, so a return before that leaves an
    // existing report untouched.
    if (file.write(text) != text.size() || !file.commit())
        return QStringLiteral("无法写入报告 %1：%2").arg(shownPath, file.errorString());
    return QString();
}

} // namespace kavrel::batch
