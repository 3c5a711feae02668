// Paths and modules: well-known folders, path parts, temporary names, loading libraries.
#pragma once

#include <cstdint>
#include <string>

#include "qvutils/export.h"

// Conventions of this header:
// - Wide texts hold one code point per wchar_t; wide paths reach the file system as UTF-8.
//   Narrow arguments are UTF-8 or code page 936 (told apart by KDX_IsUtf8); narrow results are
//   code page 936 text converted from the wide result with KDX_ToMultiByte.
// - Folder texts: the temporary folder, a module's folder and KDX_GetFileDir(W) end in '/';
//   the AppData folder and the current directory do not.
// - Failures show as an empty string, a null handle or false. Nothing here throws, logs or sets
//   the last error.

// Folders of the machine and of the process.

// The temporary folder, ending in '/': $TMPDIR when it is set and names a folder, otherwise
// /tmp/qvclient-<uid>/ (made with mode 0700 when missing). The latter is refused (empty result)
// unless it is a real folder, not a link, owned by the user and closed to group and others.
QVUTILS_API std::wstring KDX_GetSysTempPathW();
QVUTILS_API std::string KDX_GetSysTempPath();

// The AppData folder, without a trailing '/': the parent of $LOCALAPPDATA when that is set,
// otherwise ${XDG_DATA_HOME:-$HOME/.local/share}/AppData. Its Local and Roaming folders lie
// inside it. Empty when neither HOME nor XDG_DATA_HOME gives a folder.
QVUTILS_API std::wstring KDX_GetAppdataPathW();
QVUTILS_API std::string KDX_GetAppdataPath();

// The process's current directory, without a trailing '/' (except for the root "/"); empty when
// it cannot be read (for example when it has been removed).
QVUTILS_API std::wstring KDX_GetCurrentDirectoryW();
QVUTILS_API std::string KDX_GetCurrentDirectory();

// Changes the current directory; true on success (false for an empty path).
QVUTILS_API bool KDX_SetCurrentDirectory(const std::string& path);
QVUTILS_API bool KDX_SetCurrentDirectory(const std::wstring& path);

// Milliseconds since 1970-01-01 00:00:00 UTC.
QVUTILS_API int64_t KDX_GetCurTime();

// Modules. A module handle is a handle of the dynamic loader (as KDX_GetModuleHandle and
// KDX_LoadLibrary give it); a null handle means the program of the process.

// Folder of the module's file, ending in '/' (the library's own folder for the library's
// handle). Empty when the file name cannot be found or is PATH_MAX bytes or longer.
QVUTILS_API std::wstring KDX_GetModulePathW(void* module);
QVUTILS_API std::string KDX_GetModulePath(void* module);
// File name of the module's file (links resolved, so the library's own versioned file name for
// the library itself), same rules.
QVUTILS_API std::wstring KDX_GetModuleNameW(void* module);
QVUTILS_API std::string KDX_GetModuleName(void* module);

// The handle of a module that is already loaded under this name (a file name such as
// "libz.so.1" or the path it was loaded by), or null; never loads anything and takes no
// reference. A null name gives the program's handle.
QVUTILS_API void* KDX_GetModuleHandle(const char* name);
QVUTILS_API void* KDX_GetModuleHandle(const wchar_t* name);

// Loads a library and hands its reference to the caller (release it with KDX_FreeLibrary).
// %NAME% environment references in the path are expanded first. An absolute path is loaded as
// it is. Then the library's folder + the file name (for an absolute path) or + the relative path
// is tried, then the system's own search for a bare name, then the system's search for the
// path's file name. The current directory is never searched and never changed. Null for a null
// or empty path or when every attempt fails.
QVUTILS_API void* KDX_LoadLibrary(const char* path);
QVUTILS_API void* KDX_LoadLibraryW(const wchar_t* path);
// Releases a reference taken by KDX_LoadLibrary; nothing for a null handle.
QVUTILS_API void KDX_FreeLibrary(void* module);

// Parts of a path. Both '/' and '\' separate folders; there are no drives, so "C:" is an ordinary
// name. A null or empty path, or one of PATH_MAX units or longer, gives an empty string. Narrow
// paths in code page 936 are split by characters, so a trail byte 0x5C is not a separator.

// File name and extension: "b.txt" for "/a/b.txt"; empty for "/a/".
QVUTILS_API std::string KDX_GetBaseName(const char* path);
QVUTILS_API std::wstring KDX_GetBaseNameW(const wchar_t* path);
// Folder with its trailing separator: "/a/" for "/a/b.txt"; empty for a bare name "b.txt".
QVUTILS_API std::string KDX_GetFileDir(const char* path);
QVUTILS_API std::wstring KDX_GetFileDirW(const wchar_t* path);
// Extension without its dot, in its own case: "gz" for "/a/b.tar.gz"; empty when there is none.
QVUTILS_API std::string KDX_GetFileSuffix(const char* path);
QVUTILS_API std::wstring KDX_GetFileSuffixW(const wchar_t* path);

// Temporary files.

// A new name in the temporary folder (nothing is created): the folder, "qvfile_", a process-wide
// counter (incremented atomically before each use), the local time as HHMMSS and milliseconds
// as three digits, '.' and the suffix (given without its dot; "tmp" for a null suffix).
// Empty when there is no temporary folder or the name is PATH_MAX units or longer.
QVUTILS_API std::wstring KDX_GetTempFilePathWithSuffix(wchar_t* suffix);

// Creates a new empty file "qv_<hex digits>.tmp" (mode 0600) with a unique name and returns its
// full path. The folder is: the temporary folder for a text of fewer than 2 characters; the text
// itself when it begins with '/'; otherwise the temporary folder + the text. The last level of
// the folder is made when missing (mode 0700); its parents are not. Empty on failure.
QVUTILS_API std::wstring KDX_CreateFile(const std::wstring& folder);
QVUTILS_API std::string KDX_CreateFile(const std::string& folder);
