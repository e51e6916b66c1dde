/*
 * Runs the slow steps of an import on Qt's thread pool and hands each result back through a
 * future. The tasks capture their arguments by value, so the caller may change or destroy its own
 * objects while they run. Reading and writing are stopped by a shared flag, which their progress
 * callbacks look at each time they are called and answer with false once it is set.
 */
#include "RosterImport.h"

#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

namespace kavrel::roster {

namespace {

constexpr int PerMille = 1000;

} // namespace

CancelFlag NewCancelFlag() {
    // Shared ownership keeps the flag alive for a running task even after the window that set it
    // is gone.
    return std::make_shared<std::atomic<bool>>(false);
}

QFuture<ImportPreview> ReadRosterFileAsync(const QString& path, const FileNamePattern& pattern,
                                           const CancelFlag& cancel, const QString& extension) {
    return QtConcurrent::run([path, pattern, cancel, extension](QPromise<ImportPreview>& promise) {
        promise.setProgressRange(0, PerMille);
        ImportPreview preview;
        preview.read = ReadRosterTable(path, [&promise, &cancel](qint64 done, qint64 total) {
            // The product is taken in 64 bits and narrowed only after the division: 512 of 2048
            // gives 250. An unknown or empty total would divide by zero, so it is skipped.
            if (total > 0)
                promise.setProgressValue(static_cast<int>(done * PerMille / total));
            return !*cancel;
        });
        // The check holds a second copy of the rows: out of memory there is a message too,
        // not an exception thrown again in the window that waits for the result.
        try {
            // After a failed read, an empty table or a header that is not recognised, check keeps
            // its default values and reports no error. Whoever shows the preview must look at read
            // and recognised first.
            if (preview.read.ok() && !preview.read.table.rows.isEmpty()) {
                preview.recognised = RecogniseColumns(preview.read.table.rows.first().cells);
                if (preview.recognised)
                    preview.check = CheckRosterRows(preview.read.table, *preview.recognised,
                                                    pattern, extension);
            }
        } catch (const std::bad_alloc&) {
            // Replacing the whole preview lets go of the rows already read, which frees memory
            // before the message is made.
            preview = ImportPreview{};
            preview.read.error = RosterOutOfMemoryText(path);
        }
        promise.setProgressValue(PerMille);
        promise.addResult(std::move(preview));
    });
}

QFuture<ImportCheck> CheckRosterRowsAsync(const RosterTable& table, const ColumnMapping& mapping,
                                          const FileNamePattern& pattern,
                                          const QString& extension) {
    // Takes no cancel flag and reports no progress; the one result comes when all rows are
    // checked.
    return QtConcurrent::run([table, mapping, pattern, extension] {
        try {
            return CheckRosterRows(table, mapping, pattern, extension);
        } catch (const std::bad_alloc&) {
            ImportCheck check;
            check.error = QStringLiteral("内存不足，无法检查名单");
            return check;
        }
    });
}

QFuture<StoreResult<ImportCount>> WriteRosterAsync(const StoreConfig& config,
                                                   const QList<Examinee>& examinees,
                                                   const CancelFlag& cancel) {
    return QtConcurrent::run(
        [config, examinees, cancel](QPromise<StoreResult<ImportCount>>& promise) {
            promise.setProgressRange(0, static_cast<int>(examinees.size()));
            StoreResult<ImportCount> result;
            // Opened inside the task, so the store is created, used and destroyed on the same pool
            // thread. When it cannot be opened, result.error says why and nothing is written.
            const std::unique_ptr<RosterStore> store = RosterStore::open(config, &result.error);
            if (store) {
                result = store->importExaminees(examinees, [&promise, &cancel](int written) {
                    promise.setProgressValue(written);
                    return !*cancel;
                });
            }
            promise.addResult(std::move(result));
        });
}

} // namespace kavrel::roster
