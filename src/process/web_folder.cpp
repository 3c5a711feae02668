// The web-server build's folder from the configuration or the usual install places; folder lists.
#include "qvutils/web_folder.h"

#include <cerrno>

#include "platform/folder_list.h"
#include "qvutils/code_page.h"
#include "qvutils/file_util.h"
#include "qvutils/logging.h"
#include "runtime/config.h"
#include "runtime/paths.h"

namespace {

constexpr long kParameterNull = 10005;

bool HoldsServer(const std::wstring& folder) {
  return KDX_Exists((folder + L"qvnginx.exe").c_str());
}

}  // namespace

std::string KDX_GetQVNginxDir() {
  std::string configured;
  qv::GetTrustedConfigString("QVClientService", "nginx_path", configured, "");
  if (!configured.empty()) return configured;
  std::wstring programFiles = qv::ExpandEnvironment(L"%ProgramFiles%");
  while (!programFiles.empty() && programFiles.back() == L'/') programFiles.pop_back();
  for (const std::wstring& folder :
       {programFiles + L"/qvnginx/", std::wstring(L"/opt/qvnginx/"),
        std::wstring(L"/usr/local/qvnginx/")}) {
    if (HoldsServer(folder)) return KDX_ToMultiByte(folder);
  }
  return std::string();
}

long KDX_EnumDir(const wchar_t* folder, std::vector<std::wstring>& names) {
  if (!folder || !*folder) return kParameterNull;
  // The pattern is folder + "*": the part after the last separator ('/', or '\' as callers
  // with Windows-style folders write it) is a prefix of the names listed.
  const std::string pattern = KDX_WideCharToUtf8(folder);
  const size_t slash = pattern.find_last_of("/\\");
  const std::string where =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : pattern.substr(0, slash));
  const std::string prefix = slash == std::string::npos ? pattern : pattern.substr(slash + 1);

  std::vector<qv::platform::FolderEntry> entries;
  int err = qv::platform::ListFolder(where, &entries);
  bool matched = false;
  std::vector<std::wstring> found;
  if (err == 0) {
    for (const qv::platform::FolderEntry& e : entries) {
      if (e.name.compare(0, prefix.size(), prefix) != 0) continue;
      matched = true;
      if (e.isFolder) found.push_back(KDX_Utf8ToWideChar(e.name));
    }
    if (!matched) err = ENOENT;
  }
  if (err != 0) {
    // The "\n" of this message is a backslash and an n, not a line break.
    QV_WriteLog(QV_LOG_ERROR, "<%s [%d] - %s> <\"FindFirstFile Error:%d\\n\">", "system\\system",
                __LINE__, "KDX_EnumDir", err);
    return 0;
  }
  names.insert(names.end(), found.begin(), found.end());
  return 0;
}
