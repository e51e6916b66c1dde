#pragma once

#include "Examinee.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

namespace kavrel::desk {

// The examinees the roster panel lists: number, name and status, the desk's current examinee
// in bold. The panel fills it from a search.
class RosterListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { NumberColumn, NameColumn, StatusColumn, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    void setExaminees(QList<roster::ExamineeRecord> examinees, const QString& currentNumber);
    const roster::ExamineeRecord& examineeAt(int row) const { return m_examinees.at(row); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QList<roster::ExamineeRecord> m_examinees;
    QString m_currentNumber;
};

// "拍摄中（desk-2）" for a claim, else the status text.
QString StatusCaption(const roster::ExamineeRecord& record);

} // namespace kavrel::desk
