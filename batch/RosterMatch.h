#pragma once

#include "Examinee.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace kavrel::batch {

// Which roster value a picture's file name carries.
enum class MatchBy { Number, IdCard };

// "number", "idcard" (the setting's and the option's words); nothing for another word.
std::optional<MatchBy> MatchByFromText(const QString& text);
QString MatchByText(MatchBy by);

struct RosterMatch {
    std::optional<roster::ExamineeRecord> examinee;
    QString problem; // why there is none, for the report
};

// Finds the examinee a picture is of by its file name without the suffix, which must be the
// whole examinee number or ID-card number (blanks around it aside; an ID card's final x in
// either case). Nothing is guessed: a name that is no examinee's, or an ID-card number that
// several examinees share, is a problem.
class RosterMatcher {
public:
    RosterMatcher(MatchBy by, const QList<roster::ExamineeRecord>& records);

    MatchBy by() const { return m_by; }
    RosterMatch match(const QString& fileBaseName) const;

private:
    QString key(const QString& text) const;

    MatchBy m_by;
    QHash<QString, QList<int>> m_index;
    QList<roster::ExamineeRecord> m_records;
};

} // namespace kavrel::batch
