// ASN.1 time texts (UTCTime, GeneralizedTime) to seconds since 1970-01-01 00:00:00 UTC.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::rsa {

// A broken-down time as read from the text, with the offset to UTC that the text names.
struct TimeFields {
  int year = 0;  // full year (2025)
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int offsetSeconds = 0;  // local time minus UTC: +0800 gives 28800
};

// GeneralizedTime YYYYMMDDhhmm[ss[.f+]][Z|+hhmm|-hhmm], at least 13 characters; every field in
// its range (month 01-12, day 01-31, hour 00-23, minute and second 00-59, offset hours 00-12).
// Without a zone the time is UTC. False for anything else; *out is set only on success.
[[nodiscard]] bool ParseGeneralizedTime(const char* text, size_t n, TimeFields* out);

// UTCTime YYMMDDhhmm[ss[.f+]](Z|+hhmm|-hhmm), 11 to 17 characters, digits where digits belong;
// years below 50 are 20YY, others 19YY. The date and time fields are not range-checked here
// (MakeUtcTime does that); the offset must be 00-12 hours and 00-59 minutes.
[[nodiscard]] bool ParseUtcTime(const char* text, size_t n, TimeFields* out);

// Seconds since the epoch of a UTC time (year counted from 1900, month 1 to 12). 0 unless the
// month is 1-12, the day 1-31, the hour at most 23, the minute at most 59 and the second at
// most 60; days past the end of a month carry into the next one and second 60 into the next
// minute. Years before 1970 give negative counts (proleptic Gregorian calendar).
int64_t MakeUtcTime(int yearFrom1900, int month, int day, int hour, int minute, int second);

// Moves seconds (a UTC count computed from local fields) to UTC by offsetSeconds; false when the
// resulting year lies outside 0 to 9999.
[[nodiscard]] bool AdjustTimeByOffset(int64_t* seconds, int offsetSeconds);

// The seconds of an ASN.1 time text: GeneralizedTime when generalized is true, else UTCTime.
// -1 when the text cannot be read (or the offset leaves the years 0 to 9999), 0 when a field is
// out of range for MakeUtcTime.
int64_t TimeTextToSeconds(bool generalized, const char* text, size_t n);

// The seconds of an ASN.1 time text that can be read and whose fields all lie in range; false
// both where TimeTextToSeconds gives -1 and where it gives 0 for a field out of range (a month
// 13 is no moment to show or to compare with). *seconds is set only on success.
[[nodiscard]] bool ReadTimeText(bool generalized, const char* text, size_t n, int64_t* seconds);

}  // namespace qv::rsa
