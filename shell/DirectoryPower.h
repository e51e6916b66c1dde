#pragma once

#include <QString>

#include <cstdint>

namespace kavrel {

// Opens the photo folder to every account: on Windows cacls.exe grants the group everyone
// full control over the folder tree (NTFS only), started detached. On Linux a walk of the
// tree on a thread that nobody waits for gives every account read, write and (for folders)
// search rights, as chmod -R a+rwX would, but only on what really is the photo folder's: it
// follows no link, and leaves alone a file with more than one link and anything that is not
// this account's; a photo folder that is itself a link gets nothing. True when nothing had to
// be done or the grant was started; false when the folder was gone at the second look, or a
// failure occurred, the folder being a link included (logged under
// "modPublic.AddDirectoryPower"; nothing is shown).
bool AddDirectoryPower(const QString& DirPath);

// True when DirPath is an existing folder on a file system that has access rights to grant:
// NTFS on Windows, a file system that keeps POSIX permissions elsewhere. Throws Failure when
// the file system cannot be determined.
bool IsNTFS(const QString& DirPath);

// Whether a Linux file system, given by its statfs magic number, keeps POSIX permissions.
// The FAT family, exFAT, NTFS, ISO 9660 and UDF do not: their modes are fixed at mount time.
bool KeepsPosixPermissions(std::uint32_t fileSystemMagic);

} // namespace kavrel
