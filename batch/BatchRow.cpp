/*
 * Gives a batch row its two outward forms: the operator's word for its result, and a JSON object
 * that can be stored and read back. RowToJson leaves out measurements the row does not have, and
 * RowFromJson leaves those fields at their defaults, so absent values survive the round trip. The
 * JSON names must stay the same in both functions.
 */
#include "BatchRow.h"

#include <QJsonArray>

namespace kavrel::batch {

namespace {

// Indexed by the value of BatchResult, so the order must be that of the enum: NeedsReview is 2 and
// gives "review". Reordering either one alone would mislabel rows.
constexpr const char* ResultKeys[] = {"written", "skipped", "review", "refused"};

// An unknown or missing key becomes Refused, so an unreadable row never counts as a written photo.
BatchResult resultOf(const QString& key) {
    for (int i = 0; i < int(std::size(ResultKeys)); ++i) {
        if (key == QLatin1String(ResultKeys[i]))
            return BatchResult(i);
    }
    return BatchResult::Refused;
}

} // namespace

// The dry run changes the wording of Written alone. Refused leaves the switch and shares the final
// return, which also covers a value outside the enum.
QString ResultText(BatchResult result, bool dryRun) {
    switch (result) {
    case BatchResult::Written:
        return dryRun ? QStringLiteral("可写入") : QStringLiteral("已写入");
    case BatchResult::Skipped:
        return QStringLiteral("已跳过");
    case BatchResult::NeedsReview:
        return QStringLiteral("需复核");
    case BatchResult::Refused:
        break;
    }
    return QStringLiteral("未处理");
}

QJsonObject RowToJson(const BatchRow& row) {
    QJsonObject json{
        {QStringLiteral("source"), row.source},
        {QStringLiteral("result"), QLatin1String(ResultKeys[int(row.result)])},
        {QStringLiteral("dryRun"), row.dryRun},
        {QStringLiteral("reason"), row.reason},
        {QStringLiteral("checks"), QJsonArray::fromStringList(row.checksFailed)},
        {QStringLiteral("output"), row.output},
        {QStringLiteral("bytes"), row.bytes},
        {QStringLiteral("quality"), row.quality},
        {QStringLiteral("examinee"), row.examinee},
        {QStringLiteral("worker"), row.worker},
    };
    // Tests for presence, not for zero, so a share of 0.0 is still stored.
    if (row.headShare)
        json.insert(QStringLiteral("head"), *row.headShare);
    if (row.eyeShare)
        json.insert(QStringLiteral("eye"), *row.eyeShare);
    // A default QSize is -1 by -1 and therefore invalid, which marks a picture whose size is not
    // known.
    if (row.pictureSize.isValid())
        json.insert(QStringLiteral("picture"),
                    QJsonArray{row.pictureSize.width(), row.pictureSize.height()});
    if (!row.crop.isEmpty())
        json.insert(QStringLiteral("crop"),
                    QJsonArray{row.crop.x(), row.crop.y(), row.crop.width(), row.crop.height()});
    return json;
}

// Missing keys give empty text, false or zero. An empty object therefore yields a Refused row
// without a source, not an error.
BatchRow RowFromJson(const QJsonObject& json) {
    BatchRow row;
    row.source = json.value(QStringLiteral("source")).toString();
    row.result = resultOf(json.value(QStringLiteral("result")).toString());
    row.dryRun = json.value(QStringLiteral("dryRun")).toBool();
    row.reason = json.value(QStringLiteral("reason")).toString();
    for (const QJsonValue& check : json.value(QStringLiteral("checks")).toArray())
        row.checksFailed << check.toString();
    row.output = json.value(QStringLiteral("output")).toString();
    // Read as a 64-bit integer to match the field, since toInt would give 0 for a count beyond the
    // range of int.
    row.bytes = json.value(QStringLiteral("bytes")).toInteger();
    row.quality = json.value(QStringLiteral("quality")).toInt();
    row.examinee = json.value(QStringLiteral("examinee")).toString();
    row.worker = json.value(QStringLiteral("worker")).toString();
    if (json.contains(QStringLiteral("head")))
        row.headShare = json.value(QStringLiteral("head")).toDouble();
    if (json.contains(QStringLiteral("eye")))
        row.eyeShare = json.value(QStringLiteral("eye")).toDouble();
    // An array of the wrong length is ignored, so the size stays invalid and the indexing below
    // stays in range. The crop is handled alike with four numbers: x, y, width and height.
    const QJsonArray picture = json.value(QStringLiteral("picture")).toArray();
    if (picture.size() == 2)
        row.pictureSize = QSize(picture[0].toInt(), picture[1].toInt());
    const QJsonArray crop = json.value(QStringLiteral("crop")).toArray();
    if (crop.size() == 4)
        row.crop =
            QRectF(crop[0].toDouble(), crop[1].toDouble(), crop[2].toDouble(), crop[3].toDouble());
    return row;
}

} // namespace kavrel::batch
