// Fuzzes the HTTP header text: the caller's header JSON or raw line, the lines sent, and masking.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "network/http_task.h"
#include "network/nw_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::Input input(data, size);
  qv::network::HttpTaskInfo task;
  task.contentType = input.Byte() % 12;
  task.requestType = input.Byte() % 5;
  task.param = input.Text();
  task.header = input.Rest();
  int dropped = 0;
  for (const std::string& line : qv::network::RequestHeaderLines(task, "5.0.0.1", &dropped)) {
    if (!qv::network::IsSafeHeaderLine(line)) std::abort();  // a line that could inject headers
  }
  if (qv::network::MaskCredentials(task.header).size() != task.header.size()) std::abort();
  return 0;
}
