// Test support: what an attacker plants at a name the library opens: a link to a victim file,
// a dangling link, a FIFO, or another user's file.
#pragma once

#include <string>

namespace qvtest {

enum class Shape { kLinkToVictim, kDanglingLink, kFifo, kForeignFile };

// What a planted foreign file holds.
inline constexpr char kForeignText[] = "foreign\n";

// Makes shape at path: a link to victim, a link to nowhere (a name that must never appear), a
// FIFO of mode 0666, or a file of mode 0666 holding kForeignText that belongs to the second
// user. With bySecondUser the second user makes it; otherwise the test itself does and then
// gives a foreign file to the second user. Either way a foreign file needs root. Returns false
// when the entry could not be made.
[[nodiscard]] bool Plant(Shape shape, const std::string& path, const std::string& victim,
                         const std::string& nowhere, bool bySecondUser);

// What is at path ("missing", "link", "fifo", "file of uid N" or "other"), without following a
// final link, so that a test can see a planted entry left as it was.
std::string EntryKind(const std::string& path);

}  // namespace qvtest
