// Tests of KDX_DataTuomin: query, JSON and path rules, several occurrences, odd lengths and keys.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qvutils/masking.h"
#include "text/masking.h"

namespace {

// One rule, the text it is applied to and the result. keep is the number of leading value bytes
// left readable, and mask the number of bytes starred after them.
struct MaskCase {
  const char* why;
  QV_TuoMinDataType type;
  const char* key;
  int keep;
  int mask;
  std::string text;
  std::string expected;
};

// Applies each case as a single rule, so the cases cannot influence each other. Combinations of
// rules are tested separately below.
void RunCases(const std::vector<MaskCase>& cases) {
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.why);
    QV_TuoMinData rule(c.type, c.key, c.keep, c.mask);
    std::string masked = KDX_DataTuomin(c.text, &rule, 1);
    EXPECT_EQ(masked, c.expected);
    // Masking writes one '*' per byte and so keeps the length of the text. A path rule cuts the
    // text instead, and for that type the size is compared with itself.
    EXPECT_EQ(masked.size(), c.type == QV_TUOMIN_PATH ? masked.size() : c.text.size());
  }
}

// The key is found as a plain, case-sensitive substring, so "password=" also matches inside
// "oldpassword=". With keep 1 and mask 2, "12345" becomes "1**45". A mask of zero or less runs to
// the end of the value, and a mask that is too long stops there. A negative keep leaves the value
// as it is. Lengths count bytes, so keep 1 can split a UTF-8 character: E4 stays and the other
// five bytes become stars.
TEST(DataTuomin, QueryFormMasksEveryValueUpToTheNextAmpersand) {
  RunCases({
      {"value between '&'s", QV_TUOMIN_QUERY, "password=", 0, 0,
       "user=li&password=123456&lang=zh", "user=li&password=******&lang=zh"},
      {"last value runs to the end", QV_TUOMIN_QUERY, "password=", 0, 0,
       "user=li&password=abcdef", "user=li&password=******"},
      {"keep 1, mask 2", QV_TUOMIN_QUERY, "password=", 1, 2, "password=12345", "password=1**45"},
      {"keep as long as the value", QV_TUOMIN_QUERY, "password=", 5, 0, "password=12345",
       "password=12345"},
      {"keep longer than the value", QV_TUOMIN_QUERY, "password=", 9, 0, "password=12345",
       "password=12345"},
      {"negative keep masks nothing", QV_TUOMIN_QUERY, "password=", -3, 0,
       "a=1&password=12345&b=2", "a=1&password=12345&b=2"},
      {"negative mask masks the rest", QV_TUOMIN_QUERY, "password=", 2, -1, "password=12345&x",
       "password=12***&x"},
      {"mask longer than the value", QV_TUOMIN_QUERY, "password=", 1, 50, "password=12345",
       "password=1****"},
      {"empty value", QV_TUOMIN_QUERY, "password=", 0, 0, "password=&x=1", "password=&x=1"},
      {"four occurrences, all masked", QV_TUOMIN_QUERY, "pw=", 0, 0,
       "pw=aa&pw=bbb&pw=c&pw=dddd", "pw=**&pw=***&pw=*&pw=****"},
      {"key inside a longer word", QV_TUOMIN_QUERY, "password=", 0, 0, "oldpassword=xy&a=b",
       "oldpassword=**&a=b"},
      {"case-sensitive key", QV_TUOMIN_QUERY, "password=", 0, 0, "PASSWORD=xy", "PASSWORD=xy"},
      {"key at the very end", QV_TUOMIN_QUERY, "password=", 0, 0, "a=1&password=",
       "a=1&password="},
      {"multi-byte value split by byte counts", QV_TUOMIN_QUERY, "name=", 1, 0,
       "name=\xE4\xB8\xAD\xE6\x96\x87", "name=\xE4*****"},
      {"empty key masks nothing", QV_TUOMIN_QUERY, "", 0, 0, "a=1&b=2", "a=1&b=2"},
  });
}

TEST(DataTuomin, JsonFormMasksQuotedStringValuesOfTheMember) {
  RunCases({
      {"identity number 6 + 8", QV_TUOMIN_JSON, "idNo", 6, 8,
       R"({"idNo":"123456789012345678"})", R"({"idNo":"123456********5678"})"},
      {"account 3 + 4", QV_TUOMIN_JSON, "loginAccount", 3, 4,
       R"({"loginAccount":"abcdefghijk","x":1})", R"({"loginAccount":"abc****hijk","x":1})"},
      {"short account", QV_TUOMIN_JSON, "loginAccount", 3, 4, R"({"loginAccount":"abcde"})",
       R"({"loginAccount":"abc**"})"},
      {"whole key", QV_TUOMIN_JSON, "symmetricKey", 0, 0, R"({"a":1,"symmetricKey":"k3y=="})",
       R"({"a":1,"symmetricKey":"*****"})"},
      {"escaped once", QV_TUOMIN_JSON, "idNo", 6, 8,
       R"({"data":"{\"idNo\":\"123456789012345678\"}"})",
       R"({"data":"{\"idNo\":\"123456********5678\"}"})"},
      {"escaped twice", QV_TUOMIN_JSON, "symmetricKey", 0, 0,
       R"("{\"a\":\"{\\\"symmetricKey\\\":\\\"abc\\\"}\"}")",
       R"("{\"a\":\"{\\\"symmetricKey\\\":\\\"***\\\"}\"}")"},
      {"a quote inside an escaped value", QV_TUOMIN_JSON, "symmetricKey", 0, 0,
       R"({\"symmetricKey\":\"a"b\",\"n\":1})", R"({\"symmetricKey\":\"***\",\"n\":1})"},
      {"every occurrence", QV_TUOMIN_JSON, "idNo", 1, 0,
       R"([{"idNo":"12"},{"idNo":"34"},{"idNo":"56"},{"idNo":"78"}])",
       R"([{"idNo":"1*"},{"idNo":"3*"},{"idNo":"5*"},{"idNo":"7*"}])"},
      {"blank after the colon", QV_TUOMIN_JSON, "idNo", 0, 0, R"({"idNo": "123"})",
       R"({"idNo": "123"})"},
      {"blank before the colon", QV_TUOMIN_JSON, "idNo", 0, 0, R"({"idNo" :"123"})",
       R"({"idNo" :"123"})"},
      {"number value", QV_TUOMIN_JSON, "idNo", 0, 0, R"({"idNo":123456})", R"({"idNo":123456})"},
      {"name only ends with the key", QV_TUOMIN_JSON, "idNo", 0, 0, R"({"myidNo":"123"})",
       R"({"myidNo":"123"})"},
      {"name only starts with the key", QV_TUOMIN_JSON, "idNo", 0, 0, R"({"idNoX":"123"})",
       R"({"idNoX":"123"})"},
      {"a string value equal to the key", QV_TUOMIN_JSON, "idNo", 0, 0,
       R"({"a":"idNo","idNo":"42"})", R"({"a":"idNo","idNo":"**"})"},
      {"key at the start of the text", QV_TUOMIN_JSON, "idNo", 0, 0, R"(idNo":"123")",
       R"(idNo":"123")"},
      {"ends with the key and a backslash", QV_TUOMIN_JSON, "idNo", 0, 0, R"({\"idNo\)",
       R"({\"idNo\)"},
      {"value cut by the end of the text", QV_TUOMIN_JSON, "symmetricKey", 0, 0,
       R"({"symmetricKey":"abcdef)", R"({"symmetricKey":"******)"},
      {"escaped value cut by the end of the text", QV_TUOMIN_JSON, "symmetricKey", 0, 0,
       R"({\"symmetricKey\":\"abc\)", R"({\"symmetricKey\":\"****)"},
      {"cut value keeps its readable part", QV_TUOMIN_JSON, "idNo", 6, 8,
       R"({"idNo":"1234567890)", R"({"idNo":"123456****)"},
      {"text ends after the colon", QV_TUOMIN_JSON, "idNo", 0, 0, R"({"idNo":)", R"({"idNo":)"},
      {"empty string value", QV_TUOMIN_JSON, "idNo", 0, 0, R"({"idNo":"","b":"x"})",
       R"({"idNo":"","b":"x"})"},
      {"negative keep masks nothing", QV_TUOMIN_JSON, "idNo", -1, 4, R"({"idNo":"123456"})",
       R"({"idNo":"123456"})"},
      {"empty key masks nothing", QV_TUOMIN_JSON, "", 0, 0, R"({"":"abc"})", R"({"":"abc"})"},
  });
}

// The text is kept up to and including the first occurrence of the key, and the rest is dropped
// without stars. For the key "t/", "/t/1/t/2" becomes "/t/". A missing or empty key leaves the
// text whole.
TEST(DataTuomin, PathFormCutsTheTextAfterTheFirstKey) {
  struct Case {
    const char* why;
    const char* key;
    std::string text;
    std::string expected;
  } cases[] = {
      {"task path with query", "decryptTasks/", "/api/decryptTasks/77/files?x=1",
       "/api/decryptTasks/"},
      {"two occurrences: the first counts", "t/", "/t/1/t/2", "/t/"},
      {"no key", "decryptTasks/", "/api/tasks/77", "/api/tasks/77"},
      {"key at the end", "decryptTasks/", "/api/decryptTasks/", "/api/decryptTasks/"},
      {"empty key", "", "/api/x", "/api/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    QV_TuoMinData rule(QV_TUOMIN_PATH, c.key, 3, 3);  // lengths are not used by this form
    EXPECT_EQ(KDX_DataTuomin(c.text, &rule, 1), c.expected);
  }
}

TEST(DataTuomin, RulesApplyInOrderAndOddCallsChangeNothing) {
  const std::string url = "https://h/api?token=abc&y=1";
  // Each rule works on the output of the one before it. The first turns abc into ***, which
  // creates the very text that the second rule searches for, so "&y=1" is cut off.
  std::vector<QV_TuoMinData> maskThenCut = {{QV_TUOMIN_QUERY, "token=", 0, 0},
                                            {QV_TUOMIN_PATH, "token=***", 0, 0}};
  EXPECT_EQ(KDX_DataTuomin(url, maskThenCut.data(), 2), "https://h/api?token=***");
  // In the reverse order the path rule finds no "token=***" in the raw address and cuts nothing.
  // The query rule then masks the value, and "&y=1" stays.
  std::vector<QV_TuoMinData> cutThenMask = {maskThenCut[1], maskThenCut[0]};
  EXPECT_EQ(KDX_DataTuomin(url, cutThenMask.data(), 2), "https://h/api?token=***&y=1");

  // A type value outside the three known forms must leave the text alone.
  QV_TuoMinData unknown(static_cast<QV_TuoMinDataType>(7), "token=", 0, 0);
  EXPECT_EQ(KDX_DataTuomin(url, &unknown, 1), url);
  // A null rule array is accepted with a zero, negative or even positive count, and the text comes
  // back unchanged. A valid array with count 0 does the same.
  EXPECT_EQ(KDX_DataTuomin(url, nullptr, 0), url);
  EXPECT_EQ(KDX_DataTuomin(url, nullptr, -1), url);
  EXPECT_EQ(KDX_DataTuomin(url, nullptr, 3), url);
  EXPECT_EQ(KDX_DataTuomin(url, maskThenCut.data(), 0), url);
  EXPECT_EQ(KDX_DataTuomin("", maskThenCut.data(), 2), "");
}

// Runs the rule sets that the program itself supplies, each passed as an array with its own count.
TEST(DataTuomin, NetworkRuleSetsMaskRequestsAndAnswers) {
  qv::MaskRuleSet url = qv::UrlMaskRules();
  qv::MaskRuleSet answer = qv::AnswerMaskRules();
  EXPECT_EQ(KDX_DataTuomin("https://h/login?user=li&password=s3cret&x=1", url.rules, url.count),
            "https://h/login?user=li&password=******&x=1");
  // The path rule cuts everything behind "decryptTasks/", so the task number goes and the query
  // with the password goes with it.
  EXPECT_EQ(KDX_DataTuomin("https://h/v1/decryptTasks/991/files?password=s3cret", url.rules,
                           url.count),
            "https://h/v1/decryptTasks/");
  // Holds idNo twice, once as a plain member and once inside the escaped JSON text of msg, so one
  // rule has to handle both levels of escaping. The adjacent raw literals join into a single
  // string.
  const std::string reply =
      R"({"data":{"idNo":"110101199003071234","loginAccount":"zhangsan01",)"
      R"("symmetricKey":"QUJDREVGR0g="},"msg":"{\"idNo\":\"110101199003075678\"}"})";
  // An idNo of 18 digits keeps 6, masks 8 and shows the last 4. The 10-character account keeps 3,
  // masks 4 and shows 3. The 12 characters of symmetricKey are masked in full.
  EXPECT_EQ(KDX_DataTuomin(reply, answer.rules, answer.count),
            R"({"data":{"idNo":"110101********1234","loginAccount":"zha****n01",)"
            R"("symmetricKey":"************"},"msg":"{\"idNo\":\"110101********5678\"}"})");
}

TEST(DataTuomin, RuleRecordCopiesLikeAValue) {
  QV_TuoMinData rule(QV_TUOMIN_JSON, "idNo", 6, 8);
  QV_TuoMinData copy(rule);
  // Starts with a different value in each field, so an assignment that skipped one would be
  // noticed.
  QV_TuoMinData assigned(QV_TUOMIN_QUERY, "x", 0, 0);
  assigned = rule;
  for (const QV_TuoMinData* r : {&copy, &assigned}) {
    EXPECT_EQ(r->type, QV_TUOMIN_JSON);
    EXPECT_EQ(r->key, "idNo");
    EXPECT_EQ(r->keepLength, 6);
    EXPECT_EQ(r->maskLength, 8);
  }
  // A null key is stored as an empty one, and an empty key masks nothing, so the rule has no
  // effect.
  QV_TuoMinData nullKey(QV_TUOMIN_QUERY, nullptr, 0, 0);
  EXPECT_EQ(nullKey.key, "");
  EXPECT_EQ(KDX_DataTuomin("a=1", &nullKey, 1), "a=1");
}

}  // namespace
