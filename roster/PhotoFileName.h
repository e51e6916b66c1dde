#pragma once

#include "Examinee.h"

#include <QList>
#include <QString>

#include <optional>

namespace kavrel::roster {

// The roster values a file name pattern can hold.
enum class NameField { Number, IdCard, Name };

struct FileNameResult {
    QString fileName;
    // When refused: the roster value at fault (nothing when the name as a whole is at fault)
    // and why, in words for the operator.
    std::optional<NameField> field;
    QString error;

    bool ok() const { return error.isEmpty(); }
};

// Why text cannot be part of a file name, or empty when it can: it is empty, too long, or holds
// a path separator, "..", a control or direction-formatting character, or a character that
// Windows refuses in names (< > : " | ? *).
QString UnsafeNamePartReason(const QString& text);

// Why a whole file name cannot be used, or empty when it can: an unsafe part (above), a leading
// dot, a trailing dot or space before the extension (Windows drops them), a name reserved by
// Windows (CON, PRN, AUX, NUL, COM0–COM9, LPT0–LPT9, with any extension), or more than
// MaxFileNameBytes in UTF-8.
QString UnsafeFileNameReason(const QString& fileName);

// Leaves room, under the 255 bytes most file systems allow, for the suffix of the temporary
// file that is written beside the photo before it is renamed into place.
inline constexpr int MaxFileNameBytes = 200;
inline constexpr int MaxNamePartLength = 100;

// The photo file name of an examinee, from a pattern such as "{number}.jpg" or
// "{number}_{name}": {number}, {idcard} and {name} stand for the examinee's values (trimmed);
// the pattern's own extension, if any, gives way to the photo's (the profile's, ".jpg" today).
// A roster value is never a path: every value and the whole name are checked, and a name that
// fails is refused, not repaired.
class FileNamePattern {
public:
    static constexpr const char* DefaultText = "{number}.jpg";

    explicit FileNamePattern(const QString& pattern = QString::fromLatin1(DefaultText));

    const QString& text() const { return m_text; }
    // What is wrong with the pattern (an unknown placeholder, none at all, unsafe literal
    // text), or empty.
    const QString& error() const { return m_error; }
    bool uses(NameField field) const;

    FileNameResult fileNameFor(const Examinee& examinee,
                               const QString& extension = QStringLiteral(".jpg")) const;

private:
    struct Piece {
        std::optional<NameField> field; // a placeholder, or literal text
        QString literal;
    };

    QString m_text;
    QList<Piece> m_pieces;
    QString m_error;
};

// "考生号", "身份证号", "姓名".
QString FieldCaption(NameField field);

} // namespace kavrel::roster
