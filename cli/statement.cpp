/*
 * Builds a statement with the library's own function and copies its used bytes into a vector.
 */
#include "cli/statement.h"

namespace vorlan::cli {

std::vector<uint8_t> make_statement(SetId set, const FileDigest &digest, std::string_view trusted_comment) {
  const lib::statement_bytes s = lib::statement_of(set, digest, trusted_comment);
  return {s.bytes, s.bytes + s.size};
}

}  // namespace vorlan::cli
