// Ini profile functions: read, write and delete settings in ini files.
#pragma once

#include <stddef.h>

#include "qvutils/export.h"

// Every call works on the whole file: it loads the file as code page 936 text, finds the
// section and key, and a write or delete rewrites the whole file. Nothing is cached.
//
// Grammar: a line starting with "[" is a section header, its name runs to the first "]";
// an entry is key=value with the key up to the first "=" of the line and the value up to
// the line's end; lines starting with ";" are comments. Names are exact and case-sensitive,
// nothing is trimmed except the white space between a header and its first entry.
//
// Files starting with a UTF-16LE or UTF-8 byte-order mark are decoded as such, any other
// file as code page 936; CR LF pairs read as one line feed. Writes store code page 936
// without a byte-order mark, with line-feed line ends, and replace the file atomically
// (a new file gets mode 0600, an existing one keeps its mode).
//
// Sections, keys and values are code page 936 (or ASCII) text; the path is a wide path.
// A null section, key, value, out or path gives 0 and writes nothing (KDX_ReadProfileInt
// still stores def when out is not null).
// Writes and deletes of one file take turns across threads and processes: each holds an
// advisory lock on the hidden file ".<name>.lock" beside it (created with mode 0600; a link,
// a FIFO or another user's file there is not used) and fails with 0 when another writer keeps
// it for more than 5 seconds. Reads take no lock.
// A file that exists but cannot be read, or was read only in part (an undecodable byte,
// U+FFFF, a NUL, more than 32767 characters), is never rewritten: writes and deletes
// return 0 and leave it as it is; reads work on the part that was read.

// Copies the value of section/key into out (cut to outSize - 1 bytes, NUL-filled to
// outSize) and returns 1. Returns 0 when the key is not found, after copying def the same
// way (out stays untouched when def is null). outSize below 1 returns 0.
QVUTILS_EXTERN_C QVUTILS_API int KDX_ReadProfileString(const char* section, const char* key,
                                                       char* out, int outSize, const char* def,
                                                       const wchar_t* path);

// Stores def in *out, then returns 1 with the value's number when the key is found. The
// number is read like strtol in base 10 (leading white space, sign, digits; no digits give
// 0) and saturates at INT_MIN and INT_MAX. Returns 0 when the key is not found.
QVUTILS_EXTERN_C QVUTILS_API int KDX_ReadProfileInt(const char* section, const char* key,
                                                    int* out, int def, const wchar_t* path);

// Sets section/key to value: replaces the first entry of the key, or inserts the key as
// the first entry of the section, or appends the section at the end of the file (a header
// whose name would run to the end of the file gets its "]" first). Returns 1
// when the new text was written; 0 when the entry would not read back as itself (a name or
// the value with a line feed or carriage return, a section with "]", an empty key, a key with
// "=" or starting with white space, "[" or ";"), the text would exceed 32767 bytes, or the file
// cannot be read or written.
QVUTILS_EXTERN_C QVUTILS_API int KDX_WriteProfileString(const char* section, const char* key,
                                                        const char* value,
                                                        const wchar_t* path);

// Removes the first entry of section/key and writes the file back (also when the key is
// not there; a missing file becomes an empty one). Returns 1 when the text was written; 0 for
// the names a write refuses, or when the file cannot be read or written.
QVUTILS_EXTERN_C QVUTILS_API int KDX_DeleteProfileString(const char* section, const char* key,
                                                         const wchar_t* path);
