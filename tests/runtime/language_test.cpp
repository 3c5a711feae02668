// Tests of language texts: built-in texts, language files beside the library, the configured
// language, the format rule of the network-failure text and lookups during rebuilds.
#include "qvutils/language.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "qvutils/code_page.h"
#include "runtime/language_table.h"
#include "support/library_copy.h"
#include "support/private_install.h"
#include "support/temp_dir.h"

namespace {

// One spelling gives the narrow (UTF-8) and the wide form of a text.
#define BOTH(text) text, L"" text

#define NET_FAILED_EN "Network connection failed, error code: %d"

// Code page 936 bytes of UTF-8 text, as iconv converts it.
std::string Gbk(const std::string& utf8) {
  qvtest::TempDir dir;
  qvtest::WriteFile(dir / "in", utf8);
  int status = -1;
  std::string out = qvtest::RunCommand("iconv -f UTF-8 -t CP936 " + (dir / "in"), &status);
  EXPECT_EQ(status, 0) << "iconv failed on " << utf8;
  return out;
}

// The printf conversions of a text, in order ("%%" left out).
std::vector<std::wstring> Conversions(const std::wstring& text) {
  static const std::wregex conversion(L"%[-+ #0]*[0-9]*(\\.[0-9]*)?[a-zA-Z%]");
  std::vector<std::wstring> found;
  for (std::wsregex_iterator it(text.begin(), text.end(), conversion), end; it != end; ++it) {
    if (it->str() != L"%%") found.push_back(it->str());
  }
  return found;
}

bool HasChineseCharacter(const std::wstring& text) {
  for (wchar_t c : text) {
    if (c >= 0x4E00 && c <= 0x9FFF) return true;
  }
  return false;
}

TEST(LanguageTable, EveryKeyHasAChineseAndAnEnglishText) {
  std::set<std::string> keys;
  for (const qv::LanguageTextRecord& row : qv::kLanguageTextTable) {
    SCOPED_TRACE(row.key);
    ASSERT_NE(row.key, nullptr);
    EXPECT_TRUE(keys.insert(row.key).second) << "key listed twice";
    EXPECT_TRUE(std::regex_match(row.key, std::regex("GLOBAL_[A-Z0-9_]+")));
    EXPECT_TRUE(HasChineseCharacter(row.chinese));
    ASSERT_NE(std::wstring(row.english), L"");
    for (wchar_t c : std::wstring(row.english)) EXPECT_LT(static_cast<unsigned>(c), 0x80u);
    // A caller formats either text with the same arguments.
    EXPECT_EQ(Conversions(row.chinese), Conversions(row.english));
    // Every Chinese text has a form in code page 936.
    EXPECT_EQ(KDX_ToWideChar(KDX_ToMultiByte(row.chinese)), row.chinese);
  }
  EXPECT_EQ(keys.size(), qv::kLanguageTextCount);
  EXPECT_STREQ(qv::kLanguageTextTable[0].key, "GLOBAL_LAN_OK");
  EXPECT_STREQ(qv::kLanguageTextTable[qv::kLanguageTextCount - 1].key,
               "GLOBAL_MOBILE_BID_TIME_MINUTE");
}

TEST(Language, BuiltInTextsInChineseAndEnglish) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall install;  // no configuration and no language file

  // Nothing is chosen before the first lookup, and nothing configured is cached.
  EXPECT_EQ(KDX_GetLanguage(), 0);
  EXPECT_EQ(KDX_GetDuiLanguage(), 2052);
  EXPECT_EQ(KDX_GetLanguageName(), "");

  struct TextCase {
    const char* key;
    const char* chinese;
    const wchar_t* chineseW;
    const wchar_t* englishW;
  };
  const TextCase texts[] = {
      {"GLOBAL_LAN_OK", BOTH("确定"), L"OK"},
      {"GLOBAL_LAN_CANCEL", BOTH("取消"), L"Cancel"},
      {"GLOBAL_LAN_UNKNOWN_ERROR", BOTH("程序异常,请尝试重启程序后重试"),
       L"Program exception, please restart the program and try again"},
      {"GLOBAL_LAN_UTILS_NET_CONNECT_FAILED_WITH_CODE", BOTH("网络连接失败,错误码:%d"),
       L"" NET_FAILED_EN},
      {"GLOBAL_LAN_AUTH_REMAIN_COUNT", BOTH("%s 剩余认证次数%d次。"),
       L"%s Remaining authentication attempts: %d."},
      {"GLOBAL_LAN_AUTH_FAILED_REMAIN_COUNT", BOTH("认证失败，还剩%d次!"),
       L"Authentication failed, %d attempts left!"},
      {"GLOBAL_LAN_CERTBASE_PIN_ERROR_WITH_COUNT", BOTH("PIN码错误,剩余次数%d"),
       L"Wrong PIN, attempts left: %d"},
      {"GLOBAL_LAN_PAGEINVALID", BOTH("页码范围无效,请输入介于%d到%d之间的数值! "),
       L"Invalid page range, please enter a number between %d and %d! "},
      {"GLOBAL_LAN_AUTH_GET_VERIFY_CODE_AFTER", BOTH("%d秒后可重新获取"),
       L"Available again in %d seconds"},
      {"GLOBAL_MOBILE_BID_TIME_MINUTE", BOTH("分钟"), L"minutes"},
  };
  std::vector<std::string> chinese936;
  for (const TextCase& c : texts) chinese936.push_back(Gbk(c.chinese));

  // The first lookup loads the built-in Chinese texts.
  EXPECT_EQ(qvtest::Hex(KDX_GetLanguageText("GLOBAL_LAN_OK")), qvtest::Hex(Gbk("确定")));
  EXPECT_EQ(KDX_GetLanguage(), 1);
  EXPECT_EQ(KDX_GetLanguageName(), "");

  struct LanguageCase {
    long set;
    long id;
    long dui;
    bool english;
  };
  const LanguageCase languages[] = {
      {2, 2, 1033, true},    // English without eng.ini: the built-in English texts
      {1, 1, 2052, false},
      {7, 7, 0, false},      // a further language without its file: Chinese texts, id kept
      {-3, -3, 0, false},
      {2, 2, 1033, true},
      {0, 1, 2052, false},   // nothing configured: Chinese
  };
  for (const LanguageCase& language : languages) {
    SCOPED_TRACE("language " + std::to_string(language.set));
    EXPECT_EQ(KDX_SetLanguage(language.set), 0);
    EXPECT_EQ(KDX_GetLanguage(), language.id);
    EXPECT_EQ(KDX_GetDuiLanguage(), language.dui);
    EXPECT_EQ(KDX_GetLanguageName(), "");  // no file was ever found
    for (size_t i = 0; i < std::size(texts); ++i) {
      const TextCase& c = texts[i];
      SCOPED_TRACE(c.key);
      if (language.english) {
        EXPECT_EQ(KDX_GetLanguageTextW(c.key), c.englishW);
        EXPECT_EQ(KDX_GetLanguageText(c.key), KDX_WideCharToUtf8(c.englishW));  // ASCII
      } else {
        EXPECT_EQ(KDX_GetLanguageTextW(c.key), c.chineseW);
        EXPECT_EQ(qvtest::Hex(KDX_GetLanguageText(c.key)), qvtest::Hex(chinese936[i]));
      }
    }
    // Keys match exactly; a key outside the table is named in the answer.
    for (std::string key : {"NO_SUCH_KEY", "global_lan_ok", "GLOBAL_LAN_OK ", ""}) {
      SCOPED_TRACE("key \"" + key + "\"");
      EXPECT_EQ(KDX_GetLanguageText(key), "UNDEFINED " + key);
      EXPECT_EQ(KDX_GetLanguageTextW(key), KDX_Utf8ToWideChar("UNDEFINED " + key));
    }
    // Every key of the table has its text in the language's column.
    for (const qv::LanguageTextRecord& row : qv::kLanguageTextTable) {
      EXPECT_EQ(KDX_GetLanguageTextW(row.key), language.english ? row.english : row.chinese)
          << row.key;
    }
  }
}

TEST(Language, FilesBesideTheLibraryOverrideBuiltInTexts) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall install;
  // Code page 936 with CR LF line ends; a key outside the table and a key in another section
  // are never taken.
  install.Put("chs.ini", Gbk("[language]\r\nLanguageName=简体中文\r\nGLOBAL_LAN_OK=好的\r\n"
                             "GLOBAL_LAN_NOT_IN_TABLE=多余\r\n[other]\r\nGLOBAL_LAN_CANCEL=别处\r\n"));
  // No "LanguageName"; an empty value is a text of its own.
  install.Put("eng.ini", "; English texts\n[language]\nGLOBAL_LAN_OK=Okay\nGLOBAL_LAN_CANCEL=\n");
  install.Put("qvlanguage_7.ini", "[language]\nGLOBAL_LAN_OK=Sawa\n");
  install.Put("qvlanguage_-3.ini", "[language]\nLanguageName=Minus three\n");

  struct Text {
    const char* key;
    std::wstring text;
  };
  struct Step {
    long set;
    long id;
    std::string name;  // in code page 936
    std::vector<Text> texts;
  };
  const Step steps[] = {
      {1, 1, Gbk("简体中文"),
       {{"GLOBAL_LAN_OK", L"好的"},
        {"GLOBAL_LAN_CANCEL", L"取消"},
        {"GLOBAL_LAN_NOT_IN_TABLE", L"UNDEFINED GLOBAL_LAN_NOT_IN_TABLE"}}},
      {2, 2, "english",
       {{"GLOBAL_LAN_OK", L"Okay"},
        {"GLOBAL_LAN_CANCEL", L""},
        {"GLOBAL_LAN_UNKNOWN_ERROR", L"Program exception, please restart the program and try again"}}},
      {7, 7, "langeuage_7", {{"GLOBAL_LAN_OK", L"Sawa"}, {"GLOBAL_LAN_CANCEL", L"取消"}}},
      // A missing file keeps the name; the texts are the built-in ones.
      {9, 9, "langeuage_7", {{"GLOBAL_LAN_OK", L"确定"}, {"GLOBAL_LAN_CANCEL", L"取消"}}},
      {-3, -3, "Minus three", {{"GLOBAL_LAN_OK", L"确定"}}},
      // Id 0 with nothing configured loads chs.ini and leaves the name empty.
      {0, 1, "", {{"GLOBAL_LAN_OK", L"好的"}}},
      {1, 1, Gbk("简体中文"), {{"GLOBAL_LAN_OK", L"好的"}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE("language " + std::to_string(step.set));
    EXPECT_EQ(KDX_SetLanguage(step.set), 0);
    EXPECT_EQ(KDX_GetLanguage(), step.id);
    EXPECT_EQ(qvtest::Hex(KDX_GetLanguageName()), qvtest::Hex(step.name));
    for (const Text& t : step.texts) EXPECT_EQ(KDX_GetLanguageTextW(t.key), t.text) << t.key;
  }
  // The narrow text is the file's code page 936 text.
  EXPECT_EQ(qvtest::Hex(KDX_GetLanguageText("GLOBAL_LAN_OK")), qvtest::Hex(Gbk("好的")));

  // At most 2047 bytes of a value are used, ending at a whole character.
  std::string zhong1500;
  for (int i = 0; i < 1500; ++i) zhong1500 += "中";
  install.Put("qvlanguage_7.ini", "[language]\nGLOBAL_LAN_PRINT_CAP=" + std::string(3000, 'a') +
                                      "\nGLOBAL_LAN_EXIT=" + Gbk(zhong1500) +
                                      "\nLanguageName=" + std::string(2100, 'n') + "\n");
  KDX_SetLanguage(7);
  EXPECT_EQ(KDX_GetLanguageText("GLOBAL_LAN_PRINT_CAP"), std::string(2047, 'a'));
  const std::wstring exitText = KDX_GetLanguageTextW("GLOBAL_LAN_EXIT");
  EXPECT_TRUE(exitText == std::wstring(1023, L'中'))
      << exitText.size() << " characters, the last one U+" << std::hex
      << static_cast<unsigned>(exitText.empty() ? 0 : exitText.back());
  EXPECT_EQ(KDX_GetLanguageName(), std::string(2047, 'n'));
}

TEST(Language, ConfiguredLanguageIsTakenWhileNoneIsSet) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall install;
  install.Put("eng.ini", "[language]\nLanguageName=English\nGLOBAL_LAN_OK=Okay\n");
  auto configure = [&install](const char* defaultType) {
    if (defaultType) {
      install.Put("QuorvaneV5.ini", std::string("[language]\nDefaultType=") + defaultType + "\n");
    } else {
      install.Remove("QuorvaneV5.ini");
    }
  };

  struct Step {
    const char* what;
    const char* defaultType;      // the install file's "DefaultType" (null: no install file)
    std::function<void()> action;
    long id;                      // KDX_GetLanguage afterwards
    std::string name;
    const wchar_t* ok;            // the text of GLOBAL_LAN_OK (null: not looked up)
  };
  const Step steps[] = {
      {"nothing configured", nullptr, [] {}, 0, "", nullptr},
      {"a value other than 1 or 2 is ignored", "3", [] {}, 0, "", nullptr},
      {"a configured language is kept once read", "2", [] {}, 2, "", nullptr},
      {"the first lookup loads it", "2", [] {}, 2, "English", L"Okay"},
      {"the kept id wins over a new configuration", "1", [] {}, 2, "English", L"Okay"},
      {"id 0 reads the configuration again (chs.ini missing: name kept)", "1",
       [] { KDX_SetLanguage(0); }, 1, "English", L"确定"},
      {"id 0 with English configured", "2", [] { KDX_SetLanguage(0); }, 2, "English", L"Okay"},
      {"id 0 with nothing configured", nullptr, [] { KDX_SetLanguage(0); }, 1, "English", L"确定"},
      {"id 0 with nothing configured and chs.ini present: no name", nullptr,
       [&install] {
         install.Put("chs.ini", "[language]\nLanguageName=Chinese\n");
         KDX_SetLanguage(0);
       },
       1, "", L"确定"},
      {"an explicit id ignores the configuration", "2", [] { KDX_SetLanguage(1); }, 1, "Chinese",
       L"确定"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    configure(step.defaultType);
    step.action();
    EXPECT_EQ(KDX_GetLanguage(), step.id);
    if (step.ok) {
      EXPECT_EQ(KDX_GetLanguageTextW("GLOBAL_LAN_OK"), step.ok);
    }
    EXPECT_EQ(KDX_GetLanguageName(), step.name);
  }
}

TEST(Language, NetworkFailureTextFromAFileMustTakeOneInteger) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall install;

  struct FormatCase {
    std::string text;  // the file's text (code page 936)
    bool accepted;     // else the built-in text is used
    const char* why;
  };
  const FormatCase cases[] = {
      {"Net error %d", true, "one %d"},
      {"%d", true, "the conversion alone"},
      {Gbk("网络错误 %d"), true, "code page 936 text"},
      {"100%% sure: %i", true, "%% is no conversion"},
      {"code=%5d", true, "a width"},
      {"[%-+ #08.3d]", true, "flags, width and precision"},
      {"%u", true, "unsigned"},
      {"0x%08X", true, "upper-case hexadecimal"},
      {"%x %%", true, "hexadecimal"},
      {"%o", true, "octal"},
      {"%99d", true, "a width of two digits"},
      {"no conversion at all", false, "nothing to take the code"},
      {"100%%", false, "only %%"},
      {"%d and %d", false, "two integers"},
      {"%s", false, "a string"},
      {"%d %s", false, "an integer and a string"},
      {"%ld", false, "a long"},
      {"%lld", false, "a long long"},
      {"%zd", false, "a size"},
      {"%hd", false, "a length modifier"},
      {"%n", false, "a write through a pointer"},
      {"%d%n", false, "an integer and a write"},
      {"%*d", false, "a width taken from the arguments"},
      {"%.*d", false, "a precision taken from the arguments"},
      {"%1$d", false, "a positional argument"},
      {"%100d", false, "a width of three digits"},
      {"%.100d", false, "a precision of three digits"},
      {"%c", false, "a character"},
      {"%f", false, "a floating-point number"},
      {"%p", false, "a pointer"},
      {"error %d%", false, "a lone % at the end"},
      {"%", false, "a lone %"},
      {"%-d%", false, "a lone % after the conversion"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(std::string(c.why) + ": " + c.text);
    install.Put("eng.ini", "[language]\nGLOBAL_LAN_UTILS_NET_CONNECT_FAILED_WITH_CODE=" + c.text +
                               "\nGLOBAL_LAN_AUTH_REMAIN_COUNT=" + c.text + "\n");
    KDX_SetLanguage(2);
    EXPECT_EQ(KDX_GetLanguageText(GLOBAL_LAN_UTILS_NET_CONNECT_FAILED_WITH_CODE),
              c.accepted ? c.text : std::string(NET_FAILED_EN));
    // Texts that only callers format are taken as they stand.
    EXPECT_EQ(KDX_GetLanguageText("GLOBAL_LAN_AUTH_REMAIN_COUNT"), c.text);
  }
  // A refused text in chs.ini falls back to the built-in Chinese text.
  install.Put("chs.ini", "[language]\nGLOBAL_LAN_UTILS_NET_CONNECT_FAILED_WITH_CODE=%s\n");
  KDX_SetLanguage(1);
  EXPECT_EQ(KDX_GetLanguageTextW(GLOBAL_LAN_UTILS_NET_CONNECT_FAILED_WITH_CODE),
            L"网络连接失败,错误码:%d");
}

TEST(Language, LookupsDuringRebuildsSeeWholeTextSets) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall install;
  install.Put("chs.ini", Gbk("[language]\nLanguageName=中文\nGLOBAL_LAN_OK=好\n"));
  install.Put("eng.ini", "[language]\nLanguageName=English\nGLOBAL_LAN_OK=Fine\n");

  // Each lookup must give one language's text, never a missing key.
  const std::vector<std::pair<std::string, std::set<std::wstring>>> expected = {
      {"GLOBAL_LAN_OK", {L"好", L"Fine"}},
      {"GLOBAL_LAN_CANCEL", {L"取消", L"Cancel"}},
      {"GLOBAL_MOBILE_BID_TIME_MINUTE", {L"分钟", L"minutes"}},
  };
  const std::set<std::string> names = {"", Gbk("中文"), "English"};
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::atomic<long> lookups{0};

  // The readers start before anything is loaded, so the first loads race as well.
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      while (!done.load()) {
        for (const auto& [key, texts] : expected) {
          if (!texts.count(KDX_GetLanguageTextW(key))) ++wrong;
          ++lookups;
        }
        if (!names.count(KDX_GetLanguageName())) ++wrong;
        long id = KDX_GetLanguage();
        if (id != 0 && id != 1 && id != 2) ++wrong;
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 60; ++i) KDX_SetLanguage(i % 2 ? 1 : 2);
    done = true;
  });
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(lookups.load(), 0);
  EXPECT_EQ(KDX_GetLanguage(), 1);
  EXPECT_EQ(KDX_GetLanguageTextW("GLOBAL_LAN_OK"), L"好");
}

}  // namespace
