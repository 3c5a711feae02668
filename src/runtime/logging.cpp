// Logging facade: the exported QV_WriteLog forms over unregistered spdlog rotating loggers.
#include "qvutils/logging.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include "platform/file_lock.h"
#include "platform/own_file.h"
#include "qvutils/code_page.h"
#include "qvutils/paths.h"
#include "runtime/config.h"
#include "runtime/logging.h"

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kLoggerName = "qvlog";
constexpr const char* kDefaultLogFileName = "qv_gov.log";
constexpr const char* kTimeStatFileName = "qv_timestatistic_v5.log";
constexpr const char* kConventionPrefix = "<%s [%d] - %s> <";
constexpr const char* kLineEnd = "\r\n";
// spdlog refuses a rotating sink of size 0 or with more than 200000 files.
constexpr uint32_t kMaxRotatedFiles = 200000;
constexpr auto kSetUpRetryInterval = std::chrono::seconds(2);
// Largest wide message formatted, in wide characters.
constexpr size_t kMaxWideMessage = size_t{1} << 24;

struct TimeStatRecord {
  Clock::time_point time;
  int line;
};

// Everything the set-up builds. Made once and never freed: log calls from exit-time code of
// other objects stay safe, and stdio flushes the files' buffers at exit.
struct LogState {
  std::shared_ptr<spdlog::logger> main;
  std::shared_ptr<spdlog::logger> timeStat;  // null unless the time statistics are on
  float timeStatThreshold = 0;               // seconds
  std::mutex timeStatMutex;
  std::unordered_map<std::string, TimeStatRecord> timeStatMap;
};

std::atomic<LogState*> g_state{nullptr};
std::mutex g_setUpMutex;
bool g_setUpFailed = false;      // guarded by g_setUpMutex
Clock::time_point g_setUpFailedAt;  // guarded by g_setUpMutex
thread_local int t_quietDepth = 0;

spdlog::level::level_enum MapLevel(QV_LOG_LEVEL level) {
  switch (level) {
    case QV_LOG_DEBUG: return spdlog::level::debug;
    case QV_LOG_INFO: return spdlog::level::info;
    case QV_LOG_WARN: return spdlog::level::warn;
    case QV_LOG_ERROR: return spdlog::level::err;
    default: return spdlog::level::trace;
  }
}

spdlog::level::level_enum ClampLevel(int level) {
  constexpr int kLowest = spdlog::level::trace;
  constexpr int kHighest = spdlog::level::off;
  return static_cast<spdlog::level::level_enum>(std::clamp(level, kLowest, kHighest));
}

struct LogSettings {
  size_t maxFileSize;
  size_t maxFiles;
  spdlog::level::level_enum level;
  spdlog::level::level_enum flushLevel;
};

LogSettings ReadLogSettings(ConfigSnapshot& config) {
  LogSettings s;
  uint32_t size = static_cast<uint32_t>(ReadConfigSwitch(config, ConfigSwitch::kLogMaxFileSize));
  s.maxFileSize = std::max<uint32_t>(size, 1);
  uint32_t files = static_cast<uint32_t>(ReadConfigSwitch(config, ConfigSwitch::kLogMaxFileNum));
  s.maxFiles = std::min(files, kMaxRotatedFiles);
  s.level = ClampLevel(ReadConfigSwitch(config, ConfigSwitch::kLogLevel));
  s.flushLevel = ClampLevel(ReadConfigSwitch(config, ConfigSwitch::kLogFlushLevel));
  return s;
}

// Says once per file and process that a log file is not written because it is no regular file
// of this user. The line goes to into when given, else (from inside a sink, which cannot log to
// itself) to standard error, where the back-end reports its own failures.
void WarnRefusedLogFile(spdlog::logger* into, const std::string& path, int error) {
  if (!FirstWarningAbout("log file", path)) return;
  std::string text = "<core\\logging [" + std::to_string(__LINE__) + "] - InitLogger> <\"log file " +
                     path + " is " + platform::OwnFileRefusal(error) + ": not written\">";
  if (into) into->log(spdlog::level::warn, spdlog::string_view_t(text.data(), text.size()));
  else std::fprintf(stderr, "%s\n", text.c_str());
}

// A descriptor claimed for the main log file until the sink takes it over.
struct ClaimSlot {
  int fd = -1;
  ~ClaimSlot() { platform::ReleaseFile(fd); }
};

// A rotating logger "qvlog" on path; not registered with spdlog. Before every open (the first
// and each after a rotation) the file is checked, and made with mode 0600 when missing, as
// platform::OpenOwnFile does; anything else there (a link, a FIFO, another user's file) is never
// opened: the open fails instead. With locked set, the file is locked after every open (the
// first open takes over claim's lock).
std::shared_ptr<spdlog::logger> MakeRotatingLogger(const std::string& path, const LogSettings& s,
                                                   spdlog::level::level_enum flushLevel,
                                                   bool locked, std::shared_ptr<ClaimSlot> claim) {
  spdlog::file_event_handlers handlers;
  handlers.before_open = [](const std::string& file) {
    if (int err = platform::CheckOwnFile(file, platform::OwnFileAccess::kAppendOrCreate, 0600)) {
      WarnRefusedLogFile(nullptr, file, err);
      throw spdlog::spdlog_ex("log file refused: " + file);
    }
  };
  handlers.after_open = [locked, claim](const std::string&, std::FILE* stream) {
    if (!locked) {
      platform::MarkCloseOnExec(stream);
      return;
    }
    int fd = claim ? claim->fd : -1;
    if (claim) claim->fd = -1;
    // A lock that another process took meanwhile only costs the file its own writer.
    if (fd >= 0) platform::AttachClaimedFile(stream, fd);
    else platform::LockStreamFile(stream);
  };
  auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, s.maxFileSize,
                                                                     s.maxFiles, false, handlers);
  sink->set_formatter(
      std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, kLineEnd));
  auto logger = std::make_shared<spdlog::logger>(kLoggerName, std::move(sink));
  logger->set_level(s.level);
  logger->flush_on(flushLevel);
  return logger;
}

// The main log file: the first candidate name that no other process holds, claimed.
struct ChosenLogFile {
  std::string path;
  int fd = -1;  // claimed and locked; -1 when the file is not (yet) open
  std::vector<std::pair<std::string, int>> refused;  // candidates passed over, and why
};

ChosenLogFile ChooseLogFileName(ConfigSnapshot& config, const std::string& folder) {
  std::string name;
  config.GetString("log", "logfilename", name, kDefaultLogFileName);
  name = KDX_MultiByteToUtf8(name);
  if (!IsBareLogFileName(name)) name = kDefaultLogFileName;
  std::vector<std::string> names = LogFileNameCandidates(name);
  ChosenLogFile chosen;
  for (const std::string& candidate : names) {
    chosen.path = folder + candidate;
    platform::ClaimedFile claim = platform::ClaimFile(chosen.path);
    if (claim.refused != 0) chosen.refused.emplace_back(chosen.path, claim.refused);
    if (claim.fd >= 0 || !claim.held) {
      chosen.fd = claim.fd;
      return chosen;
    }
  }
  return chosen;  // all held: the last name anyway
}

LogState* InitLogger() {
  std::string folder = KDX_WideCharToUtf8(KDX_GetSysTempPathW());
  if (folder.empty() || folder[0] != '/') return nullptr;
  if (folder.back() != '/') folder.push_back('/');

  // One reading of each configuration file serves the whole set-up.
  ConfigSnapshot config;
  ChosenLogFile chosen = ChooseLogFileName(config, folder);
  auto claim = std::make_shared<ClaimSlot>();
  claim->fd = chosen.fd;
  LogSettings settings = ReadLogSettings(config);

  auto state = std::make_unique<LogState>();
  state->main = MakeRotatingLogger(chosen.path, settings, settings.flushLevel, true, claim);
  state->main->log(spdlog::level::err, "x64");
  for (const auto& [path, error] : chosen.refused) WarnRefusedLogFile(state->main.get(), path, error);

  if (ReadConfigSwitch(config, ConfigSwitch::kLogTimeStatistic) != 0) {
    state->timeStatThreshold =
        static_cast<float>(ReadConfigSwitch(config, ConfigSwitch::kLogTimeInterval)) * 0.001f;
    const std::string timeStatPath = folder + kTimeStatFileName;
    const int refused =
        platform::CheckOwnFile(timeStatPath, platform::OwnFileAccess::kAppendOrCreate, 0600);
    if (refused != 0) {
      WarnRefusedLogFile(state->main.get(), timeStatPath, refused);
    } else {
      try {
        state->timeStat =
            MakeRotatingLogger(timeStatPath, settings, spdlog::level::debug, false, nullptr);
      } catch (const std::exception&) {
        // The main log works without the statistics.
      }
    }
  }
  return state.release();
}

// The state of a working set-up, running it when needed; null when logging is unavailable.
LogState* ActiveLogState() {
  LogState* state = g_state.load(std::memory_order_acquire);
  if (state) return state;
  if (t_quietDepth > 0) return nullptr;  // a log call made by the set-up itself
  std::lock_guard<std::mutex> lock(g_setUpMutex);
  state = g_state.load(std::memory_order_acquire);
  if (state) return state;
  Clock::time_point now = Clock::now();
  if (g_setUpFailed && now - g_setUpFailedAt < kSetUpRetryInterval) return nullptr;
  {
    LogQuietScope quiet;
    try {
      state = InitLogger();
    } catch (const std::exception&) {
      state = nullptr;
    }
  }
  if (!state) {
    g_setUpFailed = true;
    g_setUpFailedAt = now;
    return nullptr;
  }
  g_state.store(state, std::memory_order_release);
  return state;
}

void RunTimeStatistics(LogState& state, const char* file, int line, const char* function) {
  std::string name = function ? function : "";
  Clock::time_point now = Clock::now();
  bool later = false;
  float elapsed = 0;
  {
    std::lock_guard<std::mutex> lock(state.timeStatMutex);
    auto it = state.timeStatMap.find(name);
    if (it == state.timeStatMap.end()) {
      state.timeStatMap.emplace(std::move(name), TimeStatRecord{now, line});
      return;
    }
    later = it->second.line < line;
    elapsed = std::chrono::duration<float>(now - it->second.time).count();
    it->second = TimeStatRecord{now, line};
  }
  if (!later || !(elapsed > state.timeStatThreshold)) return;
  std::string text = "TimeInterval:";
  char number[64];
  std::snprintf(number, sizeof number, "%.04f", static_cast<double>(elapsed));
  text += number;
  text += "s, funcName:";
  text += function ? function : "";
  text += ", cppName:";
  text += file ? file : "";
  text += ", line:";
  text += std::to_string(line);
  state.timeStat->log(spdlog::level::err, spdlog::string_view_t(text.data(), text.size()));
}

// True when no byte has its top bit set; eight bytes at a time.
bool IsAsciiText(std::string_view text) {
  constexpr uint64_t kTopBits = 0x8080808080808080ull;
  const char* p = text.data();
  size_t n = text.size();
  uint64_t any = 0;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    any |= word;
  }
  for (; n > 0; ++p, --n) any |= static_cast<unsigned char>(*p);
  return (any & kTopBits) == 0;
}

// Writes one message to the main log; narrow text that is not UTF-8 is read as code page 936.
// The message ends at its first NUL, as a C string does.
void WriteLogText(LogState& state, spdlog::level::level_enum level, std::string_view text,
                  bool isUtf8) {
  text = text.substr(0, text.find('\0'));
  if (!isUtf8 && !IsAsciiText(text)) {
    std::string utf8 = KDX_MultiByteToUtf8(std::string(text));
    state.main->log(level, spdlog::string_view_t(utf8.data(), utf8.size()));
    return;
  }
  state.main->log(level, spdlog::string_view_t(text.data(), text.size()));
}

void WriteNarrow(QV_LOG_LEVEL level, const char* format, va_list args) {
  LogState* state = ActiveLogState();
  if (!state) return;
  spdlog::level::level_enum mapped = MapLevel(level);
  bool write = state->main->should_log(mapped);
  bool timed = state->timeStat && std::strncmp(format, kConventionPrefix,
                                               std::strlen(kConventionPrefix)) == 0;
  if (timed) {
    va_list copy;
    va_copy(copy, args);
    const char* file = va_arg(copy, const char*);
    int line = va_arg(copy, int);
    const char* function = va_arg(copy, const char*);
    va_end(copy);
    RunTimeStatistics(*state, file, line, function);
  }
  if (!write) return;

  char small[1024];
  va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (length < 0) return;
  if (static_cast<size_t>(length) < sizeof small) {
    WriteLogText(*state, mapped, std::string_view(small, static_cast<size_t>(length)), false);
    return;
  }
  std::vector<char> large(static_cast<size_t>(length) + 1);
  va_copy(copy, args);
  length = std::vsnprintf(large.data(), large.size(), format, copy);
  va_end(copy);
  if (length < 0) return;
  WriteLogText(*state, mapped, std::string_view(large.data(), static_cast<size_t>(length)), false);
}

// Formats a glibc wide format, growing the buffer until the text fits. False when it cannot be
// formatted (an argument that does not convert, or a text beyond kMaxWideMessage).
bool FormatWide(const std::wstring& format, va_list args, std::wstring* out) {
  wchar_t small[512];
  std::vector<wchar_t> large;
  wchar_t* buffer = small;
  size_t capacity = sizeof small / sizeof small[0];
  for (;;) {
    va_list copy;
    va_copy(copy, args);
    errno = 0;
    int length = std::vswprintf(buffer, capacity, format.c_str(), copy);
    va_end(copy);
    if (length >= 0) {
      out->assign(buffer, static_cast<size_t>(length));
      return true;
    }
    // glibc leaves errno alone when only the room was short.
    if (errno != 0 || capacity >= kMaxWideMessage) return false;
    capacity *= 2;
    large.resize(capacity);
    buffer = large.data();
  }
}

void WriteWide(QV_LOG_LEVEL level, const wchar_t* format, va_list args) {
  LogState* state = ActiveLogState();
  if (!state) return;
  spdlog::level::level_enum mapped = MapLevel(level);
  if (!state->main->should_log(mapped)) return;
  std::wstring text;
  if (!FormatWide(TranslateWideFormat(format), args, &text)) return;
  std::string utf8 = KDX_WideCharToUtf8(text);
  WriteLogText(*state, mapped, utf8, true);
}

}  // namespace

bool FirstWarningAbout(const char* topic, const std::string& subject) {
  // Never freed: a log call from another object's exit-time code stays safe.
  static std::mutex* mutex = new std::mutex;
  static std::set<std::string>* warned = new std::set<std::string>;
  std::string key = topic;
  key += '\0';
  key += subject;
  std::lock_guard<std::mutex> lock(*mutex);
  return warned->insert(std::move(key)).second;
}

bool LogLineWanted(QV_LOG_LEVEL level) {
  LogState* state = ActiveLogState();
  return state != nullptr && state->main->should_log(MapLevel(level));
}

LogQuietScope::LogQuietScope() { ++t_quietDepth; }
LogQuietScope::~LogQuietScope() { --t_quietDepth; }

}  // namespace qv

void QV_WriteLog(QV_LOG_LEVEL level, const char* format, ...) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  try {
    qv::WriteNarrow(level, format, args);
  } catch (...) {
    // A log call never fails its caller.
  }
  va_end(args);
}

void QV_WriteLog(QV_LOG_LEVEL level, const wchar_t* format, ...) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  try {
    qv::WriteWide(level, format, args);
  } catch (...) {
    // A log call never fails its caller.
  }
  va_end(args);
}
