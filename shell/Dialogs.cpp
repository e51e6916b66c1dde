#include "Dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

namespace kavrel {

namespace {

class QtDialogs final : public Dialogs {
public:
    void message(QWidget* parent, const QString& text, MessageIcon icon) override {
        QMessageBox box(iconOf(icon), QStringLiteral("Kavrel"), text, QMessageBox::Ok, parent);
        box.exec();
    }

    std::optional<QString> openFileName(QWidget* parent, const QString& filter) override {
        return askOpenFile(parent, {filter, QString()});
    }

    std::optional<QString> saveFileName(QWidget* parent, const QString& filter,
                                        const QString& defaultExtension) override {
        return askSaveFile(parent, {filter, defaultExtension, QString(), QString(), false});
    }

    std::optional<QString> askOpenFile(QWidget* parent, const OpenFileRequest& request) override {
        const QString file = QFileDialog::getOpenFileName(parent, QString(), request.startFolder,
                                                          FileDialogFilter(request.filter));
        if (file.isEmpty())
            return std::nullopt;
        return file;
    }

    std::optional<QString> askSaveFile(QWidget* parent, const SaveFileRequest& request) override {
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
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().constFirst();
    }

    bool ask(QWidget* parent, const Question& question) override {
        QMessageBox box(iconOf(question.icon), QStringLiteral("Kavrel"), question.text,
                        QMessageBox::NoButton, parent);
        QPushButton* yes = box.addButton(question.yes, QMessageBox::AcceptRole);
        QPushButton* no = box.addButton(question.no, QMessageBox::RejectRole);
        box.setDefaultButton(no);
        box.setEscapeButton(no);
        box.exec();
        return box.clickedButton() == yes;
    }

private:
    static QMessageBox::Icon iconOf(MessageIcon icon) {
        switch (icon) {
        case MessageIcon::Stop:
            return QMessageBox::Critical;
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::Warning:
            break;
        }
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

void SetAppDialogs(Dialogs* dialogs) {
    installedDialogs = dialogs;
}

SaveFileRequest PhotoSaveRequest(const QString& photoPath, const QString& filter,
                                 const QString& defaultExtension) {
    const QFileInfo photo(photoPath);
    return {filter, defaultExtension, photo.absolutePath(), photo.fileName(), true};
}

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
