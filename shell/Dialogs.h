#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace kavrel {

enum class MessageIcon { Warning, Stop, Information };

// The application's message boxes and file dialogs. Windows call them only through this
// interface, so that tests script the answers and never block on a modal box.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A modal box with the title "Kavrel", the text, the icon and a single OK button.
    virtual void message(QWidget* parent, const QString& text, MessageIcon icon) = 0;
    // The chosen file, or nothing when the dialog was cancelled. Filters are written as
    // "description|pattern;pattern".
    virtual std::optional<QString> openFileName(QWidget* parent, const QString& filter) = 0;
    virtual std::optional<QString> saveFileName(QWidget* parent, const QString& filter,
                                                const QString& defaultExtension) = 0;
};

// The dialogs in use: the real ones unless a test installed its own.
Dialogs& AppDialogs();
// Installs replacement dialogs (not owned); nullptr restores the real ones.
void SetAppDialogs(Dialogs* dialogs);

// "图片文件（*.jpg;）|*.jpg" becomes the file dialog's "图片文件（*.jpg;） (*.jpg)".
QString FileDialogFilter(const QString& filter);

} // namespace kavrel
