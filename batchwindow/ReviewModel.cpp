/*
 * Keeps a batch's rows sorted for review and gives the grid their texts and pictures. setRows()
 * fills m_rows and, by source name, m_rowOf; data() asks the loader for a thumbnail and shows a
 * placeholder until there is one. The loader's ready signal brings the same source name back as
 * its key, and thumbnailReady() finds the row by it and has the view ask again.
 */
#include "ReviewModel.h"

#include "ThumbnailLoader.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStyle>

#include <algorithm>

namespace kavrel::batchwindow {

namespace {

// Light grey where a thumbnail is still being made.
constexpr QRgb PlaceholderColour = 0xFFE8E8E8;
// What of a reason fits the two lines under a thumbnail; the tool tip has all of it.
constexpr int ShownReason = 22;

// A text of 22 characters stays whole; one of 23 keeps its first 21 and gets the ellipsis, so no
// more than 22 are shown.
QString shortened(const QString& text) {
    return text.size() <= ShownReason ? text : text.left(ShownReason - 1) + u'…';
}

ThumbnailSource sourceOf(const batch::BatchRow& row, const QString& picture) {
    // The finished photo is shown only if its file exists now and the row is not from a dry run;
    // otherwise the picture is shown, cut to the batch's crop. The source name is the key in both
    // cases.
    const bool photo =
        (row.result == batch::BatchResult::Written || row.result == batch::BatchResult::Skipped) &&
        !row.dryRun && QFileInfo(row.output).isFile();
    if (photo)
        return {row.source, row.output, QRectF()};
    return {row.source, picture, row.crop};
}

} // namespace

ReviewModel::ReviewModel(ThumbnailLoader* thumbnails, QObject* parent)
    : QAbstractListModel(parent), m_thumbnails(thumbnails),
      m_placeholder(thumbnails->size(), QImage::Format_RGB32) {
    m_placeholder.fill(PlaceholderColour);
    connect(m_thumbnails, &ThumbnailLoader::ready, this, &ReviewModel::thumbnailReady);
}

int ReviewModel::ReviewOrder(batch::BatchResult result) {
    switch (result) {
    case batch::BatchResult::NeedsReview:
        return 0;
    case batch::BatchResult::Refused:
        return 1;
    case batch::BatchResult::Written:
        return 2;
    case batch::BatchResult::Skipped:
        break;
    }
    return 3;
}

void ReviewModel::setRows(const QList<batch::BatchRow>& rows, const QString& inputFolder) {
    beginResetModel();
    // Thumbnails are kept by source name alone, without the input folder, so an old one could
    // otherwise appear for a picture of the same name in another folder.
    m_thumbnails->clear();
    m_inputFolder = inputFolder;
    m_rows = rows;
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [](const batch::BatchRow& a, const batch::BatchRow& b) {
                         return ReviewOrder(a.result) < ReviewOrder(b.result);
                     });
    // Built after the sort, because it holds the sorted positions.
    m_rowOf.clear();
    for (int i = 0; i < m_rows.size(); ++i)
        m_rowOf.insert(m_rows[i].source, i);
    endResetModel();
}

QString ReviewModel::picturePath(int index) const {
    return QDir(m_inputFolder).filePath(m_rows.at(index).source);
}

int ReviewModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: an item has no rows below it.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ReviewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const batch::BatchRow& row = m_rows[index.row()];
    const QString result = batch::ResultText(row.result, row.dryRun);
    switch (role) {
    case Qt::DisplayRole:
        return QStringLiteral("%1\n%2").arg(
            QFileInfo(row.source).fileName(),
            row.reason.isEmpty() ? result : shortened(result + u'：' + row.reason));
    case Qt::ToolTipRole:
        return QStringLiteral("%1\n%2%3\n双击或回车：在照片编辑窗口中改正")
            .arg(QDir::toNativeSeparators(row.source), result,
                 row.reason.isEmpty() ? QString() : u'：' + row.reason);
    case Qt::DecorationRole: {
        const std::optional<QImage> thumbnail =
            m_thumbnails->thumbnail(sourceOf(row, picturePath(index.row())));
        if (!thumbnail)
            return m_placeholder;
        // A null image means that the thumbnail could not be made, while the empty optional above
        // means that it is still to come.
        if (thumbnail->isNull())
            return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
        return *thumbnail;
    }
    case ResultRole:
        return int(row.result);
    case ReasonRole:
        return row.reason;
    default:
        return QVariant();
    }
}

void ReviewModel::thumbnailReady(const QString& key) {
    const auto found = m_rowOf.constFind(key);
    if (found == m_rowOf.constEnd())
        return;
    const QModelIndex changed = index(*found);
    // Only the thumbnail has changed, so the view need not ask for the texts again.
    emit dataChanged(changed, changed, {Qt::DecorationRole});
}

} // namespace kavrel::batchwindow
