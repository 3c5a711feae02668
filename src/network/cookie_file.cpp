// Cookie file checks: the jar and the file to send are this user's own regular files.
#include "network/cookie_file.h"

#include <cerrno>
#include <cstring>

#include "platform/own_file.h"
#include "qvutils/code_page.h"
#include "qvutils/logging.h"
#include "runtime/logging.h"

namespace qv::network {
namespace {

constexpr char kSourceFile[] = "network\\http";

// Says once per file and process why a cookie file is not used.
void WarnRefusedOnce(const std::string& path, int error) {
  if (!FirstWarningAbout("cookie file", path)) return;
  QV_WriteLog(QV_LOG_WARN, "<%s [%d] - %s> <\"cookie file %s is %s: cookies not used\">",
              kSourceFile, __LINE__, "httpTask", path.c_str(),
              platform::OwnFileRefusal(error).c_str());
}

}  // namespace

CookieOptions ChooseCookieOptions(const CookieInfo& cookie) {
  CookieOptions options;
  if (cookie.flag != COOKIE_SEND && cookie.flag != COOKIE_SAVE) return options;
  const std::string stored(cookie.path, ::strnlen(cookie.path, sizeof cookie.path));
  if (stored.empty()) return options;
  const std::string path = KDX_MultiByteToUtf8(stored);
  if (cookie.flag == COOKIE_SAVE) {
    // The jar holds session secrets: a new one is made private before libcurl writes it.
    int err = platform::CheckOwnFile(path, platform::OwnFileAccess::kWriteOrCreate, 0600);
    if (err != 0) {
      WarnRefusedOnce(path, err);
      return options;
    }
    options.engine = true;
    options.jarFile = path;
    return options;
  }
  int err = platform::CheckOwnFile(path, platform::OwnFileAccess::kReadExisting, 0);
  if (err != 0 && err != ENOENT) {
    WarnRefusedOnce(path, err);
    return options;
  }
  options.engine = true;
  if (err == 0) options.readFile = path;  // nothing stored yet: nothing to send
  return options;
}

}  // namespace qv::network
