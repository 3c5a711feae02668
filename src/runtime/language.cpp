// Language texts: the current language, its file beside the library and the text map.
#include "runtime/language.h"

#include <mutex>
#include <string>
#include <utility>

#include "qvutils/code_page.h"
#include "qvutils/language.h"
#include "runtime/config.h"
#include "runtime/ini_file.h"
#include "runtime/language_table.h"
#include "runtime/paths.h"

namespace qv {
namespace {

constexpr const char* kLanguageSection = "language";
constexpr const char* kLanguageNameKey = "LanguageName";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsOneOf(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// Skips at most two digits at text[*i]; false when a third follows.
bool SkipShortNumber(std::string_view text, std::size_t* i) {
  std::size_t digits = 0;
  while (*i < text.size() && IsDigit(text[*i])) {
    ++*i;
    ++digits;
  }
  return digits <= 2;
}

// The file's text for a key is taken only when it can stand in for the built-in one: a text
// that is later used as a printf format with one int must take exactly that.
bool AcceptableFileText(std::string_view key, std::string_view text) {
  if (key == GLOBAL_LAN_UTILS_NET_CONNECT_FAILED_WITH_CODE) return IsSingleIntegerFormat(text);
  return true;
}

}  // namespace

LanguageChoice ChooseLanguage(long requested, long configured) {
  const long id = requested != 0 ? requested : configured;
  LanguageChoice choice;
  choice.readName = id != 0;
  if (id == 0 || id == kLanguageChinese) {
    choice.id = kLanguageChinese;
    choice.fileName = "chs.ini";
    choice.defaultName = "chinese";
  } else if (id == kLanguageEnglish) {
    choice.id = kLanguageEnglish;
    choice.fileName = "eng.ini";
    choice.defaultName = "english";
    choice.english = true;
  } else {
    choice.id = id;
    choice.fileName = "qvlanguage_" + std::to_string(id) + ".ini";
    choice.defaultName = "langeuage_" + std::to_string(id);
  }
  return choice;
}

long DuiLanguageOf(long id) {
  if (id == 0 || id == kLanguageChinese) return 2052;
  if (id == kLanguageEnglish) return 1033;
  return 0;
}

std::string_view CutCp936Text(std::string_view text, std::size_t maxBytes) {
  std::size_t end = 0;
  while (end < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[end]);
    const std::size_t length = lead >= 0x81 && lead <= 0xFE ? 2 : 1;
    if (end + length > maxBytes || end + length > text.size()) break;
    end += length;
  }
  return text.substr(0, end);
}

LanguageFileTexts ParseLanguageFile(std::string_view profileText) {
  LanguageFileTexts file;
  auto read = [profileText](const char* key, std::string* value) {
    ProfilePositions pos;
    if (!FindProfileKey(kLanguageSection, key, profileText, &pos)) return false;
    std::string_view found = profileText.substr(static_cast<std::size_t>(pos.valueStart),
                                                static_cast<std::size_t>(pos.valueEnd - pos.valueStart));
    value->assign(CutCp936Text(found, kLanguageValueMaxBytes));
    return true;
  };
  file.hasName = read(kLanguageNameKey, &file.name);
  std::string value;
  for (const LanguageTextRecord& record : kLanguageTextTable) {
    if (read(record.key, &value)) file.texts.emplace(record.key, std::move(value));
  }
  return file;
}

std::map<std::string, std::string> BuildLanguageTexts(bool english, const LanguageFileTexts* file) {
  std::map<std::string, std::string> texts;
  for (const LanguageTextRecord& record : kLanguageTextTable) {
    if (file) {
      auto found = file->texts.find(record.key);
      if (found != file->texts.end() && AcceptableFileText(record.key, found->second)) {
        texts.emplace(record.key, found->second);
        continue;
      }
    }
    texts.emplace(record.key, KDX_ToMultiByte(english ? record.english : record.chinese));
  }
  return texts;
}

bool IsSingleIntegerFormat(std::string_view text) {
  int conversions = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (++i == text.size()) return false;
    if (text[i] == '%') continue;
    while (i < text.size() && IsOneOf(text[i], "-+ #0")) ++i;
    if (!SkipShortNumber(text, &i)) return false;
    if (i < text.size() && text[i] == '.') {
      ++i;
      if (!SkipShortNumber(text, &i)) return false;
    }
    if (i == text.size() || !IsOneOf(text[i], "diouxX")) return false;
    ++conversions;
  }
  return conversions == 1;
}

}  // namespace qv

namespace {

// The current language. One mutex guards all of it; a rebuild prepares its texts aside and
// swaps them in, and lookups copy their text out while holding the mutex.
struct LanguageState {
  std::mutex mutex;
  long id = 0;
  std::string name;
  bool loaded = false;
  std::map<std::string, std::string> texts;
};

LanguageState& State() {
  static LanguageState state;
  return state;
}

// Serialises rebuilds, so that the id, name and texts swapped in belong to one choice.
std::mutex& RebuildMutex() {
  static std::mutex mutex;
  return mutex;
}

// The configured language: "DefaultType" of section "language" when it is 1 or 2, else 0.
long ConfiguredLanguage() {
  const int type = qv::ReadConfigSwitch(qv::ConfigSwitch::kLanguageDefaultType);
  return type == qv::kLanguageChinese || type == qv::kLanguageEnglish ? type : 0;
}

// Path of a language file beside the library; empty when the library's folder is unknown.
std::string LanguageFilePath(const std::string& fileName) {
  std::string folder = qv::LibraryFolderUtf8();
  if (folder.empty() || folder[0] != '/') return std::string();
  if (folder.back() != '/') folder.push_back('/');
  return folder + fileName;
}

// Chooses the language and swaps in its texts. The caller holds RebuildMutex().
void Rebuild(long requested) {
  const qv::LanguageChoice choice =
      qv::ChooseLanguage(requested, requested == 0 ? ConfiguredLanguage() : 0);

  // The file is read once; every text comes from that one reading.
  bool exists = false;
  qv::LanguageFileTexts file;
  const std::string path = LanguageFilePath(choice.fileName);
  if (!path.empty()) {
    qv::LoadedProfile profile = qv::LoadProfileFile(path);
    exists = profile.file != qv::ProfileFile::kMissing;
    if (exists) file = qv::ParseLanguageFile(profile.text);
  }
  std::map<std::string, std::string> texts =
      qv::BuildLanguageTexts(choice.english, exists ? &file : nullptr);
  std::string name;
  if (choice.readName) name = file.hasName ? file.name : choice.defaultName;

  LanguageState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.id = choice.id;
  if (exists) state.name.swap(name);
  state.texts.swap(texts);  // the old texts are freed after the lock is released
  state.loaded = true;
}

// Copies the key's text into *text; false while no texts are loaded.
bool LookUpText(const std::string& key, std::string* text) {
  LanguageState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.loaded) return false;
  auto found = state.texts.find(key);
  *text = found != state.texts.end() ? found->second : "UNDEFINED " + key;
  return true;
}

}  // namespace

long KDX_SetLanguage(long id) {
  std::lock_guard<std::mutex> rebuild(RebuildMutex());
  Rebuild(id);
  return 0;
}

long KDX_GetLanguage() {
  LanguageState& state = State();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.id != 0) return state.id;
  }
  const long configured = ConfiguredLanguage();
  if (configured == 0) return 0;
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.id == 0) state.id = configured;
  return state.id;
}

std::string KDX_GetLanguageName() {
  LanguageState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.name;
}

long KDX_GetDuiLanguage() { return qv::DuiLanguageOf(KDX_GetLanguage()); }

std::string KDX_GetLanguageText(const std::string& key) {
  std::string text;
  if (LookUpText(key, &text)) return text;
  {
    // First use: load the current language, unless another thread has just done so.
    std::lock_guard<std::mutex> rebuild(RebuildMutex());
    if (!LookUpText(key, &text)) Rebuild(KDX_GetLanguage());
  }
  (void)LookUpText(key, &text);
  return text;
}

std::wstring KDX_GetLanguageTextW(const std::string& key) {
  return KDX_ToWideChar(KDX_GetLanguageText(key));
}
