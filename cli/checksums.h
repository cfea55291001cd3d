// A checksum list: one signature over the digests of many files.
//
//   vorlan checksums SHAKE256
//   <128 hex digits, SHAKE256 of the file>  <file name, as given to sign>
//   ...
//
// File names are UTF-8 text without control characters, so one name is one
// line. They name regular files, relative to the directory the list is
// checked in: an absolute name or one with a ".." component, which reaches
// outside it, only when the user allows it.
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

// Whether name may stand in a list: text of one line that does not begin with
// a space and, unless allow_outside, neither absolute nor with a ".."
// component.
Result<void> check_list_name(std::string_view name, bool allow_outside);

// check_list_name, and the file is there and regular; nothing is read.
Result<void> check_listed_file(const std::string &name, bool allow_outside);

// The digest of a file a list names: a regular file only, refused without
// being read otherwise (a FIFO or /dev/zero would never end).
Result<FileDigest> digest_listed_file(const std::string &name);

// The list of the files, each read once.
Result<std::string> make_checksums(const std::vector<std::string> &files, bool allow_outside);

Result<std::vector<ChecksumEntry>> parse_checksums(std::string_view text);

}  // namespace vorlan::cli
