#include "Main.h"
#include "AppIdentity.h"
#include "BatchCommand.h"
#include "CommandLine.h"
#include "ProgramStart.h"
#include "QtTranslations.h"
#include "RosterSettings.h"

#include <QApplication>

int main(int argc, char** argv) {
    const kavrel::CommandLine command = kavrel::ParseCommandLine(kavrel::ArgumentList(argc, argv));
    if (command.action == kavrel::CommandLine::Action::Batch) {
        // A batch needs no display: it runs on a server or over ssh as well. It is no window of
        // the running Kavrel, so it neither takes the single-instance lock nor hands over.
        QCoreApplication core(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Kavrel"));
        QCoreApplication::setApplicationVersion(kavrel::ApplicationVersion());
        kavrel::InstallQtTranslations();
        return kavrel::batch::RunBatchCommand(core.arguments(), [](QString* error) {
            return kavrel::desk::ReadRosterSettings(error);
        });
    }
    if (command.action != kavrel::CommandLine::Action::Run) {
        // Help, version and usage errors need no display; they are said again with an
        // application object, so that they name the program and speak the user's language.
        QCoreApplication core(argc, argv);
        kavrel::InstallQtTranslations();
        return kavrel::PrintCommandLineAnswer(kavrel::ParseCommandLine(core.arguments()));
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kavrel"));
    QApplication::setApplicationVersion(kavrel::ApplicationVersion());
    QGuiApplication::setDesktopFileName(QLatin1String(kavrel::ApplicationId));
    QApplication::setWindowIcon(kavrel::ApplicationIcon());
    kavrel::InstallQtTranslations();
    // The process ends only when a window with its exit flag set goes (EndProcess); during a
    // hand-over between the editor and the camera window no window may be visible for a moment.
    QApplication::setQuitOnLastWindowClosed(false);
    kavrel::StartupInputs inputs = kavrel::RealStartupInputs();
    inputs.picture = command.picture;
    if (!kavrel::StartWithEditor(inputs))
        return 0;
    return QApplication::exec();
}
