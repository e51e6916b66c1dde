/*
 * Backs the roster table with a flat list of examinee records and turns each into three cells:
 * number, name and status. The whole list is replaced at once in setExaminees together with the
 * current number, and data() reads both back whenever the view paints. Role decides what data()
 * returns: text, a bold font for the current examinee's row, or a colour for the status cell;
 * other roles get an empty value.
 */
#include "RosterListModel.h"

#include <QBrush>
#include <QColor>
#include <QFont>

namespace kavrel::desk {

QString StatusCaption(const roster::ExamineeRecord& record) {
    // A claim that carries no desk name falls through to the plain status text, so no empty
    // brackets appear.
    if (record.status == roster::ExamineeStatus::Claimed && !record.claimedBy.isEmpty())
        return QStringLiteral("%1（%2）").arg(roster::StatusText(record.status), record.claimedBy);
    return roster::StatusText(record.status);
}

void RosterListModel::setExaminees(QList<roster::ExamineeRecord> examinees,
                                   const QString& currentNumber) {
    // The reset makes the view drop its selection and current index, so after a refill nothing
    // counts as chosen until the operator picks a row again.
    beginResetModel();
    m_examinees = std::move(examinees);
    m_currentNumber = currentNumber;
    endResetModel();
}

int RosterListModel::rowCount(const QModelIndex& parent) const {
    // Rows have no children: a valid parent must report 0, or the model would look like a tree.
    return parent.isValid() ? 0 : static_cast<int>(m_examinees.size());
}

int RosterListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RosterListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_examinees.size())
        return {};
    const roster::ExamineeRecord& record = m_examinees[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case NumberColumn:
            return record.examinee.number;
        case NameColumn:
            return record.examinee.name;
        case StatusColumn:
            return StatusCaption(record);
        default:
            return {};
        }
    case Qt::FontRole:
        // Without a current examinee m_currentNumber is empty; the second test keeps a record with
        // an empty number from turning bold then.
        if (record.examinee.number == m_currentNumber && !m_currentNumber.isEmpty()) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::ForegroundRole:
        if (index.column() != StatusColumn)
            return {};
        switch (record.status) {
        case roster::ExamineeStatus::Taken:
            return QBrush(QColor(0x1B, 0x7F, 0x3A));
        case roster::ExamineeStatus::Retake:
            return QBrush(QColor(0xC0, 0x50, 0x00));
        case roster::ExamineeStatus::Claimed:
            return QBrush(QColor(0x1F, 0x5F, 0xBF));
        case roster::ExamineeStatus::Absent:
            return QBrush(QColor(0x70, 0x70, 0x70));
        case roster::ExamineeStatus::Pending:
            return {};
        }
        return {};
    default:
        return {};
    }
}

QVariant RosterListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case NumberColumn:
        return QStringLiteral("考生号");
    case NameColumn:
        return QStringLiteral("姓名");
    case StatusColumn:
        return QStringLiteral("状态");
    default:
        return {};
    }
}

} // namespace kavrel::desk
