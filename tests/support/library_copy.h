// Test support: runs the current test again in a child process that runs against a private copy
// of the library's code (libQVUtils.so, or the test executable that links it statically), so that
// files "beside the library" can be placed per test.
#pragma once

#include <string>

namespace qvtest {

// In the parent: copies the library (or this executable) into a fresh folder, re-runs the current
// test against that copy, records the child's failures, and returns true (the caller
// returns). In the child: returns false, and LibraryCopyDir() names the folder.
bool RelaunchedBesideLibraryCopy();

// The folder that holds the library copy in the child (with a trailing '/'); "" in the parent.
std::string LibraryCopyDir();

}  // namespace qvtest

// Use as the first statement of a test body.
#define QVTEST_RUN_BESIDE_LIBRARY_COPY() \
  do {                                    \
    if (::qvtest::RelaunchedBesideLibraryCopy()) return; \
  } while (0)
