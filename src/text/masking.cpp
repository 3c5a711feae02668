// Data masking: rules of three forms that replace values by '*' or cut a text after a key.
#include "text/masking.h"

#include <algorithm>
#include <cstring>

namespace qv {

void MaskValue(std::string& text, size_t start, size_t end, int keep, int mask) {
  if (keep < 0 || end <= start || end > text.size()) return;
  size_t length = end - start;
  size_t kept = static_cast<size_t>(keep);
  if (length <= kept) return;
  size_t count = length - kept;
  if (mask > 0) count = std::min(count, static_cast<size_t>(mask));
  text.replace(start + kept, count, count, '*');
}

void MaskQueryValues(std::string& text, std::string_view key, int keep, int mask) {
  if (key.empty()) return;
  for (size_t found = text.find(key); found != std::string::npos;) {
    size_t start = found + key.size();
    size_t end = text.find('&', start);
    MaskValue(text, start, end == std::string::npos ? text.size() : end, keep, mask);
    found = text.find(key, start);
  }
}

void MaskJsonValues(std::string& text, std::string_view key, int keep, int mask) {
  if (key.empty()) return;
  const size_t npos = std::string::npos;
  size_t nextQuote = 0;  // first quote at or after the last position asked for, cached
  bool noQuoteLeft = false;
  for (size_t found = text.find(key); found != npos;) {
    size_t after = found + key.size();
    size_t next = after;
    // The key must be a whole quoted member name: "key" or \"key\" (any number of backslashes).
    if (found > 0 && text[found - 1] == '"' && after < text.size() &&
        (text[after] == '\\' || text[after] == '"') && !noQuoteLeft) {
      if (nextQuote < after) nextQuote = text.find('"', after);
      if (nextQuote == npos) noQuoteLeft = true;
      size_t quote = nextQuote;
      size_t colon = quote == npos ? npos : quote + 1;
      bool colonFirst = colon < text.size() && text[colon] == ':' &&
                        std::memchr(text.data() + after, ':', quote - after) == nullptr;
      if (colonFirst) {
        // The value's quotes are escaped like the name's closing quote.
        std::string seq(quote - after, '\\');
        seq.push_back('"');
        next = colon + 1;
        if (text.compare(next, seq.size(), seq) == 0) {
          size_t start = next + seq.size();
          size_t end = text.find(seq, start);
          MaskValue(text, start, end == npos ? text.size() : end, keep, mask);
          nextQuote = 0;  // masking may have replaced a quote inside the value
          next = start;
        }
      }
    }
    found = text.find(key, next);
  }
}

void CutAfterKey(std::string& text, std::string_view key) {
  if (key.empty()) return;
  size_t found = text.find(key);
  if (found != std::string::npos) text.erase(found + key.size());
}

void ApplyMaskRule(std::string& text, int type, std::string_view key, int keep, int mask) {
  switch (type) {
    case QV_TUOMIN_QUERY: MaskQueryValues(text, key, keep, mask); break;
    case QV_TUOMIN_JSON: MaskJsonValues(text, key, keep, mask); break;
    case QV_TUOMIN_PATH: CutAfterKey(text, key); break;
    default: break;
  }
}

}  // namespace qv

QV_TuoMinData::QV_TuoMinData(QV_TuoMinDataType type, const char* key, int keepLength,
                             int maskLength)
    : type(type), key(key ? key : ""), keepLength(keepLength), maskLength(maskLength) {}

QV_TuoMinData::QV_TuoMinData(const QV_TuoMinData& other) = default;
QV_TuoMinData& QV_TuoMinData::operator=(const QV_TuoMinData& other) = default;
QV_TuoMinData::~QV_TuoMinData() = default;

std::string KDX_DataTuomin(const std::string& text, const QV_TuoMinData* rules, int n) {
  std::string result = text;
  if (n < 1 || rules == nullptr) return result;
  for (int i = 0; i < n; ++i) {
    const QV_TuoMinData& rule = rules[i];
    qv::ApplyMaskRule(result, rule.type, rule.key, rule.keepLength, rule.maskLength);
  }
  return result;
}
