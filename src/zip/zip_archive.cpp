// Archive handles, the process-wide current writer and the exported compress and unzip functions.
#include "zip/zip_archive.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "qvutils/file_util.h"
#include "qvutils/string_util.h"
#include "qvutils/zip.h"
#include "text/code_page.h"
#include "zip/zip_format.h"
#include "zip/zip_writer.h"

namespace qv::zip {
namespace {

// The kind tags kept in ZipArchiveHandle. Check compares them before object, a void pointer, is
// cast, because casting it to the other class would be undefined behaviour.
constexpr int32_t kReader = 1;
constexpr int32_t kWriter = 2;

std::string Bytes(const wchar_t* path) { return WideToCodePage(path ? path : L"", kCodePageUtf8); }

// The kind is read through the pointer, so a handle must not be passed in again once its close
// function has freed it.
uint32_t Check(void* handle, int32_t kind) {
  if (!handle) return kZipBadArgument;
  return static_cast<ZipArchiveHandle*>(handle)->kind == kind ? kZipOk : kZipWrongKind;
}

// Both casts are unchecked: call Reader and Writer only after Check has answered kZipOk for the
// matching kind.
ZipReader* Reader(void* handle) { return static_cast<ZipReader*>(static_cast<ZipArchiveHandle*>(handle)->object); }
ZipWriter* Writer(void* handle) { return static_cast<ZipWriter*>(static_cast<ZipArchiveHandle*>(handle)->object); }

// The current writer of the compress functions. Callers hold a token, a number that is never
// reused, so a closed or replaced handle is refused even when a new record lands at its address.
struct CurrentWriter {
  std::mutex lock;
  void* handle = nullptr;
  uintptr_t token = 0;
  // Kept apart from token so that closing, which sets token to 0, does not restart the count. The
  // first token handed out is 1, and 0 stands for no writer.
  uintptr_t last_token = 0;
};
// C++ makes the first initialisation of a local static thread-safe, so no other lock is needed to
// reach the one inside the record.
CurrentWriter& Current() {
  static CurrentWriter* current = new CurrentWriter;  // never destroyed: usable at exit
  return *current;
}

}  // namespace

// The handle takes over the reader from the unique_ptr; ZipReaderClose deletes both.
void* ZipReaderOpenFile(const wchar_t* path) {
  if (!path) return nullptr;
  std::unique_ptr<ZipReader> reader;
  if (ZipReader::Open(Bytes(path), &reader) != kZipOk) return nullptr;
  return new ZipArchiveHandle{kReader, reader.release()};
}

// A null directory counts as empty text, which SetBaseDir turns into "/".
uint32_t ZipReaderSetBaseDir(void* handle, const wchar_t* directory) {
  if (uint32_t rc = Check(handle, kReader)) return rc;
  Reader(handle)->SetBaseDir(directory ? directory : L"");
  return kZipOk;
}

// Index -1 asks for the number of entries, returned in record->index.
uint32_t ZipReaderGetEntry(void* handle, int index, ZipEntryInfo* record) {
  if (uint32_t rc = Check(handle, kReader)) return rc;
  if (!record) return kZipBadArgument;
  return Reader(handle)->GetEntry(index, record);
}

uint32_t ZipReaderExtractToFile(void* handle, int index, const wchar_t* target) {
  if (uint32_t rc = Check(handle, kReader)) return rc;
  if (!target) return kZipBadArgument;
  return Reader(handle)->ExtractToFile(index, target);
}

uint32_t ZipReaderClose(void* handle) {
  if (uint32_t rc = Check(handle, kReader)) return rc;
  delete Reader(handle);
  delete static_cast<ZipArchiveHandle*>(handle);
  return kZipOk;
}

void* ZipWriterCreateFile(const wchar_t* path, unsigned mode) {
  if (!path || !*path) return nullptr;
  std::unique_ptr<ZipWriter> writer;
  if (ZipWriter::Create(Bytes(path), mode, &writer) != kZipOk) return nullptr;
  return new ZipArchiveHandle{kWriter, writer.release()};
}

uint32_t ZipWriterAddFile(void* handle, const wchar_t* name, const wchar_t* source) {
  if (uint32_t rc = Check(handle, kWriter)) return rc;
  if (!name || !source) return kZipBadArgument;
  return Writer(handle)->AddFile(name, Bytes(source));
}

// The writer and the handle are freed even when Close reports a failure, so the result is saved
// first. Only a refusal by Check leaves the handle alive.
uint32_t ZipWriterClose(void* handle) {
  if (uint32_t rc = Check(handle, kWriter)) return rc;
  uint32_t result = Writer(handle)->Close();
  delete Writer(handle);
  delete static_cast<ZipArchiveHandle*>(handle);
  return result;
}

bool UnderPrefix(const std::wstring& name, const std::wstring& prefix) {
  if (prefix.empty()) return true;
  // A name equal to the prefix is left out: with prefix "docs/" the entry "docs/" itself is
  // skipped. The prefix is compared as plain text, so "doc" also takes "docs/a.txt".
  if (name.size() <= prefix.size()) return false;
  return KDX_StartsWith(ForwardSlashes(name).c_str(), ForwardSlashes(prefix).c_str(), true);
}

bool UnzipTarget(const std::wstring& name, size_t prefix_length, std::wstring* target) {
  std::wstring rest = prefix_length < name.size() ? name.substr(prefix_length) : L"";
  // Removing one lead can uncover another, hence the loop: "/C:\x" becomes "C:\x", then "\x", then
  // "x".
  for (;;) {
    if (!rest.empty() && IsSeparator(rest[0])) {
      rest.erase(0, 1);
    } else if (rest.size() >= 2 && rest[1] == L':') {
      rest.erase(0, 2);
    } else {
      break;
    }
  }
  std::vector<std::wstring> parts;
  // A rest such as "." or "a/.." resolves to the destination itself and names nothing to extract.
  // Parts being non-empty also means rest is non-empty, which rest.back() below relies on.
  if (!ContainedComponents(rest, &parts) || parts.empty()) return false;
  std::wstring joined;
  for (const std::wstring& part : parts) joined += (joined.empty() ? L"" : L"/") + part;
  // ContainedComponents drops the final separator, but ExtractToFile needs it to see a folder:
  // "\docs\" must come out as "docs/".
  if (IsSeparator(rest.back())) joined += L'/';
  *target = joined;
  return true;
}

}  // namespace qv::zip

using namespace qv::zip;

void KDX_InitCompressFile(void** handleOut, std::wstring archivePath) {
  try {
    CurrentWriter& current = Current();
    std::lock_guard<std::mutex> guard(current.lock);
    // There is one writer per process, so starting a new archive finishes the one before it, and
    // its token stops matching.
    if (current.handle) (void)ZipWriterClose(current.handle);  // keep its entries, free it
    current.handle = ZipWriterCreateFile(archivePath.c_str());
    current.token = current.handle ? ++current.last_token : 0;
    // The token only travels as a pointer value; it points to nothing and may only be handed back
    // to the two functions below.
    if (handleOut) *handleOut = reinterpret_cast<void*>(current.token);
  } catch (...) {
    if (handleOut) *handleOut = nullptr;
  }
}

bool KDX_AddCompressFile(void* handle, std::wstring nameInZip, std::wstring filePath) {
  try {
    CurrentWriter& current = Current();
    std::lock_guard<std::mutex> guard(current.lock);
    if (!current.handle || reinterpret_cast<uintptr_t>(handle) != current.token) return false;
    // The handle functions take C strings: a NUL inside would cut the name or the path.
    if (nameInZip.find(L'\0') != std::wstring::npos || filePath.find(L'\0') != std::wstring::npos) {
      return false;
    }
    return ZipWriterAddFile(current.handle, nameInZip.c_str(), filePath.c_str()) == kZipOk;
  } catch (...) {
    return false;
  }
}

bool KDX_CloseCompressFile(void* handle) {
  try {
    CurrentWriter& current = Current();
    std::lock_guard<std::mutex> guard(current.lock);
    if (!current.handle || reinterpret_cast<uintptr_t>(handle) != current.token) return false;
    uint32_t rc = ZipWriterClose(current.handle);
    // The record is cleared whatever rc says, because ZipWriterClose has freed the handle by now.
    current.handle = nullptr;
    current.token = 0;
    return rc == kZipOk;
  } catch (...) {
    return false;
  }
}

long KDX_UnZipToDir(const wchar_t* zipPath, const wchar_t* prefixInZip, const wchar_t* destDir) {
  try {
    if (long rc = KDX_CheckFile(zipPath); rc != 0) return rc;
    if (!destDir || !*destDir) return 10011;
    if (!KDX_MKDir(std::wstring(destDir), true)) return 10011;
    void* handle = ZipReaderOpenFile(zipPath);
    if (!handle) return 10049;
    ZipEntryInfo count;
    long result = 0;
    // The base folder must be set before the first extraction, since the targets built below are
    // relative to it.
    if (ZipReaderSetBaseDir(handle, destDir) != kZipOk || ZipReaderGetEntry(handle, -1, &count) != kZipOk) {
      result = 10011;
    } else {
      std::wstring prefix = prefixInZip ? prefixInZip : L"";
      for (int i = 0; i < count.index; ++i) {
        ZipEntryInfo entry;
        std::memset(&entry, 0, sizeof entry);
        if (ZipReaderGetEntry(handle, i, &entry) != kZipOk) continue;
        std::wstring name = entry.name;
        if (name.empty() || !UnderPrefix(name, prefix)) continue;
        std::wstring target;
        // Cutting by length works because UnderPrefix has matched the prefix and ForwardSlashes
        // keeps lengths unchanged. An entry skipped here, or one whose extraction fails, does not
        // change the result.
        if (!UnzipTarget(name, prefix.size(), &target)) continue;
        (void)ZipReaderExtractToFile(handle, i, target.c_str());
      }
    }
    ZipReaderClose(handle);
    return result;
  } catch (...) {
    return 10011;
  }
}
