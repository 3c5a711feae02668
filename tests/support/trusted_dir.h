// Test support: a base folder for temporary folders that a privileged process may start
// programs from, because no one but root and the test's user can change it or any folder above.
#pragma once

#include <string>

namespace qvtest {

// A folder for TempDir(base) whose chain from "/" is owned by root or the test's user and closed
// to group and others (unlike the system temporary folder, which others may write): the test
// program's own folder, else $HOME, else "/"; fails the test when none is. A test that does not
// run as root, where no such chain is asked for, gets the system temporary folder.
const std::string& TrustedBase();

}  // namespace qvtest
