// Proxy selection for one request: per-host and global settings, then the system settings.
#include "network/proxy.h"

#include <cstdlib>

#include "platform/host_lookup.h"
#include "qvutils/byte_text.h"
#include "qvutils/cipher.h"
#include "qvutils/code_page.h"
#include "qvutils/logging.h"
#include "qvutils/string_util.h"
#include "text/ascii.h"

namespace qv::network {
namespace {

constexpr char kSourceFile[] = "network\\proxy";
constexpr char kSection[] = "proxy";

// True when host is named by a no_proxy style list: "*", or an entry equal to the host or to
// one of its parent domains (a leading '.' on the entry is ignored).
bool IsBypassed(const std::string& bypass, const std::string& host) {
  std::string name = AsciiLowered(host);
  size_t start = 0;
  while (start <= bypass.size()) {
    size_t end = bypass.find(',', start);
    if (end == std::string::npos) end = bypass.size();
    std::string entry = AsciiLowered(KDX_TrimStr(bypass.substr(start, end - start), " \t"));
    if (!entry.empty() && entry[0] == '.') entry.erase(0, 1);
    if (entry == "*") return true;
    if (!entry.empty() && (name == entry || (name.size() > entry.size() &&
                                             name.compare(name.size() - entry.size(),
                                                          entry.size(), entry) == 0 &&
                                             name[name.size() - entry.size() - 1] == '.'))) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// A string setting of the proxy section; present when a file holds the key, even empty.
bool ReadSetting(ConfigSnapshot& settings, const std::string& key, std::string* value) {
  return settings.GetString(kSection, key, *value, std::string()) == 1;
}

}  // namespace

void ParseUrl(const std::string& url, UrlParts& parts, bool resolve) {
  parts = UrlParts();
  if (url.size() < 4 || AsciiLowered(url.substr(0, 4)) != "http") return;
  parts.url = url;
  parts.urlWithoutQuery = url;
  size_t question = url.find('?');
  if (question != std::string::npos) {
    parts.urlWithoutQuery = url.substr(0, question);
    parts.query = url.substr(question + 1);
  }
  for (const std::string& piece : KDX_Split(parts.query, "&", false)) {
    size_t equals = piece.find('=');
    if (equals != std::string::npos) parts.queryValues[piece.substr(0, equals)] = piece.substr(equals + 1);
  }
  size_t colon = parts.urlWithoutQuery.find(':');
  parts.scheme = colon == std::string::npos ? std::string() : parts.urlWithoutQuery.substr(0, colon);
  size_t restStart = parts.scheme.size() + 3;
  std::string rest = restStart < parts.urlWithoutQuery.size() ? parts.urlWithoutQuery.substr(restStart)
                                                              : std::string();
  size_t slash = rest.find('/');
  std::string authority = slash == std::string::npos ? rest : rest.substr(0, slash);
  parts.path = slash == std::string::npos ? std::string() : rest.substr(slash);
  // User information never becomes part of the host.
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  // A bracketed IPv6 literal keeps its brackets; its port follows the closing bracket.
  size_t portColon = std::string::npos;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close != std::string::npos && close + 1 < authority.size() && authority[close + 1] == ':') {
      portColon = close + 1;
    }
  } else {
    portColon = authority.find(':');
  }
  if (portColon != std::string::npos) {
    parts.port = std::atoi(authority.c_str() + portColon + 1);
    authority.erase(portColon);
  }
  parts.host = authority;
  size_t lastSlash = parts.path.rfind('/');
  if (lastSlash != std::string::npos) parts.lastSegment = parts.path.substr(lastSlash + 1);
  if (resolve && !parts.host.empty()) {
    platform::LookupHost(parts.host, &parts.canonicalName, &parts.addresses);
  }
}

bool ExtractProxyEntry(const std::string& list, std::string& out, const char* prefix) {
  size_t at = list.find(prefix);
  if (at == std::string::npos) return false;
  size_t start = at + std::char_traits<char>::length(prefix);
  size_t end = start < list.size() ? list.find(';', start + 1) : std::string::npos;
  out = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return true;
}

int SelectSystemProxy(const platform::SystemProxySettings& settings, const std::string& target,
                      std::string& proxy) {
  // There is no automatic lookup on Linux: a script or detection falls through to the static
  // list, as a failed lookup does.
  if (!settings.readable) return 0;
  if (!settings.bypass.empty() && IsBypassed(settings.bypass, target)) return -1;
  const std::string& list = settings.staticList;
  if (list.empty()) return 0;
  if (list.find('=') == std::string::npos) {
    proxy = list;
    return 1;
  }
  if (ExtractProxyEntry(list, proxy, "https=") || ExtractProxyEntry(list, proxy, "http=")) return 1;
  if (ExtractProxyEntry(list, proxy, "socks=")) return 5;
  proxy = list;
  return 1;
}

int GetIEProxy(const wchar_t* target, std::string& proxy) {
  std::string host = target != nullptr ? KDX_WideCharToUtf8(target) : std::string();
  return SelectSystemProxy(platform::ReadSystemProxySettings(), host, proxy);
}

std::string DecryptProxyCredential(const std::string& stored, const std::string& settingName) {
  // RC4 keyed with the setting name: obfuscation that existing files rely on, not protection.
  return KDX_DecryptData(KDX_Base64Decode(stored), settingName, std::string(),
                         QVEncDecCTX{8, 1, std::string()});
}

namespace {

// The selection once proxy use is on; logs the choice (never the credentials).
bool ChooseConfiguredProxy(ConfigSnapshot& settings, const std::string& url, ProxyChoice* choice) {
  const int proxyType = ReadConfigSwitch(settings, ConfigSwitch::kProxyType);
  UrlParts parts;
  ParseUrl(url, parts, false);  // the selection reads only the host
  const std::string& host = parts.host;

  ProxyChoice chosen;
  std::string stored;
  if (!host.empty() && ReadSetting(settings, host, &chosen.address)) {
    if (ReadSetting(settings, host + "_user", &stored)) chosen.credentials = DecryptProxyCredential(stored, host);
    chosen.type = proxyType;
  } else if (ReadSetting(settings, "proxyAddr", &chosen.address)) {
    if (ReadSetting(settings, "proxyUser", &stored)) chosen.credentials = DecryptProxyCredential(stored, "proxyUser");
    chosen.type = proxyType;
  } else {
    chosen.type = GetIEProxy(KDX_Utf8ToWideChar(host).c_str(), chosen.address);
  }
  chosen.tunnel = KDX_StartsWith(url.c_str(), "https://", true);
  QV_WriteLog(QV_LOG_INFO, "<%s [%d] - %s> <\"proxyType:%d, proxyAddr:%s, host:%s\">", kSourceFile,
              __LINE__, "UserProxy", static_cast<int>(chosen.type),
              MaskProxyAddress(chosen.address).c_str(), host.c_str());
  if (chosen.address.empty()) return false;
  *choice = chosen;
  return true;
}

}  // namespace

bool ChooseProxy(ConfigSnapshot& settings, const std::string& url, ProxyChoice* choice) {
  const int useProxy = ReadConfigSwitch(settings, ConfigSwitch::kProxyUseProxy);
  bool chosen = useProxy == 1 && ChooseConfiguredProxy(settings, url, choice);
  QV_WriteLog(QV_LOG_DEBUG, "<%s [%d] - %s> <\"useProxy:%d\">", kSourceFile, __LINE__, "UserProxy",
              useProxy);
  return chosen;
}

void UserProxy(ConfigSnapshot& settings, CURL* handle, const std::string& url) {
  if (handle == nullptr) return;
  ProxyChoice choice;
  if (!ChooseProxy(settings, url, &choice)) return;
  curl_easy_setopt(handle, CURLOPT_PROXY, choice.address.c_str());
  curl_easy_setopt(handle, CURLOPT_PROXYTYPE, choice.type);
  if (choice.tunnel) curl_easy_setopt(handle, CURLOPT_HTTPPROXYTUNNEL, 1L);
  if (!choice.credentials.empty()) curl_easy_setopt(handle, CURLOPT_PROXYUSERPWD, choice.credentials.c_str());
}

std::string MaskProxyAddress(const std::string& address) {
  size_t at = address.rfind('@');
  if (at == std::string::npos) return address;
  size_t scheme = address.find("://");
  size_t start = scheme != std::string::npos && scheme < at ? scheme + 3 : 0;
  std::string masked = address;
  for (size_t i = start; i < at; ++i) masked[i] = '*';
  return masked;
}

}  // namespace qv::network
