#include "Dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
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
        const QString file =
            QFileDialog::getOpenFileName(parent, QString(), QString(), FileDialogFilter(filter));
        if (file.isEmpty())
            return std::nullopt;
        return file;
    }

    std::optional<QString> saveFileName(QWidget* parent, const QString& filter,
                                        const QString& defaultExtension) override {
        QFileDialog dialog(parent, QString(), QString(), FileDialogFilter(filter));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The photo file is replaced without asking: the operator saves one photo after another.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        QString suffix = defaultExtension;
        if (suffix.startsWith(QLatin1Char('.')))
            suffix.remove(0, 1);
        dialog.setDefaultSuffix(suffix);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().constFirst();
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
