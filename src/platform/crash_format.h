// Crash report texts built without the heap or locks, so that a signal handler may use them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace qv::crash {

struct CivilTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// The calendar date and time of a count of seconds since 1970-01-01 00:00:00 (proleptic
// Gregorian calendar; times before 1970 count backwards).
CivilTime CivilFromEpoch(int64_t seconds);

// The local zone's UTC offsets over a span of time, worked out beforehand so that a signal
// handler can tell local time without the time-zone code (which locks and may allocate).
struct ZoneTable {
  static constexpr int kMaxChanges = 64;
  long baseOffset = 0;              // offset before the first change
  int count = 0;                    // changes held
  int64_t changeAt[kMaxChanges];    // UTC second from which offsets[i] holds
  long offsets[kMaxChanges];
};

// Fills table for the UTC seconds [from, from + span) from offsetAt (the zone's offset from UTC
// at a UTC second): probed once a day, each change then narrowed to its exact second. Changes
// beyond kMaxChanges are dropped (the last offset then holds).
void BuildZoneTable(ZoneTable& table, int64_t from, int64_t span, const std::function<long(int64_t)>& offsetAt);

// The offset that holds at utcSeconds (the last one at and after the table's end).
long ZoneOffsetAt(const ZoneTable& table, int64_t utcSeconds);

// Writes "<folder>qv_<program>_YYYYMMDD_HHMMSS.dmp" into out (NUL-terminated); a suffix above 0
// goes before the extension as "_<suffix>". folder ends in '/'. False, with out empty, when the
// path needs capacity bytes or more.
bool FormatReportPath(char* out, size_t capacity, const char* folder, const char* program, const CivilTime& time,
                      int suffix);

// Decimal and hexadecimal ("0x" and lower-case digits) forms of a number; out needs 24 bytes.
// Both return the length written (without the NUL).
size_t FormatDecimal(char* out, int64_t value);
size_t FormatHex(char* out, uint64_t value);

// The thread id that a /proc/self/task entry names; false for "." , ".." and other names.
bool ParseThreadId(const char* name, int& tid);

// Whether the "SigBlk:" line of a /proc task status text (length bytes, hexadecimal mask) holds
// signal; false when the line is missing or unreadable.
bool StatusBlocksSignal(const char* status, size_t length, int signal);

// Short name of a fatal signal ("SIGSEGV"), or "signal" for others.
const char* SignalName(int signal);

}  // namespace qv::crash
