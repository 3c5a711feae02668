// Paths and modules: the exported folder, module, path-part and temporary-name functions.
#include "runtime/paths.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "platform/file_system.h"
#include "platform/folders.h"
#include "platform/module.h"
#include "platform/random.h"
#include "qvutils/code_page.h"
#include "qvutils/paths.h"
#include "text/code_page.h"

namespace qv {
namespace {

// Answers questions about folders, modules and path parts, expands %NAME% references, loads
// libraries and makes temporary names. File-system calls take and give UTF-8 bytes, so wide
// results pass through FromUtf8, and narrow exports mostly convert the result of their wide twin
// with KDX_ToMultiByte. The path-part exports share PathPart, which relies on SplitPath;
// KDX_LoadLibrary builds on ExpandEnvironmentUtf8 and LibraryFolderUtf8. Failure shows as an empty
// string, null or false. The one variable kept between calls here is the atomic
// temporaryNameCounter; environment values and folders are read again on each call.
std::wstring FromUtf8(const std::string& bytes) { return CodePageToWide(bytes, kCodePageUtf8); }

// The folder part of a file-system path ("/a/b" gives "/a/"), or "" without a '/'.
template <class String>
String FolderOf(const String& path) {
  size_t slash = path.rfind('/');
  return slash == String::npos ? String() : path.substr(0, slash + 1);
}

// Stops at one character, so "/a//" becomes "/a" but "///" stays "/" and the root is not lost.
template <class String>
void DropTrailingSlashes(String& path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
}

// The temporary folder as UTF-8, ending in '/'; "" when there is none.
std::string TemporaryFolderUtf8() {
  std::string folder;
  return platform::TemporaryFolder(&folder) == 0 ? folder : std::string();
}

// The AppData folder, without a trailing '/'; "" when there is none.
std::wstring AppDataFolder() {
  std::string local;
  // LOCALAPPDATA names the Local folder inside AppData, so its parent is the answer:
  // "/x/AppData/Local/" gives "/x/AppData". A set but empty variable counts as unset.
  if (platform::GetEnvironment("LOCALAPPDATA", &local) && !local.empty()) {
    std::wstring path = FromUtf8(local);
    DropTrailingSlashes(path);
    size_t cut = path.rfind(L'/');
    if (cut == std::wstring::npos) return path;
    return cut == 0 ? std::wstring(L"/") : path.substr(0, cut);
  }
  std::string base;
  // Relative values of XDG_DATA_HOME are invalid and ignored, as the XDG rules ask.
  if (!platform::GetEnvironment("XDG_DATA_HOME", &base) || base.empty() || base[0] != '/') {
    std::string home;
    if (!platform::GetEnvironment("HOME", &home) || home.empty()) return L"";
    DropTrailingSlashes(home);
    // A home of "/" is replaced by nothing here, which gives "/.local/share" and not
    // "//.local/share".
    base = (home == "/" ? "" : home) + "/.local/share";
  }
  DropTrailingSlashes(base);
  return FromUtf8((base == "/" ? "" : base) + "/AppData");
}

// Variable names match without regard to the case of ASCII letters, as callers write them.
bool SameName(const std::string& name, const char* known) {
  size_t i = 0;
  for (; i < name.size() && known[i]; ++i) {
    unsigned char a = static_cast<unsigned char>(name[i]);
    unsigned char b = static_cast<unsigned char>(known[i]);
    if (a >= 'a' && a <= 'z') a = static_cast<unsigned char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  // Both strings must end together; otherwise "TEMP" would match a longer name that starts with
  // it.
  return i == name.size() && !known[i];
}

// ExpandEnvironmentUtf8 asks here once the environment has no such variable. An empty result means
// there is no default, and the reference then stays as written.
std::string DefaultOfVariable(const std::string& name) {
  auto is = [&name](const char* known) { return SameName(name, known); };
  if (is("APPDATA") || is("LOCALAPPDATA")) {
    std::wstring appData = AppDataFolder();
    if (appData.empty()) return "";
    return KDX_WideCharToUtf8(appData) + (is("APPDATA") ? "/Roaming" : "/Local");
  }
  if (is("TEMP") || is("TMP")) {
    std::string temp = TemporaryFolderUtf8();
    // The temporary folder ends in '/', which is dropped so that "%TEMP%/a" does not expand to a
    // double slash.
    DropTrailingSlashes(temp);
    return temp;
  }
  if (is("USERPROFILE")) {
    std::string home;
    return platform::GetEnvironment("HOME", &home) ? home : std::string();
  }
  if (is("ProgramFiles") || is("ProgramFiles(x86)")) return "/opt";
  return "";
}

size_t Length(const char* s) { return std::strlen(s); }
size_t Length(const wchar_t* s) { return std::wcslen(s); }

enum Part { kBaseName, kFolder, kSuffix };

// Null, empty and overlong paths (kPathMax characters or more) give an empty part. For
// "a/b.tar.gz" SplitPath returns folderEnd 2 and dot 7, so the parts are "b.tar.gz", "a/" and
// "gz". A name ending in a dot has an empty suffix, just like a name without one.
template <class Char>
std::basic_string<Char> PathPart(const Char* path, Part part) {
  using String = std::basic_string<Char>;
  if (!path || !*path) return String();
  String text(path, Length(path));
  if (text.size() >= platform::kPathMax) return String();
  PathSplit split = SplitPath(text);
  switch (part) {
    case kBaseName:
      return text.substr(split.folderEnd);
    case kFolder:
      return text.substr(0, split.folderEnd);
    case kSuffix:
      return split.dot == String::npos ? String() : text.substr(split.dot + 1);
  }
  return String();
}

std::wstring TwoDigits(int value) {
  wchar_t buffer[16];
  std::swprintf(buffer, 16, L"%02d", value);
  return buffer;
}

// Hexadecimal digits of a unique-name candidate, as the system's temporary names have them.
std::wstring HexDigits(unsigned value) {
  wchar_t buffer[16];
  // The mask keeps the result at four digits and lets a running number wrap: 0xFFFF + 1 gives
  // "0000".
  std::swprintf(buffer, 16, L"%04X", value & 0xFFFFu);
  return buffer;
}

// Shared by all threads; the atomic increment gives concurrent callers different numbers.
std::atomic<uint32_t> temporaryNameCounter{0};

}  // namespace

std::string LibraryFolderUtf8() { return FolderOf(platform::LibraryFilePath()); }

std::wstring LibraryFolderW() { return FromUtf8(LibraryFolderUtf8()); }

// Works in one pass from left to right. Inserted values are not scanned again, so a '%' inside a
// value is never expanded and the loop cannot run forever.
std::string ExpandEnvironmentUtf8(const std::string& text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t open = text.find('%', pos);
    size_t close = open == std::string::npos ? open : text.find('%', open + 1);
    if (close == std::string::npos) {
      out.append(text, pos, std::string::npos);
      break;
    }
    out.append(text, pos, open - pos);
    const std::string name = text.substr(open + 1, close - open - 1);
    std::string value;
    bool known = false;
    // "%%" has an empty name, is not looked up and stays as "%%".
    if (!name.empty()) {
      known = platform::GetEnvironment(name.c_str(), &value);
      if (!known) {
        value = DefaultOfVariable(name);
        known = !value.empty();
      }
    }
    if (known) {
      out += value;
    } else {
      out.append(text, open, close - open + 1);  // unknown: the reference stays as written
    }
    // The closing '%' is used up even when the name is unknown. With A unset, "%A%TEMP%" keeps
    // "%A%", and the remaining "TEMP%" has no pair and is copied unchanged.
    pos = close + 1;
  }
  return out;
}

std::wstring ExpandEnvironment(const std::wstring& text) {
  return FromUtf8(ExpandEnvironmentUtf8(KDX_WideCharToUtf8(text)));
}

PathSplit SplitPath(const std::wstring& path) {
  PathSplit split;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == L'/' || path[i] == L'\\') {
      split.folderEnd = i + 1;
      // A dot seen so far belonged to a folder name, so it is forgotten: "a.b/c" ends with
      // folderEnd 4 and no dot.
      split.dot = std::wstring::npos;
    } else if (path[i] == L'.') {
      split.dot = i;
    }
  }
  return split;
}

PathSplit SplitPath(const std::string& path) {
  PathSplit split;
  // Decided once for the whole path. UTF-8 needs no stepping, because bytes of its multi-byte
  // characters are never below 0x80 and cannot look like a separator or dot.
  const bool gbk = !KDX_IsUtf8(path);
  for (size_t i = 0; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    // A lead byte at the very end has no trail byte to skip and is passed over as an ordinary
    // byte.
    if (gbk && c >= 0x81 && c <= 0xFE && i + 1 < path.size()) {
      ++i;  // a two-byte character: its trail byte may be 0x5C
    } else if (c == '/' || c == '\\') {
      split.folderEnd = i + 1;
      split.dot = std::string::npos;
    } else if (c == '.') {
      split.dot = i;
    }
  }
  return split;
}

}  // namespace qv

using qv::FromUtf8;

std::wstring KDX_GetSysTempPathW() { return FromUtf8(qv::TemporaryFolderUtf8()); }

std::string KDX_GetSysTempPath() { return KDX_ToMultiByte(KDX_GetSysTempPathW()); }

std::wstring KDX_GetAppdataPathW() { return qv::AppDataFolder(); }

std::string KDX_GetAppdataPath() { return KDX_ToMultiByte(KDX_GetAppdataPathW()); }

std::wstring KDX_GetCurrentDirectoryW() {
  std::string cwd;
  return qv::platform::CurrentDirectory(&cwd) == 0 ? FromUtf8(cwd) : std::wstring();
}

std::string KDX_GetCurrentDirectory() { return KDX_ToMultiByte(KDX_GetCurrentDirectoryW()); }

bool KDX_SetCurrentDirectory(const std::string& path) {
  return !path.empty() && qv::platform::ChangeDirectory(KDX_MultiByteToUtf8(path)) == 0;
}

bool KDX_SetCurrentDirectory(const std::wstring& path) {
  return !path.empty() && qv::platform::ChangeDirectory(KDX_WideCharToUtf8(path)) == 0;
}

int64_t KDX_GetCurTime() { return qv::platform::NowMilliseconds(); }

std::wstring KDX_GetModulePathW(void* module) {
  std::string file = qv::platform::ModuleFilePath(module);
  if (file.empty() || file.size() >= qv::platform::kPathMax) return L"";
  return FromUtf8(qv::FolderOf(file));
}

std::string KDX_GetModulePath(void* module) { return KDX_ToMultiByte(KDX_GetModulePathW(module)); }

std::wstring KDX_GetModuleNameW(void* module) {
  std::string file = qv::platform::ModuleFilePath(module);
  if (file.empty() || file.size() >= qv::platform::kPathMax) return L"";
  // FolderOf keeps the '/', so its length is where the name starts: "/usr/lib/x.so" has a folder
  // of 9 characters and the name "x.so". Without a '/' the whole text is the name.
  return FromUtf8(file.substr(qv::FolderOf(file).size()));
}

std::string KDX_GetModuleName(void* module) { return KDX_ToMultiByte(KDX_GetModuleNameW(module)); }

void* KDX_GetModuleHandle(const char* name) {
  // Null and empty differ: null is handed on to the platform call, while an empty name finds
  // nothing.
  if (!name) return qv::platform::FindLoadedModule(nullptr);
  if (!*name) return nullptr;
  return qv::platform::FindLoadedModule(KDX_MultiByteToUtf8(name).c_str());
}

void* KDX_GetModuleHandle(const wchar_t* name) {
  if (!name) return qv::platform::FindLoadedModule(nullptr);
  if (!*name) return nullptr;
  return qv::platform::FindLoadedModule(KDX_WideCharToUtf8(name).c_str());
}

void* KDX_LoadLibrary(const char* path) {
  if (!path || !*path) return nullptr;
  std::string p = KDX_MultiByteToUtf8(path);
  std::string expanded = qv::ExpandEnvironmentUtf8(p);
  // If the expanded text reaches kPathMax, the path is used with its references unexpanded.
  if (expanded.size() < qv::platform::kPathMax) p = expanded;
  if (p.empty()) return nullptr;

  const size_t cut = p.find_last_of("/\\");
  const std::string base = cut == std::string::npos ? p : p.substr(cut + 1);
  const bool absolute = p[0] == '/';
  const bool bare = p.find('/') == std::string::npos;

  // Never an attempt relative to the current directory: a relative path is tried beside the
  // library, and only a bare name goes through the loader's own search.
  if (absolute) {
    if (void* module = qv::platform::LoadModule(p)) return module;
  }
  // An absolute path is tried beside the library by its last part only, while a relative one keeps
  // its subfolders. "/a/libx.so" is tried as itself, then as folder + "libx.so", then as
  // "libx.so"; "sub/libx.so" as folder + "sub/libx.so", then as "libx.so".
  const std::string name = absolute ? base : p;
  const std::string folder = qv::LibraryFolderUtf8();
  if (!folder.empty() && !name.empty()) {
    if (void* module = qv::platform::LoadModule(folder + name)) return module;
  }
  if (bare) {
    if (void* module = qv::platform::LoadModule(p)) return module;
  }
  // For a plain name base equals p, which the step above has already tried.
  if (!base.empty() && base != p) {
    if (void* module = qv::platform::LoadModule(base)) return module;
  }
  return nullptr;
}

void* KDX_LoadLibraryW(const wchar_t* path) {
  if (!path) return nullptr;
  return KDX_LoadLibrary(KDX_WideCharToUtf8(path).c_str());
}

void KDX_FreeLibrary(void* module) { qv::platform::UnloadModule(module); }

std::string KDX_GetBaseName(const char* path) { return qv::PathPart(path, qv::kBaseName); }
std::wstring KDX_GetBaseNameW(const wchar_t* path) { return qv::PathPart(path, qv::kBaseName); }
std::string KDX_GetFileDir(const char* path) { return qv::PathPart(path, qv::kFolder); }
std::wstring KDX_GetFileDirW(const wchar_t* path) { return qv::PathPart(path, qv::kFolder); }
std::string KDX_GetFileSuffix(const char* path) { return qv::PathPart(path, qv::kSuffix); }
std::wstring KDX_GetFileSuffixW(const wchar_t* path) { return qv::PathPart(path, qv::kSuffix); }

// Only composes a path; no file is created or checked for. The third call, at 14:05:09.042 with a
// null suffix, gives "qvfile_3140509042.tmp" in the temporary folder. The suffix is passed without
// its dot.
std::wstring KDX_GetTempFilePathWithSuffix(wchar_t* suffix) {
  const int32_t count = static_cast<int32_t>(qv::temporaryNameCounter.fetch_add(1) + 1);
  std::wstring folder = KDX_GetSysTempPathW();
  if (folder.empty()) return L"";
  qv::platform::LocalTime now = qv::platform::LocalTimeNow();
  wchar_t millis[8];
  std::swprintf(millis, 8, L"%03d", now.millisecond);
  std::wstring name = folder + L"qvfile_" + std::to_wstring(count) + qv::TwoDigits(now.hour) +
                      qv::TwoDigits(now.minute) + qv::TwoDigits(now.second) + millis + L"." +
                      (suffix ? std::wstring(suffix) : std::wstring(L"tmp"));
  if (name.size() >= qv::platform::kPathMax) return L"";
  return name;
}

std::wstring KDX_CreateFile(const std::wstring& folder) {
  std::wstring target;
  // Only an absolute folder of at least two characters is used as given. "logs" becomes a
  // subfolder of the temporary folder, while "", "/" and other one-character texts mean the
  // temporary folder itself.
  if (folder.size() < 2 || folder[0] != L'/') {
    target = KDX_GetSysTempPathW();
    if (target.empty()) return L"";
    if (folder.size() >= 2) target += folder;
  } else {
    target = folder;
  }
  if (target.back() != L'/') target += L'/';
  const std::string targetBytes = KDX_WideCharToUtf8(target);
  // Only the last level is made; a folder that is already there is fine.
  (void)qv::platform::MakeFolder(targetBytes, 0700);

  uint16_t start = 0;
  // A random start makes it unlikely that callers try the same names in turn; the clock stands in
  // when no random bytes are available.
  if (qv::platform::FillRandom(&start, sizeof start) != 0) {
    start = static_cast<uint16_t>(qv::platform::NowMilliseconds());
  }
  // Tries each of the 65536 names at most once, wrapping at the top: a start of 0xFFFE gives FFFE,
  // FFFF, 0000 and so on.
  for (unsigned attempt = 0; attempt <= 0xFFFFu; ++attempt) {
    const std::wstring name = L"qv_" + qv::HexDigits(start + attempt) + L".tmp";
    const std::string file = targetBytes + KDX_WideCharToUtf8(name);
    if (file.size() >= qv::platform::kPathMax) return L"";
    // Creating the file is itself the test for a free name. A separate existence check would let
    // another process take the name in between. The empty file stays on disk for the caller.
    const int err = qv::platform::CreateExclusiveFile(file, 0600);
    if (err == 0) return target + name;
    if (err != EEXIST) return L"";  // taken names are skipped; any other failure is final
  }
  return L"";
}

std::string KDX_CreateFile(const std::string& folder) {
  return KDX_ToMultiByte(KDX_CreateFile(KDX_Utf8ToWideChar(folder)));
}
