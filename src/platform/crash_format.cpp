// Crash report texts: civil time, report file names and numbers, all without the heap.
#include "platform/crash_format.h"

#include <csignal>
#include <cstring>

namespace qv::crash {

CivilTime CivilFromEpoch(int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Days to civil date after Howard Hinnant's published algorithm.
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t doe = days - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  CivilTime t;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2 ? 1 : 0));
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

void BuildZoneTable(ZoneTable& table, int64_t from, int64_t span, const std::function<long(int64_t)>& offsetAt) {
  constexpr int64_t kDay = 86400;
  table.count = 0;
  table.baseOffset = offsetAt(from);
  long previous = table.baseOffset;
  for (int64_t probe = from + kDay; probe - kDay < from + span && table.count < ZoneTable::kMaxChanges;
       probe += kDay) {
    long offset = offsetAt(probe);
    if (offset == previous) continue;
    // The offset changed within (probe - one day, probe]: find the first second of the new one.
    int64_t before = probe - kDay, after = probe;
    while (after - before > 1) {
      int64_t middle = before + (after - before) / 2;
      if (offsetAt(middle) == previous) {
        before = middle;
      } else {
        after = middle;
      }
    }
    table.changeAt[table.count] = after;
    table.offsets[table.count] = offsetAt(after);
    previous = table.offsets[table.count];
    ++table.count;
    // A second change inside the same day (rare) is caught at the next probe.
    if (previous != offset) probe = after;
  }
}

long ZoneOffsetAt(const ZoneTable& table, int64_t utcSeconds) {
  long offset = table.baseOffset;
  for (int i = 0; i < table.count && table.changeAt[i] <= utcSeconds; ++i) offset = table.offsets[i];
  return offset;
}

namespace {

// Appends text to out at *used; false when it does not fit with the NUL.
bool Put(char* out, size_t capacity, size_t* used, const char* text, size_t length) {
  if (*used + length + 1 > capacity) return false;
  std::memcpy(out + *used, text, length);
  *used += length;
  out[*used] = '\0';
  return true;
}

bool PutDigits(char* out, size_t capacity, size_t* used, int value, int width) {
  char digits[16];
  size_t n = FormatDecimal(digits, value);
  for (size_t pad = n; pad < static_cast<size_t>(width); ++pad) {
    if (!Put(out, capacity, used, "0", 1)) return false;
  }
  return Put(out, capacity, used, digits, n);
}

}  // namespace

bool FormatReportPath(char* out, size_t capacity, const char* folder, const char* program, const CivilTime& t,
                      int suffix) {
  if (capacity == 0) return false;
  size_t used = 0;
  out[0] = '\0';
  bool ok = Put(out, capacity, &used, folder, std::strlen(folder)) && Put(out, capacity, &used, "qv_", 3) &&
            Put(out, capacity, &used, program, std::strlen(program)) && Put(out, capacity, &used, "_", 1) &&
            PutDigits(out, capacity, &used, t.year, 4) && PutDigits(out, capacity, &used, t.month, 2) &&
            PutDigits(out, capacity, &used, t.day, 2) && Put(out, capacity, &used, "_", 1) &&
            PutDigits(out, capacity, &used, t.hour, 2) && PutDigits(out, capacity, &used, t.minute, 2) &&
            PutDigits(out, capacity, &used, t.second, 2);
  if (ok && suffix > 0) ok = Put(out, capacity, &used, "_", 1) && PutDigits(out, capacity, &used, suffix, 1);
  if (ok) ok = Put(out, capacity, &used, ".dmp", 4);
  if (!ok) out[0] = '\0';
  return ok;
}

size_t FormatDecimal(char* out, int64_t value) {
  char digits[24];
  size_t n = 0;
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  size_t length = 0;
  if (value < 0) out[length++] = '-';
  while (n) out[length++] = digits[--n];
  out[length] = '\0';
  return length;
}

size_t FormatHex(char* out, uint64_t value) {
  char digits[20];
  size_t n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value);
  size_t length = 0;
  out[length++] = '0';
  out[length++] = 'x';
  while (n) out[length++] = digits[--n];
  out[length] = '\0';
  return length;
}

bool ParseThreadId(const char* name, int& tid) {
  if (!name || !*name) return false;
  int64_t value = 0;
  for (const char* p = name; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
    if (value > 0x7FFFFFFF) return false;
  }
  tid = static_cast<int>(value);
  return tid > 0;
}

bool StatusBlocksSignal(const char* status, size_t length, int signal) {
  static const char kKey[] = "SigBlk:";
  const size_t keyLength = sizeof kKey - 1;
  for (size_t line = 0; line < length;) {
    size_t end = line;
    while (end < length && status[end] != '\n') ++end;
    if (end - line > keyLength && std::memcmp(status + line, kKey, keyLength) == 0) {
      // The mask's last hexadecimal digit holds signals 1 to 4, the one before it 5 to 8, ...
      size_t last = end;
      size_t first = line + keyLength;
      while (first < last && (status[first] == ' ' || status[first] == '\t')) ++first;
      if (signal < 1) return false;
      size_t digitFromEnd = static_cast<size_t>(signal - 1) / 4;
      if (digitFromEnd >= last - first) return false;
      char digit = status[last - 1 - digitFromEnd];
      int value = digit >= '0' && digit <= '9'   ? digit - '0'
                  : digit >= 'a' && digit <= 'f' ? digit - 'a' + 10
                  : digit >= 'A' && digit <= 'F' ? digit - 'A' + 10
                                                 : -1;
      return value >= 0 && (value >> ((signal - 1) % 4) & 1) != 0;
    }
    line = end + 1;
  }
  return false;
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

}  // namespace qv::crash
