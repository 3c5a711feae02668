// FTP client: CKDXFtp logs in to one server, downloads, uploads and lists folders over libcurl.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qvutils/export.h"

// libcurl's easy handle, as <curl/curl.h> declares it for its callers.
typedef void CURL;

// One client object holds one libcurl handle and the account of one server. Every operation
// runs synchronously on the caller's thread; one object serves one thread at a time.
//
// Results are 0 on success, a library code (10007 cancel, 10009 no handle could be made, 10011
// local download file cannot be made, 10021 local upload file cannot be opened, 10043 local
// upload file missing, 10046 not connected) or a libcurl code (67 login refused, 78 remote file
// missing, 42 cancelled by the progress callback, ...); a libcurl failure is also stored as the
// last error with its message.
//
// Remote paths are given as they stand: '\' is taken for '/', and every byte of a name other
// than ASCII letters, digits and "-._~" is percent-encoded, so a blank, '#', '?', ';' or '%' in
// a name reaches the server as part of the name. Local paths are narrow text (UTF-8 or code
// page 936).
class QVUTILS_API CKDXFtp {
 public:
  // One entry of a folder listing.
  struct FILE_INFO {
    int64_t fileInfoKind;     // 0 a folder (the listing line starts with 'd'), 1 anything else
    std::string name;         // the entry's name, blanks inside it kept
    std::string permissions;  // the line's first column without its first character
  };

  CKDXFtp();
  // A copy holds the same server, account and callback; a copy of a connected client gets its
  // own handle, logged in with the same account, so the two never share one.
  CKDXFtp(const CKDXFtp& other);
  CKDXFtp& operator=(const CKDXFtp& other);
  ~CKDXFtp();

  // Logs in to ip:port (port 0: the default FTP port; the value is read as unsigned 16 bits, so
  // a port above 32767 passed as its 16-bit pattern, such as 65535 as -1, is that port) and
  // reads the root folder once. On success the account is stored for the later operations; a
  // client already connected drops its old handle first. The password is never logged.
  int Connect(const char* user, const char* pwd, const char* ip, short port);
  // Drops the handle; the stored server and account stay.
  void Close();

  // Fetches remotePath into localPath. resume 0: the data goes to a temporary file beside
  // localPath, which replaces it only when the whole file has arrived; a failure leaves an
  // existing localPath untouched. resume other than 0: the transfer starts at the size of the
  // local file and appends to it, and a failed transfer keeps what has arrived for the next
  // call to resume from.
  int Download(const char* remotePath, const char* localPath, int resume);
  // Sends localPath to remotePath, creating missing remote folders. A transfer failure (a cut
  // connection, a partial file) is tried again, up to three attempts in all: with resume 0 from
  // the start, otherwise from the size the server reports for the partial remote file. A
  // refused upload (25), a refused login or a cancel ends the attempts at once.
  int Upload(const char* remotePath, const char* localPath, int resume);
  // Lists remoteDir (the login folder when null or empty). Entries whose names begin with '.'
  // are left out. The list is emptied first.
  int Dirlist(const char* remoteDir, std::vector<CKDXFtp::FILE_INFO>& list);

  // Stores the callback that follows transfers (download total, downloaded, upload total,
  // uploaded, in bytes); returning false cancels the transfer. Null removes it.
  void SetProgressCallback(bool (*callback)(long long, long long, long long, long long));
  // Calls the stored callback: 0 to go on (also when there is none), 10007 to cancel.
  int ProgressCallback(long dltotal, long dlnow, long ultotal, long ulnow);

 protected:
  // "ftp://" + ip, ":" + port when it is not 0, and "/" + path (percent-encoded per segment,
  // '\' taken for '/') when path is not null and not empty.
  std::string GenFtpUrl(const char* ip, short port, const char* path);
  // user + ":" + pwd.
  std::string GenFtpAcc(const char* user, const char* pwd);
  // Resets the handle to the logged-in state: account and 15-second time-outs.
  void ResetCurlState();

 private:
  CURL* handle;
  std::string ip;
  short port;
  std::string user;
  std::string password;
  bool (*progress)(long long, long long, long long, long long);
};

// Retired: both report 10044 (the feature is removed) and do nothing else.
QVUTILS_API long KDX_ClientMonitor(const char*, long, const char*, long, const char*, const char*);
QVUTILS_API long KDX_ClientSerMonitor(const char*, const char*);
