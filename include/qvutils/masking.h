// Data masking: personal values in texts replaced by '*' before they are logged.
#pragma once

#include <stdint.h>

#include <string>

#include "qvutils/export.h"

// The form of text a masking rule looks for.
enum QV_TuoMinDataType : int32_t {
  // key=value pairs of a URL or form body: the value runs from the key to the next '&' or the
  // end of the text.
  QV_TUOMIN_QUERY = 0,
  // A quoted member name and its quoted string value, in plain JSON or in JSON escaped inside a
  // JSON string (quotes written with one or more backslashes before them).
  QV_TUOMIN_JSON = 1,
  // Everything after the first occurrence of the key is cut off.
  QV_TUOMIN_PATH = 2,
};

// One masking rule. The key is matched byte for byte, case-sensitively, anywhere in the text; an
// empty key matches nothing. Lengths count bytes, so a multi-byte character may be split between
// the readable and the masked part. A type outside the three forms makes a rule that changes
// nothing.
struct QVUTILS_API QV_TuoMinData {
  // Stores the four values; key is copied from a NUL-terminated text (null counts as empty).
  QV_TuoMinData(QV_TuoMinDataType type, const char* key, int keepLength, int maskLength);
  QV_TuoMinData(const QV_TuoMinData& other);
  QV_TuoMinData& operator=(const QV_TuoMinData& other);
  ~QV_TuoMinData();

  QV_TuoMinDataType type;
  std::string key;
  // Bytes at the start of the value that stay readable; a negative number masks nothing.
  int32_t keepLength;
  // Bytes masked after the readable ones at most; 0 or less masks all the rest of the value.
  int32_t maskLength;
};

// Returns a copy of text with the n rules applied one after the other, each to the result of the
// one before. Every occurrence of a key is masked; the masked text keeps its length (the path form
// shortens it). A value cut short by the end of the text is masked to the end. With n below 1 (or
// null rules) the copy comes back unchanged. Neither logs nor sets the last error.
QVUTILS_API std::string KDX_DataTuomin(const std::string& text, const QV_TuoMinData* rules, int n);
