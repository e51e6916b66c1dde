// Runs the program's real start-up with an editor and dialogs that only report on standard
// output, then stays up until it reads a line (or end of input) on standard input; the line
// "end" ends it through EndProcess, anything else by returning from main.
//   stdout: "message <icon>:<text>" for every message box, "editor" when the editor would
//   open, "ready" once start-up has finished.

#include "Dialogs.h"
#include "EditorOpener.h"
#include "EndProcess.h"
#include "Main.h"

#include <QApplication>

#include <cstdio>
#include <iostream>
#include <string>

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
    if (!kavrel::Main())
        return 0;
    say(QStringLiteral("ready"));
    std::string line;
    std::getline(std::cin, line);
    if (line == "end")
        kavrel::EndProcess(0); // the immediate end, as the windows' Exit does it
    return 0;
}
