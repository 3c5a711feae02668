// Caches of kept-alive connections, DNS answers and TLS sessions that the HTTP executor's easy
// handles are attached to, so that a request reuses what an earlier one, on any thread, set up.
#pragma once

#include <curl/curl.h>

namespace qv::network {

struct TransferCache;

// One libcurl share (connections, DNS, TLS sessions; never cookies) lent to one request for the
// life of the lease. libcurl 7.88 does not support one connection cache used by concurrent
// threads, so a cache serves one transfer at a time: a request borrows the cache that was given
// back last (its kept-alive connections with it), and requests running at the same time each
// get one of their own. Which connection a request may reuse is libcurl's own matching (host,
// port, proxy and its credentials, TLS settings).
class TransferCacheLease {
 public:
  TransferCacheLease();
  // Gives the cache back. Every easy handle attached to it must have been cleaned up first.
  ~TransferCacheLease();
  TransferCacheLease(const TransferCacheLease&) = delete;
  TransferCacheLease& operator=(const TransferCacheLease&) = delete;

  // The share to attach with CURLOPT_SHARE; null when none could be made (the request then runs
  // with a cache of its own, as a lone easy handle does).
  CURLSH* share() const;

  // Carries out the transfer of handle to its end, as curl_easy_perform does, on a multi handle
  // kept with the cache (so that a request does not make and tear down one of its own), with the
  // connection pool size of a lone easy handle. Without such a multi handle it is
  // curl_easy_perform itself. Not for a callback of a transfer that this lease carries out.
  CURLcode Perform(CURL* handle);

 private:
  TransferCache* cache_;
};

// Closes the connections of every cache that no request holds (a peer that is about to stop
// then sees its clients leave at once).
void DiscardIdleTransferCaches();

}  // namespace qv::network
