#pragma once

#include <QString>

#include <optional>

namespace kavrel {

// Ids of the texts compiled into the program.
enum class TextId : int {
    PhotoFolder = 1001,
    PhotoFileName = 1002,
    PhotoWidth = 1003,
    PhotoHeight = 1004,
    SaveDialogSwitch = 1005,
};

// The stored text, unchanged (with its padding); empty for an unknown id. Text 1001 may begin
// with "~/", which start-up reads as the home folder.
QString BuiltInText(int id);
inline QString BuiltInText(TextId id) {
    return BuiltInText(static_cast<int>(id));
}

// Replaces one text for the rest of the process; std::nullopt restores the built-in one. The
// program's texts are fixed when it is built: this is for tests of the other settings (a save
// without a dialog, another photo size).
void OverrideBuiltInText(TextId id, std::optional<QString> text);

// The leading decimal number of a text, spaces ignored, reading stopping at the first
// character that cannot continue the number; 0 when the text holds no number.
double NumericValue(const QString& text);

} // namespace kavrel
