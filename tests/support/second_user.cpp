// Test support for attacks by a second local user: identity switches in forked children.
#include "support/second_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

namespace qvtest {

bool CanActAsSecondUser() { return geteuid() == 0; }

UserIds SecondUser() {
  if (const passwd* pw = getpwnam("nobody")) return {pw->pw_uid, pw->pw_gid};
  return {65534, 65534};
}

int RunAsUser(const UserIds& who, const std::function<bool()>& fn) {
  pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return -1;
  }
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(who.gid, who.gid, who.gid) != 0 ||
        setresuid(who.uid, who.uid, who.uid) != 0)
      _exit(3);
    _exit(fn() ? 0 : 1);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (!WIFEXITED(status)) return -1;
  int code = WEXITSTATUS(status);
  return code == 0 || code == 1 ? code : -1;
}

bool GiveTo(const std::string& path, const UserIds& who) {
  if (lchown(path.c_str(), who.uid, who.gid) == 0) return true;
  ADD_FAILURE() << "lchown failed: " << path;
  return false;
}

SharedDir::SharedDir() {
  std::string tmpl = "/tmp/qvshared-XXXXXX";
  if (!mkdtemp(tmpl.data())) ADD_FAILURE() << "mkdtemp failed under /tmp";
  path_ = tmpl;
  if (chmod(path_.c_str(), 0777) != 0) ADD_FAILURE() << "chmod failed: " << path_;
}

SharedDir::~SharedDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace qvtest
