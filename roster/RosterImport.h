#pragma once

#include "PhotoFileName.h"
#include "RosterCheck.h"
#include "RosterColumns.h"
#include "RosterStore.h"
#include "RosterTable.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

namespace kavrel::roster {

// A roster file read and checked, ready to be shown before anything is written.
struct ImportPreview {
    TableRead read;
    // The mapping the header row names, if it names one; the check below uses it.
    std::optional<ColumnMapping> recognised;
    ImportCheck check;
};

// The two slow steps of an import, each on a thread of Qt's global pool, so that a 50,000-row
// file never holds up the window. Both report progress in the future's range (per mille of
// the file read; examinees written). Both stop soon after their cancel flag is set, and still
// deliver a result that says so: the future itself is never cancelled, so that a write that
// committed just before the flag was set is reported as written.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;
CancelFlag NewCancelFlag();

// Reads the file, recognises its header and checks the rows under that mapping.
QFuture<ImportPreview> ReadRosterFileAsync(const QString& path, const FileNamePattern& pattern,
                                           const CancelFlag& cancel,
                                           const QString& extension = QStringLiteral(".jpg"));

// Checks the rows of a table again under another mapping (a large table takes a while).
QFuture<ImportCheck> CheckRosterRowsAsync(const RosterTable& table, const ColumnMapping& mapping,
                                          const FileNamePattern& pattern,
                                          const QString& extension = QStringLiteral(".jpg"));

// Writes the examinees through a connection of its own, all or nothing; a cancelled write
// writes nothing (its result says cancelled).
QFuture<StoreResult<ImportCount>> WriteRosterAsync(const StoreConfig& config,
                                                   const QList<Examinee>& examinees,
                                                   const CancelFlag& cancel);

} // namespace kavrel::roster
