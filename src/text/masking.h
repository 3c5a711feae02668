// Masking steps over plain text, and the rule sets applied to logged requests and answers.
#pragma once

#include <iterator>
#include <string>
#include <string_view>

#include "qvutils/masking.h"

namespace qv {

// Replaces bytes of the value [start, end) of text by '*': the first keep bytes stay readable
// (a negative keep masks nothing), then at most mask bytes are masked (0 or less: all the rest).
void MaskValue(std::string& text, size_t start, size_t end, int keep, int mask);

// key=value form: masks every value that follows key, up to the next '&' or the end of the text.
void MaskQueryValues(std::string& text, std::string_view key, int keep, int mask);
// JSON form: masks the quoted string value of every member named key, in plain JSON or in JSON
// escaped one or more times; a value cut short by the end of the text is masked to the end.
void MaskJsonValues(std::string& text, std::string_view key, int keep, int mask);
// Path form: cuts text right after the first occurrence of key.
void CutAfterKey(std::string& text, std::string_view key);

// Applies one rule of the given form (QV_TuoMinDataType); other forms and an empty key change
// nothing.
void ApplyMaskRule(std::string& text, int type, std::string_view key, int keep, int mask);

// A fixed list of rules, in the order they are applied.
struct MaskRuleSet {
  const QV_TuoMinData* rules;
  int count;
};

// Rules for request URLs: the "password=" query value, and everything after "decryptTasks/".
inline MaskRuleSet UrlMaskRules() {
  static const QV_TuoMinData rules[] = {
      {QV_TUOMIN_QUERY, "password=", 0, 0},
      {QV_TUOMIN_PATH, "decryptTasks/", 0, 0},
  };
  return {rules, static_cast<int>(std::size(rules))};
}

// Rules for JSON answers: "symmetricKey" whole, "idNo" (6 readable, 8 masked) and
// "loginAccount" (3 readable, 4 masked).
inline MaskRuleSet AnswerMaskRules() {
  static const QV_TuoMinData rules[] = {
      {QV_TUOMIN_JSON, "symmetricKey", 0, 0},
      {QV_TUOMIN_JSON, "idNo", 6, 8},
      {QV_TUOMIN_JSON, "loginAccount", 3, 4},
  };
  return {rules, static_cast<int>(std::size(rules))};
}

}  // namespace qv
