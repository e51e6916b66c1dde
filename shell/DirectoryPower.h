#pragma once

#include <QString>

#include <cstdint>

namespace kavrel {

// Opens the photo folder to every account: on Windows cacls.exe grants the group everyone
// full control over the folder tree (NTFS only); on Linux chmod gives every account read,
// write and (for folders) search rights in the tree. The tool runs detached and nobody waits
// for it. True when nothing had to be done or the tool was started; false when the folder
// was gone at the second look, no process came back, or a failure occurred (which is logged
// under "modPublic.AddDirectoryPower"; nothing is shown).
bool AddDirectoryPower(const QString& DirPath);

// True when DirPath is an existing folder on a file system that has access rights to grant:
// NTFS on Windows, a file system that keeps POSIX permissions elsewhere. Throws Failure when
// the file system cannot be determined.
bool IsNTFS(const QString& DirPath);

// Whether a Linux file system, given by its statfs magic number, keeps POSIX permissions.
// The FAT family, exFAT, NTFS, ISO 9660 and UDF do not: their modes are fixed at mount time.
bool KeepsPosixPermissions(std::uint32_t fileSystemMagic);

} // namespace kavrel
