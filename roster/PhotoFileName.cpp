/*
 * Builds the file name of an examinee's photo from roster values, and refuses an unfit name with a
 * reason in words for the operator. The constructor cuts the pattern once into an ordered list of
 * literal and field pieces and keeps a mistake in it as text, which fileNameFor() then returns for
 * every examinee. With a sound pattern, fileNameFor() checks each roster value before joining it,
 * adds the extension, and checks the joined name as a whole. The reason functions answer with an
 * empty string when they find nothing wrong.
 */
#include "PhotoFileName.h"

#include <QRegularExpression>

#include <array>

namespace kavrel::roster {

namespace {

bool isInvisibleControl(QChar c) {
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format: // direction overrides can disguise an extension
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// Number leaves the switch for the final return, so the function returns a value on every path,
// and without a default label a compiler can still warn of an enumerator that has no case.
QString valueOf(const Examinee& examinee, NameField field) {
    switch (field) {
    case NameField::IdCard:
        return examinee.idCard.trimmed();
    case NameField::Name:
        return examinee.name.trimmed();
    case NameField::Number:
        break;
    }
    return examinee.number.trimmed();
}

// For "con .tar.gz" the part before the first dot is "con ", which becomes "con" and then "CON":
// reserved.
bool isReservedOnWindows(const QString& fileName) {
    // Windows reserves the device names whatever follows the first dot, and ignores trailing
    // spaces before it.
    QString stem = fileName.section(QLatin1Char('.'), 0, 0);
    while (stem.endsWith(QLatin1Char(' ')))
        stem.chop(1);
    stem = stem.toUpper();
    static const std::array<const char*, 6> Devices = {"CON", "PRN",    "AUX",
                                                       "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : Devices) {
        if (stem == QLatin1String(device))
            return true;
    }
    // The length test lets stem[3] be read, and keeps "COM" and "COM10" out: a port name has
    // exactly one digit, and Windows counts the superscripts ¹, ² and ³ as digits here.
    if (stem.size() == 4 && (stem.startsWith(u"COM") || stem.startsWith(u"LPT"))) {
        const QChar digit = stem[3];
        return (digit >= u'0' && digit <= u'9') || digit == u'¹' || digit == u'²' || digit == u'³';
    }
    return false;
}

// Gives the first reason it meets. The search for ".." covers the whole text before the loop
// starts, so "a/.." is reported for its dots and not for its slash.
QString unsafeCharacterReason(const QString& text) {
    if (text.contains(QStringLiteral("..")))
        return QStringLiteral("含有“..”");
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'/' || c == u'\\')
            return QStringLiteral("含有路径分隔符“%1”").arg(c);
        if (isInvisibleControl(c))
            return QStringLiteral("含有控制字符 U+%1")
                .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0'));
        // A valid surrogate pair is one character beyond U+FFFF, as rare Chinese characters in
        // names are, so both halves are stepped over. A half without its partner falls through to
        // the next test and is refused.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return QStringLiteral("含有无效的字符");
        if (QStringView(u"<>:\"|?*").contains(c))
            return QStringLiteral("含有 Windows 文件名不允许的字符“%1”").arg(c);
    }
    return QString();
}

} // namespace

// Length is counted in UTF-16 units, and exactly MaxNamePartLength passes. 100 Chinese characters
// pass here yet take 300 bytes in UTF-8, so the byte limit on the whole name is still needed.
QString UnsafeNamePartReason(const QString& text) {
    if (text.isEmpty())
        return QStringLiteral("为空");
    if (text.size() > MaxNamePartLength)
        return QStringLiteral("太长（超过 %1 个字符）").arg(MaxNamePartLength);
    return unsafeCharacterReason(text);
}

QString UnsafeFileNameReason(const QString& fileName) {
    if (fileName.isEmpty())
        return QStringLiteral("为空");
    if (QString reason = unsafeCharacterReason(fileName); !reason.isEmpty())
        return reason;
    if (fileName.startsWith(QLatin1Char('.')))
        return QStringLiteral("以点开头");
    // Only the last dot starts the extension: "A01 .jpg" has the stem "A01 " and is refused for
    // its space. A name without a dot is all stem.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? fileName : fileName.left(dot);
    if (stem.endsWith(QLatin1Char('.')) || stem.endsWith(QLatin1Char(' ')))
        return QStringLiteral("在扩展名前以点或空格结尾");
    if (isReservedOnWindows(fileName))
        return QStringLiteral("是 Windows 保留的设备名");
    // Most Chinese characters take three bytes: 65 of them with ".jpg" make 199 bytes and pass, 66
    // make 202 and are refused.
    if (fileName.toUtf8().size() > MaxFileNameBytes)
        return QStringLiteral("太长（超过 %1 字节）").arg(MaxFileNameBytes);
    return QString();
}

FileNamePattern::FileNamePattern(const QString& pattern) : m_text(pattern.trimmed()) {
    QString body = m_text;
    // The pattern's own extension ("{number}.jpg"): the photo's extension takes its place.
    static const QRegularExpression Extension(QStringLiteral("\\.[A-Za-z0-9]{1,8}$"));
    // In "{number}.jpg" the last brace is at 7 and the match starts at 8, so the body becomes
    // "{number}". A pattern without braces gives -1 here and loses its extension too.
    const qsizetype lastClose = body.lastIndexOf(QLatin1Char('}'));
    const QRegularExpressionMatch match = Extension.match(body);
    if (match.hasMatch() && match.capturedStart() > lastClose)
        body.truncate(match.capturedStart());

    static const QRegularExpression Placeholder(QStringLiteral("\\{([^{}]*)\\}"));
    qsizetype at = 0;
    // Takes the text between placeholders. The expression has already consumed every well-formed
    // pair, so a brace still found here has no partner: "{number}_{name" leaves "_{name". The
    // piece is added even after an error, because fileNameFor() stops at m_error before it reads
    // the pieces.
    auto addLiteral = [this](const QString& literal) {
        if (literal.isEmpty())
            return;
        if (literal.contains(QLatin1Char('{')) || literal.contains(QLatin1Char('}')))
            m_error = QStringLiteral("文件名格式“%1”的花括号不成对").arg(m_text);
        else if (QString reason = UnsafeNamePartReason(literal); !reason.isEmpty())
            m_error = QStringLiteral("文件名格式“%1”的固定文字%2").arg(m_text, reason);
        m_pieces.append({std::nullopt, literal});
    };
    // at is the end of the last placeholder. "{number}_{name}" gives Number with at = 8, then the
    // literal "_", then Name with at = 15, and an empty tail that addLiteral() ignores.
    for (QRegularExpressionMatchIterator it = Placeholder.globalMatch(body); it.hasNext();) {
        const QRegularExpressionMatch placeholder = it.next();
        addLiteral(body.mid(at, placeholder.capturedStart() - at));
        at = placeholder.capturedEnd();
        const QString name = placeholder.captured(1).trimmed().toLower();
        if (name == u"number")
            m_pieces.append({NameField::Number, QString()});
        else if (name == u"idcard")
            m_pieces.append({NameField::IdCard, QString()});
        else if (name == u"name")
            m_pieces.append({NameField::Name, QString()});
        else if (m_error.isEmpty())
            m_error =
                QStringLiteral("文件名格式“%1”里的 {%2} 不认识：可用 {number}、{idcard}、{name}")
                    .arg(m_text, placeholder.captured(1));
    }
    addLiteral(body.mid(at));
    // Has to follow the loop, since uses() looks through the finished pieces. "photo.jpg" comes
    // down to the literal "photo" and is refused here.
    if (m_error.isEmpty() && !uses(NameField::Number) && !uses(NameField::IdCard) &&
        !uses(NameField::Name))
        m_error = QStringLiteral("文件名格式“%1”里没有 {number}、{idcard} 或 {name}，"
                                 "所有照片会用同一个文件名")
                      .arg(m_text);
}

bool FileNamePattern::uses(NameField field) const {
    for (const Piece& piece : m_pieces) {
        // A literal piece has an empty optional, which equals no field.
        if (piece.field == field)
            return true;
    }
    return false;
}

FileNameResult FileNamePattern::fileNameFor(const Examinee& examinee,
                                            const QString& extension) const {
    FileNameResult result;
    if (!m_error.isEmpty()) {
        result.error = m_error;
        return result;
    }
    QString name;
    for (const Piece& piece : m_pieces) {
        if (!piece.field) {
            name += piece.literal;
            continue;
        }
        const QString value = valueOf(examinee, *piece.field);
        // Checking the value before it is joined lets the result name the field at fault: number
        // "A01" passes, then name "a/b" is refused with field set to Name.
        if (QString reason = UnsafeNamePartReason(value); !reason.isEmpty()) {
            result.field = piece.field;
            result.error = FieldCaption(*piece.field) + reason;
            return result;
        }
        name += value;
    }
    name += extension;
    // Sound parts can still make an unfit whole: the number "CON" passes as a part, but "CON.jpg"
    // is a device name. field stays empty, as no single value is to blame.
    if (QString reason = UnsafeFileNameReason(name); !reason.isEmpty()) {
        result.error = QStringLiteral("文件名“%1”%2").arg(name, reason);
        return result;
    }
    result.fileName = name;
    return result;
}

// Reasons are put straight after this caption, so the two must read on as one phrase, such as
// "考生号" and "为空".
QString FieldCaption(NameField field) {
    switch (field) {
    case NameField::IdCard:
        return QStringLiteral("身份证号");
    case NameField::Name:
        return QStringLiteral("姓名");
    case NameField::Number:
        break;
    }
    return QStringLiteral("考生号");
}

} // namespace kavrel::roster
