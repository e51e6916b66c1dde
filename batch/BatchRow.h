#pragma once

#include <QJsonObject>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavrel::batch {

// What became of one picture of a batch.
enum class BatchResult {
    Written,     // its photo file is in place (in a dry run: would be written)
    Skipped,     // done before: its photo file or the examinee's photo is there, no --replace
    NeedsReview, // a picture, but its framing or its checks need an operator
    Refused,     // no photo can be made from it (not a picture, cut short, too small, no match)
};

// One row of the batch's report: one picture.
struct BatchRow {
    QString source; // the picture, relative to the input folder, with '/' between folders
    BatchResult result = BatchResult::Refused;
    bool dryRun = false;
    QString reason; // for the operator; empty when the photo was written as planned
    std::optional<double> headShare; // of the photo's height, as framed
    std::optional<double> eyeShare;
    QStringList checksFailed;
    QString output; // the photo file written (or planned), absolute
    qint64 bytes = 0;
    int quality = 0;
    // For the review in the window: the examinee the picture was matched to, the picture's
    // upright size and the part of it the batch framed (empty when it found no face).
    QString examinee;
    QSize pictureSize;
    QRectF crop;
    // The worker that did it (a batch shared by several machines).
    QString worker;

    bool operator==(const BatchRow&) const = default;
};

// "已写入" (a dry run: "可写入"), "已跳过", "需复核", "未处理".
QString ResultText(BatchResult result, bool dryRun = false);

// The row as JSON and back, for a batch that several workers share through the database.
QJsonObject RowToJson(const BatchRow& row);
BatchRow RowFromJson(const QJsonObject& json);

} // namespace kavrel::batch
