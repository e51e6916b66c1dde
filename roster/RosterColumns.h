#pragma once

#include <QStringList>

#include <optional>

namespace kavrel::roster {

// Which column of a roster table holds what (0-based; -1 for none). The other non-empty
// columns are kept as extra text under their header.
struct ColumnMapping {
    int number = -1;
    int name = -1;
    int idCard = -1;
    int session = -1;
    bool firstRowIsHeader = true;

    // Number and name are required, in two different columns; an optional column may not be
    // one of them either.
    bool isComplete() const;
    bool operator==(const ColumnMapping&) const = default;
};

// The mapping a header row names: common Chinese and English headers (考生号, 准考证号, 报名号,
// 姓名, 身份证号, 考场, 场次 …; "Candidate No.", "Name", "ID Card" …) compared without case,
// spaces, punctuation or a bracketed note such as "（必填）". Where several columns fit a role,
// the better-known name wins (考生号 before 准考证号 before 报名号), then the leftmost.
// Nothing when no column for the number or none for the name is recognised.
std::optional<ColumnMapping> RecogniseColumns(const QStringList& header);

// The header of a column as the operator should see it: its text, or "第 N 列".
QString ColumnCaption(const QStringList& header, int column);

} // namespace kavrel::roster
