// Qt's own translations, and the real file dialog of the dialog seam under them.

#include "QtTranslations.h"
#include "Dialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include <functional>

namespace kavrel {
namespace {

// Finds the translators as children of the application, so it reaches only those that have it as
// parent. The application outlives each test: a translator left behind would turn the English
// expected by another test into Chinese. findChildren returns a separate list, so deleting while
// walking it is fine.
void removeQtTranslations() {
    for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

// Looked up afresh at each call; when no installed translator knows the text, the source "OK"
// itself comes back.
QString okText() {
    return QCoreApplication::translate("QPlatformTheme", "OK");
}

TEST(QtTranslations, ChineseWhereQtHasItEnglishWhereItHasNone) {
    // A guard rather than a last line, because a failed ASSERT returns from the middle of the
    // test.
    const auto restore = qScopeGuard(removeQtTranslations);
    // Has to come before the Chinese is installed, otherwise "OK" would already be translated.
    EXPECT_FALSE(InstallQtTranslations(QLocale(QLocale::Swahili, QLocale::Kenya)));
    EXPECT_EQ(okText(), QStringLiteral("OK"));
    ASSERT_TRUE(InstallQtTranslations(QLocale(QLocale::Chinese, QLocale::China)))
        << "no qtbase_zh_CN.qm (Debian package qt6-translations-l10n)";
    EXPECT_EQ(okText(), QStringLiteral("确定"));
    // Made after the installation, so that its button gets the translated text when it is created.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Kavrel"), QStringLiteral("x"),
                    QMessageBox::Ok);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
}

// Runs `step` on each modal window that comes up, until it returns false; never blocks, since
// the last step closes what it found.
void onModalWindows(std::function<bool(QWidget*)> step) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer,
                     [timer, step, seen = (QWidget*)nullptr, ticks = 0]() mutable {
                         QWidget* modal = QApplication::activeModalWidget();
                         // seen holds only the latest window, so a window that becomes active
                         // again after another one counts as new: dialog, question, dialog gives
                         // three calls of step. 500 ticks of 10 ms end the watch after about five
                         // seconds.
                         if (++ticks > 500 || (modal != nullptr && modal != seen && !step(modal))) {
                             timer->stop();
                             timer->deleteLater();
                         }
                         if (modal != nullptr)
                             seen = modal;
                     });
    // The timer first fires once events are processed, so this must be called before the call that
    // opens the window and blocks.
    timer->start(10);
}

// The real save dialog of a photo: it starts in the photo's folder with its name proposed,
// speaks Chinese with Qt's translations, and asks before it replaces the photo.
TEST(RealSaveDialog, StartsAtThePhotoAsksBeforeReplacingAndSpeaksChinese) {
    const auto restore = qScopeGuard(removeQtTranslations);
    ASSERT_TRUE(InstallQtTranslations(QLocale(QLocale::Chinese, QLocale::China)));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString photo = folder.filePath(QStringLiteral("Student.jpg"));
    {
        QFile file(photo);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the last photo");
    }

    QString startFolder, proposedName, filter, title, saveButton, question, noButton;
    bool confirms = false;
    // Three visits are expected: the dialog is read and accepted, the question is read and
    // answered no, and the dialog comes back and is cancelled. The accept is queued because it
    // opens the question and waits for it; called directly, it would hold up this very step. The
    // results are captured by reference and outlive the blocking call below.
    onModalWindows([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            // The title is filled on the first visit, so having one marks the second.
            if (!title.isEmpty()) {
                dialog->reject(); // back from the question: cancel
                return false;
            }
            startFolder = dialog->directory().absolutePath();
            // This is the name Qt's own dialog gives its field. If it is not found, proposedName
            // stays empty and the check at the end fails.
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                proposedName = name->text();
            filter = dialog->nameFilters().join(QStringLiteral(";;"));
            title = dialog->windowTitle();
            confirms = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
            if (auto* buttons = dialog->findChild<QDialogButtonBox*>()) {
                if (QPushButton* save = buttons->button(QDialogButtonBox::Save))
                    saveButton = save->text();
            }
            // As if the operator took the proposed name.
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            return true;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            question = box->text();
            noButton =
                box->button(QMessageBox::No) ? box->button(QMessageBox::No)->text() : QString();
            box->button(QMessageBox::No)->click();
            return true;
        }
        return true;
    });
    // Returns only when the dialog has closed, so by then the steps above have filled the results.
    const std::optional<QString> chosen = AppDialogs().askSaveFile(
        nullptr, PhotoSaveRequest(photo, QStringLiteral("图片文件（*.jpg;）|*.jpg"),
                                  QStringLiteral(".jpg")));

    EXPECT_FALSE(chosen.has_value());
    EXPECT_EQ(startFolder, folder.path());
    EXPECT_EQ(proposedName, QStringLiteral("Student.jpg"));
    EXPECT_EQ(filter, QStringLiteral("图片文件（*.jpg;） (*.jpg)"));
    EXPECT_TRUE(confirms);
    EXPECT_EQ(title, QStringLiteral("另存为"));
    EXPECT_EQ(saveButton, QStringLiteral("保存(&S)"));
    EXPECT_TRUE(question.contains(QStringLiteral("Student.jpg"))) << question.toStdString();
    EXPECT_EQ(noButton, QStringLiteral("否(&N)"));
    QFile file(photo);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Declining the question must leave the old photo byte for byte, not merely return no name.
    EXPECT_EQ(file.readAll(), QByteArray("the last photo"));
}

} // namespace
} // namespace kavrel
