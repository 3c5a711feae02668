// Tests of the result envelope (KDX_ResFormart) and the typed value getters (KDX_GetJsonValue).
#include <cfloat>
#include <climits>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "qvutils/bstr.h"
#include "qvutils/json.h"
#include "qvutils/language.h"
#include "qvutils/result_code.h"
#include "support/library_copy.h"
#include "support/private_install.h"
#include "support/temp_dir.h"

namespace {

// Checks two things: KDX_ResFormart, which adds errorCode and errorMsg to a caller's object,
// returns the text as a BSTR and sets the last error, and KDX_GetJsonValue, which copies a value
// out or falls back to a default with result 10001. Language and last error are library state that
// outlives a call, so the envelope tests set them before they depend on a message. Those tests
// read the text through one helper that also frees it. The getter tests are tables of values run
// in a loop.
const std::string kUtf8ZhongWen = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
const std::string kGbkZhongWen = "\xD6\xD0\xCE\xC4";

// Points every folder the library may look into at the test's own temporary tree.
class JsonEnvelopeTest : public ::testing::Test {
 protected:
  // gtest constructs a new fixture object for each test, so one test's folders are not carried
  // into the next.
  qvtest::PrivateInstall profile_;

  // Runs the envelope and hands back the BSTR as a std::wstring (freed here).
  static std::wstring Envelope(Json::Value& root, long code, bool utf8) {
    wchar_t* text = nullptr;
    KDX_ResFormart(root, code, &text, "TestFunc", utf8);
    EXPECT_NE(text, nullptr);
    // The length is taken from the BSTR and not from a terminator, so a NUL inside the text would
    // show up in the comparison. The null check lets a failed call be reported by the expectation
    // above instead of crashing here.
    std::wstring copy = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
    SysFreeString(text);
    return copy;
  }
};

TEST_F(JsonEnvelopeTest, NullRootGetsTheTwoMembersOnly) {
  KDX_SetLanguage(1);
  Json::Value root;
  EXPECT_EQ(Envelope(root, 0, true), L"{\"errorCode\":0,\"errorMsg\":\"成功\"}");
  // The null root has been turned into an object in place, so the caller sees the same two members
  // that the text shows.
  EXPECT_EQ(root.getMemberNames(), (std::vector<std::string>{"errorCode", "errorMsg"}));
  EXPECT_EQ(root["errorCode"].asInt(), 0);
  EXPECT_EQ(root["errorMsg"].asString(), "\xE6\x88\x90\xE5\x8A\x9F");  // 成功 in UTF-8

  KDX_SetLastError(10001);  // while 0 is the last error, its stored message would win
  KDX_SetLanguage(2);
  Json::Value english;
  EXPECT_EQ(Envelope(english, 0, false), L"{\"errorCode\":0,\"errorMsg\":\"Success\"}");
}

// The BSTR shows the right characters whichever encoding the message and the caller's strings
// had, because it is decoded by the encoding the writer produced.
TEST_F(JsonEnvelopeTest, BstrIsDecodedByTheEncodingWritten) {
  struct Case {
    const char* why;
    long language;
    bool utf8;
    std::string data;          // the caller's member "data"
    std::string messageBytes;  // the expected "errorMsg" member after the call
  } cases[] = {
      {"Chinese 936 message, UTF-8 data", 1, false, kUtf8ZhongWen,
       "\xB2\xCE\xCA\xFD\xD6\xB5\xCE\xDE\xD0\xA7"},
      {"Chinese UTF-8 message, 936 data", 1, true, kGbkZhongWen,
       "\xE5\x8F\x82\xE6\x95\xB0\xE5\x80\xBC\xE6\x97\xA0\xE6\x95\x88"},
      {"English message for 936, UTF-8 data (UTF-8 text)", 2, false, kUtf8ZhongWen,
       "Invalid parameter value"},
      {"English message for UTF-8, 936 data", 2, true, kGbkZhongWen, "Invalid parameter value"},
  };
  // The wide text has the same form in all four runs, while the bytes left in errorMsg follow the
  // utf8 argument: the five Chinese characters take ten bytes in 936 and fifteen in UTF-8. English
  // messages are plain ASCII and look the same either way.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    KDX_SetLastError(0);  // while 10001 is the last error, its stored message would win
    KDX_SetLanguage(c.language);
    Json::Value root(Json::objectValue);
    root["data"] = c.data;
    root["errorD"] = 1;  // sorts between the two envelope members
    // A number already stored under errorMsg must give way to the message text.
    root["errorMsg"] = 5;
    std::wstring message = c.language == 1 ? L"参数值无效" : L"Invalid parameter value";
    EXPECT_EQ(Envelope(root, 10001, c.utf8),
              L"{\"data\":\"中文\",\"errorCode\":10001,\"errorD\":1,\"errorMsg\":\"" + message +
                  L"\"}");
    EXPECT_EQ(qvtest::Hex(root["errorMsg"].asString()), qvtest::Hex(c.messageBytes));
    std::wstring lastMessage;
    EXPECT_EQ(KDX_GetLastError(lastMessage), 10001);
    EXPECT_EQ(lastMessage, message);
  }
}

TEST_F(JsonEnvelopeTest, NullResultStillSetsTheLastErrorAndBadRootChangesNothing) {
  KDX_SetLanguage(2);
  Json::Value root;
  // The null result pointer means no text is wanted. The members and the last error must still be
  // set, as the next two checks show.
  KDX_ResFormart(root, 10001, nullptr, "TestFunc", true, false);
  EXPECT_EQ(KDX_GetLastError(), 10001);
  EXPECT_EQ(root["errorCode"].asInt(), 10001);
  KDX_ResFormart(root, 0, nullptr, "TestFunc");
  EXPECT_EQ(KDX_GetLastError(), 0);

  // A nonzero last error is set first because the refused calls below pass 0, so a call that
  // stored its code before throwing would be noticed.
  KDX_SetLastError(10001);
  // This is an ordinary array and not a BSTR, so it must not be freed. The later check compares
  // pointers, which proves that result was not assigned.
  wchar_t sentinel[] = L"untouched";
  wchar_t* result = sentinel;
  // An array, a string and a number are refused. A null root is missing from the list because it
  // is accepted as an empty object.
  for (Json::Value bad : {Json::Value(Json::arrayValue), Json::Value("text"), Json::Value(3)}) {
    EXPECT_THROW(KDX_ResFormart(bad, 0, &result, "TestFunc", true, true), Json::LogicError);
  }
  EXPECT_EQ(result, sentinel);
  EXPECT_EQ(KDX_GetLastError(), 10001);
}

TEST(JsonEnvelopeLog, LoggedEnvelopeIsMasked) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  profile.Put("QuorvaneV5.ini", "[log]\nloglevel=1\nfrushlevel=1\n");
  Json::Value data(Json::objectValue);
  data["idNo"] = "110101199003071234";
  data["loginAccount"] = "zhangsan01";
  data["symmetricKey"] = "QUJD";
  // The two calls differ in name and in the last argument, which decides whether the envelope is
  // logged.
  KDX_ResFormart(data, 0, nullptr, "QuietCall", true, false);
  KDX_ResFormart(data, 0, nullptr, "LoudCall", true, true);

  std::string log = qvtest::ReadFile(profile.temp() + "/qv_gov.log");
  EXPECT_EQ(log.find("QuietCall"), std::string::npos);
  EXPECT_NE(log.find(R"(<json\json_helper [42] - KDX_ResFormart> <"funcName:LoudCall, )"
                     R"(res:{"errorCode":0,)"),
            std::string::npos)
      << log;
  // Two searches are used because errorMsg lies between errorCode and idNo, and its text is not
  // pinned here. The masks keep the length: idNo shows 6 + 4 of its 18 characters, loginAccount 3
  // + 3 of 10, and the four-character key none.
  EXPECT_NE(log.find(R"("idNo":"110101********1234","loginAccount":"zha****n01",)"
                     R"("symmetricKey":"****"}">)"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("199003071234"), std::string::npos);
}

TEST(JsonGetters, StringAndWideFormsTakeOnlyNonEmptyStrings) {
  struct Case {
    const char* why;
    Json::Value value;
    long result;
    std::string out;
  } cases[] = {
      {"string", Json::Value("abc"), 0, "abc"},
      {"936 bytes unchanged", Json::Value(kGbkZhongWen), 0, kGbkZhongWen},
      {"number is not text", Json::Value(5), 10001, "def"},
      {"empty string", Json::Value(""), 10001, "def"},
      {"null", Json::Value(), 10001, "def"},
      {"object", Json::Value(Json::objectValue), 10001, "def"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The stale start value shows that a refused value still overwrites the output with the
    // default.
    std::string out = "stale";
    EXPECT_EQ(KDX_GetJsonValue(c.value, out, std::string("def")), c.result);
    EXPECT_EQ(out, c.out);
  }
  std::wstring fromUtf8, fromGbk, missing;
  // The wide form decodes by the bytes it finds, so both encodings of the same two characters give
  // the same wide string.
  EXPECT_EQ(KDX_GetJsonValue(Json::Value(kUtf8ZhongWen), fromUtf8, L"def"), 0);
  EXPECT_EQ(KDX_GetJsonValue(Json::Value(kGbkZhongWen), fromGbk, L"def"), 0);
  EXPECT_EQ(fromUtf8, L"中文");
  EXPECT_EQ(fromGbk, L"中文");
  EXPECT_EQ(KDX_GetJsonValue(Json::Value(7), missing, L"def"), 10001);
  EXPECT_EQ(missing, L"def");
}

TEST(JsonGetters, IntFormReadsNumbersAndTextAndSaturates) {
  // Numbers and text are treated differently out of range: the number 3000000000 is refused with
  // the default, while text beyond the range is clamped to INT_MAX or INT_MIN and succeeds.
  // Nonempty text without digits succeeds with 0, and only empty text is refused.
  struct Case {
    const char* why;
    Json::Value value;
    long result;
    int out;
  } cases[] = {
      {"integer", Json::Value(7), 0, 7},
      {"integral real", Json::Value(7.0), 0, 7},
      {"real with a fraction", Json::Value(7.5), 10001, -1},
      {"integer out of range", Json::Value(static_cast<Json::Int64>(3000000000LL)), 10001, -1},
      {"text", Json::Value("12"), 0, 12},
      {"blanks, sign, trailing text", Json::Value(" \t+34abc"), 0, 34},
      {"negative text", Json::Value("-2147483648"), 0, INT_MIN},
      {"text above the range saturates", Json::Value("99999999999999999999"), 0, INT_MAX},
      {"text below the range saturates", Json::Value("-2147483649"), 0, INT_MIN},
      {"text without digits", Json::Value("x1"), 0, 0},
      {"text ends at NUL", Json::Value(std::string("5\0" "7", 3)), 0, 5},
      {"empty text", Json::Value(""), 10001, -1},
      {"bool", Json::Value(true), 10001, -1},
      {"null", Json::Value(), 10001, -1},
      {"array", Json::Value(Json::arrayValue), 10001, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    int out = 99;
    EXPECT_EQ(KDX_GetJsonValue(c.value, out, -1), c.result);
    EXPECT_EQ(out, c.out);
  }
}

TEST(JsonGetters, FloatFormReadsNumbersAndTextAndSaturates) {
  // Unlike the int form, a number too large for the type is clamped here and not refused: 1e300
  // gives FLT_MAX. The unsigned case is 2 to the power 40, which a float holds exactly, so plain
  // equality is enough.
  struct Case {
    const char* why;
    Json::Value value;
    long result;
    float out;
  } cases[] = {
      {"integer", Json::Value(3), 0, 3.0f},
      {"unsigned", Json::Value(static_cast<Json::UInt64>(1) << 40), 0, 1099511627776.0f},
      {"real", Json::Value(0.25), 0, 0.25f},
      {"real beyond float", Json::Value(1e300), 0, FLT_MAX},
      {"negative real beyond float", Json::Value(-1e300), 0, -FLT_MAX},
      {"text", Json::Value("2.5"), 0, 2.5f},
      {"text with blanks and exponent", Json::Value("  -1.5e1kg"), 0, -15.0f},
      {"text beyond float", Json::Value("1e39"), 0, FLT_MAX},
      {"text beyond double", Json::Value("-1e400"), 0, -FLT_MAX},
      {"long digit text beyond double", Json::Value(std::string(400, '9')), 0, FLT_MAX},
      {"text below double", Json::Value("1e-400"), 0, 0.0f},
      {"text not a number", Json::Value("abc"), 0, 0.0f},
      {"empty text", Json::Value(""), 10001, -1.0f},
      {"null", Json::Value(), 10001, -1.0f},
      {"bool", Json::Value(false), 10001, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    float out = 99.0f;
    EXPECT_EQ(KDX_GetJsonValue(c.value, out, -1.0f), c.result);
    EXPECT_EQ(out, c.out);
  }
  // Text that spells infinity is passed on as infinity. The clamp to FLT_MAX applies to finite
  // digits that are too large, such as 1e39.
  float infinite = 0;
  EXPECT_EQ(KDX_GetJsonValue(Json::Value("inf"), infinite, -1.0f), 0);
  EXPECT_TRUE(std::isinf(infinite));
}

}  // namespace
