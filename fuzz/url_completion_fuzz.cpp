// Fuzz harness: URL completion of arbitrary path, server and port texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "network/url_completion.h"

// The input is split at its first two NUL bytes into path, server and port; the first byte
// chooses the switch value.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int isHttps = data[0] % 3;
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t a = rest.find('\0');
  size_t b = a == std::string::npos ? a : rest.find('\0', a + 1);
  std::string path = rest.substr(0, a);
  std::string server = a == std::string::npos ? "" : rest.substr(a + 1, b - a - 1);
  std::string port = b == std::string::npos ? "" : rest.substr(b + 1);
  std::string url = qv::CompleteUrl(path, server, port, isHttps);
  // The path always ends the URL, unchanged.
  if (url.size() < path.size() || url.compare(url.size() - path.size(), path.size(), path) != 0)
    std::abort();
  return 0;
}
