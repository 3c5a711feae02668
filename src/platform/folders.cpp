// Linux process environment: secure_getenv, the private temporary folder, getcwd and the clock.
#include "platform/folders.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace qv::platform {

bool GetEnvironment(const char* name, std::string* value) {
  const char* v = ::secure_getenv(name);
  if (!v) return false;
  *value = v;
  return true;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

void DropTrailingSlashes(std::string& path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
}

}  // namespace

int CheckOwnFolder(const std::string& path, mode_t forbidden) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (st.st_uid != ::geteuid()) return EPERM;
  if ((st.st_mode & forbidden) != 0) return EACCES;
  return 0;
}

int CheckPrivateFolder(const std::string& path) { return CheckOwnFolder(path, S_IWGRP | S_IWOTH); }

int PrivateTempFolder(const std::string& base, std::string* folder) {
  const uid_t uid = ::geteuid();
  std::string path = base;
  DropTrailingSlashes(path);
  if (path != "/") path += '/';
  path += "qvclient-" + std::to_string(static_cast<unsigned long>(uid));

  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  // Whatever made it, it must be ours alone: a link, a file or a shared folder is refused.
  if (int err = CheckOwnFolder(path, 077)) return err;
  *folder = path + '/';
  return 0;
}

int TemporaryFolder(std::string* folder) {
  std::string tmpdir;
  if (GetEnvironment("TMPDIR", &tmpdir) && !tmpdir.empty() && tmpdir[0] == '/') {
    DropTrailingSlashes(tmpdir);
    if (CheckPrivateFolder(tmpdir) == 0) {
      *folder = tmpdir == "/" ? tmpdir : tmpdir + '/';
      return 0;
    }
    if (PrivateTempFolder(tmpdir, folder) == 0) return 0;
  }
  return PrivateTempFolder("/tmp", folder);
}

int CurrentDirectory(std::string* path) {
  char* cwd = ::getcwd(nullptr, 0);
  if (!cwd) return errno;
  // A folder that has been removed is reported as "(unreachable)/..." by older kernels.
  if (cwd[0] != '/') {
    std::free(cwd);
    return ENOENT;
  }
  *path = cwd;
  std::free(cwd);
  return 0;
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string cwd;
  if (CurrentDirectory(&cwd) != 0 || cwd.empty() || cwd[0] != '/') return std::string();
  return cwd + (cwd.back() == '/' ? "" : "/") + path;
}

int ChangeDirectory(const std::string& path) { return ::chdir(path.c_str()) == 0 ? 0 : errno; }

long long NowMilliseconds() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

namespace {

bool Fill(time_t seconds, int millisecond, LocalTime* out) {
  struct tm tm;
  if (!::localtime_r(&seconds, &tm)) return false;
  out->year = tm.tm_year + 1900;
  out->month = tm.tm_mon + 1;
  out->day = tm.tm_mday;
  out->hour = tm.tm_hour;
  out->minute = tm.tm_min;
  out->second = tm.tm_sec;
  out->millisecond = millisecond;
  return true;
}

}  // namespace

LocalTime LocalTimeNow() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  LocalTime now;
  Fill(ts.tv_sec, static_cast<int>(ts.tv_nsec / 1000000), &now);
  return now;
}

bool ToLocalTime(long long seconds, LocalTime* out) {
  LocalTime t;
  if (!Fill(static_cast<time_t>(seconds), 0, &t)) return false;
  *out = t;
  return true;
}

}  // namespace qv::platform
