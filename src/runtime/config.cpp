// Layered configuration: file paths, the user switch and the lookup over user, tool and install.
#include "runtime/config.h"

#include <atomic>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/file_trust.h"
#include "platform/folders.h"
#include "platform/private_folder.h"
#include "platform/processes.h"
#include "qvutils/code_page.h"
#include "qvutils/config.h"
#include "qvutils/config_write.h"
#include "qvutils/file_util.h"
#include "qvutils/paths.h"
#include "runtime/ini_file.h"
#include "runtime/logging.h"
#include "runtime/paths.h"

namespace qv {
namespace {

constexpr const wchar_t* kInstallFileName = L"QuorvaneV5.ini";
constexpr const wchar_t* kManagerToolFileName = L"QuorvaneManagerTool.ini";
constexpr const wchar_t* kOesFileName = L"plugins/seal/qvoes/qvoes.ini";
constexpr const wchar_t* kUserFolderName = L"/QVClient";
constexpr const wchar_t* kUserFileName = L"/QuorvaneV5_User.ini";
// A string value is read into a buffer of this size: at most 8191 bytes come back.
constexpr int kValueBufferSize = 8192;

std::atomic<bool> g_managerToolFlag{false};

bool IsAbsolute(const std::wstring& path) { return !path.empty() && path[0] == L'/'; }

// The library's folder + name; empty when the folder is unknown.
std::wstring BesideLibrary(const wchar_t* name) {
  std::wstring folder = LibraryFolderW();
  if (!IsAbsolute(folder)) return std::wstring();
  if (folder.back() != L'/') folder.push_back(L'/');
  return folder + name;
}

// The user file below base (a folder without trailing '/'), made ready on first use: when the
// file is missing, the folders up to base are made and QVClient is made private.
std::wstring PrepareUserFile(std::wstring base) {
  while (base.size() > 1 && base.back() == L'/') base.pop_back();
  if (!IsAbsolute(base)) return std::wstring();
  std::wstring folder = base == L"/" ? std::wstring(kUserFolderName) : base + kUserFolderName;
  std::wstring path = folder + kUserFileName;
  if (!KDX_Exists(path.c_str())) {
    // KDX_MKDir logs a failure; the log's own set-up reads this path, so stay quiet meanwhile.
    LogQuietScope quiet;
    const std::wstring make = FolderToMake(base);
    const std::wstring own = make == L"/" ? std::wstring(kUserFolderName) : make + kUserFolderName;
    if (!make.empty() && KDX_MKDir(make, true))
      (void)platform::MakePrivateFolder(KDX_WideCharToUtf8(own));
  }
  return path;
}

// How this process may use the user file at path (base + "/QVClient/QuorvaneV5_User.ini").
// Any process but a privileged one uses path itself. A privileged one uses the file only when
// no one but root and itself can change or replace the folders up to base (a sticky folder
// counts), and the QVClient folder and the file (when it exists) are its own and closed to group
// and others; it then uses them through base's real path, so that a link on the way cannot be
// swapped meanwhile. Someone else's entry anywhere there makes the file foreign; a missing or
// odd entry of its own makes it unavailable.
UserFileUse UsableUserFile(const std::wstring& path) {
  if (path.empty() || !platform::IsPrivilegedProcess()) return {path, false};
  const std::string folder = platform::ParentFolder(KDX_WideCharToUtf8(path));
  const std::string lexicalBase = platform::ParentFolder(folder);
  const std::string base = platform::ClosedRealFolder(lexicalBase);
  if (base.empty()) return {std::wstring(), !platform::RealPath(lexicalBase).empty()};
  const std::string own = (base == "/" ? "" : base) + KDX_WideCharToUtf8(kUserFolderName);
  const std::string file = own + KDX_WideCharToUtf8(kUserFileName);
  if (platform::CheckPrivateFolder(own) == 0 && platform::IsOwnClosedFileOrAbsent(file))
    return {KDX_Utf8ToWideChar(file), false};
  return {std::wstring(), platform::IsForeignEntry(own) || platform::IsForeignEntry(file)};
}

// The folder that "%APPDATA%" names (the AppData folder's Roaming folder when APPDATA is unset).
// A value that is not absolute names no folder: nothing is looked up relative to the current
// directory.
std::wstring RoamingFolderFromEnvironment() { return ExpandEnvironment(L"%APPDATA%"); }

// The text of the ini file at path as the engine reads it for a lookup; empty when there is no
// path, or the file is missing, unreadable or too long (it then holds no key).
std::string LoadConfigText(const std::wstring& path) {
  if (path.empty()) return std::string();
  return LoadProfileFile(KDX_WideCharToUtf8(path.c_str())).text;
}

// The value of section/key in text. The names end at a NUL, as they do in the engine's C calls.
bool FindConfigValue(const std::string& text, const std::string& section, const std::string& key,
                     std::string_view* value) {
  ProfilePositions pos;
  if (!FindProfileKey(section.c_str(), key.c_str(), text, &pos)) return false;
  *value = std::string_view(text).substr(static_cast<size_t>(pos.valueStart),
                                         static_cast<size_t>(pos.valueEnd - pos.valueStart));
  return true;
}

// The user-file switch as the install file's text holds it: "userConfig" of section "version",
// 1 when the key is missing.
int UserConfigSwitch(const std::string& installText) {
  std::string_view enabled;
  return FindConfigValue(installText, "version", "userConfig", &enabled) ? ParseProfileInt(enabled)
                                                                          : 1;
}

// The files of a lookup, in order, once the user-file switch is known.
std::vector<ConfigLayer> LookupLayers(bool userFileOn) {
  std::vector<ConfigLayer> layers;
  layers.reserve(3);
  if (userFileOn) layers.push_back(ConfigLayer::kUser);
  if (ManagerToolFlag()) layers.push_back(ConfigLayer::kManagerTool);
  layers.push_back(ConfigLayer::kInstall);
  return layers;
}

// A string value as a lookup hands it out: as read into a buffer of kValueBufferSize bytes.
std::string CutStringValue(std::string_view value) {
  value = value.substr(0, kValueBufferSize - 1);
  return std::string(value.substr(0, value.find('\0')));
}

// Plain text of a protected value; empty when the text is not in the encrypted form.
std::string DecryptProtectedValue(const std::string& stored) {
  return KDX_DecryptEncryptedConfigInfo(stored);
}

const ConfigSwitchKey kSwitchKeys[] = {
    {"language", "DefaultType", 0},   {"log", "max_file_size", 10485760},
    {"log", "max_file_num", 3},       {"log", "loglevel", 3},
    {"log", "frushlevel", 3},         {"log", "timestatistic", 0},
    {"log", "timeinterval", 3},       {"proxy", "useProxy", 0},
    {"proxy", "proxyType", 1},        {"version", "useClientVersion", 0},
    {"QVPrintCtrl", "useSTHeader", 0}, {"Quillet", "useGroupHead", 0},
    {"SERVER", "IsHttps", 0},
};
static_assert(sizeof kSwitchKeys / sizeof kSwitchKeys[0] ==
                  static_cast<size_t>(ConfigSwitch::kIsHttps) + 1,
              "one row per switch");

}  // namespace

// The folder a privileged process makes the missing folders of base from: base with its
// nearest existing folder replaced by that folder's real path, when no one but root and this
// user can change it (platform::ClosedRealFolder); empty when it must make none. Any other
// process makes them at base itself.
std::wstring FolderToMake(const std::wstring& base) {
  if (!platform::IsPrivilegedProcess()) return base;
  std::string existing = KDX_WideCharToUtf8(base);
  std::string missing;
  platform::FileStatus status;
  while (platform::StatPath(existing, &status) != 0) {
    if (existing == "/") return std::wstring();
    const std::string parent = platform::ParentFolder(existing);
    missing = existing.substr(parent == "/" ? 0 : parent.size()) + missing;
    existing = parent;
  }
  const std::string real = platform::ClosedRealFolder(existing);
  if (real.empty()) return std::wstring();
  return KDX_Utf8ToWideChar((real == "/" && !missing.empty() ? "" : real) + missing);
}

// The cached paths are never freed: a lookup on a thread that still runs while the process
// exits (a detached reporter, say) keeps a valid path.

std::wstring GetConfigFilePath() {
  static const std::wstring* const path = new std::wstring(BesideLibrary(kInstallFileName));
  return *path;
}

std::wstring GetManagerToolConfigFilePath() {
  static const std::wstring* const path = new std::wstring(BesideLibrary(kManagerToolFileName));
  return *path;
}

// The user file of the lookup route, made ready on first use.
const std::wstring& LookupRouteUserFile() {
  static const std::wstring* const path =
      new std::wstring(PrepareUserFile(RoamingFolderFromEnvironment()));
  return *path;
}

UserFileUse UserConfigFile() { return UsableUserFile(LookupRouteUserFile()); }

std::wstring GetUserConfigFilePath() { return UserConfigFile().path; }

bool ManagerToolFlag() { return g_managerToolFlag.load(std::memory_order_relaxed); }

int IsUserConfigEnabled() { return UserConfigSwitch(LoadConfigText(GetConfigFilePath())); }

bool IsProtectedConfigKey(const std::string& section, const std::string& key) {
  static const struct {
    const char* section;
    const char* key;
  } kProtected[] = {
      {"RIZOV", "ProjectKey"},
      {"OpenApiURL", "ProjectSecret"},
      {"QVPrintCtrl", "ProjectSecret"},
      {"Quillet", "appSecret"},
  };
  for (const auto& pair : kProtected) {
    if (section == pair.section && key == pair.key) return true;
  }
  return false;
}

namespace {

// One file's string value: 1 and value when the file holds the key, else 0 (value untouched).
int ReadLayerString(ConfigLayer layer, const std::string& section, const std::string& key,
                    std::string& value) {
  std::string found;
  if (ConfigSnapshot({layer}).GetString(section, key, found, std::string()) == 0) return 0;
  value = std::move(found);
  return 1;
}

}  // namespace

int ReadUserConfigString(const std::string& section, const std::string& key, std::string& value) {
  return ReadLayerString(ConfigLayer::kUser, section, key, value);
}

int ReadUserConfigInt(const std::string& section, const std::string& key, int& value) {
  return ConfigSnapshot({ConfigLayer::kUser}).GetInt(section, key, value, 0);
}

int ReadManagerToolConfigString(const std::string& section, const std::string& key,
                                std::string& value) {
  return ReadLayerString(ConfigLayer::kManagerTool, section, key, value);
}

int ReadManagerToolConfigInt(const std::string& section, const std::string& key, int& value) {
  return ConfigSnapshot({ConfigLayer::kManagerTool}).GetInt(section, key, value, 0);
}

std::vector<ConfigLayer> ConfigLookupLayers() { return LookupLayers(IsUserConfigEnabled() != 0); }

std::vector<ConfigLayer> TrustedLookupLayers(bool privileged) {
  // Without the user file the switch does not matter.
  return privileged ? LookupLayers(false) : ConfigLookupLayers();
}

int GetTrustedConfigString(const std::string& section, const std::string& key,
                           std::string& value, const std::string& def) {
  // The default snapshot reads the switch from the install file it reads anyway.
  if (!platform::IsPrivilegedProcess()) return ConfigSnapshot().GetString(section, key, value, def);
  return ConfigSnapshot(LookupLayers(false)).GetString(section, key, value, def);
}

ConfigSnapshot::ConfigSnapshot() {
  layers_ = LookupLayers(UserConfigSwitch(Text(ConfigLayer::kInstall)) != 0);
}

ConfigSnapshot::ConfigSnapshot(std::vector<ConfigLayer> layers) : layers_(std::move(layers)) {}

const std::string& ConfigSnapshot::Text(ConfigLayer layer) {
  File& file = files_[static_cast<size_t>(layer)];
  if (!file.loaded) {
    switch (layer) {
      case ConfigLayer::kUser: file.text = LoadConfigText(GetUserConfigFilePath()); break;
      case ConfigLayer::kManagerTool: file.text = LoadConfigText(GetManagerToolConfigFilePath()); break;
      case ConfigLayer::kInstall: file.text = LoadConfigText(GetConfigFilePath()); break;
    }
    file.loaded = true;
  }
  return file.text;
}

int ConfigSnapshot::GetString(const std::string& section, const std::string& key,
                              std::string& value, const std::string& def) {
  for (ConfigLayer layer : layers_) {
    std::string_view found;
    if (!FindConfigValue(Text(layer), section, key, &found)) continue;
    std::string stored = CutStringValue(found);
    if (layer == ConfigLayer::kUser && IsProtectedConfigKey(section, key)) {
      std::string plain = DecryptProtectedValue(stored);
      value = plain.empty() ? stored : plain;
    } else {
      value = stored;
    }
    return 1;
  }
  if (&value != &def) value = def;
  return 0;
}

int ConfigSnapshot::GetInt(const std::string& section, const std::string& key, int& value,
                           int def) {
  for (ConfigLayer layer : layers_) {
    std::string_view found;
    if (!FindConfigValue(Text(layer), section, key, &found)) continue;
    value = ParseProfileInt(found);
    return 1;
  }
  value = def;
  return 0;
}

const ConfigSwitchKey& ConfigSwitchKeyOf(ConfigSwitch which) {
  return kSwitchKeys[static_cast<size_t>(which)];
}

int ReadConfigSwitch(ConfigSwitch which) {
  ConfigSnapshot settings;
  return ReadConfigSwitch(settings, which);
}

int ReadConfigSwitch(ConfigSnapshot& settings, ConfigSwitch which) {
  const ConfigSwitchKey& row = ConfigSwitchKeyOf(which);
  int value = row.def;
  settings.GetInt(row.section, row.key, value, row.def);
  return value;
}

}  // namespace qv

int KDX_GetConfigByKey(const std::string& section, const std::string& key, std::string& value,
                       const std::string& def) {
  return qv::ConfigSnapshot().GetString(section, key, value, def);
}

int KDX_GetConfigByKey(const std::string& section, const std::string& key, int& value, int def) {
  return qv::ConfigSnapshot().GetInt(section, key, value, def);
}

void SetManagerToolFlag(bool on) { qv::g_managerToolFlag.store(on, std::memory_order_relaxed); }

std::wstring GetIniFilePath() { return qv::GetConfigFilePath(); }

std::wstring GetUserIniFilePath() {
  static const std::wstring* const path = [] {
    std::wstring root = KDX_GetAppdataPathW();
    return new std::wstring(qv::PrepareUserFile(root.empty() ? root : root + L"/Roaming"));
  }();
  return qv::UsableUserFile(*path).path;
}

std::wstring GetManagerToolIniFilePath() { return qv::GetManagerToolConfigFilePath(); }

std::wstring GetOesIniFilePath() {
  static const std::wstring* const path = new std::wstring(qv::BesideLibrary(qv::kOesFileName));
  return *path;
}
