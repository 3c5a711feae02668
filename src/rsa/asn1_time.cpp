// ASN.1 time parsing and the civil-calendar arithmetic behind it.
#include "rsa/asn1_time.h"

namespace qv::rsa {
namespace {

// Turns ASN.1 time texts into seconds since 1970. The two parsers split a text into fields and a
// zone offset, MakeUtcTime counts the seconds through the day arithmetic, and AdjustTimeByOffset
// then applies the offset. TimeTextToSeconds and ReadTimeText run this chain and differ in how
// they report failure. The parsers check ranges to different degrees, so both test the fields
// again before converting.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Two digits at text[pos] within [lo, hi]; advances pos.
bool ReadPair(const char* text, size_t n, size_t* pos, int lo, int hi, int* value) {
  if (*pos + 2 > n || !IsDigit(text[*pos]) || !IsDigit(text[*pos + 1])) return false;
  int v = (text[*pos] - '0') * 10 + (text[*pos + 1] - '0');
  if (v < lo || v > hi) return false;
  *value = v;
  *pos += 2;
  return true;
}

// Floor division for the calendar arithmetic (the truncating form is off by one day for
// negative counts).
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of the first day of month m (1-12) of year y.
int64_t DaysFromCivil(int64_t y, int m) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before. For January 1970, y becomes 1969, era 4, yoe 369 and doy 306, so doe is 135080
  // and the result is 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The year of a day count since 1970-01-01.
int64_t YearFromDays(int64_t z) {
  z += 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  // The corrections take out the leap days before dividing by 365. Day 0 has doe 135080, giving
  // (135080 - 92 + 3 - 0) / 365 = 369; month 1 then adds the year back: 369 + 1600 + 1 = 1970.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  return yoe + era * 400 + (month <= 2);
}

// "Z" at the end, or "+hhmm"/"-hhmm" ending the text (hours 00-12, minutes 00-59).
bool ReadZone(const char* text, size_t n, size_t pos, bool zoneRequired, int* offsetSeconds) {
  if (pos == n) {
    *offsetSeconds = 0;
    return !zoneRequired;
  }
  const char c = text[pos++];
  if (c == 'Z') {
    *offsetSeconds = 0;
    return pos == n;
  }
  if (c != '+' && c != '-') return false;
  int hours = 0, minutes = 0;
  if (!ReadPair(text, n, &pos, 0, 12, &hours) || !ReadPair(text, n, &pos, 0, 59, &minutes)) {
    return false;
  }
  if (pos != n) return false;
  // "+0130" gives 5400 and "-0500" gives -18000.
  const int offset = hours * 3600 + minutes * 60;
  *offsetSeconds = c == '+' ? offset : -offset;
  return true;
}

// The ranges MakeUtcTime accepts.
bool InMakeRange(int month, int day, int hour, int minute, int second) {
  // Second 60 admits a leap second, which counts as the first second of the next minute. Day 31
  // passes for any month.
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0 && hour <= 23 &&
         minute >= 0 && minute <= 59 && second >= 0 && second <= 60;
}

bool IsZoneStart(char c) { return c == 'Z' || c == '+' || c == '-'; }

// A '.' followed by at least one digit: the fraction, skipped.
bool SkipFraction(const char* text, size_t n, size_t* pos) {
  if (*pos >= n || text[*pos] != '.') return true;
  size_t p = *pos + 1;
  if (p >= n || !IsDigit(text[p])) return false;
  while (p < n && IsDigit(text[p])) ++p;
  *pos = p;
  return true;
}

bool ParseTime(bool generalized, const char* text, size_t n, TimeFields* t) {
  return generalized ? ParseGeneralizedTime(text, n, t) : ParseUtcTime(text, n, t);
}

// Seconds since 1970 of fields in MakeUtcTime's ranges, moved by their offset; false when the
// offset moves them out of the years 0 to 9999. Every count is a moment, -1 included
// (1969-12-31 23:59:59 UTC).
bool SecondsOf(const TimeFields& t, int64_t* seconds) {
  int64_t s = MakeUtcTime(t.year - 1900, t.month, t.day, t.hour, t.minute, t.second);
  if (t.offsetSeconds != 0 && !AdjustTimeByOffset(&s, t.offsetSeconds)) return false;
  *seconds = s;
  return true;
}

}  // namespace

bool ParseGeneralizedTime(const char* text, size_t n, TimeFields* out) {
  if (text == nullptr || n < 13) return false;
  TimeFields t;
  size_t pos = 0;
  int century = 0, yy = 0;
  if (!ReadPair(text, n, &pos, 0, 99, &century) || !ReadPair(text, n, &pos, 0, 99, &yy) ||
      !ReadPair(text, n, &pos, 1, 12, &t.month) || !ReadPair(text, n, &pos, 1, 31, &t.day) ||
      !ReadPair(text, n, &pos, 0, 23, &t.hour) || !ReadPair(text, n, &pos, 0, 59, &t.minute)) {
    return false;
  }
  t.year = century * 100 + yy;
  // Seconds may be absent. The 12 digits read so far and the minimum length of 13 guarantee that
  // text[pos] exists.
  if (!IsZoneStart(text[pos])) {
    if (!ReadPair(text, n, &pos, 0, 59, &t.second)) return false;
    if (!SkipFraction(text, n, &pos)) return false;
  }
  if (!ReadZone(text, n, pos, false, &t.offsetSeconds)) return false;
  *out = t;
  return true;
}

bool ParseUtcTime(const char* text, size_t n, TimeFields* out) {
  // The shortest form is ten digits and "Z", the longest without a fraction is twelve digits and
  // "+hhmm", which makes 17.
  if (text == nullptr || n < 11 || n > 17) return false;
  TimeFields t;
  size_t pos = 0;
  int yy = 0;
  // Any two digits pass here, month 13 included; InMakeRange sorts them out later, which lets
  // TimeTextToSeconds tell a bad value from a bad form.
  if (!ReadPair(text, n, &pos, 0, 99, &yy) || !ReadPair(text, n, &pos, 0, 99, &t.month) ||
      !ReadPair(text, n, &pos, 0, 99, &t.day) || !ReadPair(text, n, &pos, 0, 99, &t.hour) ||
      !ReadPair(text, n, &pos, 0, 99, &t.minute)) {
    return false;
  }
  // 49 means 2049 and 50 means 1950.
  t.year = yy < 50 ? 2000 + yy : 1900 + yy;
  if (!IsZoneStart(text[pos])) {
    if (!ReadPair(text, n, &pos, 0, 99, &t.second)) return false;
    if (!SkipFraction(text, n, &pos)) return false;
  }
  if (!ReadZone(text, n, pos, true, &t.offsetSeconds)) return false;
  *out = t;
  return true;
}

// Fields out of range give 0, the same number as the epoch, so callers check them first. Days are
// simply added to the start of the month: 31 February 2023 comes out as 3 March.
int64_t MakeUtcTime(int yearFrom1900, int month, int day, int hour, int minute, int second) {
  if (!InMakeRange(month, day, hour, minute, second)) return 0;
  const int64_t days = DaysFromCivil(int64_t{yearFrom1900} + 1900, month) + (day - 1);
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

bool AdjustTimeByOffset(int64_t* seconds, int offsetSeconds) {
  // Local time is ahead of UTC by the offset, so it is subtracted: 01:00 at +0100 is 00:00 UTC.
  // *seconds changes only when the resulting year is accepted.
  const int64_t moved = *seconds - offsetSeconds;
  const int64_t year = YearFromDays(FloorDiv(moved, 86400));
  if (year < 0 || year > 9999) return false;
  *seconds = moved;
  return true;
}

int64_t TimeTextToSeconds(bool generalized, const char* text, size_t n) {
  TimeFields t;
  if (!ParseTime(generalized, text, n, &t)) return -1;
  if (!InMakeRange(t.month, t.day, t.hour, t.minute, t.second)) return 0;
  int64_t seconds = 0;
  return SecondsOf(t, &seconds) ? seconds : -1;
}

bool ReadTimeText(bool generalized, const char* text, size_t n, int64_t* seconds) {
  TimeFields t;
  if (!ParseTime(generalized, text, n, &t) ||
      !InMakeRange(t.month, t.day, t.hour, t.minute, t.second)) {
    return false;
  }
  return SecondsOf(t, seconds);
}

}  // namespace qv::rsa
