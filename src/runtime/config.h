// Layered configuration internals: file paths, the per-file reads and the integer switches.
#pragma once

#include <string>
#include <vector>

namespace qv {

// Paths. Each is built on first use and kept for the life of the process; an empty path means
// that no base folder was found and the file counts as missing (never a path relative to the
// current directory).

// Install file: library folder + "QuorvaneV5.ini".
std::wstring GetConfigFilePath();
// User file of lookups and writes: $APPDATA + "/QVClient/QuorvaneV5_User.ini" (APPDATA unset:
// the AppData folder + "/Roaming"). The first call creates the missing folders (QVClient 0700)
// when the file does not exist; the file itself is not created. A privileged process makes
// folders only below one that no one but root and itself can change, and gets the path (through
// the real path of its base) only while the file and its QVClient folder are its own: it is
// looked at again at every call, and empty while it is not.
std::wstring GetUserConfigFilePath();
// The user file as this process may use it right now: the path of GetUserConfigFilePath(), and
// when it is empty whether that is because a privileged process found someone else's entry on the
// way to the file (someone else could choose what it holds). One look, so both agree.
struct UserFileUse {
  std::wstring path;     // empty when the file may not be used: reads find nothing, writes fail
  bool foreign = false;  // not used because someone else could choose what it holds
};
UserFileUse UserConfigFile();
// The folder from which a privileged process makes the missing folders of base: base with its
// nearest existing folder replaced by that folder's real path when no one but root and this user
// can change it; empty when it must make none. Any other process gets base itself.
std::wstring FolderToMake(const std::wstring& base);
// Management tool's file: library folder + "QuorvaneManagerTool.ini".
std::wstring GetManagerToolConfigFilePath();

// True after SetManagerToolFlag(true).
bool ManagerToolFlag();

// The user-file switch: "userConfig" of section "version" in the install file, 1 when the key
// or the file is missing. Non-zero lets the user file take part. Read afresh at every call.
int IsUserConfigEnabled();

// True when section/key is one of the pairs whose user-file value is stored encrypted.
bool IsProtectedConfigKey(const std::string& section, const std::string& key);

// Per-file reads. The string forms return 1 and set value when the file holds the key (the
// user form decrypts protected pairs, falling back to the stored text); 0 leaves value untouched.
// The integer forms are KDX_ReadProfileInt with default 0: value is 0 when the key is missing.
int ReadUserConfigString(const std::string& section, const std::string& key, std::string& value);
int ReadUserConfigInt(const std::string& section, const std::string& key, int& value);
int ReadManagerToolConfigString(const std::string& section, const std::string& key,
                                std::string& value);
int ReadManagerToolConfigInt(const std::string& section, const std::string& key, int& value);

// One file of a lookup.
enum class ConfigLayer { kUser, kManagerTool, kInstall };

// The files a lookup reads right now, in order: the user file when IsUserConfigEnabled(), the
// management tool's file when ManagerToolFlag(), then the install file.
std::vector<ConfigLayer> ConfigLookupLayers();

// The files a lookup of a setting that decides what the process starts or serves reads: those
// of ConfigLookupLayers(), less the user file when privileged. A user must not choose what a
// process running as root starts.
std::vector<ConfigLayer> TrustedLookupLayers(bool privileged);

// KDX_GetConfigByKey's string lookup over TrustedLookupLayers(this process runs as root).
int GetTrustedConfigString(const std::string& section, const std::string& key,
                           std::string& value, const std::string& def);

// The configuration files as one piece of work (one request, say) sees them: each file is read
// at most once, on the first lookup that reaches it, and every lookup follows the rules of
// KDX_GetConfigByKey over those texts. The default form reads the install file at once for the
// user-file switch; the other form looks only at the given files, in order. Nothing outlives the
// object: make one per piece of work, so a changed file counts from the next one on. Not shared
// between threads.
class ConfigSnapshot {
 public:
  ConfigSnapshot();
  explicit ConfigSnapshot(std::vector<ConfigLayer> layers);
  ConfigSnapshot(const ConfigSnapshot&) = delete;
  ConfigSnapshot& operator=(const ConfigSnapshot&) = delete;

  // KDX_GetConfigByKey's string lookup: 1 and the first file's value (at most 8191 bytes; a
  // protected pair of the user file decrypted, or its stored text when that fails), else 0 and
  // def.
  int GetString(const std::string& section, const std::string& key, std::string& value,
                const std::string& def);
  // KDX_GetConfigByKey's integer lookup: 1 and the number of the first file's value, else 0 and
  // def.
  int GetInt(const std::string& section, const std::string& key, int& value, int def);

 private:
  struct File {
    bool loaded = false;
    std::string text;  // empty when the file is missing, unreadable or too long
  };
  const std::string& Text(ConfigLayer layer);

  std::vector<ConfigLayer> layers_;
  File files_[3];  // by ConfigLayer
};

// Integer switches read by the layered rule, each with its own default.
enum class ConfigSwitch {
  kLanguageDefaultType,  // "language" "DefaultType" 0
  kLogMaxFileSize,       // "log" "max_file_size" 10485760
  kLogMaxFileNum,        // "log" "max_file_num" 3
  kLogLevel,             // "log" "loglevel" 3
  kLogFlushLevel,        // "log" "frushlevel" 3
  kLogTimeStatistic,     // "log" "timestatistic" 0
  kLogTimeInterval,      // "log" "timeinterval" 3
  kProxyUseProxy,        // "proxy" "useProxy" 0
  kProxyType,            // "proxy" "proxyType" 1
  kUseClientVersion,     // "version" "useClientVersion" 0
  kUseSTHeader,          // "QVPrintCtrl" "useSTHeader" 0
  kUseGroupHead,         // "Quillet" "useGroupHead" 0
  kIsHttps,              // "SERVER" "IsHttps" 0
};

struct ConfigSwitchKey {
  const char* section;
  const char* key;
  int def;
};

// Section, key and default of a switch.
const ConfigSwitchKey& ConfigSwitchKeyOf(ConfigSwitch which);

// The switch's number: the integer lookup of KDX_GetConfigByKey with the switch's default.
int ReadConfigSwitch(ConfigSwitch which);
// The same over the files of settings.
int ReadConfigSwitch(ConfigSnapshot& settings, ConfigSwitch which);

}  // namespace qv
