// SHAKE256 of files, 64 bytes, in one streaming pass: what a prehashed
// signature and a checksum list record of a file (lib/file_digest.hpp).
#pragma once

#include <string>
#include <string_view>

#include "cli/files.h"
#include "cli/result.h"
#include "lib/file_digest.hpp"
#include "lib/statement.hpp"

namespace vorlan::cli {

inline constexpr size_t file_digest_bytes = lib::file_digest_bytes;
inline constexpr std::string_view file_digest_name = lib::file_digest_name;
using FileDigest = lib::file_digest;
using Shake256 = lib::file_digester;

// The digest of everything left in the stream.
Result<FileDigest> digest_stream(InputStream &in);

// The digest of a file ("-": standard input).
Result<FileDigest> digest_file(const std::string &path);

}  // namespace vorlan::cli
