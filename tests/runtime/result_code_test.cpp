// Tests of result codes: messages in both languages, the last-error setters and getters, threads.
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "QVUtils.h"
#include "support/library_copy.h"
#include "support/private_install.h"
#include "support/temp_dir.h"

namespace {

// One spelling gives the narrow (UTF-8) and the wide form of a text.
#define BOTH(text) text, L"" text

#define UNKNOWN_ZH "程序异常,请尝试重启程序后重试"
#define UNKNOWN_EN "Something went wrong (eng.ini), please restart and retry"

// A private install whose only language file is an English one beside the library that gives
// the unknown-error text.
class EnglishInstall : public qvtest::PrivateInstall {
 public:
  EnglishInstall() {
    Put("eng.ini", "[language]\r\nLanguageName=English\r\n"
                   "GLOBAL_LAN_UNKNOWN_ERROR=" UNKNOWN_EN "\r\n");
  }
};

TEST(ResultCode, MessagesFollowTheLanguage) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  EnglishInstall install;

  struct MessageCase {
    long code;
    const char* chinese;
    const wchar_t* chineseW;
    const char* english;
    const wchar_t* englishW;
  };
  const MessageCase cases[] = {
      {0, BOTH("成功"), BOTH("Success")},
      {10001, BOTH("参数值无效"), BOTH("Invalid parameter value")},
      {38001, BOTH("不支持的网络协议"), BOTH("curl:Not support protocol")},
      {38007, BOTH("无法连接到主机或者服务器"), BOTH("curl:Can't connect to remote host or agent")},
      {38022, BOTH("服务器返回错误码大于400"), BOTH("http return error")},
      {38025, BOTH("上传失败"), BOTH("curl:failed upload")},
      {38026, BOTH("打开或者读取文件失败"), BOTH("curl:Read loacal file error,please check file")},
      {38028, BOTH("当前操作请求超时"), BOTH("curl:Connect timeout")},
      {38042, BOTH("由回调中止"), BOTH("curl:Aborted by callback")},
      {38055, BOTH("发送网络数据失败"), BOTH("curl:Failed sending network data")},
      {38056, BOTH("接收网络数据失败"), BOTH("curl:Failure in receiving network data")},
      // A caller's message for a code outside the catalogue is the same in every language.
      {777, BOTH("自定义消息 777"), BOTH("自定义消息 777")},
  };
  // Unknown codes give the unknown-error language text: the built-in Chinese one unless a
  // language file gives another.
  struct LanguageCase {
    long id;
    bool english;
    const char* unknown;
    const wchar_t* unknownW;
  };
  const LanguageCase languages[] = {
      {1, false, BOTH(UNKNOWN_ZH)},
      {0, false, BOTH(UNKNOWN_ZH)},   // nothing configured: Chinese
      {2, true, BOTH(UNKNOWN_EN)},    // eng.ini beside the library
      {5, true, BOTH(UNKNOWN_ZH)},    // no file for language 5: built-in texts
      {-3, true, BOTH(UNKNOWN_ZH)},   // negative ids read the English column
  };

  KDX_SetLastError(777, L"自定义消息 777");
  KDX_SetLastError(10002);  // 777 is no longer current: its message comes from the caller's map
  for (const LanguageCase& language : languages) {
    SCOPED_TRACE("language " + std::to_string(language.id));
    KDX_SetLanguage(language.id);
    for (const MessageCase& c : cases) {
      SCOPED_TRACE(c.code);
      EXPECT_EQ(KDX_GetErrorMsgW(c.code), language.english ? c.englishW : c.chineseW);
      EXPECT_EQ(KDX_GetErrorMsg(c.code, true), language.english ? c.english : c.chinese);
    }
    for (long unknown : {40000L, 38003L, 10077L, -1L}) {
      SCOPED_TRACE(unknown);
      EXPECT_TRUE(KDX_IsUnknownError(unknown));
      EXPECT_EQ(KDX_GetErrorMsgW(unknown), language.unknownW);
      EXPECT_EQ(KDX_GetErrorMsg(unknown, true), language.unknown);
    }
  }

  // The narrow default form is code page 936.
  KDX_SetLanguage(1);
  EXPECT_EQ(qvtest::Hex(KDX_GetErrorMsg(10001)),
            qvtest::Hex("\xb2\xce\xca\xfd\xd6\xb5\xce\xde\xd0\xa7"));  // 参数值无效
  EXPECT_EQ(qvtest::Hex(KDX_GetErrorMsg(0, false)), qvtest::Hex("\xb3\xc9\xb9\xa6"));  // 成功
  KDX_SetLanguage(2);
  EXPECT_EQ(KDX_GetErrorMsg(10001), "Invalid parameter value");
}

TEST(ResultCode, SettersStepByStep) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  EnglishInstall install;
  KDX_SetLanguage(1);

  struct Step {
    const char* what;
    std::function<void()> set;
    long code;                   // KDX_GetLastError afterwards
    std::wstring message;        // and its message
    std::vector<std::pair<long, std::wstring>> lookups;  // KDX_GetErrorMsgW afterwards
  };
  const Step steps[] = {
      {"a fresh store holds success", [] {}, 0, L"成功", {{10001, L"参数值无效"}}},
      {"catalogue code", [] { KDX_SetLastError(10001); }, 10001, L"参数值无效", {}},
      {"caller message for the current catalogue code",
       [] { KDX_SetLastError(10001, L"custom"); }, 10001, L"custom", {{10001, L"custom"}}},
      {"the same code again keeps that message", [] { KDX_SetLastError(10001); }, 10001, L"custom",
       {{10001, L"custom"}}},
      {"another code drops the caller message of a catalogue code",
       [] { KDX_SetLastError(10002); }, 10002, L"哈希值不正确", {{10001, L"参数值无效"}}},
      {"caller message for a code outside the catalogue",
       [] { KDX_SetLastError(777, L"custom 777"); }, 777, L"custom 777", {}},
      {"that message outlives its turn", [] { KDX_SetLastError(10001); }, 10001, L"参数值无效",
       {{777, L"custom 777"}}},
      {"the code alone takes the caller message again", [] { KDX_SetLastError(777); }, 777,
       L"custom 777", {}},
      {"a later caller message replaces it",
       [] { KDX_SetLastError(777, L"second"); KDX_SetLastError(0); }, 0, L"成功",
       {{777, L"second"}}},
      {"an empty caller message replaces nothing", [] { KDX_SetLastError(777, L""); }, 777,
       L"second", {{777, L"second"}}},
      {"code without any message", [] { KDX_SetLastError(778); }, 778, L"" UNKNOWN_ZH,
       {{778, L"" UNKNOWN_ZH}}},
      {"code outside the catalogue with an empty message",
       [] { KDX_SetLastError(779, L""); }, 779, L"", {{779, L"" UNKNOWN_ZH}}},
      {"catalogue code with an empty message", [] { KDX_SetLastError(10003, L""); }, 10003,
       L"服务器返回值解析失败", {{10003, L"服务器返回值解析失败"}}},
      {"code 0 resets to success", [] { KDX_SetLastError(0); }, 0, L"成功", {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.set();
    std::wstring message = L"left over";
    EXPECT_EQ(KDX_GetLastError(message), step.code);
    EXPECT_EQ(message, step.message);
    EXPECT_EQ(KDX_GetLastError(), step.code);
    for (const auto& [code, text] : step.lookups) EXPECT_EQ(KDX_GetErrorMsgW(code), text) << code;
  }
  // Caller messages never put a code into the catalogue.
  EXPECT_TRUE(KDX_IsUnknownError(777));
  EXPECT_TRUE(KDX_IsUnknownError(778));
  EXPECT_FALSE(KDX_IsUnknownError(10001));
}

TEST(ResultCode, NarrowAndWideForms) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  EnglishInstall install;
  KDX_SetLanguage(1);

  // The narrow setter reads UTF-8 or code page 936; the narrow getters give 936 or UTF-8.
  struct NarrowCase {
    const char* what;
    long code;
    std::string input;
    std::wstring stored;
    std::string gbk;
    std::string utf8;
  };
  const NarrowCase cases[] = {
      {"UTF-8", 780, "自定义消息", L"自定义消息", "\xd7\xd4\xb6\xa8\xd2\xe5\xcf\xfb\xcf\xa2",
       "自定义消息"},
      {"code page 936", 781, "\xd7\xd4\xb6\xa8\xd2\xe5\xcf\xfb\xcf\xa2", L"自定义消息",
       "\xd7\xd4\xb6\xa8\xd2\xe5\xcf\xfb\xcf\xa2", "自定义消息"},
      {"ASCII", 782, "plain text", L"plain text", "plain text", "plain text"},
      {"catalogue code", 10005, "接口参数为空", L"接口参数为空", "\xbd\xd3\xbf\xda\xb2\xce\xca\xfd\xce\xaa\xbf\xd5",
       "接口参数为空"},
  };
  for (const NarrowCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(KDX_SetLastError(c.code, c.input));
    std::wstring wide;
    EXPECT_EQ(KDX_GetLastError(wide), c.code);
    EXPECT_EQ(wide, c.stored);
    std::string narrow;
    EXPECT_EQ(KDX_GetLastError(narrow), c.code);
    EXPECT_EQ(qvtest::Hex(narrow), qvtest::Hex(c.gbk));
    EXPECT_EQ(KDX_GetErrorMsgW(c.code), c.stored);
    EXPECT_EQ(qvtest::Hex(KDX_GetErrorMsg(c.code)), qvtest::Hex(c.gbk));
    EXPECT_EQ(qvtest::Hex(KDX_GetErrorMsg(c.code, true)), qvtest::Hex(c.utf8));
  }
  // The codes outside the catalogue keep their messages once another code is current.
  KDX_SetLastError(0);
  EXPECT_EQ(KDX_GetErrorMsgW(780), L"自定义消息");
  EXPECT_EQ(KDX_GetErrorMsgW(781), L"自定义消息");
  EXPECT_EQ(KDX_GetErrorMsgW(10005), L"接口参数为空");
}

TEST(ResultCode, StoredMessageKeepsItsLanguage) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  EnglishInstall install;

  KDX_SetLanguage(1);
  KDX_SetLastError(10001);
  KDX_SetLanguage(2);
  std::wstring message;
  EXPECT_EQ(KDX_GetLastError(message), 10001);
  EXPECT_EQ(message, L"参数值无效");
  EXPECT_EQ(KDX_GetErrorMsgW(10001), L"参数值无效");
  EXPECT_EQ(KDX_GetErrorMsgW(10002), L"Incorrect hash value");

  KDX_SetLastError(10002);
  EXPECT_EQ(KDX_GetErrorMsgW(10001), L"Invalid parameter value");
  EXPECT_EQ(KDX_GetLastError(message), 10002);
  EXPECT_EQ(message, L"Incorrect hash value");
}

// Two threads set and read the last error at once; every code read comes with its own message.
TEST(ResultCode, TwoThreadsShareOneConsistentLastError) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  EnglishInstall install;
  KDX_SetLanguage(1);
  KDX_GetErrorMsgW(40000);  // the language texts are loaded before the threads start
  KDX_SetLastError(777, L"custom 777");

  auto expected = [](long code) -> std::wstring {
    switch (code) {
      case 0: return L"成功";
      case 10001: return L"参数值无效";
      case 10002: return L"custom 10002";
      case 777: return L"custom 777";
      case 778: return L"" UNKNOWN_ZH;
      default: return L"unexpected code " + std::to_wstring(code);
    }
  };
  std::atomic<int> mismatches{0};
  auto check = [&](long code, const std::wstring& message) {
    if (message != expected(code)) ++mismatches;
  };
  const int kRounds = 2000;
  std::thread first([&] {
    for (int i = 0; i < kRounds; ++i) {
      KDX_SetLastError(10001);
      KDX_SetLastError(10002, L"custom 10002");
      std::wstring message;
      long code = KDX_GetLastError(message);
      check(code, message);
      if (KDX_GetErrorMsgW(777) != L"custom 777") ++mismatches;
    }
  });
  std::thread second([&] {
    for (int i = 0; i < kRounds; ++i) {
      KDX_SetLastError(777, std::string("custom 777"));
      KDX_SetLastError(778);
      std::string narrow;
      long code = KDX_GetLastError(narrow);
      check(code, KDX_ToWideChar(narrow));
      std::wstring message;
      code = KDX_GetLastError(message);
      check(code, message);
    }
  });
  first.join();
  second.join();
  EXPECT_EQ(mismatches.load(), 0);

  std::wstring message;
  long code = KDX_GetLastError(message);
  EXPECT_TRUE(code == 10002 || code == 778) << code;
  EXPECT_EQ(message, expected(code));
}

}  // namespace
