// Caches of kept-alive connections, DNS answers and TLS sessions lent to the HTTP executor's requests.
#include "network/transfer_cache.h"

#include <mutex>
#include <new>
#include <vector>

#include "platform/processes.h"

namespace qv::network {

struct TransferCache {
  CURLSH* share = nullptr;
  CURLM* multi = nullptr;                 // carries out one transfer at a time; may be null
  std::mutex locks[CURL_LOCK_DATA_LAST];  // one per kind of shared data
};

namespace {

// Caches kept for reuse; one beyond this is closed when it is given back.
constexpr size_t kMaxIdleCaches = 8;
// Kept-alive connections of a cache: CURLOPT_MAXCONNECTS's default for a lone easy handle.
constexpr long kMaxConnections = 5;
// The longest wait for activity before the transfer is driven on anyway (its time-outs).
constexpr int kPollMs = 1000;

void LockData(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  if (data >= 0 && data < CURL_LOCK_DATA_LAST) static_cast<TransferCache*>(user)->locks[data].lock();
}

void UnlockData(CURL*, curl_lock_data data, void* user) {
  if (data >= 0 && data < CURL_LOCK_DATA_LAST) static_cast<TransferCache*>(user)->locks[data].unlock();
}

void FreeCache(TransferCache* cache) {
  if (cache == nullptr) return;
  if (cache->multi != nullptr) curl_multi_cleanup(cache->multi);
  curl_share_cleanup(cache->share);
  delete cache;
}

// A new cache, or null when libcurl cannot make one.
TransferCache* NewCache() {
  auto* cache = new (std::nothrow) TransferCache;
  if (cache == nullptr) return nullptr;
  cache->share = curl_share_init();
  bool ok = cache->share != nullptr &&
            curl_share_setopt(cache->share, CURLSHOPT_LOCKFUNC, LockData) == CURLSHE_OK &&
            curl_share_setopt(cache->share, CURLSHOPT_UNLOCKFUNC, UnlockData) == CURLSHE_OK &&
            curl_share_setopt(cache->share, CURLSHOPT_USERDATA, cache) == CURLSHE_OK;
  for (curl_lock_data kind : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
    ok = ok && curl_share_setopt(cache->share, CURLSHOPT_SHARE, kind) == CURLSHE_OK;
  }
  if (!ok) {
    FreeCache(cache);
    return nullptr;
  }
  // Without a multi handle of its own, each transfer uses curl_easy_perform's.
  cache->multi = curl_multi_init();
  if (cache->multi != nullptr &&
      curl_multi_setopt(cache->multi, CURLMOPT_MAXCONNECTS, kMaxConnections) != CURLM_OK) {
    curl_multi_cleanup(cache->multi);
    cache->multi = nullptr;
  }
  return cache;
}

// The caches no request holds, the one given back last at the end. The caches belong to the
// process that made them: a forked child must not write into its parent's connections, so it
// leaves them alone and starts its own.
struct IdleCaches {
  std::mutex mutex;
  std::vector<TransferCache*> caches;
  std::vector<TransferCache*> parents;  // a parent process's caches, kept but never touched
  unsigned long owner = 0;

  // Sets the caches of another process aside; called with the mutex held.
  void AdoptProcess() {
    unsigned long self = platform::CurrentProcessId();
    if (owner == self) return;
    parents.insert(parents.end(), caches.begin(), caches.end());
    caches.clear();
    owner = self;
  }
};

// Never freed: a request on another thread may still give its cache back while the process
// exits, and the kernel closes the connections then.
IdleCaches& Idle() {
  static IdleCaches* idle = new IdleCaches;
  return *idle;
}

}  // namespace

TransferCacheLease::TransferCacheLease() : cache_(nullptr) {
  IdleCaches& idle = Idle();
  {
    std::lock_guard<std::mutex> lock(idle.mutex);
    idle.AdoptProcess();
    if (!idle.caches.empty()) {
      cache_ = idle.caches.back();
      idle.caches.pop_back();
    }
  }
  if (cache_ == nullptr) cache_ = NewCache();
}

TransferCacheLease::~TransferCacheLease() {
  if (cache_ == nullptr) return;
  IdleCaches& idle = Idle();
  {
    std::lock_guard<std::mutex> lock(idle.mutex);
    idle.AdoptProcess();
    if (idle.caches.size() < kMaxIdleCaches) {
      idle.caches.push_back(cache_);
      return;
    }
  }
  FreeCache(cache_);  // outside the lock: closing connections talks to their peers
}

CURLSH* TransferCacheLease::share() const { return cache_ != nullptr ? cache_->share : nullptr; }

CURLcode TransferCacheLease::Perform(CURL* handle) {
  CURLM* multi = cache_ != nullptr ? cache_->multi : nullptr;
  if (multi == nullptr || curl_multi_add_handle(multi, handle) != CURLM_OK) {
    return curl_easy_perform(handle);
  }
  CURLcode result = CURLE_OK;
  CURLMcode failed = CURLM_OK;
  for (;;) {
    int running = 0;
    failed = curl_multi_perform(multi, &running);
    if (failed != CURLM_OK) break;
    if (running == 0) {
      // A transfer that ended says how; one that does not is a fault of the multi handle.
      failed = CURLM_INTERNAL_ERROR;
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
          result = message->data.result;
          failed = CURLM_OK;
        }
      }
      break;
    }
    failed = curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
    if (failed != CURLM_OK) break;
  }
  curl_multi_remove_handle(multi, handle);
  if (failed != CURLM_OK) return failed == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
  return result;
}

void DiscardIdleTransferCaches() {
  std::vector<TransferCache*> caches;
  {
    IdleCaches& idle = Idle();
    std::lock_guard<std::mutex> lock(idle.mutex);
    idle.AdoptProcess();
    caches.swap(idle.caches);
  }
  for (TransferCache* cache : caches) FreeCache(cache);
}

}  // namespace qv::network
