// Tests of the URL coders: the documented examples, '%' at the very end, large texts, and the
// path encoder's URL matcher against std::regex over random texts.
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "network/url_coding.h"
#include "qvutils/url_coding.h"
#include "support/random_bytes.h"
#include "support/temp_dir.h"

namespace {

using std::string_literals::operator""s;

TEST(UrlEncode, EncodesEveryByteButLettersAndDigits) {
  struct Case {
    std::string text;
    std::string encoded;
  } cases[] = {
      {"", ""},
      {"a b-c.d", "a+b%2Dc%2Ed"},
      {"\xe4", "%E4"},
      {"AZaz09", "AZaz09"},
      {"-_.~", "%2D%5F%2E%7E"},
      {"+%&=", "%2B%25%26%3D"},
      {"\0\x7f\xff"s, "%00%7F%FF"},
      {"\xe6\x8a\xa5 x", "%E6%8A%A5+x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qvtest::Hex(c.text));
    EXPECT_EQ(KDX_UrlEncode(c.text), c.encoded);
  }
}

TEST(UrlDecode, DecodesPlusAndPercentPairsAndCopiesTheRest) {
  struct Case {
    std::string text;
    std::string decoded;
    const char* why;
  } cases[] = {
      {"", "", "empty"},
      {"a+b%2dc%2E", "a b-c.", "either case of hexadecimal digit"},
      {"100%25", "100%", "an encoded percent sign"},
      {"%e4%B8%AD", "\xe4\xb8\xad", "bytes above 0x7F, not checked as text"},
      {"%00x"s, "\0x"s, "an encoded NUL is a byte"},
      {"50%", "50%", "'%' as the last byte"},
      {"50%4", "50%4", "'%' among the last two bytes"},
      {"%", "%", "a lone '%'"},
      {"%4%41", "%4A", "the byte after a lone '%' is scanned again"},
      {"%zz", "%zz", "no hexadecimal digits after '%'"},
      {"%4g", "%4g", "only one hexadecimal digit"},
      {"%+", "% ", "a '+' after a lone '%' is still a space"},
      {"%%41", "%A", "a '%' before a pair"},
      {"a%4", "a%4", "the pair is cut by the end of the text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(KDX_UrlDecode(c.text), c.decoded);
  }
}

TEST(UrlDecode, ReversesEncodeForAnyBytesOfAMegabyte) {
  std::string bytes = qvtest::RandomBytes(1 << 20, 7);
  std::string encoded = KDX_UrlEncode(bytes);
  EXPECT_EQ(KDX_UrlDecode(encoded), bytes);
  // A megabyte of percent signs, each without its digits.
  std::string percents(1 << 20, '%');
  EXPECT_EQ(KDX_UrlDecode(percents), percents);
}

TEST(UrlEncodePath, EncodesWhatFollowsTheHost) {
  const std::string report = "\xe6\x8a\xa5\xe5\x91\x8a";  // two Chinese characters in UTF-8
  struct Case {
    std::string url;
    std::string encoded;
    const char* why;
  } cases[] = {
      {"http://host/a b c", "http://host/a b c", "pure ASCII is left alone, spaces included"},
      {"https://host:8080/files/" + report + " 1.pdf",
       "https://host:8080/files/%E6%8A%A5%E5%91%8A%201.pdf", "scheme, host and port kept"},
      {"https://h/a%20" + report, "https://h/a%2520%E6%8A%A5%E5%91%8A", "an existing %20 is encoded"},
      {"http://h/a\\b\\" + report, "http://h/a/b/%E6%8A%A5%E5%91%8A", "backslashes become '/'"},
      {"http:///h//x\xe4", "http:///h//x%E4", "several slashes on both sides of the host"},
      {"http://h/~`!@#$^&*()-_=+[{]}|;:',./?\xe4", "http://h/~`!@#$^&*()-_=+[{]}|;:',./?%E4",
       "the kept punctuation"},
      {"http://h/\"<>%\xe4", "http://h/%22%3C%3E%25%E4", "quote, angle brackets and '%'"},
      {"http://" + report + "/" + report, "http://" + report + "/%E6%8A%A5%E5%91%8A",
       "a non-ASCII host is kept"},
      {"url=https://h/" + report, "url=https://h/%E6%8A%A5%E5%91%8A", "text before the URL kept"},
      {"httpx https://h/\xe4", "httpx https://h/%E4", "a first 'http' that is no URL"},
      {"ftp://h/" + report, "ftp://h/" + report, "another scheme"},
      {"HTTP://h/" + report, "HTTP://h/" + report, "the scheme is case-sensitive"},
      {report + " no scheme", report + " no scheme", "no scheme at all"},
      {"https://" + report, "https://" + report, "no '/' after the host"},
      {"https:" + report + "/x", "https:" + report + "/x", "no '/' after the colon"},
      {"http:/" + report + "/", "http:/" + report + "/", "nothing after the path's slash"},
      {"a\0\xe4"s, "a\0\xe4"s, "ASCII up to the first NUL counts as ASCII"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(KDX_UrlEncodePath(c.url), c.encoded);
  }
}

// The end of the kept head agrees with the first match of the URL pattern by std::regex, which
// reads short texts well (its recursion only hurts on long ones).
TEST(UrlEncodePath, HeadMatcherAgreesWithTheRegularExpression) {
  const std::regex pattern("(http|https)(:/+)([^/]+)(/+)(.*)", std::regex::ECMAScript);
  const std::vector<std::string> pieces = {"http", "https", "s", ":", "/", "//", "h", "\xe4", "\\",
                                           " ", "%", "\n", "htt"};
  std::mt19937 random(11);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    std::smatch m;
    size_t expected = std::regex_search(text, m, pattern)
                          ? static_cast<size_t>(m.position(3) + m.length(3))
                          : std::string::npos;
    SCOPED_TRACE(qvtest::Hex(text));
    ASSERT_EQ(qv::UrlHeadEnd(text), expected);
  }
}

TEST(UrlEncodePath, HandlesMegabyteTexts) {
  // A long path after one host.
  std::string url = "https://h:1/" + std::string(1 << 20, '\xe4');
  std::string encoded = KDX_UrlEncodePath(url);
  ASSERT_EQ(encoded.size(), 12 + 3 * (size_t{1} << 20));
  EXPECT_EQ(encoded.compare(0, 15, "https://h:1/%E4"), 0);
  // Many candidates that are no URL; the text comes back unchanged.
  std::string noUrl;
  while (noUrl.size() < (1 << 20)) noUrl += "http:\xe4https:x";
  EXPECT_EQ(KDX_UrlEncodePath(noUrl), noUrl);
  // A host that runs to the end of the text, full of further candidates.
  std::string noPath = "http://";
  while (noPath.size() < (1 << 20)) noPath += "\xe4http:";
  EXPECT_EQ(KDX_UrlEncodePath(noPath), noPath);
}

}  // namespace
