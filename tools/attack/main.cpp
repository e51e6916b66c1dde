// kavrel-attack: hostile inputs against Kavrel's own code, with a tally for each kind.
//
//   kavrel-attack [category numbers...]     (default: all; e.g. "kavrel-attack 1 5 9")
//
// 1 cut JPEGs closed with an end marker, 2 rosters whose values fill the disk, 3 the import
// dialog with wide tables and long fields, 4 workbook row numbers, 5 FIFOs under the files the
// start reads (real starts in child processes), 6 kills during a plain save of the real editor
// (44 child processes), 8 writes through links and onto another account's files, 9 the smaller
// ones (NUL on SQLite, and on PostgreSQL when PGHOST names a server: `pg_virtualenv -t
// build/kavrel-attack 9`; UTF-16 that is not; Windows' device names; 200 hand-off requests at
// once). Start-up times (7) are build/bench_startup's. Everything runs offscreen in temporary
// home and XDG folders; the exit status is the number of failures.

#include "Attacks.h"

#include "AppPaths.h"
#include "EndProcess.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <set>

using namespace kavrel;
using namespace kavrel::attack;

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--child") == 0)
        return RunChild(argc, argv);
    QTemporaryDir root;
    for (const QString& entry : FreshEnvironment(root.path()))
        qputenv(entry.section(u'=', 0, 0).toLocal8Bit(), entry.section(u'=', 1).toLocal8Bit());
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kavrel"));
    QApplication::setQuitOnLastWindowClosed(false);
    AppPath = root.path();
    SetEndProcessHandler([](int) {});
    const QString program = QApplication::applicationFilePath();

    std::set<int> wanted;
    for (int i = 1; i < argc; ++i)
        wanted.insert(std::atoi(argv[i]));
    const auto want = [&wanted](int category) {
        return wanted.empty() || wanted.count(category) > 0;
    };
    std::vector<Tally> tallies;
    const auto run = [&](int category, const std::function<Tally()>& attack) {
        if (!want(category))
            return;
        std::printf("== %d ...\n", category);
        std::fflush(stdout);
        tallies.push_back(attack());
    };
    run(1, CutJpegs);
    run(2, RosterValues);
    run(3, ImportDialogs);
    run(4, WorkbookRows);
    run(5, [&] { return FifosAtStart(program); });
    run(6, [&] { return KillsDuringSave(program); });
    run(8, Links);
    run(9, SmallerOnes);

    int failures = 0;
    std::printf("\n%-48s %7s %8s %9s\n", "attack", "tried", "refused", "failures");
    for (const Tally& tally : tallies) {
        std::printf("%-48s %7d %8d %9d\n", qPrintable(tally.category), tally.tried, tally.refused,
                    tally.failures);
        for (const QString& note : tally.notes)
            std::printf("    failure: %s\n", qPrintable(note));
        failures += tally.failures;
    }
    return failures;
}
