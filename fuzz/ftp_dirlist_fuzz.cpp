// Fuzz harness: splitting of FTP folder listings, and the size header line of uploads.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "network/ftp_text.h"

// Gives the same raw bytes to two independent parsers, first as a whole folder listing and then as
// a single header line, and checks the limits their results must keep.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string listing(reinterpret_cast<const char*>(data), size);
  // Starts at 1 because text after the last newline is a line too: "a\nb" allows two entries.
  size_t lines = 1;
  for (char c : listing) lines += c == '\n';
  std::vector<CKDXFtp::FILE_INFO> entries = qv::network::ParseFtpListing(listing);
  qvfuzz::Check(entries.size() <= lines);
  for (const CKDXFtp::FILE_INFO& entry : entries) {
    qvfuzz::Check(!entry.name.empty() && entry.name[0] != '.');
    qvfuzz::Check(entry.name.find('\n') == std::string::npos);
    qvfuzz::Check(entry.name.size() <= listing.size());
    qvfuzz::Check(entry.fileInfoKind == 0 || entry.fileInfoKind == 1);
    qvfuzz::Check(entry.permissions.find_first_of(" \t\n") == std::string::npos);
  }
  long long length = -1;
  if (qv::network::ParseContentLengthLine(listing.data(), listing.size(), &length)) {
    qvfuzz::Check(length >= 0);
  }
  return 0;
}
