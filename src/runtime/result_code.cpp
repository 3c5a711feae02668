// Result codes: the process-wide last error and the lookup of a code's message.
#include "qvutils/result_code.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "qvutils/code_page.h"
#include "qvutils/language.h"
#include "runtime/error_table.h"
#include "runtime/special_code.h"

namespace qv {
namespace {

// The last error of the process and the messages callers gave for codes outside the catalogue.
// One mutex guards all three, so a reader always sees a code together with its own message.
// No code of another family (language, configuration, reporting) runs while it is held.
struct LastErrorStore {
  std::mutex mutex;
  long code = 0;
  std::wstring message;
  std::map<long, std::wstring> userMessages;  // entries are replaced, never removed
};

LastErrorStore& Store() {
  static LastErrorStore store;
  return store;
}

// Language ids 0 and 1 read the Chinese column; every other id, negative ones included, the
// English one.
bool UsesChineseColumn(long languageId) { return static_cast<unsigned long>(languageId) <= 1; }

const wchar_t* RowText(const ErrorTableEntry& row, bool chinese) {
  return chinese ? row.chineseText : row.englishText;
}

std::wstring UnknownErrorText() { return KDX_GetLanguageTextW(GLOBAL_LAN_UNKNOWN_ERROR); }

// True when the message of code (row: its catalogue row or null) depends on the language.
bool NeedsLanguage(const LastErrorStore& store, long code, const ErrorTableEntry* row) {
  return row != nullptr && !(code == store.code && !store.message.empty());
}

// The lookup order, with the store locked: the message stored with the current code, then the
// catalogue row, then a caller's message; nothing when none of them has one.
std::optional<std::wstring> LookupLocked(const LastErrorStore& store, long code,
                                         const ErrorTableEntry* row, bool chinese) {
  if (code == store.code && !store.message.empty()) return store.message;
  if (row != nullptr) return std::wstring(RowText(*row, chinese));
  auto it = store.userMessages.find(code);
  if (it != store.userMessages.end()) return it->second;
  return std::nullopt;
}

// Returns a copy of the message of code, or nothing when code has none. The language is asked
// for outside the lock and only when the catalogue text is the answer.
std::optional<std::wstring> LookupErrorMessage(long code) {
  LastErrorStore& store = Store();
  const ErrorTableEntry* row = FindErrorRow(code);
  std::optional<bool> chinese;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(store.mutex);
      if (chinese || !NeedsLanguage(store, code, row)) {
        return LookupLocked(store, code, row, chinese.value_or(true));
      }
    }
    chinese = UsesChineseColumn(KDX_GetLanguage());
  }
}

struct CodeAndMessage {
  long code;
  std::wstring message;
};

// Reads the current code and its message in one locked step. A code without any message comes
// with the stored (empty) message.
CodeAndMessage ReadLastError() {
  LastErrorStore& store = Store();
  std::optional<bool> chinese;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(store.mutex);
      const long code = store.code;
      const ErrorTableEntry* row = FindErrorRow(code);
      if (chinese || !NeedsLanguage(store, code, row)) {
        std::optional<std::wstring> text = LookupLocked(store, code, row, chinese.value_or(true));
        return {code, text ? std::move(*text) : store.message};
      }
    }
    chinese = UsesChineseColumn(KDX_GetLanguage());
  }
}

// Hands code to the special-code reporting; a failure to report never reaches the caller.
void ReportCode(long code) {
  try {
    UploadSpecialCode(code, false);
  } catch (...) {
  }
}

}  // namespace
}  // namespace qv

bool KDX_SetLastError(long code) {
  qv::LastErrorStore& store = qv::Store();
  {
    std::lock_guard<std::mutex> lock(store.mutex);
    if (code == store.code) return true;
  }
  qv::ReportCode(code);

  if (const qv::ErrorTableEntry* row = qv::FindErrorRow(code)) {
    std::wstring message = qv::RowText(*row, qv::UsesChineseColumn(KDX_GetLanguage()));
    std::lock_guard<std::mutex> lock(store.mutex);
    store.code = code;
    store.message = std::move(message);
    return true;
  }

  // Outside the catalogue: the caller's message for the code, else the unknown-error text,
  // which is fetched only when no caller's message is there.
  std::optional<std::wstring> unknownText;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(store.mutex);
      auto it = store.userMessages.find(code);
      if (it != store.userMessages.end() || unknownText) {
        store.code = code;
        store.message = it != store.userMessages.end() ? it->second : std::move(*unknownText);
        return true;
      }
    }
    unknownText = qv::UnknownErrorText();
  }
}

bool KDX_SetLastError(long code, const std::wstring& msg) {
  qv::ReportCode(code);
  const bool inCatalogue = qv::FindErrorRow(code) != nullptr;
  qv::LastErrorStore& store = qv::Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  store.code = code;
  store.message = msg;
  if (!inCatalogue && !msg.empty()) store.userMessages[code] = msg;
  return true;
}

bool KDX_SetLastError(long code, const std::string& msg) {
  return KDX_SetLastError(code, KDX_IsUtf8(msg) ? KDX_Utf8ToWideChar(msg) : KDX_ToWideChar(msg));
}

long KDX_GetLastError() {
  qv::LastErrorStore& store = qv::Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  return store.code;
}

long KDX_GetLastError(std::wstring& msg) {
  qv::CodeAndMessage last = qv::ReadLastError();
  msg = std::move(last.message);
  return last.code;
}

long KDX_GetLastError(std::string& msg) {
  qv::CodeAndMessage last = qv::ReadLastError();
  msg = KDX_ToMultiByte(last.message);
  return last.code;
}

std::wstring KDX_GetErrorMsgW(long code) {
  std::optional<std::wstring> text = qv::LookupErrorMessage(code);
  return text ? std::move(*text) : qv::UnknownErrorText();
}

std::string KDX_GetErrorMsg(long code, bool utf8) {
  std::wstring text = KDX_GetErrorMsgW(code);
  return utf8 ? KDX_WideCharToUtf8(text) : KDX_ToMultiByte(text);
}

std::string KDX_GetErrorMsg(long code) { return KDX_GetErrorMsg(code, false); }

bool KDX_IsUnknownError(long code) { return qv::FindErrorRow(code) == nullptr; }
