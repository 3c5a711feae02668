// Fuzz harness: URL completion of arbitrary path, server and port texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "network/url_completion.h"

// The first byte chooses the switch value; the rest is split at its first two NUL bytes into
// path, server and port.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  qvfuzz::Input input(data, size);
  int isHttps = input.Byte() % 3;
  std::string path = input.Text();
  std::string server = input.Text();
  std::string port = input.Rest();
  std::string url = qv::CompleteUrl(path, server, port, isHttps);
  // The path always ends the URL, unchanged.
  if (url.size() < path.size() || url.compare(url.size() - path.size(), path.size(), path) != 0)
    std::abort();
  return 0;
}
