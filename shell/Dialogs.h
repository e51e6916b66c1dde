#pragma once

#include <QImage>
#include <QString>

#include <optional>

class QWidget;

namespace kavrel {

enum class MessageIcon { Warning, Stop, Information };

// What an open dialog shows: the filters ("description|pattern;pattern|...") and the folder it
// starts in (empty: the dialog's own choice).
struct OpenFileRequest {
    QString filter;
    QString startFolder;
};

// What a save dialog shows: the filters, the extension added to a name typed without one, the
// folder it starts in and the file name it proposes (both may be empty), and whether it asks
// before an existing file is replaced.
struct SaveFileRequest {
    QString filter;
    QString defaultExtension;
    QString startFolder;
    QString proposedName;
    bool confirmOverwrite = false;
};

// A question about up to two pictures shown side by side (an examinee's earlier photo and the
// new one; the photo that failed its checks), with a button for each answer; the second is the
// default, and Esc and the close box give it too, so a question dismissed without a thought
// changes nothing. A picture without an image and without a caption is left out; one with a
// caption but no image shows that there is none.
struct PictureQuestion {
    QString text;
    QImage first;
    QString firstCaption;
    QImage second;
    QString secondCaption;
    QString yes;
    QString no;
};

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

    // The same with a start folder, a proposed name and the overwrite question. Dialogs that
    // know only the forms above show those and ignore the rest.
    virtual std::optional<QString> askOpenFile(QWidget* parent, const OpenFileRequest& request) {
        return openFileName(parent, request.filter);
    }
    virtual std::optional<QString> askSaveFile(QWidget* parent, const SaveFileRequest& request) {
        return saveFileName(parent, request.filter, request.defaultExtension);
    }

    // A folder chosen in a folder dialog with this title, starting in startFolder; nothing when
    // cancelled. Dialogs that know no folder dialog cancel.
    virtual std::optional<QString> askFolder(QWidget* parent, const QString& title,
                                             const QString& startFolder) {
        (void)parent;
        (void)title;
        (void)startFolder;
        return std::nullopt;
    }

    // A modal question about two pictures (title "Kavrel"): true for the yes button. Dialogs
    // that know no such question answer no.
    virtual bool askAboutPictures(QWidget* parent, const PictureQuestion& question) {
        (void)parent;
        (void)question;
        return false;
    }
};

// The dialogs in use: the real ones unless a test installed its own.
Dialogs& AppDialogs();
// Installs replacement dialogs (not owned); nullptr restores the real ones.
void SetAppDialogs(Dialogs* dialogs);

// The save dialog of a photo: it starts in the folder of photoPath with its file name proposed,
// and asks before an existing file is replaced.
SaveFileRequest PhotoSaveRequest(const QString& photoPath, const QString& filter,
                                 const QString& defaultExtension);

// "图片文件（*.jpg;）|*.jpg" becomes the file dialog's "图片文件（*.jpg;） (*.jpg)".
QString FileDialogFilter(const QString& filter);

} // namespace kavrel
