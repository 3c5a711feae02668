// File helpers: existence, sizes, whole-file reads and writes, deletes, folders, streams.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "qvutils/export.h"

// Conventions of this header:
// - Wide paths hold one code point per wchar_t and reach the file system as UTF-8; narrow paths
//   are UTF-8 or code page 936 (told apart by KDX_IsUtf8), so both spellings of a Chinese name
//   reach the same file.
// - A null or empty path fails like a missing file. Nothing here throws or sets the last error;
//   only KDX_MKDir logs. Every descriptor opened is closed before the call returns, except the
//   stream KDX_OpenFile hands out.
// - Reads and sizes accept regular files only (a folder has no size); links are followed.

// Replaces the file with the size bytes at data (size 0 gives an empty file). The bytes go to a
// temporary file beside it that is then renamed over it, so a failed write leaves the old file
// as it was. A new file gets mode 0600; an existing one keeps its mode. True when all was written.
QVUTILS_API bool KDX_WriteAll(const wchar_t* path, const void* data, size_t size);

// The whole file; empty when it is missing, empty, not a regular file or cannot be read.
QVUTILS_API std::string KDX_ReadAll(const wchar_t* path);

// Exactly the first n bytes of the file; empty when the file is shorter, cannot be read, or n is 0.
QVUTILS_API std::string KDX_ReadFile(const wchar_t* path, size_t n);

// Deletes one file (a symbolic link itself, never its target). True when it was deleted or was
// missing from an existing folder; false for a missing folder on the way, a folder, or an error.
QVUTILS_API bool KDX_DeleteFile(const wchar_t* path);
QVUTILS_API bool KDX_DeleteFile(const char* path);

// Deletes a file, or a folder with everything in it. Symbolic links inside the tree are deleted
// as links and never followed; entries that vanish meanwhile count as deleted. True exactly when
// nothing is left at path at the end (a missing path gives true). On failure the walk stops at
// the first entry that cannot be deleted; what was deleted before stays deleted.
QVUTILS_API bool KDX_DeleteFileEx(const wchar_t* path);

// The size in bytes of a regular file; -1 when it cannot be opened or is not a regular file.
QVUTILS_API long long KDX_GetSize(const wchar_t* path);
QVUTILS_API long long KDX_GetSize(const char* path);

// Sets created, accessed and written to the file's creation (birth time, or the last write
// where the file system keeps none), last access and last write times as local time text
// "2024-03-05-09-07-02". False, with the three texts unchanged, when the file cannot be opened
// for reading or is a folder.
QVUTILS_API bool KDX_GetFileInfo(const std::wstring& path, std::string& created,
                                 std::string& accessed, std::string& written);

// True when path names an existing entry that is not a folder (a link counts by its target).
QVUTILS_API bool KDX_Exists(const wchar_t* path);
QVUTILS_API bool KDX_Exists(const char* path);

// 0 when path is an existing regular file that can be opened for appending; 10043 (the file does
// not exist) for a null, empty or missing path; 10052 (cannot be opened for reading and writing)
// otherwise: a folder, a device or pipe, no permission. Never creates the file and never blocks.
QVUTILS_API long KDX_CheckFile(const wchar_t* path);
QVUTILS_API long KDX_CheckFile(const char* path);

// Makes every missing folder of path (isDirectory true) or of its parent, the text before the
// last '/' (isDirectory false; true at once when there is no '/'). A leading '/' is the root. A
// folder made meanwhile by someone else counts as made. True when every folder exists
// afterwards; false when one cannot be made or something other than a folder is in the way,
// with one error line "_wmkdir ret: -1, path:<folder>" in the log.
QVUTILS_API bool KDX_MKDir(const std::wstring& path, bool isDirectory);
QVUTILS_API bool KDX_MKDir(const std::string& path, bool isDirectory);

// True when the texts are equal (whether or not the file exists), or when both name existing
// entries that are not folders and are the same file (same device and inode, as for hard links
// or a link and its target). False for a null or empty path on either side. Case matters.
QVUTILS_API bool KDX_IsSameFile(const wchar_t* a, const wchar_t* b);
QVUTILS_API bool KDX_IsSameFile(const char* a, const char* b);

// Opens a stream as fopen does (the descriptor is closed on exec). A mode beginning with 'w'
// first makes the missing folders of the path's parent. False for a null out, a null or empty
// path or mode (out untouched); when the open fails *out is null. The caller fcloses the stream.
QVUTILS_API bool KDX_OpenFile(FILE** out, const wchar_t* path, const wchar_t* mode);
QVUTILS_API bool KDX_OpenFile(FILE** out, const char* path, const char* mode);
