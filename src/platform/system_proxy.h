// The user's system proxy settings: on Linux the proxy environment variables, behind a reader
// that tests replace.
#pragma once

#include <string>

namespace qv::platform {

// The proxy settings of the current user, as a proxy selection needs them.
struct SystemProxySettings {
  bool readable = false;         // false when the settings could not be read at all
  bool autoDetect = false;       // automatic detection switched on (never on Linux)
  std::string autoConfigUrl;     // an automatic configuration script (never on Linux)
  std::string staticList;        // "https=...;http=...;socks=..." or one address; empty for none
  std::string bypass;            // hosts that go direct: comma-separated, "*" for all
};

using SystemProxyReader = SystemProxySettings (*)();

// Reads the environment the way libcurl does: https_proxy (or HTTPS_PROXY), http_proxy (the
// lower-case form only), all_proxy (or ALL_PROXY) as the SOCKS entry, no_proxy (or NO_PROXY) as
// the bypass list. Readable whenever it is asked; no automatic detection.
SystemProxySettings ReadEnvironmentProxySettings();

// The current user's settings through the installed reader.
SystemProxySettings ReadSystemProxySettings();

// Installs a reader (null restores the environment reader); returns the one it replaces.
SystemProxyReader SetSystemProxyReader(SystemProxyReader reader);

}  // namespace qv::platform
