/*
 * Builds an index of the roster by examinee number or ID-card number once, then looks up file
 * names in it. The constructor and match() both pass their text through key(), so that roster and
 * file name are compared in the same form. The index holds positions in m_records, the matcher's
 * own list.
 */
#include "RosterMatch.h"

namespace kavrel::batch {

std::optional<MatchBy> MatchByFromText(const QString& text) {
    const QString word = text.trimmed().toLower();
    if (word == u"number")
        return MatchBy::Number;
    if (word == u"idcard")
        return MatchBy::IdCard;
    return std::nullopt;
}

QString MatchByText(MatchBy by) {
    return by == MatchBy::Number ? QStringLiteral("number") : QStringLiteral("idcard");
}

RosterMatcher::RosterMatcher(MatchBy by, const QList<roster::ExamineeRecord>& records)
    : m_by(by), m_records(records) {
    for (int i = 0; i < m_records.size(); ++i) {
        const roster::Examinee& examinee = m_records[i].examinee;
        const QString value = key(by == MatchBy::Number ? examinee.number : examinee.idCard);
        // A record without the value is left out; a value that several records share keeps all
        // their positions, so that match() can name them.
        if (!value.isEmpty())
            m_index[value].append(i);
    }
}

// For IdCard " 12x " becomes "12X", for Number "12x".
QString RosterMatcher::key(const QString& text) const {
    const QString trimmed = text.trimmed();
    return m_by == MatchBy::IdCard ? trimmed.toUpper() : trimmed;
}

RosterMatch RosterMatcher::match(const QString& fileBaseName) const {
    const QString value = key(fileBaseName);
    const QString field =
        m_by == MatchBy::Number ? QStringLiteral("考生号") : QStringLiteral("身份证号");
    const auto found = m_index.constFind(value);
    if (value.isEmpty() || found == m_index.constEnd())
        return {std::nullopt,
                QStringLiteral("名单里没有%1为“%2”的考生").arg(field, fileBaseName.trimmed())};
    if (found->size() > 1) {
        QStringList numbers;
        for (int i : *found)
            numbers << m_records[i].examinee.number;
        // The count fills %1 first; the three texts then fill %2 to %4 in one pass, so a percent
        // sign in a value is not taken for a marker.
        return {std::nullopt, QStringLiteral("名单里有 %1 位考生的%2都是“%3”（考生号 %4），"
                                             "无法确定是谁")
                                  .arg(found->size())
                                  .arg(field, value, numbers.join(QStringLiteral("、")))};
    }
    return {m_records[found->constFirst()], QString()};
}

} // namespace kavrel::batch
