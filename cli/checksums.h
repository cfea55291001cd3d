// A checksum list: one signature over the digests of many files. The tool
// writes its own form:
//
//   vorlan checksums SHAKE256
//   <128 hex digits, SHAKE256 of the file>  <file name, as given to sign>
//   ...
//
// and also reads the lists sha256sum and sha512sum write, which people
// already publish, one file a line in any of their three forms:
//
//   <64 or 128 hex digits>  <name>        (text mode)
//   <64 or 128 hex digits> *<name>        (binary mode; the same bytes are read)
//   SHA256 (<name>) = <64 hex digits>     (--tag; SHA512 with 128)
//
// where a line that begins with a backslash has its name escaped (\\ for a
// backslash, \n and \r for a line feed and a carriage return).
//
// File names are UTF-8 text without control characters, so one name is one
// line. They name regular files, relative to the directory the list is
// checked in: an absolute name or one with a ".." component, which reaches
// outside it, only when the user allows it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/digest.h"
#include "cli/result.h"

namespace vorlan::cli {

// The digest a list entry records.
enum class ListHash { shake256, sha256, sha512 };

struct ChecksumEntry {
  std::string name;
  ListHash hash;
  std::vector<uint8_t> digest;  // 64 bytes (SHAKE256, SHA-512) or 32 (SHA-256)
};

// Whether name may stand in a list: text of one line that does not begin with
// a space and, unless allow_outside, neither absolute nor with a ".."
// component.
Result<void> check_list_name(std::string_view name, bool allow_outside);

// check_list_name, and the file is there and regular; nothing is read.
Result<void> check_listed_file(const std::string &name, bool allow_outside);

// The digest of a file a list names: a regular file only, refused without
// being read otherwise (a FIFO or /dev/zero would never end).
Result<std::vector<uint8_t>> digest_listed_file(const std::string &name, ListHash hash);

// The list of the files in the tool's own form, each read once.
Result<std::string> make_checksums(const std::vector<std::string> &files, bool allow_outside);

// A list in any of the forms above; every line must be an entry, and every
// name text (check_list_name with allow_outside).
Result<std::vector<ChecksumEntry>> parse_checksums(std::string_view text);

// Whether text is a list in the tool's own form, the only one sign writes
// and so replaces.
bool is_vorlan_checksums(std::string_view text);

}  // namespace vorlan::cli
