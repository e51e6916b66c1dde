/*
 * Shows the application's modal boxes and file dialogs with Qt widgets, and decides which Dialogs
 * object callers get. AppDialogs returns the installed replacement if there is one, else a single
 * QtDialogs built on first use. The short open and save forms fill in a request and pass it to the
 * fuller ones, so filter conversion and cancelling are handled there. Each dialog blocks until it
 * is answered; a cancelled one gives std::nullopt, or false for the picture question.
 */
#include "Dialogs.h"

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include <utility>

namespace kavrel {

namespace {

class QtDialogs final : public Dialogs {
public:
    void message(QWidget* parent, const QString& text, MessageIcon icon) override {
        QMessageBox box(iconOf(icon), QStringLiteral("Kavrel"), text, QMessageBox::Ok, parent);
        keepTitleWhole(box);
        box.exec();
    }

    std::optional<QString> openFileName(QWidget* parent, const QString& filter) override {
        return askOpenFile(parent, {filter, QString()});
    }

    std::optional<QString> saveFileName(QWidget* parent, const QString& filter,
                                        const QString& defaultExtension) override {
        // The closing false turns the overwrite question off, so this form returns the name of an
        // existing file without asking the user.
        return askSaveFile(parent, {filter, defaultExtension, QString(), QString(), false});
    }

    std::optional<QString> askOpenFile(QWidget* parent, const OpenFileRequest& request) override {
        const QString file = QFileDialog::getOpenFileName(parent, QString(), request.startFolder,
                                                          FileDialogFilter(request.filter));
        if (file.isEmpty())
            return std::nullopt;
        return file;
    }

    std::optional<QString> askFolder(QWidget* parent, const QString& title,
                                     const QString& startFolder) override {
        const QString folder = QFileDialog::getExistingDirectory(parent, title, startFolder);
        if (folder.isEmpty())
            return std::nullopt;
        return folder;
    }

    std::optional<QString> askSaveFile(QWidget* parent, const SaveFileRequest& request) override {
        // A dialog object instead of the static getSaveFileName, which has no way to set a default
        // suffix.
        QFileDialog dialog(parent, QString(), request.startFolder,
                           FileDialogFilter(request.filter));
        dialog.setObjectName(QStringLiteral("SaveFileDialog"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The dialog's own question ("… already exists. Do you want to replace it?").
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
        QString suffix = request.defaultExtension;
        if (suffix.startsWith(QLatin1Char('.')))
            suffix.remove(0, 1);
        dialog.setDefaultSuffix(suffix);
        if (!request.proposedName.isEmpty())
            dialog.selectFile(request.proposedName);
        // The second test guards constFirst below, which must not be called on an empty list.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().constFirst();
    }

    bool askAboutPictures(QWidget* parent, const PictureQuestion& question) override {
        QDialog dialog(parent);
        dialog.setObjectName(QStringLiteral("PictureQuestion"));
        dialog.setWindowTitle(QStringLiteral("Kavrel"));
        auto* text = new QLabel(question.text, &dialog);
        text->setWordWrap(true);
        auto* pictures = new QGridLayout;
        // The pairs point into question and copy nothing, which holds because exec() returns
        // before question can go away. The column advances only for a picture that is shown, so
        // with the first left out the second takes column 0.
        const std::pair<const QImage*, const QString*> shown[] = {
            {&question.first, &question.firstCaption}, {&question.second, &question.secondCaption}};
        int column = 0;
        for (const auto& [image, captionText] : shown) {
            if (image->isNull() && captionText->isEmpty())
                continue;
            auto* picture = new QLabel(&dialog);
            picture->setAlignment(Qt::AlignCenter);
            picture->setFrameShape(QFrame::StyledPanel);
            picture->setMinimumSize(PictureSide / 2, PictureSide);
            // Scaling fits the picture into the square and also enlarges small ones: 150 x 210
            // becomes 200 x 280.
            if (image->isNull())
                picture->setText(QStringLiteral("（无图像）"));
            else
                picture->setPixmap(QPixmap::fromImage(image->scaled(
                    PictureSide, PictureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
            auto* caption = new QLabel(*captionText, &dialog);
            caption->setAlignment(Qt::AlignCenter);
            caption->setWordWrap(true);
            pictures->addWidget(picture, 0, column);
            pictures->addWidget(caption, 1, column);
            ++column;
        }
        auto* yes = new QPushButton(question.yes, &dialog);
        auto* no = new QPushButton(question.no, &dialog);
        no->setDefault(true);
        QObject::connect(yes, &QPushButton::clicked, &dialog, &QDialog::accept);
        QObject::connect(no, &QPushButton::clicked, &dialog, &QDialog::reject);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(yes);
        buttons->addWidget(no);
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(text);
        layout->addLayout(pictures);
        layout->addLayout(buttons);
        // The default mark alone is not enough: a focused push button in a dialog takes Enter over
        // from the default one, and the focus could otherwise start on yes, which was created
        // first.
        no->setFocus();
        return dialog.exec() == QDialog::Accepted;
    }

private:
    // The longer side of each picture in the question, in pixels.
    static constexpr int PictureSide = 280;
    // What a window manager's title bar takes besides the title: the window's icon and its
    // buttons (minimise, maximise, close), in the title font's average character widths.
    static constexpr int TitleBarButtonsChars = 16;

    // A short message makes a narrow box, and the window manager cuts its title short ("Ka…"):
    // the box is made at least as wide as the title with the title bar's buttons beside it.
    static void keepTitleWhole(QMessageBox& box) {
        // The bold form of the box's own font stands in for the title bar's, so the width is an
        // estimate. A title 50 pixels wide with an average character of 8 gives 50 + 16 * 8 = 178.
        QFont titleFont = box.font();
        titleFont.setBold(true);
        const QFontMetrics metrics(titleFont);
        const int width = metrics.horizontalAdvance(box.windowTitle()) +
                          TitleBarButtonsChars * metrics.averageCharWidth();
        // QMessageBox sizes itself from its layout, so a minimum width set on the box would not
        // last. A spacer of no height, in a new last row across all columns, widens the layout
        // instead. The grid takes ownership of it; with another kind of layout the box keeps its
        // usual width.
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
            grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                          grid->rowCount(), 0, 1, grid->columnCount());
    }

    static QMessageBox::Icon iconOf(MessageIcon icon) {
        switch (icon) {
        case MessageIcon::Stop:
            return QMessageBox::Critical;
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::Warning:
            break;
        }
        // Reached by Warning and by a value outside the enum; without a default label, compilers
        // can warn when a new enumerator is not handled.
        return QMessageBox::Warning;
    }
};

QtDialogs& realDialogs() {
    static QtDialogs dialogs;
    return dialogs;
}

Dialogs* installedDialogs = nullptr;

} // namespace

Dialogs& AppDialogs() {
    return installedDialogs ? *installedDialogs : realDialogs();
}

// The object must outlive its use here: install nullptr before destroying it. A reference obtained
// earlier from AppDialogs does not follow the change.
void SetAppDialogs(Dialogs* dialogs) {
    installedDialogs = dialogs;
}

SaveFileRequest PhotoSaveRequest(const QString& photoPath, const QString& filter,
                                 const QString& defaultExtension) {
    const QFileInfo photo(photoPath);
    return {filter, defaultExtension, photo.absolutePath(), photo.fileName(), true};
}

// Takes the parts two at a time, description then patterns: "A|*.jpg;*.png|B|*.bmp" gives "A
// (*.jpg *.png);;B (*.bmp)". A last description without patterns is dropped, and an empty filter
// gives an empty string.
QString FileDialogFilter(const QString& filter) {
    QStringList entries;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        entries << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')');
    }
    return entries.join(QStringLiteral(";;"));
}

} // namespace kavrel
