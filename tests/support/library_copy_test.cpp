// Checks that a test can run against a private copy of the library.
#include <dlfcn.h>

#include <string>

#include <gtest/gtest.h>

#include "QVUtils.h"
#include "support/library_copy.h"

namespace {

TEST(LibraryCopy, ChildLoadsTheCopy) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&SysStringLen), &info), 0);
  std::string loaded = info.dli_fname;
  EXPECT_EQ(loaded.rfind(qvtest::LibraryCopyDir(), 0), 0u) << loaded;
}

}  // namespace
