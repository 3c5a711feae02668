// Test support: a private user tree for tests that must not see the user's own files.
#pragma once

#include <string>

#include "support/temp_dir.h"

namespace qvtest {

// Points HOME, TMPDIR, XDG_DATA_HOME, APPDATA and LOCALAPPDATA (with setenv) into a fresh
// temporary tree, so that the only configuration, language and log files the library meets are
// the ones the test puts there or beside the library copy. Construct it before the first library
// call. HOME and TMPDIR are made; the AppData folders are left for the library to make, as on a
// fresh account:
//   home                              HOME
//   tmp                               TMPDIR
//   home/.local/share                 XDG_DATA_HOME
//   home/.local/share/AppData/Roaming APPDATA
//   home/.local/share/AppData/Local   LOCALAPPDATA
class PrivateInstall {
 public:
  PrivateInstall();
  PrivateInstall(const PrivateInstall&) = delete;
  PrivateInstall& operator=(const PrivateInstall&) = delete;

  // The tree's folder, without a trailing '/'.
  const std::string& path() const { return root_.path(); }
  // path() + "/" + name.
  std::string operator/(const std::string& name) const { return root_ / name; }
  // The folder TMPDIR names, without a trailing '/'.
  std::string temp() const { return root_ / "tmp"; }
  // The folder APPDATA names (the Roaming one), without a trailing '/'.
  std::string appData() const { return root_ / "home/.local/share/AppData/Roaming"; }
  // The user's configuration file: QVClient/QuorvaneV5_User.ini in the Roaming folder.
  std::string userFile() const { return appData() + "/QVClient/QuorvaneV5_User.ini"; }

  // Writes the user's configuration file (bytes as they stand), making its folder; fails the
  // test and returns false on error.
  [[nodiscard]] bool PutUserFile(const std::string& bytes) const;

  // In a test run beside a library copy: writes a file beside the library (bytes as they stand),
  // or removes it (nothing there is fine).
  void Put(const std::string& name, const std::string& bytes) const;
  void Remove(const std::string& name) const;

 private:
  TempDir root_;
};

}  // namespace qvtest
