// A checksum list: one signature over the digests of many files.
//
//   vorlan checksums SHAKE256
//   <128 hex digits, SHAKE256 of the file>  <file name, as given to sign>
//   ...
//
// File names are UTF-8 text without control characters, so one name is one
// line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/digest.h"
#include "cli/result.h"

namespace vorlan::cli {

struct ChecksumEntry {
  std::string name;
  FileDigest digest;
};

// The list of the files, each read once.
Result<std::string> make_checksums(const std::vector<std::string> &files);

Result<std::vector<ChecksumEntry>> parse_checksums(std::string_view text);

}  // namespace vorlan::cli
