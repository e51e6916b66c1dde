#include "Main.h"
#include "EditorOpener.h"
#include "PhotoPathTarget.h"
#include "frmEditPhoto.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kavrel"));
    // The process ends only when a window with its exit flag set goes (EndProcess); during a
    // hand-over between the editor and the camera window no window may be visible for a moment.
    QApplication::setQuitOnLastWindowClosed(false);
    kavrel::SetEditorOpener([](const QString& photoPath) {
        kavrel::frmEditPhoto::OpenNew(std::make_shared<kavrel::PhotoPathTarget>(photoPath));
    });
    if (!kavrel::Main())
        return 0;
    return QApplication::exec();
}
