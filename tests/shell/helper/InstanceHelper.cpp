// Runs the program's real start-up (for the picture named as its argument, if any) with an
// editor and dialogs that only report on standard output, then runs its event loop until it
// reads a line (or end of input) on standard input; the line "end" ends it through EndProcess,
// anything else by returning from main.
//   stdout: "message <icon>:<text>" for every message box, "editor" when the editor would
//   open, "ready" once start-up has finished, "handed <path>" for a picture a later start
//   hands over (taken unless its name ends in "busy.jpg").

#include "Dialogs.h"
#include "EditorOpener.h"
#include "EndProcess.h"
#include "Main.h"
#include "PictureHandOff.h"

#include <QApplication>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

namespace {

void say(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class ReportingDialogs final : public kavrel::Dialogs {
public:
    void message(QWidget*, const QString& text, kavrel::MessageIcon icon) override {
        const char* name = icon == kavrel::MessageIcon::Stop      ? "stop"
                           : icon == kavrel::MessageIcon::Warning ? "warning"
                                                                  : "information";
        say(QStringLiteral("message %1:%2").arg(QLatin1String(name), text));
    }
    std::optional<QString> openFileName(QWidget*, const QString&) override { return {}; }
    std::optional<QString> saveFileName(QWidget*, const QString&, const QString&) override {
        return {};
    }
};

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ReportingDialogs dialogs;
    kavrel::SetAppDialogs(&dialogs);
    kavrel::SetEditorOpener([](const QString&) { say(QStringLiteral("editor")); });
    kavrel::SetHandedPictureReceiver([](const QString& picture) {
        say(QStringLiteral("handed ") + picture);
        return !picture.endsWith(QStringLiteral("busy.jpg"));
    });
    if (!kavrel::Main(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString()))
        return 0;
    say(QStringLiteral("ready"));
    // Standard input is read on a thread of its own, so that the event loop serves meanwhile.
    std::thread([] {
        std::string line;
        std::getline(std::cin, line);
        QMetaObject::invokeMethod(qApp, [end = line == "end"] {
            if (end)
                kavrel::EndProcess(0); // the immediate end, as the windows' Exit does it
            QCoreApplication::quit();
        });
    }).detach();
    return QApplication::exec();
}
