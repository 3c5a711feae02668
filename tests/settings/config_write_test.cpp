// Tests of configuration writes, batches of user settings and protected values with real keys.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <tuple>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "QVUtils.h"
#include "platform/edit_lock.h"
#include "runtime/config.h"
#include "runtime/ini_file.h"
#include "settings/config_write.h"
#include "support/all_at_once.h"
#include "support/flock_holder.h"
#include "support/library_copy.h"
#include "support/private_install.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A nonzero exit fails the test but does not stop it, so a caller still gets whatever was printed.
// For a pipeline the shell reports the status of the last command.
std::string Shell(const std::string& command) {
  int status = -1;
  std::string out = qvtest::RunCommand(command, &status);
  EXPECT_EQ(status, 0) << command;
  return out;
}

// Key material made with the openssl command and placed in keys/ beside the library copy: a
// 2048-bit default key and the two wrapped keys. Returns {config key hex, web-token key hex}.
struct Keys {
  // The plain key bytes as hex digits without a line break, ready to stand after openssl's -K.
  std::string configHex, webHex;
};
// Makes one RSA pair, wraps fresh random keys with its public half and installs the private half
// beside them. The returned hex is the unwrapped key, which lets a test check stored values with
// openssl instead of with the library under test. The work path stands in single quotes in each
// command, so it must not contain one.
Keys PutKeys(const qvtest::TempDir& work) {
  const std::string keys = qvtest::LibraryCopyDir() + "keys";
  fs::create_directories(keys);
  chmod(keys.c_str(), 0700);
  const std::string w = work.path();
  Shell("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -outform DER -out '" + w +
      "/key.der' 2>/dev/null && openssl pkey -inform DER -in '" + w + "/key.der' -pubout -out '" +
      w + "/pub.pem'");
  Keys out;
  // 32 bytes are an AES-256 key and give 64 hex digits; 16 bytes are a 128-bit RC4 key and give
  // 32. Both rounds reuse the file "plain", so its hex has to be taken before the next round
  // overwrites it.
  for (auto [name, bytes, hex] : {std::tuple{"config_key_block.bin", 32, &out.configHex},
                                  std::tuple{"web_token_key_block.bin", 16, &out.webHex}}) {
    // The raw bytes are encrypted, not their hex form. With a 2048-bit key the wrapped block is
    // 256 bytes long, whatever the length of the key inside.
    Shell("openssl rand " + std::to_string(bytes) + " > '" + w + "/plain' && openssl pkeyutl "
        "-encrypt -pubin -inkey '" + w + "/pub.pem' -pkeyopt rsa_padding_mode:pkcs1 -in '" + w +
        "/plain' -out '" + keys + "/" + name + "'");
    *hex = Shell("xxd -p -c 256 '" + w + "/plain' | tr -d '\\n'");
  }
  fs::copy_file(w + "/key.der", keys + "/default_private_key.der");
  // Runs after the last file is in place, so the modes do not depend on the umask or on what the
  // copy carried over.
  for (const auto& e : fs::directory_iterator(keys)) chmod(e.path().c_str(), 0600);
  return out;
}

// The table fixes what may go into one "key=value" line without being read back as something else.
// Names must not be empty; a section may not hold ']', a key may not hold '=' or begin with '[',
// ';' or white space; a line break is refused in all three parts.
TEST(ConfigWrite, SafeSettingsTable) {
  struct Case {
    const char* section;
    const char* key;
    const char* value;
    bool safe;
  };
  // Position matters for white space: "\vk" is refused because a reader skips leading blanks,
  // while "k " and "k\v" pass. A value is freer: it may be empty, hold '=', ';' and brackets, or
  // begin with "\v".
  const Case cases[] = {
      {"net", "k", "v", true},        {"net", "k", "", true},         {"net", "k", "a=b;[c]", true},
      {"", "k", "v", false},          {"net", "", "v", false},        {"ne]t", "k", "v", false},
      {"ne\nt", "k", "v", false},     {"net", "k\r", "v", false},     {"net", "k", "v\nx=1", false},
      {"net", "a=b", "v", false},     {"net", "[x", "v", false},      {"net", ";k", "v", false},
      {"net", " k", "v", false},      {"net", "\tk", "v", false},     {"net", "k ", "v", true},
      {"net", "\vk", "v", false},     {"net", "\fk", "v", false},     {"net", "\rk", "v", false},
      {"net", "k\v", "v", true},      {"net", "k", "\vv", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "|" + c.key + "|" + c.value);
    EXPECT_EQ(qv::IsSafeSetting(c.section, c.key, c.value), c.safe);
  }
}

TEST(ConfigWrite, SingleValueWritersAndDelete) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  const std::string install = qvtest::LibraryCopyDir() + "QuorvaneV5.ini";
  EXPECT_EQ(KDX_SetConfigByKey("net", "n", -5), 1);
  EXPECT_EQ(KDX_SetConfigByKey("net", "s", "x"), 1);
  // A new key goes to the top of its section: n was written first, then s was put above it.
  EXPECT_EQ(qvtest::ReadFile(install), "[net]\ns=x\nn=-5\n");
  EXPECT_EQ(KDX_SetConfigByKey("net", "a=b", "x"), 0);
  EXPECT_EQ(KDX_SetConfigByKey("net", "k", "x\n[other]"), 0);
  // The refused key and the refused value left the file byte for byte as it was; no part of
  // "x\n[other]" got in.
  EXPECT_EQ(qvtest::ReadFile(install), "[net]\ns=x\nn=-5\n");

  // The single-value writer accepts a protected name without any key files. The batch form answers
  // 10059 for the same name in that state.
  EXPECT_EQ(KDX_SetUserConfig("Quillet", "appSecret", "plain"), 1);
  EXPECT_EQ(KDX_SetUserConfig(";x", "k", "v"), 1) << "a section may begin with ';' in brackets";
  EXPECT_EQ(KDX_SetUserConfig("net", ";k", "v"), 0);
  std::string value;
  EXPECT_EQ(KDX_GetConfigByKey("Quillet", "appSecret", value, ""), 1);
  EXPECT_EQ(value, "plain") << "not decryptable: the stored text";

  // The user file can be written, so the install file is not reached.
  EXPECT_EQ(KDX_DeleteConfigByKey("net", "s"), 1);
  // The delete answered 1 although the user file holds no [net] section, so a 1 does not prove
  // that a key was removed. The copy of s in the install file is still there.
  EXPECT_EQ(qvtest::ReadFile(install), "[net]\ns=x\nn=-5\n");
  // With a file where the user file's folder should be, the install file is used.
  fs::remove_all(profile.appData() + "/QVClient");
  // A regular file in the folder's place blocks the user file even for root, which permission bits
  // would not do.
  qvtest::WriteFile(profile.appData() + "/QVClient", "not a folder");
  EXPECT_EQ(KDX_DeleteConfigByKey("net", "s"), 1);
  // The same call now falls back to the install file and takes out s, leaving n.
  EXPECT_EQ(qvtest::ReadFile(install), "[net]\nn=-5\n");
  // Unlike the delete, the setters have no fallback: the single form gives 0 and the batch 10059,
  // and neither turns to the install file.
  EXPECT_EQ(KDX_SetUserConfig("net", "k", "v"), 0);
  EXPECT_EQ(KDX_SetUserConfig(L"{\"sectionList\":[{\"net\":{\"k\":\"v\"}}]}"), 10059);
}

// Three codes are told apart: 10005 for empty or null text, 10001 for a document with a wrong
// shape or an unsafe name or value, and 10059 for a sound document that could not be stored.
TEST(ConfigBatch, BadDocumentsGiveTheirCodeAndLeaveTheUserFileAsItWas) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  const std::string user = profile.userFile();
  fs::create_directories(fs::path(user).parent_path());
  // The CRLF line ends are part of the comparison, so a rewrite that kept the setting but changed
  // the line ends would fail too.
  const std::string before = "[net]\r\nold=1\r\n";
  struct Case {
    const wchar_t* json;
    long code;
  };
  // Several documents put a good setting before the bad one, such as {"net":{"a":"1"}} followed by
  // {"x":[1]}. As the file must stay unchanged, a batch has to be checked as a whole before its
  // first setting is written.
  const Case cases[] = {
      {L"", 10005},
      {L"not json", 10001},
      {L"[1,2]", 10001},
      {L"{\"list\":[]}", 10001},
      {L"{\"sectionList\":{}}", 10001},
      {L"{\"sectionList\":[{\"log\":{\"loglevel\":1}}]}", 10001},
      {L"{\"sectionList\":[{\"net\":{\"a\":\"1\",\"b\":2,\"c\":\"3\"}}]}", 10001},
      {L"{\"sectionList\":[3]}", 10001},
      {L"{\"sectionList\":[{\"net\":\"x\"}]}", 10001},
      {L"{\"sectionList\":[{\"net\":{\"a\":\"1\"}},{\"x\":[1]}]}", 10001},
      {L"{\"sectionList\":[{\"net\":{\"a\":\"1\\nb=2\"}}]}", 10001},
      {L"{\"sectionList\":[{\"net\":{\"a=b\":\"1\"}}]}", 10001},
      {L"{\"sectionList\":[{\"net\":{\";a\":\"1\"}}]}", 10001},
      {L"{\"sectionList\":[{\"net\":{\" a\":\"1\"}}]}", 10001},
      {L"{\"sectionList\":[{\"net\":{\"\":\"1\"}}]}", 10001},
      {L"{\"sectionList\":[{\"\":{\"a\":\"1\"}}]}", 10001},
      {L"{\"sectionList\":[{\"n]x\":{\"a\":\"1\"}}]}", 10001},
      {L"{\"sectionList\":[{\"net\":{\"a\":\"1\"}},{\"b\\r\":{\"a\":\"1\"}}]}", 10001},
      {L"{\"sectionList\":[{\"net\":{\"\\u000ba\":\"1\"}}]}", 10001},
      {L"{\"sectionList\":[{\"net\":{\"\\fa\":\"1\"}}]}", 10001},
      // A NUL in a name would cut it to another name: "loglevel", or the section "lo".
      {L"{\"sectionList\":[{\"log\":{\"loglevel\\u0000x\":\"1\"}}]}", 10001},
      {L"{\"sectionList\":[{\"lo\\u0000g\":{\"loglevel\":\"1\"}}]}", 10001},
      {L"{\"sectionList\":[{\"net\":{\"a\":\"1\"}},{\"log\":{\"x\\u0000\":\"\"}}]}", 10001},
      {L"{\"sectionList\":[{\"net\":{\"a\":\"1\\u0000\"}}]}", 10001},
      // No deployment keys: a protected value cannot be encrypted, the stored one stays.
      {L"{\"sectionList\":[{\"net\":{\"a\":\"1\"}},{\"Quillet\":{\"appSecret\":\"s\"}}]}", 10059},
      {L"{\"sectionList\":[{\"QVOrvelWebToken\":{\"webToken\":\"t\"}}]}", 10059},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(KDX_WideCharToUtf8(c.json));
    // Written anew for each document, so that one failing case cannot spoil the next.
    qvtest::WriteFile(user, before);
    EXPECT_EQ(KDX_SetUserConfig(c.json), c.code);
    EXPECT_EQ(qvtest::ReadFile(user), before);
  }
  EXPECT_EQ(KDX_SetUserConfig(static_cast<const wchar_t*>(nullptr)), 10005);

  // Nesting past the JSON reader's depth limit makes it throw: the batch still answers 10001.
  const std::wstring deep = L"{\"sectionList\":" + std::wstring(5000, L'[') + L"]}";
  // The 5000 opening brackets are far more than the reader accepts. The exception has to be turned
  // into a code inside the call, since one that escaped would end this test.
  qvtest::WriteFile(user, before);
  EXPECT_EQ(KDX_SetUserConfig(deep.c_str()), 10001);
  EXPECT_EQ(qvtest::ReadFile(user), before);
}

// Covers the order of sections and keys, the elements that are passed over, and the conversion
// from Unicode to the bytes of the file.
TEST(ConfigBatch, SettingsAreWrittenInOrderAsCodePage936) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  const std::string user = profile.userFile();
  // An empty list is a valid batch with nothing to do, hence 0 and not 10001.
  EXPECT_EQ(KDX_SetUserConfig(L"{\"sectionList\":[]}"), 0);
  // The elements null and {} are skipped without an error. Of the element with sections b and a,
  // just a is stored, the first by name. The empty appSecret is a deletion, so it needs no key
  // files and leaves no [Quillet] section behind.
  EXPECT_EQ(KDX_SetUserConfig(
                L"{\"sectionList\":[null,{},{\"b\":{\"x\":\"1\"},\"a\":{\"y\":\"2\"}},"
                L"{\"net\":{\"k\":\"\x4e2d\",\"e\":\"\\u6587\"}},{\"\\u4e2d\":{\"z\":\"3\"}},"
                L"{\"Quillet\":{\"appSecret\":\"\"}}]}"),
            0);
  EXPECT_EQ(qvtest::ReadFile(user),
            "[a]\ny=2\n[net]\nk=\xd6\xd0\ne=\xce\xc4\n[\xd6\xd0]\nz=3\n")
      << "e, then k before it: a new key goes first in its section";
  // An empty value removes the key k and leaves its neighbour e alone.
  EXPECT_EQ(KDX_SetUserConfig(L"{\"sectionList\":[{\"net\":{\"k\":\"\"}}]}"), 0);
  EXPECT_EQ(qvtest::ReadFile(user), "[a]\ny=2\n[net]\ne=\xce\xc4\n[\xd6\xd0]\nz=3\n");
}

// Stores three protected values in one batch, then reads them through the lookup and, for the two
// short ones, with openssl, so that an error made alike in encryption and decryption would still
// show.
TEST(ProtectedConfig, BatchStoresEncryptedFormsThatTheLookupAndOpensslRead) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  qvtest::TempDir work;
  const Keys keys = PutKeys(work);
  const std::string block = qvtest::ReadFile(qvtest::LibraryCopyDir() + "keys/config_key_block.bin");
  // The IV is the first 16 bytes of the wrapped block as it lies on disk, not of the key inside
  // it. It therefore changes whenever the key is wrapped again.
  const std::string ivHex = qvtest::Hex(block.substr(0, 16));
  std::string iv;
  // Hex() may put blanks between the bytes, and openssl wants the IV as 32 digits in a row.
  for (char c : ivHex) if (c != ' ') iv.push_back(c);

  // 4000 is a multiple of 16, so the padding adds a whole block: 4016 bytes, or 5356 Base64
  // characters in one ini value. This shows that neither the write nor the lookup cuts a long
  // value.
  const std::string secret(4000, 's');
  ASSERT_EQ(KDX_SetUserConfig((L"{\"sectionList\":[{\"Quillet\":{\"appSecret\":\"" +
                               KDX_Utf8ToWideChar(secret) +
                               L"\"}},{\"RIZOV\":{\"ProjectKey\":\"fifteen-bytes!!\"}},"
                               L"{\"QVOrvelWebToken\":{\"webToken\":\"ten-bytes!\"}}]}")
                                  .c_str()),
            0);
  std::string value;
  EXPECT_EQ(KDX_GetConfigByKey("Quillet", "appSecret", value, ""), 1);
  EXPECT_EQ(value, secret);
  EXPECT_EQ(KDX_GetConfigByKey("RIZOV", "ProjectKey", value, ""), 1);
  EXPECT_EQ(value, "fifteen-bytes!!");
  char stored[8192] = {};
  const std::wstring user = KDX_Utf8ToWideChar(profile.userFile());
  // Reads the entry as it stands in the file, without the decryption that the lookup applies.
  ASSERT_EQ(KDX_ReadProfileString("RIZOV", "ProjectKey", stored, sizeof stored, "", user.c_str()), 1);
  // 15 bytes and one byte of padding make 16, and Base64 turns 16 bytes into 6 groups of 4
  // characters, which is 24.
  EXPECT_EQ(std::string(stored).size(), 24u) << "15 bytes pad to one block";
  EXPECT_EQ(Shell("printf '%s' '" + std::string(stored) + "' | openssl enc -d -aes-256-cbc -a -A -K " +
                keys.configHex + " -iv " + iv),
            "fifteen-bytes!!");
  EXPECT_EQ(KDX_DecryptEncryptedConfigInfo(stored), "fifteen-bytes!!");

  // The web token stays in its stored form for the lookup; openssl's RC4 reads it.
  EXPECT_EQ(KDX_GetConfigByKey("QVOrvelWebToken", "webToken", value, ""), 1);
  // RC4 is a stream cipher and adds no padding: 10 bytes stay 10, and Base64 makes 4 groups of 4
  // characters of them.
  EXPECT_EQ(value.size(), 16u);
  // OpenSSL 3 keeps RC4 in its legacy provider. Once a provider is named, the default one is no
  // longer loaded by itself, so both are listed.
  EXPECT_EQ(Shell("printf '%s' '" + value + "' | openssl enc -d -rc4 -a -A -K " + keys.webHex +
                " -provider legacy -provider default"),
            "ten-bytes!");

  // Same value, same stored text; texts not in the form decrypt to "".
  const std::string first = stored;
  ASSERT_EQ(KDX_SetUserConfig(L"{\"sectionList\":[{\"RIZOV\":{\"ProjectKey\":\"fifteen-bytes!!\"}}]}"), 0);
  ASSERT_EQ(KDX_ReadProfileString("RIZOV", "ProjectKey", stored, sizeof stored, "", user.c_str()), 1);
  // Equal texts follow from the fixed key and IV; a random IV for each write would break this.
  EXPECT_EQ(first, stored);
  EXPECT_EQ(KDX_DecryptEncryptedConfigInfo(""), "");
  EXPECT_EQ(KDX_DecryptEncryptedConfigInfo("hello"), "");
  // 17 bytes are valid Base64 content but not a whole number of 16-byte blocks.
  EXPECT_EQ(KDX_DecryptEncryptedConfigInfo(KDX_Base64Encode(std::string(17, 'x'))), "");
}

TEST(ProtectedConfig, WithoutKeyFilesDecryptionGivesEmptyAndTheLookupReturnsTheStoredText) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  // A keys folder left in the library copy would make the rest of this test meaningless, so it
  // stops here.
  ASSERT_FALSE(fs::exists(qvtest::LibraryCopyDir() + "keys"));
  // Two whole AES blocks: the shape of a stored secret, which only the missing key could open.
  const std::string stored = KDX_Base64Encode(std::string(32, '\x5a'));
  const std::string user = profile.userFile();
  ASSERT_TRUE(profile.PutUserFile("[RIZOV]\nProjectKey=" + stored +
                                  "\n[QVOrvelWebToken]\nwebToken=" + stored + "\n"));
  EXPECT_EQ(KDX_DecryptEncryptedConfigInfo(stored), "");
  for (const char* section : {"RIZOV", "QVOrvelWebToken"}) {
    SCOPED_TRACE(section);
    std::string value;
    EXPECT_EQ(KDX_GetConfigByKey(section, section[0] == 'R' ? "ProjectKey" : "webToken", value,
                                 "def"),
              1);
    // The lookup still answers 1 and gives the stored text, not the default "def": the entry
    // exists, it just cannot be opened.
    EXPECT_EQ(value, stored);
  }
  // An empty value deletes a protected setting even without keys: nothing has to be encrypted.
  EXPECT_EQ(KDX_SetUserConfig(L"{\"sectionList\":[{\"RIZOV\":{\"ProjectKey\":\"\"}}]}"), 0);
  // The key's line goes but its header [RIZOV] stays, and the web token is untouched.
  EXPECT_EQ(qvtest::ReadFile(user), "[RIZOV]\n[QVOrvelWebToken]\nwebToken=" + stored + "\n");
}

// The key files are present and well formed, but the wrapped blocks belong to another private key.
// Writing must fail, reading must give the stored text, and the log must name the cause one time.
TEST(ProtectedConfig, KeysThatDoNotMatchLeaveStoredTextsAndWarnOnce) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  profile.Put("QuorvaneV5.ini", "[log]\nloglevel=1\nfrushlevel=1\n");
  qvtest::TempDir work;
  PutKeys(work);
  // Another default key: the blocks no longer unwrap.
  Shell("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -outform DER -out '" +
      qvtest::LibraryCopyDir() + "keys/default_private_key.der' 2>/dev/null");
  // The same mode as PutKeys sets, so that the replaced key's content is the one difference from a
  // working setup.
  chmod((qvtest::LibraryCopyDir() + "keys/default_private_key.der").c_str(), 0600);
  const std::string user = profile.userFile();
  const std::string before = "[Quillet]\nappSecret=c3RvcmVk\n";
  ASSERT_TRUE(profile.PutUserFile(before));
  // The batch fails instead of storing "new" unencrypted, and the earlier value survives.
  EXPECT_EQ(KDX_SetUserConfig(L"{\"sectionList\":[{\"Quillet\":{\"appSecret\":\"new\"}}]}"), 10059);
  EXPECT_EQ(qvtest::ReadFile(user), before);
  std::string value;
  EXPECT_EQ(KDX_GetConfigByKey("Quillet", "appSecret", value, ""), 1);
  EXPECT_EQ(value, "c3RvcmVk");
  const std::string log = qvtest::ReadFile(profile.temp() + "/qv_gov.log");
  size_t at = log.find("cannot be unwrapped");
  EXPECT_NE(at, std::string::npos) << log;
  // Both the batch and the lookup needed the key, yet there is one message. If the first search
  // found nothing, at + 1 wraps to 0 and this search covers the whole log again.
  EXPECT_EQ(log.find("cannot be unwrapped", at + 1), std::string::npos);
}

// Every writer refuses a key that starts with a byte the reader skips at a body's start, and a
// NUL anywhere in a name, leaving the file as it was. The injection: the key "\v[log]loglevel"
// stands on a line of its own, and the next write of its section would turn it into the header
// [log] with the entry loglevel=1. The control write shows that the lookup would see such a line.
TEST(ConfigWrite, WritersRefuseNamesTheReaderWouldReadOtherwise) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  const std::string install = qvtest::LibraryCopyDir() + "QuorvaneV5.ini";
  const std::string user = profile.userFile();
  const std::wstring installW = KDX_Utf8ToWideChar(install);
  using Writer = std::function<bool(const std::string&, const std::string&, const std::string&)>;
  struct Case {
    const char* name;
    std::string file;
    // With false, the three NUL checks are left out, since c_str() would pass on the shortened
    // name and the write would rightly succeed.
    bool takesNul;  // a C string writer cannot be handed a NUL
    Writer write;
  } writers[] = {
      {"KDX_SetConfigByKey", install, true,
       [](auto& s, auto& k, auto& v) { return KDX_SetConfigByKey(s, k, v) == 1; }},
      {"KDX_SetUserConfig", user, true,
       [](auto& s, auto& k, auto& v) { return KDX_SetUserConfig(s, k, v) == 1; }},
      {"KDX_SetUserConfig(json)", user, true,
       [](auto& s, auto& k, auto& v) {
         Json::Value root, element;
         element[s][k] = v;
         root["sectionList"].append(element);
         const std::string json = Json::writeString(Json::StreamWriterBuilder(), root);
         // Success is 0 for a batch and 1 for the other writers; each lambda reduces its own code
         // to a bool.
         return KDX_SetUserConfig(KDX_Utf8ToWideChar(json).c_str()) == 0;
       }},
      {"KDX_WriteProfileString", install, false,
       [&](auto& s, auto& k, auto& v) {
         return KDX_WriteProfileString(s.c_str(), k.c_str(), v.c_str(), installW.c_str()) == 1;
       }},
  };
  for (const Case& w : writers) {
    SCOPED_TRACE(w.name);
    fs::create_directories(fs::path(w.file).parent_path());
    qvtest::WriteFile(w.file, "[s]\nk=0\n");
    EXPECT_FALSE(w.write("s", "\v[log]loglevel", "1"));
    EXPECT_FALSE(w.write("t", "\fk", "7"));
    if (w.takesNul) {
      // The explicit length keeps the NUL: 'k', NUL and 'x' are 3 bytes. Built from the literal
      // alone, the string would be just "k".
      EXPECT_FALSE(w.write("t", std::string("k\0x", 3), "7"));
      EXPECT_FALSE(w.write(std::string("lo\0g", 4), "loglevel", "1"));
      EXPECT_FALSE(w.write("t", "k", std::string("7\0", 2)));
    }
    EXPECT_EQ(qvtest::ReadFile(w.file), "[s]\nk=0\n");
    // An accepted write to the same section s makes the writer go over the file again, the moment
    // at which a smuggled line would become a header.
    EXPECT_TRUE(w.write("s", "other", "2"));
    int level = -1;
    // 0 with the default 3 means that no such entry exists. The two lookups below ask for the
    // names that a cut at the NUL would have produced.
    EXPECT_EQ(KDX_GetConfigByKey("log", "loglevel", level, 3), 0);
    EXPECT_EQ(level, 3);
    std::string text;
    EXPECT_EQ(KDX_GetConfigByKey("t", "k", text, "none"), 0);
    EXPECT_EQ(KDX_GetConfigByKey("lo", "loglevel", text, "none"), 0);
    EXPECT_TRUE(w.write("log", "loglevel", "1")) << "control";
    EXPECT_EQ(KDX_GetConfigByKey("log", "loglevel", level, 3), 1);
    EXPECT_EQ(level, 1);
    // The lookup consults both the user and the install file, so a loglevel left by one writer
    // would be found in the next writer's round.
    fs::remove(w.file);
  }
  // A delete with a NUL in a name would delete the key that the name is cut to.
  qvtest::WriteFile(user, "[log]\nloglevel=1\n");
  EXPECT_EQ(KDX_DeleteConfigByKey("log", std::string("loglevel\0x", 10)), 0);
  EXPECT_EQ(KDX_DeleteConfigByKey(std::string("log\0x", 5), "loglevel"), 0);
  EXPECT_EQ(qvtest::ReadFile(user), "[log]\nloglevel=1\n");
  EXPECT_EQ(KDX_DeleteConfigByKey("log", "loglevel"), 1) << "control";
  EXPECT_EQ(qvtest::ReadFile(user), "[log]\n");
}

// Writers of the user file in several processes (single settings) and threads (batches) at once
// lose nothing: every key arrives.
TEST(ConfigWrite, ConcurrentUserConfigWritersAllLand) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  // 4 processes with 100 keys and 2 threads with 25 batches of 2 keys give 500 keys, all in one
  // section of one file. An update based on an outdated copy would drop somebody's key.
  constexpr int kProcesses = 4, kKeys = 100, kThreads = 2, kBatches = 25;
  (void)qv::GetUserConfigFilePath();  // its folders exist before anyone writes
  // One slot for each batch, so the threads write to separate elements and need no lock. A batch
  // that did not run leaves its -1, which the check for 0 reports.
  std::vector<long> results(kThreads * kBatches, -1);
  const int failedProcesses = qvtest::RunAllAtOnce(
      kProcesses,
      [&](int p) {
        // Counted and returned, because a failed EXPECT in a child process would not reach the
        // parent's test result.
        int failed = 0;
        for (int k = 0; k < kKeys; ++k) {
          if (KDX_SetUserConfig("s", "p" + std::to_string(p) + "k" + std::to_string(k),
                                std::to_string(k)) != 1) {
            ++failed;
          }
        }
        return failed == 0;
      },
      kThreads,
      [&](int t) {
        for (int b = 0; b < kBatches; ++b) {
          // Thread 1, batch 7 gives the keys t1b7x and t1b7y, and its result goes to slot 1 * 25 +
          // 7 = 32. The letters t and p keep the names of threads and processes apart.
          const std::string prefix = "t" + std::to_string(t) + "b" + std::to_string(b);
          const std::string json = "{\"sectionList\":[{\"s\":{\"" + prefix + "x\":\"1\",\"" +
                                   prefix + "y\":\"2\"}}]}";
          results[static_cast<size_t>(t * kBatches + b)] =
              KDX_SetUserConfig(KDX_Utf8ToWideChar(json).c_str());
        }
      });
  EXPECT_EQ(failedProcesses, 0) << "a process's write failed";
  for (long rc : results) EXPECT_EQ(rc, 0);

  // Losses are added up, so a broken lock gives one number instead of hundreds of messages.
  int missing = 0;
  std::string value;
  for (int p = 0; p < kProcesses; ++p) {
    for (int k = 0; k < kKeys; ++k) {
      const std::string key = "p" + std::to_string(p) + "k" + std::to_string(k);
      if (KDX_GetConfigByKey("s", key, value, "") != 1 || value != std::to_string(k)) {
        ++missing;
      }
    }
  }
  for (int t = 0; t < kThreads; ++t) {
    for (int b = 0; b < kBatches; ++b) {
      const std::string prefix = "t" + std::to_string(t) + "b" + std::to_string(b);
      if (KDX_GetConfigByKey("s", prefix + "x", value, "") != 1 || value != "1") ++missing;
      if (KDX_GetConfigByKey("s", prefix + "y", value, "") != 1 || value != "2") ++missing;
    }
  }
  EXPECT_EQ(missing, 0);
}

// Another process holds the edit locks of the user and the install file and never lets go: each
// writer fails with its failure value after the bounded wait, the files as they were.
TEST(ConfigWrite, HeldLocksMakeWritersFailWithinTheBound) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  const std::string install = qvtest::LibraryCopyDir() + "QuorvaneV5.ini";
  const std::string user = profile.userFile();
  qvtest::WriteFile(install, "[a]\nk=1\n");
  ASSERT_TRUE(profile.PutUserFile("[a]\nk=1\n"));
  // The path comes from the library's own function, so the holders lock the very files that the
  // writers will try.
  const std::string installLock = qv::platform::EditLockPath(install);
  const std::string userLock = qv::platform::EditLockPath(user);
  qvtest::FlockHolder installHolder(installLock);
  qvtest::FlockHolder userHolder(userLock);
  ASSERT_TRUE(installHolder.running() && userHolder.running());
  // A running holder need not have its lock yet; without this check a writer could get in first.
  ASSERT_TRUE(qvtest::IsLockedElsewhere(installLock) && qvtest::IsLockedElsewhere(userLock))
      << "the holders took the locks";

  const auto start = std::chrono::steady_clock::now();
  // -1 is none of the expected results, so a value that was not set cannot pass for a failure
  // code.
  long single = -1, batch = -1, install1 = -1, install2 = -1;
  // The four writers wait side by side, so their waits overlap. They are joined before any result
  // is read.
  std::vector<std::thread> threads;
  threads.emplace_back([&] { single = KDX_SetUserConfig("a", "k", "2"); });
  threads.emplace_back([&] {
    batch = KDX_SetUserConfig(L"{\"sectionList\":[{\"a\":{\"k\":\"2\",\"j\":\"\"}}]}");
  });
  threads.emplace_back([&] { install1 = KDX_SetConfigByKey("a", "k", "2"); });
  threads.emplace_back([&] { install2 = KDX_SetConfigByKey("a", "k", 2); });
  for (std::thread& t : threads) t.join();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(single, 0);
  EXPECT_EQ(batch, 10059);
  EXPECT_EQ(install1, 0);
  EXPECT_EQ(install2, 0);
  // The time measured is that of the slowest writer, with 100 ms allowed for timer differences.
  // The 20 seconds added to the upper bound leave room for a busy machine.
  EXPECT_GE(waited, std::chrono::milliseconds(qv::kProfileEditWaitMs - 100)) << "they waited";
  EXPECT_LT(waited, std::chrono::milliseconds(qv::kProfileEditWaitMs) + std::chrono::seconds(20));
  EXPECT_EQ(qvtest::ReadFile(install), "[a]\nk=1\n");
  EXPECT_EQ(qvtest::ReadFile(user), "[a]\nk=1\n");
  std::string value;
  EXPECT_EQ(KDX_GetConfigByKey("a", "k", value, ""), 1) << "reads take no lock";
  EXPECT_EQ(value, "1");
  EXPECT_TRUE(qvtest::IsLockedElsewhere(installLock) && qvtest::IsLockedElsewhere(userLock))
      << "the holders outlasted the wait";

  installHolder.Stop();
  userHolder.Stop();
  // The same files accept writes once the holders are gone, which ties the failures above to the
  // locks.
  EXPECT_EQ(KDX_SetUserConfig(L"{\"sectionList\":[{\"a\":{\"k\":\"2\"}}]}"), 0);
  EXPECT_EQ(KDX_SetConfigByKey("a", "k", 3), 1);
  EXPECT_EQ(qvtest::ReadFile(user), "[a]\nk=2\n");
  EXPECT_EQ(qvtest::ReadFile(install), "[a]\nk=3\n");
}

}  // namespace
