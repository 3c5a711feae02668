// Tests of the version record and of placeholders replaced by configured values.
#include <string>

#include <gtest/gtest.h>

#include "QVUtils.h"
#include "support/library_copy.h"
#include "support/private_install.h"
#include "support/temp_dir.h"

namespace {

TEST(VersionInfo, DefaultsAreWrittenInCodePage936) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  const std::string comment =
      KDX_Utf8ToMultiByte("\xe6\xbe\x9c\xe6\x9c\x94\xe5\xae\xa2\xe6\x88\xb7\xe7\xab\xaf"
                          "V5-\xe6\xa0\x87\xe5\x87\x86\xe7\x89\x88");
  const std::string expected = "{\"projectComment\":\"" + comment +
                               "\",\"projectID\":\"\",\"projectName\":\"QuorvaneV5\","
                               "\"version\":\"5.0.0.1\"}";
  EXPECT_EQ(KDX_GetVersionInfoA(), expected) << qvtest::Hex(KDX_GetVersionInfoA());
  EXPECT_FALSE(KDX_IsUtf8(KDX_GetVersionInfoA()));
  EXPECT_EQ(KDX_GetVersionInfo(), KDX_ToWideChar(expected));
  EXPECT_NE(KDX_GetVersionInfo().find(L"\x6f9c\x6714"), std::wstring::npos);
}

TEST(VersionInfo, SettingsFollowTheLayersAndUtf8StaysUtf8) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  profile.Put("QuorvaneV5.ini",
              "[version]\nversion=5.2.0.7\nprojectName=Install\nprojectID=p-1\n"
              "projectComment=plain \"quoted\"\n");
  ASSERT_TRUE(profile.PutUserFile("[version]\nversion=5.3.0.1\n"));
  EXPECT_EQ(KDX_GetVersionInfoA(),
            "{\"projectComment\":\"plain \\\"quoted\\\"\",\"projectID\":\"p-1\","
            "\"projectName\":\"Install\",\"version\":\"5.3.0.1\"}");
  // Bytes that pass the UTF-8 test make a UTF-8 record, and it is decoded as UTF-8.
  ASSERT_TRUE(profile.PutUserFile("[version]\nprojectName=\xc2\xa9\n"));
  profile.Put("QuorvaneV5.ini", "[version]\nprojectComment=c\n");
  EXPECT_EQ(KDX_GetVersionInfo(),
            L"{\"projectComment\":\"c\",\"projectID\":\"\",\"projectName\":\"\xa9\","
            L"\"version\":\"5.0.0.1\"}");
}

TEST(ReplaceSubStrByConfig, FirstOccurrenceOnlyAndOnlyWhenTheSettingExists) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  profile.Put("QuorvaneV5.ini", "[s]\nid=42\nempty=\nsame={id}\n");
  struct Case {
    const char* text;
    const char* placeholder;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"a/{id}/b/{id}", "{id}", "id", "a/42/b/{id}"},
      {"a/{id}/b", "{id}", "empty", "a//b"},
      {"a/{id}/b", "{id}", "missing", "a/{id}/b"},
      {"a/{id}/b", "{id}", "same", "a/{id}/b"},
      {"abc", "", "id", "42abc"},
      {"abc", "{ID}", "id", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + c.key);
    EXPECT_EQ(KDX_ReplaceSubStrByConfig(c.text, c.placeholder, "s", c.key), c.expected);
  }
}

}  // namespace
