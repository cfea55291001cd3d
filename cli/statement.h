// The statement a prehashed signature signs in place of the file; its layout
// is lib/statement.hpp's, which the library's statement signing builds too.
// A whole-message signature signs a file's raw bytes, so the tool neither
// makes nor accepts one of a file that begins with the context: no such
// signature can pass for a prehashed one (lib/file_verify.hpp).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "cli/digest.h"
#include "cli/sets.h"
#include "lib/file_verify.hpp"
#include "lib/statement.hpp"

namespace vorlan::cli {

inline constexpr std::string_view statement_context = lib::statement_context;

// The trusted comment must have passed check_trusted_comment (keyfile.h).
std::vector<uint8_t> make_statement(SetId set, const FileDigest &digest, std::string_view trusted_comment);

// Whether a message starts with the context (so it could be a statement).
using lib::looks_like_statement;

}  // namespace vorlan::cli
