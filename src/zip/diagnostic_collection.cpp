// Support archives: the client's settings and logs copied into a collection folder and zipped.
#include <chrono>
#include <string>
#include <vector>

#include "platform/file_trust.h"
#include "platform/folder_list.h"
#include "platform/folders.h"
#include "platform/private_folder.h"
#include "platform/processes.h"
#include "platform/zip_files.h"
#include "qvutils/byte_text.h"
#include "qvutils/code_page.h"
#include "qvutils/config.h"
#include "qvutils/file_util.h"
#include "qvutils/paths.h"
#include "qvutils/string_util.h"
#include "qvutils/zip.h"
#include "runtime/config.h"
#include "text/code_page.h"
#include "text/decimal_text.h"
#include "zip/zip_archive.h"
#include "zip/zip_format.h"

namespace qv::zip {
namespace {

// Narrow (code page 936 or UTF-8) path to file-system bytes.
std::string Fs(const std::string& path) { return KDX_MultiByteToUtf8(path); }

// The client folder (AppData + "/Roaming/QVClient/") and its collection folder, open. Both are
// entered without following a link and only when they are this user's own folders (made with
// mode 0700 when new); every later step reaches them through the open descriptors, so a folder
// swapped for a link meanwhile is never written into.
struct ClientFolders {
  platform::UniqueFd client;
  platform::UniqueFd collection;
  std::string clientPath;  // the client folder's own path, ending in '/'

  // Paths through the open folders.
  std::string InClient(const std::string& name) const {
    return platform::PathInOpenFolder(client.get(), name);
  }
  std::string InCollection(const std::string& name) const {
    return platform::PathInOpenFolder(collection.get(), name);
  }
};

// Opens the client folders; false when there is no AppData folder or a folder is refused.
bool OpenClientFolders(ClientFolders* folders) {
  std::string appdata = KDX_GetAppdataPath();
  if (appdata.empty()) return false;
  std::string roamingPath = Fs(appdata + "/Roaming");
  if (platform::IsPrivilegedProcess()) {
    // A privileged process makes and enters the Roaming folder only where no one else can
    // change or replace it, and only when it is its own: another user's profile is not used.
    const std::wstring make = FolderToMake(KDX_Utf8ToWideChar(roamingPath));
    if (make.empty() || !KDX_MKDir(make, true)) return false;
    roamingPath = platform::ClosedRealFolder(KDX_WideCharToUtf8(make));
    if (roamingPath.empty() || platform::CheckPrivateFolder(roamingPath) != 0) return false;
  } else if (!KDX_MKDir(appdata + "/Roaming", true)) {
    return false;
  }
  platform::UniqueFd roaming;
  if (platform::OpenFolder(roamingPath, false, &roaming) != 0) return false;
  if (platform::OpenPrivateChildFolder(roaming.get(), "QVClient", &folders->client) != 0) {
    return false;
  }
  if (platform::OpenPrivateChildFolder(folders->client.get(), "collection",
                                       &folders->collection) != 0) {
    return false;
  }
  folders->clientPath = appdata + "/Roaming/QVClient/";
  return true;
}

// Copies source (a regular file, never through a link) into the collection folder under name;
// adds the copy to list on success.
void Collect(const std::string& source, const ClientFolders& folders, const std::string& name,
             std::vector<std::string>* list) {
  if (source.empty() || !KDX_Exists(source.c_str())) return;
  if (platform::CopyRegularFileInto(Fs(source), folders.collection.get(), Fs(name)) == 0) {
    list->push_back(folders.InCollection(name));
  }
}

// The part of a path after its last '/' or '\'.
std::string EntryName(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Writes the archive to a temporary name beside it and renames it over archive once closed, so
// a failure keeps the old archive. False when it cannot be created or closed.
bool WriteArchive(const std::string& archive, const std::vector<std::string>& files) {
  std::string random = KDX_GenRand(6);
  if (random.empty()) return false;
  std::string hex = KDX_CharToHex(random);
  std::string temp = archive + "." + hex + ".tmp";
  void* handle = ZipWriterCreateFile(KDX_ToWideChar(temp).c_str(), 0600);
  if (!handle) return false;
  for (const std::string& file : files) {
    if (!KDX_Exists(file.c_str())) continue;
    (void)ZipWriterAddFile(handle, KDX_ToWideChar(EntryName(file)).c_str(), KDX_ToWideChar(file).c_str());
  }
  if (ZipWriterClose(handle) != kZipOk || platform::RenamePath(Fs(temp), Fs(archive)) != 0) {
    (void)KDX_DeleteFile(temp.c_str());
    return false;
  }
  return true;
}

// Glob of one '*': name starts with head and ends with tail.
bool Matches(const std::string& name, const std::string& head, const std::string& tail) {
  return name.size() >= head.size() + tail.size() && name.compare(0, head.size(), head) == 0 &&
         name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

// Milliseconds of a monotonic clock, for the search time sent to the debugger output.
int64_t TickMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace
}  // namespace qv::zip

using namespace qv::zip;

bool KDX_CollectFileToZip() {
  try {
    ClientFolders folders;
    if (!OpenClientFolders(&folders)) return false;
    std::string temp = KDX_GetSysTempPath();
    std::vector<std::string> list;
    Collect(KDX_ToMultiByte(GetUserIniFilePath()), folders, "QuorvaneV5_User.ini", &list);
    Collect(KDX_ToMultiByte(GetIniFilePath()), folders, "QuorvaneV5.ini", &list);
    Collect(KDX_ToMultiByte(GetOesIniFilePath()), folders, "qvoes.ini", &list);
    if (!temp.empty()) {
      Collect(temp + "qv_QuorvaneV5.log", folders, "qv_QuorvaneV5.log", &list);
      Collect(temp + "qv_gov.log", folders, "qv_gov.log", &list);
    }
    if (list.empty()) return false;
    return WriteArchive(folders.InClient("QVClientService.zip"), list);
  } catch (...) {
    return false;
  }
}

bool KDX_CollectFileToZip_QVCertManagerTool(std::wstring& zipPath) {
  try {
    ClientFolders folders;
    if (!OpenClientFolders(&folders)) return false;
    std::vector<std::string> list;
    Collect(KDX_ToMultiByte(GetIniFilePath()), folders, "QuorvaneV5.ini", &list);
    std::string temp = KDX_GetSysTempPath();
    int64_t started = TickMilliseconds();
    std::vector<qv::platform::FolderEntry> entries;
    if (temp.empty() || qv::platform::ListFolder(Fs(temp), &entries) != 0) return false;
    bool matched = false;
    for (const qv::platform::FolderEntry& e : entries) {
      if (!Matches(e.name, "qv_QVCertManagementTool", ".log")) continue;
      matched = true;
      qv::platform::DebugOutput(e.name + "\n");
      if (!e.isRegular) continue;  // folders and links are never collected
      std::string name = qv::WideToCodePage(qv::CodePageToWide(e.name, qv::kCodePageUtf8), qv::kCodePageGbk);
      Collect(temp + name, folders, name, &list);
    }
    if (!matched) return false;
    qv::platform::DebugOutput(std::string("KDX_CollectFileToZip_QVCertManagerTool \xc8\xd5\xd6\xbe\xce\xc4\xbc\xfe\xb2\xe9\xd5\xd2\xba\xc4\xca\xb1\xa3\xba") +
                              I64ToStr(TickMilliseconds() - started) + "\n");
    if (list.empty()) return false;
    const std::string archive = "QVCertManagerToolLog.zip";
    if (!WriteArchive(folders.InClient(archive), list)) return false;
    zipPath = KDX_ToWideChar(folders.clientPath + archive);
    return true;
  } catch (...) {
    return false;
  }
}
