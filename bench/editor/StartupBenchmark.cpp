// The start of the program with many output profiles in its settings: the real start-up (lock,
// photo folder, the editor window with its profile chooser) from main() until the editor is shown
// and the event loop is idle, in a fresh process each time (nothing cached), for a settings file
// of 1,000, 2,000, 4,000 and 10,000 profiles and for one of 100 MB (the 10,000 profiles and a
// section of notes). Prints the median time of the runs, the peak resident memory and how many
// profiles the chooser offers afterwards. Runs offscreen, in temporary home and XDG folders.
//
//   bench_startup [runs]       (default 3)

#include "frmEditPhoto.h"

#include "EditorOpener.h"
#include "EndProcess.h"
#include "Main.h"
#include "PhotoPathTarget.h"
#include "ProfileStore.h"

#include "BenchDialogs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

using namespace kavrel;

namespace {

// A profile section as the program writes one.
QByteArray profileSection(int number) {
    return "[Profile" + QByteArray::number(number) + "]\n" + "CentringTolerance=10\n" +
           "CheckBackground=0\nCheckCentring=1\nCheckContrast=0\nCheckExposure=1\n" +
           "CheckFaceCount=1\nCheckHeadSize=1\nCheckSharpness=0\nChroma=420\n" +
           "EyeMax=50\nEyeMin=30\nHeadMax=70\nHeadMin=60\nHeadTolerance=5\nHeight=413\n" +
           "MaxBackgroundVariation=40\nMaxLuminance=235\nMinContrast=15\nMinLuminance=60\n" +
           "MinSharpness=20\nName=规格" + QByteArray::number(number) +
           "\nQuality=75\nRing=0\nWidth=295\n\n";
}

// The profiles, then a section of notes (no key the program knows) up to minimumBytes.
bool writeSettings(const QString& configHome, qint64 profiles, qint64 minimumBytes) {
    QDir().mkpath(configHome + QStringLiteral("/Kavrel"));
    QFile file(configHome + QStringLiteral("/Kavrel/Kavrel.ini"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("[PhotoDeal]\nProfile=规格1\n\n");
    for (qint64 n = 1; n <= profiles; ++n)
        file.write(profileSection(int(n)));
    if (file.size() < minimumBytes)
        file.write("[Notes]\n");
    for (qint64 n = 1; file.size() < minimumBytes; ++n)
        file.write("Note" + QByteArray::number(n) + "=" + QByteArray(90, 'x') + "\n");
    return file.error() == QFile::NoError;
}

// The child: the start of main.cpp, timed until the event loop is idle with the editor shown.
int runStart(int argc, char** argv) {
    QElapsedTimer timer;
    timer.start();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kavrel"));
    QApplication::setQuitOnLastWindowClosed(false);
    bench::BenchDialogs dialogs{QString()};
    SetAppDialogs(&dialogs);
    SetEndProcessHandler([](int code) { std::exit(code); });
    SetEditorOpener([](const QString& photoPath) {
        frmEditPhoto::OpenNew(std::make_shared<PhotoPathTarget>(photoPath), QString());
    });
    if (!Main(QString()))
        return 1;
    QTimer::singleShot(0, [&timer] {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        std::printf("%.1f %.1f %zu\n", double(timer.nsecsElapsed()) / 1.0e6,
                    double(usage.ru_maxrss) / 1024.0, AvailableProfiles().size());
        std::fflush(stdout);
        std::_Exit(0);
    });
    return QApplication::exec();
}

// A start that takes longer is reported as such, not waited for.
constexpr int ChildTimeoutMs = 300'000;

struct Figure {
    double ms = 0;
    double peakMB = 0;
    int profiles = 0;
};

Figure measure(const QString& program, qint64 profiles, qint64 minimumBytes, int runs) {
    QTemporaryDir scratch;
    const QString config = scratch.filePath(QStringLiteral("config"));
    if (!writeSettings(config, profiles, minimumBytes))
        return {};
    QDir().mkpath(scratch.filePath(QStringLiteral("home")));
    QDir().mkpath(scratch.filePath(QStringLiteral("runtime")));
    QFile::setPermissions(scratch.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), scratch.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), scratch.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), scratch.filePath(QStringLiteral("state")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                       scratch.filePath(QStringLiteral("runtime")));
    std::vector<Figure> figures;
    for (int run = 0; run < runs; ++run) {
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(program, {QStringLiteral("--start")});
        if (!child.waitForFinished(ChildTimeoutMs)) {
            child.kill();
            child.waitForFinished();
            return {-1, 0, 0};
        }
        if (child.exitCode() != 0) {
            std::fprintf(stderr, "start failed: %s\n", child.readAllStandardError().constData());
            return {};
        }
        const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
        if (fields.size() != 3)
            return {};
        figures.push_back({fields[0].toDouble(), fields[1].toDouble(), fields[2].toInt()});
    }
    std::sort(figures.begin(), figures.end(),
              [](const Figure& a, const Figure& b) { return a.ms < b.ms; });
    Figure median = figures[figures.size() / 2];
    for (const Figure& figure : figures)
        median.peakMB = std::max(median.peakMB, figure.peakMB);
    return median;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], "--start") == 0)
        return runStart(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const QString program = QString::fromLocal8Bit(argv[0]);
    std::printf("%-28s %12s %12s %10s\n", "settings", "start ms", "peak MB", "offered");
    const auto report = [&](const char* what, qint64 profiles, qint64 bytes) {
        const Figure figure = measure(program, profiles, bytes, runs);
        if (figure.ms < 0)
            std::printf("%-28s %12s\n", what, "> 300 s");
        else
            std::printf("%-28s %12.1f %12.1f %10d\n", what, figure.ms, figure.peakMB,
                        figure.profiles);
        std::fflush(stdout);
    };
    report("no profiles", 0, 0);
    for (const qint64 profiles : {1000, 2000, 4000, 10000})
        report(qPrintable(QStringLiteral("%1 profiles").arg(profiles)), profiles, 0);
    report("10000 profiles in 100 MB", 10000, 100LL * 1024 * 1024);
    return 0;
}
