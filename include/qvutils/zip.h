// Zip archives: building an archive file by file, unpacking one into a folder, and packing the
// client's logs and settings into support archives.
#pragma once

#include <string>

#include "qvutils/export.h"

// Conventions of this header: wide paths reach the file system as UTF-8; entry names are written
// in code page 936 (without the UTF-8 flag) and read as UTF-8 when they are valid UTF-8 (or
// flagged so), otherwise as code page 936. Nothing here throws, logs or sets the last error.

// Creates (or replaces) the archive file at archivePath, mode 0600 when new, and makes it the
// current archive; the handle, or null when the file cannot be created, is stored through
// handleOut (when not null). An archive that was still current is closed first, so its entries
// are kept. One archive is current per process at a time.
QVUTILS_API void KDX_InitCompressFile(void** handleOut, std::wstring archivePath);

// Adds the regular file filePath to the current archive under nameInZip ('\' becomes '/').
// False when handle is not the current archive's (a closed or replaced handle never is), or when
// the file cannot be added: it is missing or not a regular file, the archive itself, a name
// empty or longer than 259 bytes in code page 936, a read or write error, or an entry that the
// archive cannot hold without ZIP64 (a file of 4 GiB or more, an archive past 4 GiB, a 65536th
// entry). A failed add leaves the archive usable for the next one.
QVUTILS_API bool KDX_AddCompressFile(void* handle, std::wstring nameInZip, std::wstring filePath);

// Writes the current archive's directory and closes it; the handle is no longer current. False
// when handle is not the current archive's or the directory cannot be written.
QVUTILS_API bool KDX_CloseCompressFile(void* handle);

// Unpacks the entries of zipPath whose names start with prefixInZip (letter case and '\' versus
// '/' ignored; null or empty for all) into destDir, the prefix cut off. Each file is written to a
// temporary name and renamed over its target once its size and CRC-32 check out; a failing entry
// leaves no file and the walk goes on. Entries that would land outside destDir (any ".." step
// that climbs above it, or a link inside it) are skipped; encrypted entries, methods other than
// stored and deflated, entries whose data overlaps another's and entries claiming more than 1032
// times their compressed size are not extracted. Returns 0 when the archive was walked; 10043 for
// a missing archive, 10052 when it cannot be opened for appending, 10011 when destDir is null,
// empty or cannot be made, 10049 when the file is not an archive.
QVUTILS_API long KDX_UnZipToDir(const wchar_t* zipPath, const wchar_t* prefixInZip,
                                const wchar_t* destDir);

// Support archives. Both copy the client's files (regular files only, never through a link) into
// AppData/Roaming/QVClient/collection/ and zip the copies, each under its bare file name, into an
// archive beside that folder (mode 0600), written under a temporary name and renamed over the old
// archive once complete. False, with any old archive kept, when nothing could be copied or the
// archive cannot be created or closed.

// The service's archive QVClientService.zip: the user, install and seal plug-in configuration
// files, and qv_QuorvaneV5.log and qv_gov.log of the temporary folder.
QVUTILS_API bool KDX_CollectFileToZip();

// The management tool's archive QVCertManagerToolLog.zip: the install configuration file and
// every qv_QVCertManagementTool*.log of the temporary folder (false when there is none). On true
// zipPath receives the archive's path; otherwise it is left as it was.
QVUTILS_API bool KDX_CollectFileToZip_QVCertManagerTool(std::wstring& zipPath);
