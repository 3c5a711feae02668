// Archive handles: one opaque handle per open reader or writer, checked before every call.
#pragma once

#include <cstdint>
#include <string>

#include "zip/zip_reader.h"

namespace qv::zip {

// The object behind a handle: kind 1 a ZipReader, 2 a ZipWriter.
struct ZipArchiveHandle {
  int32_t kind;
  void* object;
};

// Every function taking a handle answers 0x00010000 for null and 0x00080000 for the other kind
// before anything else. Paths are wide text, reaching the file system as UTF-8.
[[nodiscard]] void* ZipReaderOpenFile(const wchar_t* path);  // null when the open fails
uint32_t ZipReaderSetBaseDir(void* handle, const wchar_t* directory);
[[nodiscard]] uint32_t ZipReaderGetEntry(void* handle, int index, ZipEntryInfo* record);
[[nodiscard]] uint32_t ZipReaderExtractToFile(void* handle, int index, const wchar_t* target);
uint32_t ZipReaderClose(void* handle);

// Creates the archive (a new file gets mode); null when it cannot be created.
[[nodiscard]] void* ZipWriterCreateFile(const wchar_t* path, unsigned mode = 0600);
[[nodiscard]] uint32_t ZipWriterAddFile(void* handle, const wchar_t* name, const wchar_t* source);
uint32_t ZipWriterClose(void* handle);

// The target below the destination folder for an entry name, with the prefix's length cut off,
// leading separators and drives removed and the rest resolved component by component; false when
// any step climbs above the destination.
[[nodiscard]] bool UnzipTarget(const std::wstring& name, size_t prefix_length, std::wstring* target);

// True when name lies below prefix: longer than it and starting with it, letter case and '\'
// versus '/' ignored. An empty prefix takes every name.
[[nodiscard]] bool UnderPrefix(const std::wstring& name, const std::wstring& prefix);

}  // namespace qv::zip
