#include "Main.h"
#include "EditorOpener.h"
#include "frmEditPhoto.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kavrel"));
    kavrel::SetEditorOpener([] { kavrel::frmEditPhoto::OpenNew(); });
    if (!kavrel::Main())
        return 0;
    return QApplication::exec();
}
