// The roster at exam scale: 50,000 examinees.
//
//   import   reading, checking and writing a whole CSV or XLSX roster into a new SQLite file
//            (and each step on its own; the write also into PostgreSQL)
//   search   one search of the roster panel, as typed keystroke by keystroke, and the slowest
//            keystroke on its own (text nobody holds: a scan of the whole roster)
//   claim    "next examinee" on a roster being worked through (each claimed examinee is then
//            recorded as taken, outside the timing)
//
// The PostgreSQL figures need a server: run under pg_virtualenv, e.g.
//     pg_virtualenv -t build/bench_roster

#include "PhotoFileName.h"
#include "RosterCheck.h"
#include "RosterColumns.h"
#include "RosterFixtures.h"
#include "RosterStore.h"
#include "RosterTable.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

using namespace kavrel::roster;

// The fixture files and the directly filled stores share this size, so the read, check and write
// figures describe the same amount of work as the whole import.
constexpr int Examinees = 50000;

// Paths of the two fixture files, inside the folder that owns them. An empty problem means both
// were written; otherwise it holds the first error, and importInto passes it on instead of
// measuring.
struct Files {
    QTemporaryDir folder;
    QString csv;
    QString xlsx;
    QString problem;
};

// The lambda runs on the first call only, so both files are generated once per process, and each
// later call returns the same object.
const Files& files() {
    static Files* made = [] {
        auto* files = new Files;
        const QList<QStringList> rows = test::RosterRows(Examinees);
        files->csv = files->folder.filePath(QStringLiteral("roster.csv"));
        files->xlsx = files->folder.filePath(QStringLiteral("roster.xlsx"));
        files->problem = test::WriteCsvFixture(files->csv, test::RosterHeader(), rows,
                                               test::CsvEncoding::Utf8WithBom);
        // The XLSX file is attempted only after the CSV succeeded, so a second result cannot
        // overwrite the first error.
        if (files->problem.isEmpty())
            files->problem = test::WriteXlsxRoster(files->xlsx, test::RosterHeader(), rows);
        return files;
    }();
    return *made;
}

// Covers the import's first two stages. A file that cannot be read marks the benchmark as skipped
// and gives an empty check.
ImportCheck readAndCheck(const QString& path, benchmark::State& state) {
    const TableRead read = ReadRosterTable(path);
    if (!read.ok()) {
        state.SkipWithError(read.error.toStdString().c_str());
        return {};
    }
    // The first row serves as the header that decides which column is which. CheckRosterRows then
    // gets the whole table, header row included.
    const std::optional<ColumnMapping> mapping = RecogniseColumns(read.table.rows.first().cells);
    return CheckRosterRows(read.table, *mapping, FileNamePattern());
}

// The config holds only a path into the folder, so the folder must outlive every store opened from
// it: QTemporaryDir deletes its contents when destroyed.
StoreConfig sqliteConfig(const QTemporaryDir& folder) {
    StoreConfig config;
    config.sqliteFile = folder.filePath(QStringLiteral("roster.sqlite"));
    config.desk = QStringLiteral("bench");
    return config;
}

// Without a test database this returns nothing, and main then registers the SQLite benchmarks
// alone. The reason goes to stderr, apart from the results on stdout.
std::optional<StoreConfig> postgresConfig() {
    QString whyNot;
    std::optional<StoreConfig> config = test::PostgresTestConfig(QStringLiteral("bench"), &whyNot);
    if (!config)
        std::fprintf(stderr, "PostgreSQL figures left out: %s\n", whyNot.toLocal8Bit().constData());
    return config;
}

// A store holding the whole roster, from a clean start.
std::unique_ptr<RosterStore> filledStore(const StoreConfig& config, benchmark::State& state) {
    // The old data must go before the store is opened, or the import would meet the examinees left
    // by the previous benchmark, which uses the same config.
    if (config.kind == StoreKind::Postgres)
        test::ResetPostgresRoster(config);
    else
        QFile::remove(config.sqlitePath());
    StoreError error;
    std::unique_ptr<RosterStore> store = RosterStore::open(config, &error);
    // A store that opened but could not be filled is dropped too. Callers therefore get either a
    // full roster or null with the skip already recorded, and simply return on null.
    if (store && !store->importExaminees(test::RosterExaminees(Examinees)).ok())
        store.reset();
    if (!store)
        state.SkipWithError("cannot fill the roster");
    return store;
}

// Times the whole path from file to database. The fixture check stands before the loop, so if the
// files have yet to be generated, that happens outside the timing.
void importInto(const QString& path, benchmark::State& state) {
    if (!files().problem.isEmpty())
        return state.SkipWithError(files().problem.toStdString().c_str());
    for (auto _ : state) {
        state.PauseTiming();
        // A new folder per pass means each import creates its database from nothing. It is
        // declared before the store, so the store is closed before the folder and its database
        // file are deleted.
        QTemporaryDir folder;
        state.ResumeTiming();
        const ImportCheck check = readAndCheck(path, state);
        StoreError error;
        std::unique_ptr<RosterStore> store = RosterStore::open(sqliteConfig(folder), &error);
        if (!store || !store->importExaminees(check.examinees).ok())
            return state.SkipWithError("the import failed");
    }
}

void BM_ImportCsv(benchmark::State& state) {
    importInto(files().csv, state);
}
// The count is fixed, so the library does not search for one of its own; the reported time is the
// total of the five passes divided by five.
BENCHMARK(BM_ImportCsv)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ImportXlsx(benchmark::State& state) {
    importInto(files().xlsx, state);
}
BENCHMARK(BM_ImportXlsx)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReadCsv(benchmark::State& state) {
    // DoNotOptimize makes the row count count as used, so the compiler cannot drop the read as
    // having no effect.
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadRosterTable(files().csv).table.rows.size());
}
BENCHMARK(BM_ReadCsv)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReadXlsx(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadRosterTable(files().xlsx).table.rows.size());
}
BENCHMARK(BM_ReadXlsx)->Unit(benchmark::kMillisecond)->Iterations(5);

// The table and its mapping are prepared before the loop, which leaves only the row check, with a
// new FileNamePattern each pass, in the measured time.
void BM_CheckRows(benchmark::State& state) {
    const TableRead read = ReadRosterTable(files().csv);
    const ColumnMapping mapping = *RecogniseColumns(read.table.rows.first().cells);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            CheckRosterRows(read.table, mapping, FileNamePattern()).examinees.size());
}
BENCHMARK(BM_CheckRows)->Unit(benchmark::kMillisecond)->Iterations(5);

// The examinees are built once, before the loop, and the old roster is removed while the timer is
// paused. What is timed is opening the store, importing into it and closing it.
void writeRoster(benchmark::State& state, const StoreConfig& config) {
    const QList<Examinee> examinees = test::RosterExaminees(Examinees);
    for (auto _ : state) {
        state.PauseTiming();
        // The previous pass's store went out of scope at the end of its iteration, so it no longer
        // holds the database open here.
        if (config.kind == StoreKind::Postgres)
            test::ResetPostgresRoster(config);
        else
            QFile::remove(config.sqlitePath());
        state.ResumeTiming();
        StoreError error;
        std::unique_ptr<RosterStore> store = RosterStore::open(config, &error);
        if (!store || !store->importExaminees(examinees).ok())
            return state.SkipWithError("the write failed");
    }
}

// Search text as an operator types it, one keystroke at a time: a number, then a name, then
// a part of a number that only a scan of the whole roster finds, then nothing at all.
const QStringList Keystrokes = {
    QStringLiteral("2"),        QStringLiteral("20"),       QStringLiteral("202"),
    QStringLiteral("2024"),     QStringLiteral("20240"),    QStringLiteral("202403"),
    QStringLiteral("2024031"),  QStringLiteral("20240317"), QStringLiteral("张"),
    QStringLiteral("张伟"),     QStringLiteral("9"),        QStringLiteral("99"),
    QStringLiteral("999"),      QStringLiteral("9999"),     QStringLiteral("没"),
    QStringLiteral("没有此人"),
};

// Each iteration is one search, and the texts are taken in turn, so the reported time is an
// average over cheap and costly keystrokes.
void searchKeystrokes(benchmark::State& state, const StoreConfig& config) {
    std::unique_ptr<RosterStore> store = filledStore(config, state);
    if (!store)
        return;
    qsizetype next = 0;
    for (auto _ : state) {
        const auto hits = store->search(Keystrokes[next], 500);
        if (!hits.ok())
            return state.SkipWithError(hits.error.message.toStdString().c_str());
        benchmark::DoNotOptimize(hits.value.examinees.size());
        // Wraps to the first text after the last: with 16 texts, index 15 is followed by 0.
        next = (next + 1) % Keystrokes.size();
    }
}

// The slowest keystroke: text that no examinee holds, found out only by a scan of the whole
// roster.
void searchMiss(benchmark::State& state, const StoreConfig& config) {
    std::unique_ptr<RosterStore> store = filledStore(config, state);
    if (!store)
        return;
    for (auto _ : state) {
        const auto hits = store->search(QStringLiteral("没有此人"), 500);
        // A hit counts as a failure as well, because the figure would then no longer describe a
        // search that finds nothing.
        if (!hits.ok() || !hits.value.examinees.isEmpty())
            return state.SkipWithError("the search failed");
    }
}

// Every iteration uses up one examinee, so the iteration count must stay below the roster size. An
// empty claim ends the benchmark as failed.
void claimNext(benchmark::State& state, const StoreConfig& config) {
    std::unique_ptr<RosterStore> store = filledStore(config, state);
    if (!store)
        return;
    const PhotoRecord photo{QStringLiteral("photo.jpg"), 5000, QString(64, u'0'), 0,
                            QStringLiteral("bench")};
    for (auto _ : state) {
        const auto claimed = store->claimNext();
        state.PauseTiming();
        if (!claimed.ok() || !claimed.value)
            return state.SkipWithError("the claim failed");
        store->recordPhoto(claimed.value->examinee.number, photo);
        state.ResumeTiming();
    }
}

// The suffix keeps the two databases apart in the results and in name filters, as in
// BM_WriteRoster/Sqlite. Each benchmark resets the roster itself, so any of them can be run alone.
void registerStoreBenchmarks(const char* name, const StoreConfig& config) {
    const std::string suffix = std::string("/") + name;
    benchmark::RegisterBenchmark(("BM_WriteRoster" + suffix).c_str(), writeRoster, config)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    // A multiple of the list length, so every text is searched equally often: 16 texts times 20
    // gives 320 searches.
    benchmark::RegisterBenchmark(("BM_SearchKeystroke" + suffix).c_str(), searchKeystrokes, config)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(Keystrokes.size() * 20);
    benchmark::RegisterBenchmark(("BM_SearchMiss" + suffix).c_str(), searchMiss, config)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(100);
    // Uses 2,000 of the 50,000 examinees, far from running out.
    benchmark::RegisterBenchmark(("BM_ClaimNext" + suffix).c_str(), claimNext, config)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2000);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // Takes the library's own options out of argc and argv, and has to come before the run for a
    // name filter to apply.
    benchmark::Initialize(&argc, argv);
    QTemporaryDir sqliteFolder;
    registerStoreBenchmarks("Sqlite", sqliteConfig(sqliteFolder));
    // The config lives only as long as this if statement. That is enough because RegisterBenchmark
    // stores its own copy of the arguments for the later run.
    if (const std::optional<StoreConfig> postgres = postgresConfig())
        registerStoreBenchmarks("Postgres", *postgres);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
