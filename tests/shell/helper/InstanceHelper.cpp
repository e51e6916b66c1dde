// Runs the program's real start-up (for the picture named as its argument, if any) with an
// editor and dialogs that only report on standard output, then runs its event loop until it
// reads a line (or end of input) on standard input; the line "end" ends it through EndProcess,
// "crash <how>" crashes it (segv, bus, fpe, ill, abort on the main thread; segv-thread on
// another), anything else by returning from main.
//   stdout: "message <icon>:<text>" for every message box, "editor" when the editor would
//   open, "ready" once start-up has finished, "handed <path>" for a picture a later start
//   hands over (taken unless its name ends in "busy.jpg").

#include "Dialogs.h"
#include "EditorOpener.h"
#include "EndProcess.h"
#include "Main.h"
#include "PictureHandOff.h"

#include <QApplication>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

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

// Crashes as `how` says, for real where it can: a write to address 0x10, a read past the end
// of a mapped file, an illegal instruction, abort(). No core is dumped.
void crash(const std::string& how) {
    ::prctl(PR_SET_DUMPABLE, 0);
    if (how == "segv" || how == "segv-thread") {
        volatile std::uintptr_t address = 0x10;
        *reinterpret_cast<volatile int*>(address) = 1;
    } else if (how == "bus") {
        char name[] = "/tmp/kavrel-bus-XXXXXX";
        const int fd = ::mkstemp(name);
        ::unlink(name);
        void* mapped = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
        if (mapped != MAP_FAILED)
            std::printf("%d\n", *static_cast<volatile char*>(mapped));
    } else if (how == "fpe") {
        std::raise(SIGFPE);
    } else if (how == "ill") {
        __builtin_trap();
    } else if (how == "abort") {
        std::abort();
    }
    say(QStringLiteral("no crash"));
}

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
        if (line == "crash segv-thread")
            crash("segv-thread");
        if (line.rfind("crash ", 0) == 0)
            QMetaObject::invokeMethod(qApp, [how = line.substr(6)] { crash(how); });
        QMetaObject::invokeMethod(qApp, [end = line == "end"] {
            if (end)
                kavrel::EndProcess(0); // the immediate end, as the windows' Exit does it
            QCoreApplication::quit();
        });
    }).detach();
    return QApplication::exec();
}
