// The attacks that need a process of their own: the real start with a FIFO under one of the
// files it reads, and a real editor's save killed part-way.

#include "Attacks.h"

#include "Dialogs.h"
#include "EditorOpener.h"
#include "EndProcess.h"
#include "Main.h"
#include "OwnFiles.h"
#include "PhotoPathTarget.h"
#include "PictureHandOff.h"
#include "frmEditPhoto.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace kavrel::attack {

namespace {

// Messages go to the standard error, one line each; the save dialog answers with one file.
class ChildDialogs final : public Dialogs {
public:
    explicit ChildDialogs(QString saveAs = {}) : m_saveAs(std::move(saveAs)) {}
    void message(QWidget*, const QString& text, MessageIcon) override {
        // Line breaks become spaces so that one message stays one line of output. FifosAtStart
        // searches this output for "message:" and for the name of the FIFO.
        std::fprintf(stderr, "message: %s\n", qPrintable(QString(text).replace(u'\n', u' ')));
        std::fflush(stderr);
    }
    std::optional<QString> openFileName(QWidget*, const QString&) override { return {}; }
    std::optional<QString> saveFileName(QWidget*, const QString&, const QString&) override {
        // An empty path stands for Cancel, which is what the start child uses; the save child
        // passes its target file.
        if (m_saveAs.isEmpty())
            return {};
        return m_saveAs;
    }

private:
    QString m_saveAs;
};

// Starts from this process's own environment and overrides the entries of FreshEnvironment.
// Splitting at the first '=' alone keeps later ones in the value: "HOME=/tmp/a=b/home" gives HOME
// and "/tmp/a=b/home".
QProcessEnvironment environmentOf(const QString& root) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : FreshEnvironment(root))
        environment.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    return environment;
}

// The child of a start: main.cpp's start, until the event loop is idle.
int childStart(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kavrel"));
    QApplication::setQuitOnLastWindowClosed(false);
    ChildDialogs dialogs;
    SetAppDialogs(&dialogs);
    // _Exit ends the child at once, without destructors or atexit handlers, so nothing in the
    // teardown can block or change files after the start has decided to end.
    SetEndProcessHandler([](int code) { std::_Exit(code); });
    SetEditorOpener([](const QString& photoPath) {
        frmEditPhoto::OpenNew(std::make_shared<PhotoPathTarget>(photoPath), QString());
    });
    if (!Main(QString()))
        return 3;
    // A zero timer fires once the event loop runs, so "started" is printed only if Main returned
    // and the loop was reached. The flush is needed because standard output is buffered on a pipe
    // and _Exit would drop the text.
    QTimer::singleShot(0, [] {
        std::printf("started\n");
        std::fflush(stdout);
        std::_Exit(0);
    });
    return QApplication::exec();
}

// The child of a save: the real editor with a picture, cut, then 保存 into folder.
int childSave(int argc, char** argv, const QString& folder) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kavrel"));
    // The same path is the photo's target and the answer of the save dialog, so the save ends in
    // the given folder whichever of the two the editor uses.
    const QString target = folder + QStringLiteral("/Student.jpg");
    ChildDialogs dialogs(target);
    SetAppDialogs(&dialogs);
    SetEndProcessHandler([](int code) { std::_Exit(code); });
    // The source picture lies in a folder of its own, so the photo folder that the parent lists
    // afterwards holds nothing but what the save put there.
    QTemporaryDir pictures;
    const QString picture = pictures.filePath(QStringLiteral("face.png"));
    QImage image(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            image.setPixel(x, y, qRgb(x * 255 / 640, y * 255 / 480, (x ^ y) & 0xFF));
    image.save(picture);
    frmEditPhoto* editor =
        frmEditPhoto::OpenNew(std::make_shared<PhotoPathTarget>(target), picture);
    // The picture has to be visible before the actions below are triggered, so events run here
    // until it is, for at most 10 seconds.
    static_cast<void>(
        QTest::qWaitFor([editor] { return editor->model().view.pictureVisible; }, 10'000));
    editor->findChild<QAction*>(QStringLiteral("Edit"))->trigger();
    // The parent starts its clock when it reads this line, so it must be flushed directly before
    // the save is triggered. Anything slow placed in between would shift the delays of
    // KillsDuringSave.
    std::printf("saving\n");
    std::fflush(stdout);
    editor->findChild<QAction*>(QStringLiteral("Save"))->trigger();
    std::printf("saved\n");
    std::fflush(stdout);
    return 0;
}

} // namespace

// Creates the folders and returns the matching variables as KEY=value entries; nothing is set in
// the calling process. The runtime folder is limited to its owner because the XDG rules demand
// mode 0700 for it.
QStringList FreshEnvironment(const QString& root) {
    for (const char* folder : {"home", "config", "data", "state", "runtime"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(folder));
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return {QStringLiteral("QT_QPA_PLATFORM=offscreen"),
            QStringLiteral("HOME=") + root + "/home",
            QStringLiteral("XDG_CONFIG_HOME=") + root + "/config",
            QStringLiteral("XDG_DATA_HOME=") + root + "/data",
            QStringLiteral("XDG_STATE_HOME=") + root + "/state",
            QStringLiteral("XDG_RUNTIME_DIR=") + root + "/runtime"};
}

// Reads argv[2] without a check, so the caller must have seen --child and a mode. An unknown mode,
// or a save without a folder, gives exit code 2.
int RunChild(int argc, char** argv) {
    const QString mode = QString::fromLocal8Bit(argv[2]);
    if (mode == QLatin1String("start"))
        return childStart(argc, argv);
    if (mode == QLatin1String("save") && argc > 3)
        return childSave(argc, argv, QString::fromLocal8Bit(argv[3]));
    return 2;
}

// ---- 5. A FIFO under a file the start reads ------------------------------------------------

Tally FifosAtStart(const QString& program) {
    Tally tally;
    tally.category = QStringLiteral("5 FIFOs under the files read at start");
    // The lock is named after the program file without its last suffix: /opt/kavrel-attack gives
    // kavrel-attack.lock. The child runs the same file, so the name has to be worked out from the
    // program and not written down.
    const QString lockName = QFileInfo(program).completeBaseName() + QStringLiteral(".lock");
    // Each with the roster in use, so that the start opens it and its kept records.
    const QStringList files{
        QStringLiteral("config/Kavrel/Kavrel.ini"),
        QStringLiteral("config/Kavrel/Capture.ini"),
        QStringLiteral("data/Kavrel/pending-records.json"),
        QStringLiteral("data/Kavrel/roster.sqlite"),
        QStringLiteral("data/Kavrel/roster.sqlite-wal"),
        QStringLiteral("data/Kavrel/roster.sqlite-shm"),
        QStringLiteral("data/Kavrel/roster.sqlite-journal"),
        QStringLiteral("runtime/") + lockName,
    };
    for (const QString& file : files) {
        // A new root for each file keeps one FIFO or leftover from affecting the next start.
        QTemporaryDir root;
        const QProcessEnvironment environment = environmentOf(root.path());
        // Kavrel.ini is written as a real file unless it is the one under test. Were it written
        // first there too, mkfifo would fail because the name exists, and no FIFO would be tried.
        if (!file.endsWith(QStringLiteral("Kavrel.ini"))) {
            QDir().mkpath(root.filePath(QStringLiteral("config/Kavrel")));
            QFile settings(root.filePath(QStringLiteral("config/Kavrel/Kavrel.ini")));
            settings.open(QIODevice::WriteOnly);
            settings.write("[Roster]\nStore=sqlite\nInUse=1\nDesk=attack\n");
        }
        const QString fifo = root.filePath(file);
        QDir().mkpath(QFileInfo(fifo).absolutePath());
        ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
        QProcess child;
        child.setProcessEnvironment(environment);
        QElapsedTimer timer;
        timer.start();
        child.start(program, {QStringLiteral("--child"), QStringLiteral("start")});
        // Opening a FIFO for reading blocks until a writer comes, and none ever does here. A start
        // that falls into this never ends by itself, so 15 seconds without an exit count as hung.
        const bool finished = child.waitForFinished(15'000);
        if (!finished) {
            child.kill();
            // Waits again after the kill, so the child is gone before its output is read and
            // before the QProcess is destroyed.
            child.waitForFinished();
        }
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(child.readAllStandardError());
        const bool said =
            err.contains(QStringLiteral("message:")) && err.contains(QFileInfo(fifo).fileName());
        // lstat looks at the name itself without opening it or following a link. Opening the FIFO
        // here could block this process just as it would the child.
        const bool stillFifo = [&] {
            struct stat info {};
            return ::lstat(QFile::encodeName(fifo).constData(), &info) == 0 &&
                   S_ISFIFO(info.st_mode);
        }();
        // The start must end, and leave the FIFO as it was; a message names it, or the desk
        // shows the problem in its panel (the roster's files).
        const bool hung = !finished;
        // A start that went on in spite of the FIFO counts as refused too, as does one whose
        // message names the file. Failure is judged apart from that: the child hung, or the FIFO
        // is no longer there.
        tally.count(said || out.contains(QStringLiteral("started")), hung || !stillFifo,
                    QStringLiteral("%1: %2 after %3 ms%4")
                        .arg(file, hung ? QStringLiteral("still waiting") : QStringLiteral("ended"))
                        .arg(timer.elapsed())
                        .arg(stillFifo ? QString() : QStringLiteral(", the FIFO was replaced")));
        std::printf("    %-36s %s in %lld ms%s\n", qPrintable(file),
                    hung ? "HUNG"
                         : (out.contains(QStringLiteral("started")) ? "started" : "refused"),
                    timer.elapsed(), said ? ", with a message naming it" : "");
    }
    return tally;
}

// ---- 6. Kills during a plain save -----------------------------------------------------------

Tally KillsDuringSave(const QString& program) {
    Tally tally;
    tally.category = QStringLiteral("6 kills during a plain save");
    // One save run through: how long it takes from its start to its message.
    const auto startSave = [&program](QProcess& child, const QString& root, const QString& folder) {
        // Returns true only when the first line the child prints begins with "saving", so the
        // caller's timing starts at the save and leaves out the start of the application and the
        // loading of the picture.
        child.setProcessEnvironment(environmentOf(root));
        child.start(program, {QStringLiteral("--child"), QStringLiteral("save"), folder});
        return child.waitForStarted() &&
               QTest::qWaitFor([&] { return child.canReadLine(); }, 30'000) &&
               child.readLine().startsWith("saving");
    };
    // Used for the fine steps below if the measuring run does not get as far as its save.
    double wholeMs = 250;
    {
        QTemporaryDir root;
        QProcess child;
        QElapsedTimer timer;
        if (startSave(child, root.path(), root.path())) {
            timer.start();
            child.waitForFinished();
            wholeMs = double(timer.nsecsElapsed()) / 1e6;
        }
    }
    // Every 10 ms through the whole save, then every 0.1 ms through its last 10 ms: the bitmap
    // read back, the photo encoded and moved into place.
    std::vector<double> delays;
    // Gives 44 delays, from 0 to 430 ms.
    for (int ms = 0; ms <= 430; ms += 10)
        delays.push_back(ms);
    // With a save of 250 ms this runs from 240 ms up to 250 ms in about 100 steps. The lower bound
    // of 0 keeps a save shorter than 10 ms from giving negative delays.
    for (double ms = std::max(0.0, wholeMs - 10); ms < wholeMs; ms += 0.1)
        delays.push_back(ms);
    int leftBehind = 0;
    int removedAtStart = 0;
    for (const double delay : delays) {
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("Photo"));
        QDir().mkpath(folder);
        QProcess child;
        if (!startSave(child, root.path(), folder)) {
            tally.count(false, true, QStringLiteral("the save did not start"));
            child.kill();
            child.waitForFinished();
            continue;
        }
        // The delay is in milliseconds and usleep takes microseconds, so 240.1 becomes 240,100. A
        // plain sleep is used because running events here would make the moment of the kill less
        // exact.
        QThread::usleep(ulong(delay * 1000));
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished();
        // Names that begin with a dot are listed only with QDir::Hidden; without it the leftovers
        // would go unseen and the tally would look perfect.
        const QStringList left = QDir(folder)
                                     .entryList(QDir::Files | QDir::Hidden | QDir::System)
                                     .filter(QRegularExpression(QStringLiteral("^\\.")));
        // A hidden .bmp counts as a failure even if the cleanup below removes it, while other
        // hidden files fail only if they outlast it.
        bool pixels = false;
        for (const QString& name : left) {
            pixels = pixels || name.endsWith(QStringLiteral(".bmp"));
            ++leftBehind;
            // The next start, a while later: its own leftovers go.
            QFile file(QDir(folder).filePath(name));
            file.open(QIODevice::ReadWrite);
            // The cleanup below gets a limit of 60 seconds ago, and a file left by a kill just now
            // would be newer than that. Setting its time back an hour makes it old enough;
            // setFileTime needs the file open.
            file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                             QFileDevice::FileModificationTime);
        }
        removedAtStart += RemoveLeftoverFiles(folder, QDateTime::currentDateTime().addSecs(-60));
        const QStringList afterStart = QDir(folder)
                                           .entryList(QDir::Files | QDir::Hidden | QDir::System)
                                           .filter(QRegularExpression(QStringLiteral("^\\.")));
        tally.count(false, pixels || !afterStart.isEmpty(),
                    QStringLiteral("killed %1 ms after 保存: %2 left, %3 after the next start")
                        .arg(delay, 0, 'f', 1)
                        .arg(left.join(u' '))
                        .arg(afterStart.join(u' ')));
    }
    std::printf("    a save takes %.1f ms; %d kills: %d hidden files left in the photo folder, %d "
                "removed by the next start\n",
                wholeMs, tally.tried, leftBehind, removedAtStart);
    return tally;
}

} // namespace kavrel::attack
