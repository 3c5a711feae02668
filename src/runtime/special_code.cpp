// Special result codes: the configured list and the hand-off to the reporting program.
#include "runtime/special_code.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/file_system.h"
#include "platform/file_trust.h"
#include "platform/processes.h"
#include "qvutils/config.h"
#include "qvutils/logging.h"
#include "qvutils/string_util.h"
#include "runtime/paths.h"

namespace qv {
namespace {

constexpr const char* kReporterName = "QuorvaneBury.exe";

std::mutex g_listMutex;
std::vector<std::string>& CachedList() {
  static std::vector<std::string> list;
  return list;
}

std::atomic<bool> g_untrustedWarned{false};

void WarnUntrustedOnce(const std::string& path) {
  if (g_untrustedWarned.exchange(true)) return;
  QV_WriteLog(QV_LOG_WARN,
              "<%s [%d] - %s> <\"reporting program %s may be changed by other users: not "
              "started\">",
              "core\\special_code", __LINE__, "ReportSpecialErrorCode", path.c_str());
}

}  // namespace

bool IsListedCode(const std::vector<std::string>& list, long code) {
  const std::string text = KDX_LToStr(code);
  for (const std::string& item : list) {
    if (item == text) return true;
  }
  return false;
}

ReporterChoice ChooseReporter(const std::string& folder) {
  return ChooseReporter(folder, platform::IsPrivilegedProcess());
}

ReporterChoice ChooseReporter(const std::string& folder, bool privileged) {
  ReporterChoice choice;
  // Without the library's own folder there is no place to look: never the current folder.
  if (folder.empty() || folder[0] != '/') return choice;
  for (const std::string& candidate : {folder + kReporterName, folder + "../" + kReporterName}) {
    platform::FileStatus status;
    if (platform::StatPath(candidate, &status) != 0 || status.isFolder) continue;
    choice.path = platform::RealPath(candidate);
    if (choice.path.empty()) return choice;
    choice.trusted =
        privileged ? platform::IsClosedProgramFile(choice.path.c_str())
                   : !platform::WritableByOthers(choice.path) &&
                         !platform::WritableByOthers(platform::ParentFolder(choice.path));
    return choice;
  }
  return choice;
}

void ReportSpecialErrorCode(long code) {
  ReporterChoice reporter = ChooseReporter(LibraryFolderUtf8());
  if (reporter.path.empty()) return;
  if (!reporter.trusted) {
    WarnUntrustedOnce(reporter.path);
    return;
  }
  platform::SpawnRequest request;
  request.program = reporter.path;
  request.argv = {reporter.path, "-sperrorcode-" + KDX_LToStr(code)};
  long pid = 0;
  if (platform::Spawn(request, &pid) == 0) platform::WaitChild(pid, -1);
}

}  // namespace qv

std::vector<std::string> KDX_GetSpecialErrorCode() {
  {
    std::lock_guard<std::mutex> lock(qv::g_listMutex);
    if (!qv::CachedList().empty()) return qv::CachedList();
  }
  std::string value;
  KDX_GetConfigByKey("QVUploadFile", "ClientErrorCode", value, "");
  std::vector<std::string> list = KDX_Split(value, ";", false);
  std::lock_guard<std::mutex> lock(qv::g_listMutex);
  if (qv::CachedList().empty()) qv::CachedList() = list;
  return qv::CachedList().empty() ? list : qv::CachedList();
}

void UploadSpecialCode(long code, bool force) {
  try {
    if (code == 0) return;
    if (!force && !qv::IsListedCode(KDX_GetSpecialErrorCode(), code)) return;
    std::thread([code] {
      try {
        qv::ReportSpecialErrorCode(code);
      } catch (...) {
      }
    }).detach();
  } catch (...) {
    // No thread could be started: the code goes unreported, the caller never notices.
  }
}
