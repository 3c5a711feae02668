// Fuzz harness: planning a batch of user settings from a JSON document (nothing is written).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <json/json.h>

#include "settings/config_write.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<qv::SettingWrite> steps;
  long rc = 0;
  try {
    rc = qv::PlanUserConfigBatch(std::string(reinterpret_cast<const char*>(data), size), &steps);
  } catch (const Json::Exception&) {
    return 0;  // nesting past the reader's limit: the exported batch answers 10001 for it
  }
  if (rc != 0 && rc != 10001 && rc != 10059) std::abort();
  // Every planned write must be one the ini file keeps in its own section and key.
  for (const qv::SettingWrite& step : steps) {
    if (!qv::IsSafeSetting(step.section, step.key, step.value)) std::abort();
  }
  return 0;
}
