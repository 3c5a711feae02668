// URL completion from the server settings and the "IsHttps" switch of the configuration.
#include "network/url_completion.h"

#include "qvutils/http.h"
#include "runtime/config.h"

namespace qv {
namespace {

bool BeginsWithHttp(const std::string& text) { return text.compare(0, 4, "http") == 0; }

}  // namespace

std::string CompleteUrl(const std::string& path, const std::string& server,
                        const std::string& port, int isHttps) {
  if (BeginsWithHttp(path)) return path;
  std::string url;
  if (!BeginsWithHttp(server)) url = isHttps == 1 ? "https://" : "http://";
  url += server;
  url += ':';
  url += port;
  url += path;
  return url;
}

}  // namespace qv

std::string CKDXHttp::GetCompleteUrl(const std::string& path, const std::string& server,
                                     const std::string& port, bool /*unused*/) {
  if (path.compare(0, 4, "http") == 0) return path;  // already a URL: no configuration read
  return qv::CompleteUrl(path, server, port, qv::ReadConfigSwitch(qv::ConfigSwitch::kIsHttps));
}
