// Configuration writes: single settings, deletes and batches of user settings.
#include "settings/config_write.h"

#include <json/json.h>

#include "platform/edit_lock.h"
#include "qvutils/code_page.h"
#include "qvutils/config_write.h"
#include "qvutils/ini_file.h"
#include "qvutils/json.h"
#include "runtime/config.h"
#include "runtime/ini_file.h"
#include "settings/protected_config.h"

namespace qv {
namespace {

constexpr long kOk = 0;
constexpr long kInvalidParameter = 10001;
constexpr long kParameterNull = 10005;
constexpr long kUserConfigFailed = 10059;

bool HoldsNul(const std::string& s) { return s.find('\0') != std::string::npos; }

int WriteSetting(const std::wstring& path, const std::string& section, const std::string& key,
                 const std::string& value) {
  if (path.empty() || !IsSafeSetting(section, key, value)) return 0;
  return KDX_WriteProfileString(section.c_str(), key.c_str(), value.c_str(), path.c_str());
}

}  // namespace

bool IsSafeSetting(const std::string& section, const std::string& key, const std::string& value) {
  return !section.empty() && IsStorableEntry(section, key, value);
}

long PlanUserConfigBatch(const std::string& utf8Json, std::vector<SettingWrite>* steps) {
  Json::Value root;
  CKDX_JsonReader reader;
  if (!reader.parse(utf8Json, root, false) || !root.isObject()) return kInvalidParameter;
  const Json::Value& list = root["sectionList"];
  if (!list.isArray()) return kInvalidParameter;
  std::vector<SettingWrite> plan;
  for (const Json::Value& element : list) {
    if (element.isNull()) continue;
    if (!element.isObject()) return kInvalidParameter;
    const std::vector<std::string> names = element.getMemberNames();
    if (names.empty()) continue;
    const std::string& sectionName = names.front();
    const Json::Value& settings = element[sectionName];
    if (settings.isNull()) continue;
    if (!settings.isObject()) return kInvalidParameter;
    // The text conversion ends at a NUL, which would cut a name to another name: refused here.
    if (HoldsNul(sectionName)) return kInvalidParameter;
    const std::string section = KDX_Utf8ToMultiByte(sectionName);
    for (const std::string& keyName : settings.getMemberNames()) {
      const Json::Value& v = settings[keyName];
      if (!v.isString()) return kInvalidParameter;
      if (HoldsNul(keyName) || HoldsNul(v.asString())) return kInvalidParameter;
      SettingWrite step{section, KDX_Utf8ToMultiByte(keyName), KDX_Utf8ToMultiByte(v.asString())};
      if (!IsSafeSetting(step.section, step.key, step.value)) return kInvalidParameter;
      plan.push_back(std::move(step));
    }
  }
  // Protected values are encrypted before anything is written: a value that cannot be
  // encrypted must neither be stored in the clear nor delete the stored one.
  for (SettingWrite& step : plan) {
    if (step.value.empty()) continue;
    const bool webToken = step.section == "QVOrvelWebToken" && step.key == "webToken";
    if (!webToken && !IsProtectedConfigKey(step.section, step.key)) continue;
    std::string stored = webToken ? WebTokenFormOf(step.value) : ConfigFormOf(step.value);
    if (stored.empty()) return kUserConfigFailed;
    step.value = std::move(stored);
  }
  *steps = std::move(plan);
  return kOk;
}

}  // namespace qv

int KDX_SetConfigByKey(const std::string& section, const std::string& key,
                       const std::string& value) {
  return qv::WriteSetting(qv::GetConfigFilePath(), section, key, value);
}

int KDX_SetConfigByKey(const std::string& section, const std::string& key, int value) {
  return KDX_SetConfigByKey(section, key, std::to_string(value));
}

long KDX_SetUserConfig(const std::string& section, const std::string& key,
                       const std::string& value) {
  return qv::WriteSetting(qv::GetUserConfigFilePath(), section, key, value);
}

int KDX_DeleteConfigByKey(const std::string& section, const std::string& key) {
  // A NUL would cut the names to another key's.
  if (!qv::IsStorableEntry(section, key, {})) return 0;
  const qv::UserFileUse use = qv::UserConfigFile();
  const std::wstring& user = use.path;
  // A user file that is someone else's must not turn the delete onto the install file.
  if (user.empty() && use.foreign) return 0;
  if (!user.empty() && KDX_DeleteProfileString(section.c_str(), key.c_str(), user.c_str()) == 1)
    return 1;
  const std::wstring install = qv::GetConfigFilePath();
  if (install.empty()) return 0;
  return KDX_DeleteProfileString(section.c_str(), key.c_str(), install.c_str());
}

long KDX_SetUserConfig(const wchar_t* json) {
  try {
    if (!json || !*json) return qv::kParameterNull;
    std::vector<qv::SettingWrite> steps;
    long rc = qv::PlanUserConfigBatch(KDX_WideCharToUtf8(json), &steps);
    if (rc != qv::kOk) return rc;
    const std::wstring user = qv::GetUserConfigFilePath();
    const std::string file = KDX_WideCharToUtf8(user);
    // One lock for the whole batch: no other writer's edit lands between its settings. Without
    // the lock every step fails as the engine's own write or delete would.
    qv::platform::EditLock lock;
    if (!steps.empty() && !user.empty()) (void)lock.Take(file, qv::kProfileEditWaitMs);
    for (const qv::SettingWrite& step : steps) {
      if (step.value.empty()) {
        if (lock.held()) (void)qv::DeleteProfileEntry(file, step.section, step.key);
        continue;
      }
      if (!lock.held() || !qv::WriteProfileEntry(file, step.section, step.key, step.value))
        return qv::kUserConfigFailed;
    }
    return qv::kOk;
  } catch (...) {
    return qv::kInvalidParameter;
  }
}
