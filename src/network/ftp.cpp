// The exported FTP client CKDXFtp and the two retired monitor exports.
#include "qvutils/ftp.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>

#include <curl/curl.h>

#include "network/ftp_text.h"
#include "network/nw_common.h"
#include "platform/download_file.h"
#include "platform/file_system.h"
#include "platform/own_file.h"
#include "qvutils/code_page.h"
#include "qvutils/logging.h"

namespace {

using qv::network::EnableMaskedTrace;
using qv::network::GetNetErrorMsg;

// Runs FTP transfers and listings over one libcurl easy handle per object, which Connect keeps
// only after a listing of the root has succeeded. Download, Upload and Dirlist answer 10046
// without a handle. Each puts its own options on the shared handle and ends with ResetCurlState,
// which drops pointers to the call's locals and restores the login and the short timeouts. Results
// are 0, a libcurl code or a library code above 10000. No lock guards the handle, so an object can
// serve only one call at a time.
constexpr char kSourceFile[] = "network\\ftp";
// Has to be a long: curl_easy_setopt is variadic and reads its numeric options as long.
constexpr long kTransferSeconds = 3600;
// Counts the first attempt too, so a broken upload is repeated at most twice.
constexpr int kUploadAttempts = 3;

std::string Text(const char* text) { return text != nullptr ? text : std::string(); }

void LogResult(int line, const char* function, int result) {
  QV_WriteLog(QV_LOG_DEBUG, "<%s [%d] - %s> <\"ret:%d\">", kSourceFile, line, function, result);
}

// Stores the failure as the last error and logs its message.
void LogFailure(int line, const char* function, int result) {
  std::string message = GetNetErrorMsg(result);
  QV_WriteLog(QV_LOG_ERROR, "<%s [%d] - %s> <\"errMsg:%s\">", kSourceFile, line, function,
              message.c_str());
}

// libcurl calls a plain function, so the object travels as the XFERINFODATA pointer. A nonzero
// return makes libcurl abort the transfer.
int FtpProgressThunk(void* object, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                     curl_off_t ulnow) {
  if (object == nullptr) return 0;
  return static_cast<CKDXFtp*>(object)->ProgressCallback(dltotal, dlnow, ultotal, ulnow);
}

// Header sink of uploads: keeps the size of a "Content-Length:" line in the long long given.
size_t ParseContentLength(char* data, size_t size, size_t count, void* userData) {
  size_t bytes = size * count;
  long long length = 0;
  if (userData != nullptr && qv::network::ParseContentLengthLine(data, bytes, &length)) {
    *static_cast<long long*>(userData) = length;
  }
  // The full count is returned even for lines that do not match, since libcurl takes any other
  // number as a write error and ends the transfer.
  return bytes;
}

size_t DiscardData(char*, size_t size, size_t count, void*) { return size * count; }

// The local file of a download: the target itself when appending, else a temporary file beside
// it that replaces the target only on Commit. Whatever is not committed is released.
struct DownloadTarget {
  // Null means there is nothing left to release, which is the state after Commit or a failed open.
  FILE* file = nullptr;
  std::string target;
  std::string temp;  // empty when appending
  ~DownloadTarget() {
    if (file == nullptr) return;
    if (temp.empty()) {
      std::fclose(file);
    } else {
      qv::platform::DiscardFileBeside(file, temp);
    }
  }
  // 0, or 10011 when the data could not be made to last.
  int Commit() {
    FILE* done = file;
    // Cleared before the stream is closed, so the destructor cannot release it a second time, even
    // when the commit fails.
    file = nullptr;
    // fclose writes out what is still buffered, so a full disk may show up only here.
    if (temp.empty()) return std::fclose(done) == 0 ? 0 : 10011;
    return qv::platform::CommitFileBeside(done, temp, target) == 0 ? 0 : 10011;
  }
};

// Closes the stream on every way out of Upload, the early return and exceptions included.
struct ReadFile {
  FILE* file = nullptr;
  ~ReadFile() {
    if (file != nullptr) std::fclose(file);
  }
};

}  // namespace

// libcurl counts global initialisations, so every constructor makes one call and the destructor
// gives it back.
CKDXFtp::CKDXFtp() : handle(nullptr), port(0), progress(nullptr) { curl_global_init(CURL_GLOBAL_ALL); }

// An easy handle has one owner, and sharing it would clean it up twice. The copy of a connected
// object therefore gets a fresh handle with the same login and opens its own connection at its
// first transfer.
CKDXFtp::CKDXFtp(const CKDXFtp& other)
    : handle(nullptr),
      ip(other.ip),
      port(other.port),
      user(other.user),
      password(other.password),
      progress(other.progress) {
  curl_global_init(CURL_GLOBAL_ALL);
  if (other.handle != nullptr) {
    handle = curl_easy_init();
    ResetCurlState();
  }
}

CKDXFtp& CKDXFtp::operator=(const CKDXFtp& other) {
  // Without this test a self-assignment would close the handle and then find none to recreate,
  // leaving the object unconnected.
  if (this == &other) return *this;
  ip = other.ip;
  port = other.port;
  user = other.user;
  password = other.password;
  progress = other.progress;
  Close();
  if (other.handle != nullptr) {
    handle = curl_easy_init();
    ResetCurlState();
  }
  return *this;
}

CKDXFtp::~CKDXFtp() {
  // The easy handle has to go before the global cleanup that may take down what it depends on.
  Close();
  curl_global_cleanup();
}

void CKDXFtp::Close() {
  if (handle != nullptr) curl_easy_cleanup(handle);
  // Makes a second Close harmless and marks the object as unconnected for the transfer methods.
  handle = nullptr;
}

std::string CKDXFtp::GenFtpUrl(const char* ipText, short portValue, const char* path) {
  return qv::network::FtpUrl(Text(ipText), portValue, path);
}

std::string CKDXFtp::GenFtpAcc(const char* userText, const char* pwd) {
  return Text(userText) + ":" + Text(pwd);
}

void CKDXFtp::ResetCurlState() {
  if (handle == nullptr) return;
  // Clears every option but keeps live connections, so the next transfer can reuse the session.
  // The login is an option too and has to be set again.
  curl_easy_reset(handle);
  curl_easy_setopt(handle, CURLOPT_USERNAME, user.c_str());
  curl_easy_setopt(handle, CURLOPT_PASSWORD, password.c_str());
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 15L);
  // Limits a whole operation, not just a silent phase. Download and Upload raise it to
  // kTransferSeconds for their own run.
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, 15L);
}

void CKDXFtp::SetProgressCallback(bool (*callback)(long long, long long, long long, long long)) {
  progress = callback;
}

int CKDXFtp::ProgressCallback(long dltotal, long dlnow, long ultotal, long ulnow) {
  if (progress == nullptr) return 0;
  // The callback returns true to go on. False becomes a nonzero value that stops the transfer; the
  // caller then sees libcurl's abort code as the result, not 10007.
  int answer = progress(dltotal, dlnow, ultotal, ulnow) ? 0 : 10007;
  LogResult(__LINE__, "CKDXFtp::ProgressCallback", answer);
  return answer;
}

int CKDXFtp::Connect(const char* userText, const char* pwd, const char* ipText, short portValue) {
  static const char kFunction[] = "CKDXFtp::Connect";
  int result = 0;
  try {
    std::string newUser = Text(userText);
    std::string newPassword = Text(pwd);
    std::string newIp = Text(ipText);
    QV_WriteLog(QV_LOG_DEBUG, "<%s [%d] - %s> <\"user:%s, ip:%s, port:%d\">", kSourceFile, __LINE__,
                kFunction, newUser.c_str(), newIp.c_str(),
                static_cast<int>(qv::network::FtpPortNumber(portValue)));
    // The old connection is given up before the new one is tried, so a failed Connect leaves the
    // object unconnected.
    Close();
    // Owns the new handle until release() below, so a failed login or an exception frees it.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), curl_easy_cleanup);
    if (!h) {
      result = 10009;
    } else {
      std::string rootListing;  // read once to prove the login, then dropped
      curl_easy_setopt(h.get(), CURLOPT_USERNAME, newUser.c_str());
      curl_easy_setopt(h.get(), CURLOPT_PASSWORD, newPassword.c_str());
      // The URL is a temporary; this works because libcurl copies string options during the call.
      curl_easy_setopt(h.get(), CURLOPT_URL, qv::network::FtpUrl(newIp, portValue, nullptr).c_str());
      EnableMaskedTrace(h.get());
      curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, qv::network::write_string);
      curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &rootListing);
      curl_easy_setopt(h.get(), CURLOPT_CONNECTTIMEOUT, 15L);
      curl_easy_setopt(h.get(), CURLOPT_TIMEOUT, 15L);
      result = curl_easy_perform(h.get());
      if (result == 0) {
        // The login is stored only after it has worked, and before ResetCurlState, which reads
        // user and password from the members.
        ip = std::move(newIp);
        user = std::move(newUser);
        password = std::move(newPassword);
        port = portValue;
        handle = h.release();
        ResetCurlState();  // the listing's sink goes away with this call
      } else {
        LogFailure(__LINE__, kFunction, result);
      }
    }
  } catch (const std::bad_alloc&) {
    result = 10008;
  } catch (...) {
    result = 10009;
  }
  LogResult(__LINE__, kFunction, result);
  return result;
}

int CKDXFtp::Download(const char* remotePath, const char* localPath, int resume) {
  static const char kFunction[] = "CKDXFtp::Download";
  if (handle == nullptr) {
    LogResult(__LINE__, kFunction, 10046);
    return 10046;
  }
  int result = 0;
  try {
    QV_WriteLog(QV_LOG_DEBUG, "<%s [%d] - %s> <\"remoteFile:%s, localFile:%s\">", kSourceFile,
                __LINE__, kFunction, Text(remotePath).c_str(), Text(localPath).c_str());
    DownloadTarget local;
    local.target = KDX_MultiByteToUtf8(Text(localPath));
    curl_off_t offset = 0;
    // A file to resume is appended to only when it is this user's own regular file (never
    // through a link, never a FIFO); anything else is replaced by a whole new download.
    if (resume != 0 && !local.target.empty() &&
        qv::platform::OpenOwnStream(local.target, qv::platform::OwnFileAccess::kAppendOrCreate,
                                    0666, &local.file) == 0) {
      if (fseeko(local.file, 0, SEEK_END) == 0) offset = ftello(local.file);
      if (offset < 0) offset = 0;
    } else {
      local.file = nullptr;
      if (local.target.empty() ||
          qv::platform::CreateFileBeside(local.target, &local.temp, &local.file) != 0) {
        local.file = nullptr;
        ResetCurlState();
        LogResult(__LINE__, kFunction, 10011);
        return 10011;
      }
    }
    curl_easy_setopt(handle, CURLOPT_URL, GenFtpUrl(ip.c_str(), port, remotePath).c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, qv::network::write_file);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, local.file);
    EnableMaskedTrace(handle);
    curl_easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, kTransferSeconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, kTransferSeconds);
    curl_easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE, offset);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, FtpProgressThunk);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    result = curl_easy_perform(handle);
    if (result != 0) {
      LogFailure(__LINE__, kFunction, result);
    } else {
      result = local.Commit();
    }
  } catch (const std::bad_alloc&) {
    result = 10008;
  } catch (...) {
    result = 10009;
  }
  ResetCurlState();
  LogResult(__LINE__, kFunction, result);
  return result;
}

int CKDXFtp::Upload(const char* remotePath, const char* localPath, int resume) {
  static const char kFunction[] = "CKDXFtp::Upload";
  if (handle == nullptr) {
    LogResult(__LINE__, kFunction, 10046);
    return 10046;
  }
  int result = 0;
  try {
    QV_WriteLog(QV_LOG_DEBUG, "<%s [%d] - %s> <\"remoteFile:%s, localFile:%s\">", kSourceFile,
                __LINE__, kFunction, Text(remotePath).c_str(), Text(localPath).c_str());
    std::string path = KDX_MultiByteToUtf8(Text(localPath));
    long long size = 0;
    // An empty path counts as a missing file and gives 10043; other failures to examine or open
    // the file give 10021.
    int error = path.empty() ? ENOENT : qv::platform::RegularFileSize(path, &size);
    ReadFile local;
    if (error == ENOENT) {
      result = 10043;
    } else if (error != 0 || qv::platform::OpenStream(path, "rb", &local.file) != 0) {
      local.file = nullptr;
      result = 10021;
    }
    if (result != 0) {
      ResetCurlState();
      LogResult(__LINE__, kFunction, result);
      return result;
    }

    long long remoteSize = 0;
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle, CURLOPT_URL, GenFtpUrl(ip.c_str(), port, remotePath).c_str());
    EnableMaskedTrace(handle);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, kTransferSeconds);
    curl_easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, kTransferSeconds);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, ParseContentLength);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &remoteSize);
    // The size query's answer comes as body data too; it is dropped, never printed.
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, DiscardData);
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, qv::network::read_file);
    curl_easy_setopt(handle, CURLOPT_READDATA, local.file);
    curl_easy_setopt(handle, CURLOPT_FTP_CREATE_MISSING_DIRS, 1L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, FtpProgressThunk);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);

    // The first attempt sends the whole file even when resume is set; only later ones look for a
    // remainder. If 400 of 1000 bytes arrived before the break, the next attempt finds remoteSize
    // 400, seeks to 400 and appends the other 600. Without resume, each attempt starts at 0 and
    // overwrites.
    for (int attempt = 0; attempt < kUploadAttempts; ++attempt) {
      long long start = 0;
      if (attempt > 0 && resume != 0) {
        // Ask for the size of what the broken attempt left on the server.
        remoteSize = 0;
        // Upload off and no body turn the same handle into a size query, whose answer reaches
        // remoteSize through ParseContentLength.
        curl_easy_setopt(handle, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
        result = curl_easy_perform(handle);
        // Upload mode is restored before the result is examined, so that the next attempt finds it
        // whichever branch is taken.
        curl_easy_setopt(handle, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
        if (result == CURLE_REMOTE_FILE_NOT_FOUND) {
          remoteSize = 0;  // nothing arrived: the whole file goes again
        } else if (result != 0) {
          if (!qv::network::IsRetryableUploadFailure(result)) break;
          // A failed query uses up an attempt; after the last one its code is what Upload returns.
          continue;
        }
        // A remote file longer than the local one cannot be a part of it: it is rewritten.
        if (remoteSize > 0 && remoteSize <= size) start = remoteSize;
      }
      // The previous attempt has moved the read position, so it is set anew each time, also when
      // starting from 0.
      if (fseeko(local.file, start, SEEK_SET) != 0) {
        result = 10021;
        break;
      }
      // Set in both cases, because the handle would otherwise keep the append mode of an earlier
      // attempt.
      curl_easy_setopt(handle, CURLOPT_APPEND, start > 0 ? 1L : 0L);
      curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size - start));
      result = curl_easy_perform(handle);
      if (result == 0 || !qv::network::IsRetryableUploadFailure(result)) break;
    }
    if (result != 0) LogFailure(__LINE__, kFunction, result);
  } catch (const std::bad_alloc&) {
    result = 10008;
  } catch (...) {
    result = 10009;
  }
  ResetCurlState();
  LogResult(__LINE__, kFunction, result);
  return result;
}

int CKDXFtp::Dirlist(const char* remoteDir, std::vector<CKDXFtp::FILE_INFO>& list) {
  static const char kFunction[] = "CKDXFtp::Dirlist";
  int result = 0;
  try {
    // Emptied before the handle is checked, so no failure leaves the caller with entries of an
    // earlier listing.
    list.clear();
    if (handle == nullptr) return 10046;
    QV_WriteLog(QV_LOG_DEBUG, "<%s [%d] - %s> <\"remote:%s\">", kSourceFile, __LINE__, kFunction,
                Text(remoteDir).c_str());
    std::string folder = qv::network::FtpFolderPath(remoteDir);
    std::string listing;
    curl_easy_setopt(handle, CURLOPT_URL, GenFtpUrl(ip.c_str(), port, folder.c_str()).c_str());
    EnableMaskedTrace(handle);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, qv::network::write_string);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &listing);
    // Sets no timeouts of its own and so runs under the 15 seconds left by ResetCurlState.
    result = curl_easy_perform(handle);
    if (result != 0) {
      LogFailure(__LINE__, kFunction, result);
    } else {
      list = qv::network::ParseFtpListing(listing);
      for (const FILE_INFO& entry : list) {
        QV_WriteLog(QV_LOG_DEBUG, "<%s [%d] - %s> <\"fileInfo.name:%s\">", kSourceFile, __LINE__,
                    kFunction, entry.name.c_str());
      }
    }
  } catch (const std::bad_alloc&) {
    // The exception may come after the list was filled, for instance while its names are logged.
    list.clear();
    result = 10008;
  } catch (...) {
    list.clear();
    result = 10009;
  }
  ResetCurlState();
  return result;
}

// Answers 10044 without reading its arguments.
long KDX_ClientMonitor(const char*, long, const char*, long, const char*, const char*) { return 10044; }

long KDX_ClientSerMonitor(const char*, const char*) { return 10044; }
