// Proxy selection for one request: per-host and global settings, then the system settings.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "platform/system_proxy.h"
#include "runtime/config.h"

namespace qv::network {

// The parts of an http or https URL.
struct UrlParts {
  std::string url;
  std::string urlWithoutQuery;
  std::string query;  // the text behind the first '?'
  std::string scheme;
  int32_t port = 80;
  std::map<std::string, std::string> queryValues;
  std::string host;  // without user information and port; an IPv6 literal keeps its brackets
  std::vector<std::string> addresses;  // IPv4 addresses of the host, dotted
  std::string path;
  std::string lastSegment;
  std::string canonicalName;
  std::vector<std::string> aliases;
};

// Fills parts from url; a URL that does not start with "http" (any case) leaves it empty.
// The host lookup fills addresses, canonicalName and aliases only when resolve is true.
void ParseUrl(const std::string& url, UrlParts& parts, bool resolve = true);

// The value of the entry behind prefix in a ';'-separated list of key=value entries; false
// (out untouched) when the prefix is not in the list.
bool ExtractProxyEntry(const std::string& list, std::string& out, const char* prefix);

// The system proxy for target from settings: the libcurl proxy type (1 HTTP, 5 SOCKS) with the
// address in proxy, 0 when there is no static proxy (proxy untouched), -1 when the target is
// bypassed.
int SelectSystemProxy(const platform::SystemProxySettings& settings, const std::string& target,
                      std::string& proxy);

// The system proxy for the target host, from the user's system settings.
int GetIEProxy(const wchar_t* target, std::string& proxy);

// Decrypts stored proxy credentials (Base64 of RC4 keyed with the setting name); empty when
// they cannot be decrypted.
std::string DecryptProxyCredential(const std::string& stored, const std::string& settingName);

// The proxy chosen for one request.
struct ProxyChoice {
  long type = 0;
  std::string address;
  std::string credentials;
  bool tunnel = false;
};

// Selects the proxy for url by the configuration in settings; false when proxy use is off or no
// address was found.
bool ChooseProxy(ConfigSnapshot& settings, const std::string& url, ProxyChoice* choice);

// Selects the proxy for url by the configuration in settings and sets libcurl's proxy options on
// handle (null: nothing).
void UserProxy(ConfigSnapshot& settings, CURL* handle, const std::string& url);

// Masks the user information of a proxy address for the log.
std::string MaskProxyAddress(const std::string& address);

}  // namespace qv::network
