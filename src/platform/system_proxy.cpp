// The user's system proxy settings on Linux: the proxy environment variables.
#include "platform/system_proxy.h"

#include <atomic>

#include "platform/folders.h"

namespace qv::platform {
namespace {

// Builds the proxy settings from environment variables unless another reader has been installed.
// ReadSystemProxySettings calls the function held in this atomic pointer, and null stands for the
// environment reader.
std::atomic<SystemProxyReader> g_reader{nullptr};

std::string FirstSet(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    std::string value;
    if (GetEnvironment(name, &value) && !value.empty()) return value;
  }
  return std::string();
}

}  // namespace

SystemProxySettings ReadEnvironmentProxySettings() {
  SystemProxySettings settings;
  settings.readable = true;
  const std::pair<const char*, std::string> entries[] = {
      {"https=", FirstSet({"https_proxy", "HTTPS_PROXY"})},
      {"http=", FirstSet({"http_proxy"})},
      {"socks=", FirstSet({"all_proxy", "ALL_PROXY"})},
  };
  // Unset entries leave no trace: with only https_proxy=a:1 and all_proxy=b:2 the list becomes
  // "https=a:1;socks=b:2".
  for (const auto& [prefix, value] : entries) {
    if (value.empty()) continue;
    if (!settings.staticList.empty()) settings.staticList += ';';
    settings.staticList += prefix + value;
  }
  settings.bypass = FirstSet({"no_proxy", "NO_PROXY"});
  return settings;
}

SystemProxySettings ReadSystemProxySettings() {
  // Loaded once, so a reader exchanged between the null test and the call cannot make the call go
  // through null.
  SystemProxyReader reader = g_reader.load();
  return reader != nullptr ? reader() : ReadEnvironmentProxySettings();
}

SystemProxyReader SetSystemProxyReader(SystemProxyReader reader) { return g_reader.exchange(reader); }

}  // namespace qv::platform
