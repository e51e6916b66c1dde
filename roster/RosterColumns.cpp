/*
 * Finds out from a header row which column holds the number, name, ID card and session.
 * RecogniseColumns() reduces each header with normalise() and looks every role up in its own list,
 * then hands out the mapping only if isComplete() accepts it. List entries and reduced headers are
 * compared as whole strings, so an entry with a space, a capital or punctuation would never match.
 */
#include "RosterColumns.h"

#include <array>
#include <initializer_list>

namespace kavrel::roster {

namespace {

// Header names by role, the preferred first. Written as normalise() leaves them.
const std::initializer_list<const char16_t*> NumberHeaders = {u"考生号",
                                                              u"准考证号",
                                                              u"准考证号码",
                                                              u"准考证",
                                                              u"报名号",
                                                              u"考号",
                                                              u"考生编号",
                                                              u"考籍号",
                                                              u"学号",
                                                              u"examineenumber",
                                                              u"examineeno",
                                                              u"candidatenumber",
                                                              u"candidateno",
                                                              u"candidateid",
                                                              u"examnumber",
                                                              u"examno",
                                                              u"admissionnumber",
                                                              u"admissionno",
                                                              u"registrationnumber",
                                                              u"registrationno",
                                                              u"studentnumber",
                                                              u"studentno",
                                                              u"studentid",
                                                              u"number",
                                                              u"no"};
// "Full Name" becomes "fullname" and matches; "School Name" becomes "schoolname" and does not.
const std::initializer_list<const char16_t*> NameHeaders = {
    u"姓名",     u"考生姓名",     u"学生姓名",      u"名字",       u"name",
    u"fullname", u"examineename", u"candidatename", u"studentname"};
const std::initializer_list<const char16_t*> IdCardHeaders = {
    u"身份证号",     u"身份证号码",         u"身份证",
    u"公民身份号码", u"证件号码",           u"证件号",
    u"idcard",       u"idcardnumber",       u"idcardno",
    u"identitycard", u"identitycardnumber", u"nationalid",
    u"idnumber"};
// One column at most fills this role. With both 考场 and 场次 present, 考场 is taken and 场次 ends up in
// the examinee's extra text.
const std::initializer_list<const char16_t*> SessionHeaders = {
    u"考场", u"考场号", u"考场编号", u"场次", u"考场场次", u"考点",
    u"考室", u"试室",   u"session",  u"room", u"examroom", u"examinationroom"};

// Lower case, without spaces, punctuation and a trailing bracketed note.
QString normalise(const QString& header) {
    QString text = header.trimmed();
    for (const auto& [open, close] : std::array{std::pair{u'(', u')'}, std::pair{u'（', u'）'},
                                                std::pair{u'[', u']'}, std::pair{u'【', u'】'}}) {
        const qsizetype start = text.indexOf(QChar(open));
        // "考生号（必填）" is cut at 3 to "考生号". A header that starts with the bracket is not cut, as
        // nothing would be left; "(No)" still becomes "no" through the filter below.
        if (start > 0 && text.endsWith(QChar(close)))
            text.truncate(start);
    }
    QString normal;
    for (const QChar c : text.toCaseFolded()) {
        if (c.isLetterOrNumber())
            normal += c;
    }
    return normal;
}

// The column whose header is the earliest of names (then the leftmost), or -1.
int findColumn(const QStringList& normalHeaders,
               const std::initializer_list<const char16_t*>& names) {
    // The outer loop runs over the names, so preference beats position: for the headers 报名号, 考生号
    // the number column is 1. indexOf() gives the leftmost of equal headers.
    for (const char16_t* name : names) {
        const int column = static_cast<int>(normalHeaders.indexOf(QString::fromUtf16(name)));
        if (column >= 0)
            return column;
    }
    return -1;
}

} // namespace

bool ColumnMapping::isComplete() const {
    if (number < 0 || name < 0 || number == name)
        return false;
    // Optional columns left at -1 are skipped; the final return lets both be -1 although they are
    // then equal.
    for (const int optional : {idCard, session}) {
        if (optional >= 0 && (optional == number || optional == name))
            return false;
    }
    return idCard < 0 || idCard != session;
}

std::optional<ColumnMapping> RecogniseColumns(const QStringList& header) {
    QStringList normalHeaders;
    for (const QString& text : header)
        normalHeaders << normalise(text);
    // firstRowIsHeader keeps its default of true, so CheckRosterRows() skips the row these names
    // came from.
    ColumnMapping mapping;
    mapping.number = findColumn(normalHeaders, NumberHeaders);
    mapping.name = findColumn(normalHeaders, NameHeaders);
    mapping.idCard = findColumn(normalHeaders, IdCardHeaders);
    mapping.session = findColumn(normalHeaders, SessionHeaders);
    // The lists share no entry, so two roles cannot land on one column; this fails only when the
    // number or the name was not found.
    if (!mapping.isComplete())
        return std::nullopt;
    return mapping;
}

QString ColumnCaption(const QStringList& header, int column) {
    // The column must not be negative. A header can be shorter than the data rows, or empty when
    // the table has none: column 4 then reads "第 5 列".
    const QString text = column < header.size() ? header[column].trimmed() : QString();
    if (!text.isEmpty())
        return text;
    return QStringLiteral("第 %1 列").arg(column + 1);
}

} // namespace kavrel::roster
