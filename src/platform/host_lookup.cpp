// Blocking host-name lookup through getaddrinfo (thread-safe, unlike gethostbyname).
#include "platform/host_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace qv::platform {

// Asks the system resolver for a host's IPv4 addresses and canonical name, and copies both out of
// the result list before freeing it. On failure the outputs keep their old contents.
bool LookupHost(const std::string& host, std::string* canonicalName,
                std::vector<std::string>* addresses) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Fixing one socket type keeps getaddrinfo from repeating each address for every type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return false;
  canonicalName->clear();
  addresses->clear();
  // The canonical name is attached to the first entry alone.
  if (list != nullptr && list->ai_canonname != nullptr) *canonicalName = list->ai_canonname;
  for (addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    char text[INET_ADDRSTRLEN];
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
    if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr) {
      addresses->push_back(text);
    }
  }
  ::freeaddrinfo(list);
  return true;
}

}  // namespace qv::platform
