#pragma once

#include "BatchRow.h"

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>

namespace kavrel::batchwindow {

class ThumbnailLoader;

// The review grid's pictures: those that need review first, then those refused, then the
// photos written and those skipped, each group in the folder's order. Each item shows its
// thumbnail (made on demand by the loader: only for what the view shows), its name, its
// result and reason. A written photo shows the photo; any other picture the part the batch
// framed, or the whole picture.
class ReviewModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { ResultRole = Qt::UserRole + 1, ReasonRole };

    explicit ReviewModel(ThumbnailLoader* thumbnails, QObject* parent = nullptr);

    void setRows(const QList<batch::BatchRow>& rows, const QString& inputFolder);
    const batch::BatchRow& row(int index) const { return m_rows.at(index); }
    QString picturePath(int index) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Where each result stands in the grid.
    static int ReviewOrder(batch::BatchResult result);

private:
    void thumbnailReady(const QString& key);

    ThumbnailLoader* m_thumbnails;
    QList<batch::BatchRow> m_rows;
    QHash<QString, int> m_rowOf;
    QString m_inputFolder;
    QImage m_placeholder;
};

} // namespace kavrel::batchwindow
