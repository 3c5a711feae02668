// File helpers: the exported whole-file, delete, size, time, check, folder and stream functions.
#include "qvutils/file_util.h"

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <new>
#include <stdexcept>
#include <string_view>

#include "platform/file_io.h"
#include "platform/file_system.h"
#include "platform/folders.h"
#include "qvutils/code_page.h"
#include "qvutils/logging.h"

namespace qv {
namespace {

constexpr long kFileNotFound = 10043;
constexpr long kFileNotWritable = 10052;

// File-system bytes of a wide or narrow path; "" for null (which no call accepts).
std::string FsPath(const wchar_t* path) { return path ? KDX_WideCharToUtf8(path) : std::string(); }
std::string FsPath(const char* path) { return path ? KDX_MultiByteToUtf8(path) : std::string(); }

bool Empty(const wchar_t* path) { return !path || !*path; }
bool Empty(const char* path) { return !path || !*path; }

// "2024-03-05-09-07-02" for seconds since the epoch, in local time.
bool TimeText(long long seconds, std::string* text) {
  platform::LocalTime t;
  if (!platform::ToLocalTime(seconds, &t)) return false;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%02d-%02d-%02d-%02d-%02d-%02d", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  *text = buffer;
  return true;
}

bool DeleteOneFile(const std::string& path) {
  if (path.empty()) return false;
  int err = platform::RemoveFile(path);
  if (err == 0) return true;
  if (err != ENOENT) return false;
  // Missing counts as deleted only when the folder it would be in exists.
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  platform::FileStatus status;
  return platform::StatPath(folder, &status) == 0 && status.isFolder;
}

long long SizeOf(const std::string& path) {
  long long size = -1;
  if (path.empty() || platform::RegularFileSize(path, &size) != 0) return -1;
  return size;
}

bool ExistsAsNonFolder(const std::string& path, platform::FileStatus* status) {
  return !path.empty() && platform::StatPath(path, status) == 0 && !status->isFolder;
}

long CheckAppendable(const std::string& path) {
  if (path.empty()) return kFileNotFound;
  int err = platform::CheckAppendable(path);
  if (err == 0) return 0;
  return err == ENOENT || err == ENOTDIR ? kFileNotFound : kFileNotWritable;
}

bool SameFile(const std::string& a, const std::string& b) {
  platform::FileStatus sa, sb;
  return ExistsAsNonFolder(a, &sa) && ExistsAsNonFolder(b, &sb) && sa.device == sb.device &&
         sa.inode == sb.inode;
}

// Makes one folder of KDX_MKDir unless it is there; logs and fails when it cannot be made.
bool EnsureFolder(const std::wstring& folder) {
  const std::string bytes = KDX_WideCharToUtf8(folder);
  platform::FileStatus status;
  int err = platform::StatPath(bytes, &status);
  if (err == ENOENT) {
    err = platform::MakeFolder(bytes, 0777);
    // Made meanwhile by another thread or process: what counts is that a folder is there.
    if (err == EEXIST) err = platform::StatPath(bytes, &status);
    else if (err == 0) status.isFolder = true;
  }
  if (err == 0 && status.isFolder) return true;
  QV_WriteLog(QV_LOG_ERROR, L"_wmkdir ret: %d, path:%s", -1, folder.c_str());
  return false;
}

}  // namespace
}  // namespace qv

bool KDX_WriteAll(const wchar_t* path, const void* data, size_t size) {
  if (qv::Empty(path) || (!data && size > 0)) return false;
  std::string_view bytes(size > 0 ? static_cast<const char*>(data) : "", size);
  return qv::platform::ReplaceFileAtomically(qv::FsPath(path), bytes, 0600) == 0;
}

std::string KDX_ReadAll(const wchar_t* path) {
  if (qv::Empty(path)) return "";
  try {
    std::string data;
    return qv::platform::ReadWholeFile(qv::FsPath(path), &data) == 0 ? data : std::string();
  } catch (const std::bad_alloc&) {
    return "";  // the buffer cannot be allocated
  } catch (const std::length_error&) {
    return "";
  }
}

std::string KDX_ReadFile(const wchar_t* path, size_t n) {
  if (qv::Empty(path) || n == 0) return "";
  try {
    std::string data;
    if (qv::platform::ReadWholeFile(qv::FsPath(path), &data, n) != 0 || data.size() != n) return "";
    return data;
  } catch (const std::bad_alloc&) {
    return "";
  } catch (const std::length_error&) {
    return "";
  }
}

bool KDX_DeleteFile(const wchar_t* path) {
  return !qv::Empty(path) && qv::DeleteOneFile(qv::FsPath(path));
}

bool KDX_DeleteFile(const char* path) {
  return !qv::Empty(path) && qv::DeleteOneFile(qv::FsPath(path));
}

bool KDX_DeleteFileEx(const wchar_t* path) {
  if (qv::Empty(path)) return false;
  std::string bytes = qv::FsPath(path);
  // "link/" would name the link's target; the entry to delete is the link itself.
  while (bytes.size() > 1 && bytes.back() == '/') bytes.pop_back();
  return qv::platform::RemoveTree(bytes) == 0;
}

long long KDX_GetSize(const wchar_t* path) { return qv::SizeOf(qv::FsPath(path)); }
long long KDX_GetSize(const char* path) { return qv::SizeOf(qv::FsPath(path)); }

bool KDX_GetFileInfo(const std::wstring& path, std::string& created, std::string& accessed,
                     std::string& written) {
  if (path.empty()) return false;
  qv::platform::FileTimes times;
  if (qv::platform::ReadFileTimes(KDX_WideCharToUtf8(path), &times) != 0) return false;
  std::string c, a, w;
  if (!qv::TimeText(times.hasBirth ? times.birth : times.write, &c) ||
      !qv::TimeText(times.access, &a) || !qv::TimeText(times.write, &w)) {
    return false;
  }
  created = c;
  accessed = a;
  written = w;
  return true;
}

bool KDX_Exists(const wchar_t* path) {
  qv::platform::FileStatus status;
  return !qv::Empty(path) && qv::ExistsAsNonFolder(qv::FsPath(path), &status);
}

bool KDX_Exists(const char* path) {
  qv::platform::FileStatus status;
  return !qv::Empty(path) && qv::ExistsAsNonFolder(qv::FsPath(path), &status);
}

long KDX_CheckFile(const wchar_t* path) {
  return qv::Empty(path) ? qv::kFileNotFound : qv::CheckAppendable(qv::FsPath(path));
}

long KDX_CheckFile(const char* path) {
  return qv::Empty(path) ? qv::kFileNotFound : qv::CheckAppendable(qv::FsPath(path));
}

bool KDX_MKDir(const std::wstring& path, bool isDirectory) {
  std::wstring target = path;
  if (!isDirectory) {
    size_t slash = path.rfind(L'/');
    if (slash == std::wstring::npos) return true;  // no parent to make
    target = path.substr(0, slash);
    if (target.empty()) return true;  // the root
  }
  if (target.empty()) return qv::EnsureFolder(target);
  for (size_t i = target.find(L'/'); i != std::wstring::npos; i = target.find(L'/', i + 1)) {
    // The empty text before a leading '/' is the root; "a//b" repeats a folder already made.
    if (i == 0 || target[i - 1] == L'/') continue;
    if (!qv::EnsureFolder(target.substr(0, i))) return false;
  }
  return qv::EnsureFolder(target);
}

bool KDX_MKDir(const std::string& path, bool isDirectory) {
  return KDX_MKDir(KDX_Utf8ToWideChar(path), isDirectory);
}

bool KDX_IsSameFile(const wchar_t* a, const wchar_t* b) {
  if (qv::Empty(a) || qv::Empty(b)) return false;
  return std::wcscmp(a, b) == 0 || qv::SameFile(qv::FsPath(a), qv::FsPath(b));
}

bool KDX_IsSameFile(const char* a, const char* b) {
  if (qv::Empty(a) || qv::Empty(b)) return false;
  return std::strcmp(a, b) == 0 || qv::SameFile(qv::FsPath(a), qv::FsPath(b));
}

bool KDX_OpenFile(FILE** out, const wchar_t* path, const wchar_t* mode) {
  if (!out || qv::Empty(path) || qv::Empty(mode)) return false;
  if (mode[0] == L'w') (void)KDX_MKDir(std::wstring(path), false);
  *out = nullptr;
  return qv::platform::OpenStream(qv::FsPath(path), qv::FsPath(mode), out) == 0;
}

bool KDX_OpenFile(FILE** out, const char* path, const char* mode) {
  if (!out || qv::Empty(path) || qv::Empty(mode)) return false;
  const std::wstring widePath = KDX_Utf8ToWideChar(path);
  const std::wstring wideMode = KDX_Utf8ToWideChar(mode);
  return KDX_OpenFile(out, widePath.c_str(), wideMode.c_str());
}
