// Configuration writes internals: the text check and the batch plan as plain code.
#pragma once

#include <string>
#include <vector>

namespace qv {

// True when section/key/value can be written without landing elsewhere or becoming a comment.
bool IsSafeSetting(const std::string& section, const std::string& key, const std::string& value);

// One step of a batch: write value (delete when it is empty).
struct SettingWrite {
  std::string section, key, value;
};

// The steps of a batch document (UTF-8 JSON), texts in code page 936, protected values in
// their stored form. 0 and the steps, or the batch's result code (nothing is written then).
long PlanUserConfigBatch(const std::string& utf8Json, std::vector<SettingWrite>* steps);

}  // namespace qv
