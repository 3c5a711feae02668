// Checks the dynamic symbol table of libQVUtils.so against the export lists in tests/exports.
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

// The identifier an exported symbol belongs to: the function name, or the class of a member,
// typeinfo or vtable ("CKDX_Digest::Init(int)" and "vtable for CKDX_Digest" give "CKDX_Digest").
std::string ExportKey(std::string name) {
  for (const char* prefix : {"typeinfo name for ", "typeinfo for ", "vtable for "}) {
    if (name.rfind(prefix, 0) == 0) name.erase(0, std::string(prefix).size());
  }
  size_t end = name.find_first_of("(:<[");
  return end == std::string::npos ? name : name.substr(0, end);
}

std::set<std::string> ExpectedExports() {
  std::set<std::string> names;
  std::string listing = qvtest::RunCommand(std::string("ls ") + QV_TEST_SOURCE_DIR + "/exports/*.txt");
  std::istringstream files(listing);
  for (std::string file; std::getline(files, file);) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line[0] != '#') names.insert(line);
    }
  }
  return names;
}

TEST(Exports, DynamicSymbolsAreExactlyTheDesignedExports) {
  int status = -1;
  std::string table = qvtest::RunCommand(
      std::string("nm -D --defined-only -C ") + QV_LIBRARY_FILE, &status);
  ASSERT_EQ(status, 0);
  std::set<std::string> expected = ExpectedExports();
  ASSERT_FALSE(expected.empty());

  std::set<std::string> found;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    // "<address> <type> <name>"; the name may hold blanks.
    size_t first = line.find(' ');
    size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos) continue;
    std::string key = ExportKey(line.substr(second + 1));
    if (key.empty() || key.rfind("QVUTILS_", 0) == 0) continue;  // version-node symbols
    found.insert(key);
    EXPECT_TRUE(expected.count(key)) << "unexpected export: " << line;
  }
  for (const std::string& name : expected) EXPECT_TRUE(found.count(name)) << "missing export: " << name;
}

// Exports whose parameter types are part of the symbol: a client built against the declared
// prototype links only when the library defines exactly that one.
TEST(Exports, SymbolsCarryTheDeclaredParameterTypes) {
  int status = -1;
  std::string table = qvtest::RunCommand(
      std::string("nm -D --defined-only -C ") + QV_LIBRARY_FILE, &status);
  ASSERT_EQ(status, 0);
  for (const char* signature : {
           "KDX_byte_to_str[abi:cxx11](unsigned char*, unsigned int, QVDataEncoding)",
           "KDX_GetCurTime()",
       }) {
    SCOPED_TRACE(signature);
    EXPECT_NE(table.find(std::string(" ") + signature + "\n"), std::string::npos);
  }
  EXPECT_EQ(table.find("KDX_byte_to_str[abi:cxx11](unsigned char const*"), std::string::npos);
}

}  // namespace
