// libFuzzer targets, one per KAVREL_FUZZ_* definition. Configure a build of their own:
//
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
//     -DKAVREL_FUZZ=ON -DKAVREL_BUILD_TESTS=OFF -DKAVREL_BUILD_BENCH=OFF \
//     -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined
//     -fno-sanitize-recover=undefined"
//   cmake --build build-fuzz -j6 --target fuzz_picture fuzz_roster_text fuzz_workbook
//   (only the readers' sources are compiled, with the sanitizers and libFuzzer's coverage)
//   build-fuzz/fuzz_picture -max_len=65536 -runs=1000000 corpus/picture
//
// Besides the sanitizers, each target checks what the reader promises: a picture refused or
// decoded, never a crash; roster values within their lengths and the import within its total;
// workbook rows within the sheet.

#if defined(KAVREL_FUZZ_picture)
#include "Failure.h"
#include "PhotoPicture.h"
#else
#include "CsvReader.h"
#include "RosterCheck.h"
#include "RosterColumns.h"
#include "RosterTable.h"
#include "XlsxReader.h"
#endif

#include <QFile>
#include <QGuiApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

using namespace kavrel;

namespace {

// The file the readers open: one per process, on tmpfs.
[[maybe_unused]] QString scratchFile(const char* suffix) {
    static const QString path =
        QStringLiteral("/dev/shm/kavrel-fuzz-%1.%2").arg(::getpid()).arg(QLatin1String(suffix));
    return path;
}

[[maybe_unused]] void writeFile(const QString& path, const uint8_t* data, size_t size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char*>(data), qint64(size));
}

[[maybe_unused]] void check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

#if !defined(KAVREL_FUZZ_picture)
void checkTable(const roster::TableRead& read) {
    qint64 characters = 0;
    for (const roster::TableRow& row : read.table.rows) {
        check(row.sourceRow >= 1 && row.sourceRow <= 1048576, "a row number within the sheet");
        for (const QString& cell : row.cells) {
            check(cell.size() <= roster::MaxCellCharacters, "a cell within its length");
            characters += cell.size();
        }
    }
    check(characters <= roster::MaxRosterCharacters, "a table within its text");
    if (!read.ok() || read.table.rows.isEmpty())
        return;
    const auto mapping = roster::RecogniseColumns(read.table.rows.first().cells);
    const roster::ColumnMapping fallback{0, 1, 2, 3, false};
    const roster::ImportCheck import =
        roster::CheckRosterRows(read.table, mapping && mapping->isComplete() ? *mapping : fallback,
                                roster::FileNamePattern());
    qint64 written = 0;
    for (const roster::Examinee& examinee : import.examinees) {
        check(examinee.name.size() <= roster::MaxNameLength, "a name within its length");
        check(examinee.idCard.size() <= roster::MaxIdCardLength, "an ID within its length");
        check(examinee.session.size() <= roster::MaxSessionLength, "a session within its length");
        check(!examinee.number.isEmpty() && !examinee.name.isEmpty(), "a number and a name");
        written += examinee.number.size() + examinee.name.size() + examinee.idCard.size() +
                   examinee.session.size();
        for (const auto& [caption, value] : examinee.extra) {
            check(value.size() <= roster::MaxExtraLength, "an extra value within its length");
            written += caption.size() + value.size();
        }
    }
    check(written <= roster::MaxImportCharacters, "an import within its total");
}
#endif

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#if defined(KAVREL_FUZZ_picture)
    const QString path = scratchFile("picture");
    writeFile(path, data, size);
    try {
        const QImage image = ReadPictureFile(path);
        check(!image.isNull(), "a picture read is not empty");
    } catch (const Failure& failure) {
        check(!failure.description().isEmpty(), "a refusal says why");
    }
#elif defined(KAVREL_FUZZ_roster_text)
    const roster::DecodedText decoded =
        roster::DecodeRosterText(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (decoded.error.isEmpty()) {
        check(!decoded.text.contains(QChar(u'\0')), "no NUL in a roster's text");
        checkTable(roster::ParseDelimitedText(decoded.text));
    }
#elif defined(KAVREL_FUZZ_workbook)
    const QString path = scratchFile("xlsx");
    writeFile(path, data, size);
    checkTable(roster::ReadXlsxFile(path));
#endif
    return 0;
}
