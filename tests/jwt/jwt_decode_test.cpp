// Tests of the JSON Web Token decoder: strict Base64url, three parts, JSON objects, log line.
#include "jwt/jwt_decode.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QVUtils.h"
#include "support/library_copy.h"
#include "support/private_install.h"
#include "support/temp_dir.h"

namespace {

// Base64url without padding, from the library's standard Base64.
std::string Url(const std::string& bytes, bool pad = false) {
  std::string text = KDX_Base64Encode(bytes);
  for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
  if (!pad) text.erase(text.find_last_not_of('=') + 1);
  return text;
}

const std::string kHeader = Url(R"({"alg":"HS256","typ":"JWT"})");

TEST(Base64Url, StrictDecoding) {
  struct Case {
    const char* text;
    bool ok;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"", true, ""},          {"Zg", true, "f"},        {"Zm8", true, "fo"},
      {"Zm9v", true, "foo"},   {"Zg==", true, "f"},      {"Zm8=", true, "fo"},
      {"_-8", true, "\xff\xef"},
      {"Z", false, ""},        {"Zm9vY", false, ""},     // a length of 1 modulo 4
      {"Zg=", false, ""},      {"Zm8==", false, ""},     {"Zm9v=", false, ""},
      {"Zg===", false, ""},    {"====", false, ""},      {"Zg==Zg==", false, ""},
      {"Z+8", false, ""},      {"Z/8", false, ""},       {"Zm 9v", false, ""},
      {"Zm9v\n", false, ""},   {"Zm\r9v", false, ""},    {"Zm9v.", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out = "unchanged";
    EXPECT_EQ(qv::jwt::Base64UrlDecode(c.text, &out), c.ok);
    EXPECT_EQ(out, c.ok ? c.bytes : "unchanged");
  }
}

TEST(JwtDecode, TokensThatDecode) {
  struct Case {
    const char* reason;
    std::string token;
    std::string payload;
  };
  const std::string sub = R"({"sub":"42"})";
  const std::vector<Case> cases = {
      {"any signature", kHeader + "." + Url(sub) + "." + Url("not checked"), sub},
      {"empty signature", kHeader + "." + Url(sub) + ".", sub},
      {"header without alg", Url(R"({"typ":"JWT"})") + "." + Url(sub) + ".c2ln", sub},
      {"padded parts", Url(R"({"alg":"none"})", true) + "." + Url(R"({"a":1})", true) + "." +
                           Url("s", true),
       R"({"a":1})"},
      {"payload bytes as they are", kHeader + "." + Url("{ \"exp\" : 1 ,\n\"n\":\"\xe4\xb8\xad\" }") + ".",
       "{ \"exp\" : 1 ,\n\"n\":\"\xe4\xb8\xad\" }"},
      {"expired claims are not evaluated", kHeader + "." + Url(R"({"exp":1})") + ".", R"({"exp":1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    std::string payload = "old";
    EXPECT_EQ(KDX_JWTDecode(c.token, payload), 1);
    EXPECT_EQ(payload, c.payload);
  }
}

TEST(JwtDecode, TokensThatDoNot) {
  const std::string obj = Url(R"({"sub":"42"})");
  struct Case {
    const char* reason;
    std::string token;
  };
  const std::vector<Case> cases = {
      {"empty", ""},
      {"no separator", kHeader},
      {"one separator", kHeader + "." + obj},
      {"four parts", kHeader + "." + obj + ".c2ln.c2ln"},
      {"array payload", kHeader + "." + Url("[1,2]") + ".c2ln"},
      {"string payload", kHeader + "." + Url("\"42\"") + ".c2ln"},
      {"array header", Url("[]") + "." + obj + ".c2ln"},
      {"empty header", "." + obj + ".c2ln"},
      {"payload not JSON", kHeader + "." + Url("sub=42") + ".c2ln"},
      {"text after the object", kHeader + "." + Url(R"({"a":1}x)") + ".c2ln"},
      {"two objects", kHeader + "." + Url("{}{}") + ".c2ln"},
      {"comment in the payload", kHeader + "." + Url("{} // c") + ".c2ln"},
      {"standard Base64 characters", kHeader + "." + obj + ".a+/b"},
      {"blank in a part", kHeader + " ." + obj + ".c2ln"},
      {"line break in a part", kHeader + "." + obj + "\n.c2ln"},
      {"wrong padding", kHeader + "." + obj + ".c2ln="},
      {"part of 1 modulo 4", kHeader + "." + obj + ".c2lnZ"},
      {"payload {}, a zero byte and x", "e30.e30AeA."},
      {"header followed by a zero byte", "e30A." + obj + "."},
      {"comment inside the payload", "e30.ey8qKi99."},
      {"raw tab inside a string", "e30.eyJhIjoiCSJ9."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    std::string payload = "unchanged";
    EXPECT_EQ(KDX_JWTDecode(c.token, payload), 0);
    EXPECT_EQ(payload, "unchanged");
  }
}

// Each part is one JSON object by RFC 8259's grammar, JsonCpp's leniencies aside.
TEST(JwtDecode, PartsAreSingleObjectsByTheJsonGrammar) {
  struct Case {
    std::string text;
    bool object;
  };
  const std::vector<Case> cases = {
      {"{}", true},
      {" \t\r\n{ \"a\" : [1, -0.5e+3, true, false, null, {\"b\":\"\\u00e9\\n\\/\"}] }\n", true},
      {"{\"a\":{\"a\":{\"a\":[[[]]]}},\"\":\"\xe4\xb8\xad\"}", true},
      {"{\"a\":1,\"a\":2}", true},
      {std::string("{}\0x", 4), false},
      {std::string("{\"a\":\"\0\"}", 8), false},
      {"{/**/}", false},
      {"{} /**/", false},
      {"{\"a\":1 // c\n}", false},
      {"{\"a\":\"\t\"}", false},
      {"{\"a\":\"\x1f\"}", false},
      {"{\"a\":\"\\x\"}", false},
      {"{\"a\":\"\\u12\"}", false},
      {"{}\v", false},
      {"{}\f", false},
      {"{}x", false},
      {"{},", false},
      {"{\"a\":1,}", false},
      {"{\"a\":[1,]}", false},
      {"{'a':1}", false},
      {"{a:1}", false},
      {"{\"a\":01}", false},
      {"{\"a\":1.}", false},
      {"{\"a\":.5}", false},
      {"{\"a\":+1}", false},
      {"{\"a\":NaN}", false},
      {"{\"a\":tru}", false},
      {"{\"a\" 1}", false},
      {"{\"a\":1", false},
      {"[]", false},
      {"", false},
      {std::string(1001, '[') , false},
      {"{\"a\":" + std::string(998, '[') + std::string(998, ']') + "}", true},
      {"{\"a\":" + std::string(1000, '[') + std::string(1000, ']') + "}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qvtest::Hex(c.text.substr(0, 40)));
    EXPECT_EQ(qv::jwt::IsSingleJsonObject(c.text), c.object);
  }
}

TEST(JwtDecode, EachFailureLogsOneLine) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  profile.Put("QuorvaneV5.ini", "[log]\nloglevel=0\nfrushlevel=0\n");
  std::string payload;
  EXPECT_EQ(KDX_JWTDecode("", payload), 0);
  EXPECT_EQ(KDX_JWTDecode("a.b", payload), 0);
  EXPECT_EQ(KDX_JWTDecode(kHeader + "." + Url("[]") + ".", payload), 0);
  EXPECT_EQ(KDX_JWTDecode(kHeader + "." + Url("{}") + ".", payload), 1);
  const std::string log = qvtest::ReadFile(profile.temp() + "/qv_gov.log");
  const std::string line = "[debug] <jwt-cpp\\qvjwt [22] - KDX_JWTDecode> <\"KDX_JWTDecode exception\">";
  size_t count = 0;
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
  EXPECT_EQ(count, 3u) << log;
}

}  // namespace
