// Fuzzes proxy selection's text handling: URL parts, proxy lists and bypass lists.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "network/proxy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::Input input(data, size);
  qv::platform::SystemProxySettings settings;
  settings.readable = input.Byte() % 2 == 0;
  settings.bypass = input.Text();
  settings.staticList = input.Text();
  const std::string url = input.Rest();
  qv::network::UrlParts parts;
  qv::network::ParseUrl(url, parts, false);  // no host lookups while fuzzing
  std::string proxy;
  (void)qv::network::SelectSystemProxy(settings, parts.host, proxy);
  (void)qv::network::ExtractProxyEntry(url, proxy, "http=");
  (void)qv::network::MaskProxyAddress(url);
  return 0;
}
