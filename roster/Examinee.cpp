/*
 * Gives the Chinese label of an examinee's status; Pending leaves the switch and shares the final
 * return with any value outside the enumeration.
 */
#include "Examinee.h"

namespace kavrel::roster {

QString StatusText(ExamineeStatus status) {
    switch (status) {
    case ExamineeStatus::Claimed:
        return QStringLiteral("拍摄中");
    case ExamineeStatus::Taken:
        return QStringLiteral("已拍");
    case ExamineeStatus::Retake:
        return QStringLiteral("需重拍");
    case ExamineeStatus::Absent:
        return QStringLiteral("缺考");
    case ExamineeStatus::Pending:
        break;
    }
    return QStringLiteral("待拍");
}

} // namespace kavrel::roster
