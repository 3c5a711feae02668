// Blocking host-name lookup: canonical name and IPv4 addresses.
#pragma once

#include <string>
#include <vector>

namespace qv::platform {

// Resolves host; false when the lookup fails. addresses gets the IPv4 addresses as dotted text.
bool LookupHost(const std::string& host, std::string* canonicalName,
                std::vector<std::string>* addresses);

}  // namespace qv::platform
