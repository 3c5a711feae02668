// Fuzz harness: the forwarder's request description, with a runner that answers without a network.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "network/forwarder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static _init_Info_s info = [] {
    _init_Info_s i;
    i.appId = "app";
    i.appSecret = "secret";
    i.server = "127.0.0.1";
    i.port = 9;
    return i;
  }();
  std::string out;
  long code = qv::ServerForward(
      reinterpret_cast<const char*>(data), size, out, size % 2 ? &info : nullptr,
      [](const qv::ForwardCall& call, QVReqResult& result) {
        result.body = call.param;
        result.headers = call.header;
        result.text = call.url;
        return static_cast<int>(call.url.size() % 3) * 200;
      });
  // The answer is always a JSON object text.
  if (out.empty() || out.front() != '{' || out.back() != '}') std::abort();
  (void)code;
  return 0;
}
