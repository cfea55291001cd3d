#include "cli/statement.h"

#include <algorithm>

#include "lib/statement.hpp"

namespace vorlan::cli {

std::vector<uint8_t> make_statement(SetId set, const FileDigest &digest, std::string_view trusted_comment) {
  std::vector<uint8_t> out(lib::max_statement_bytes);
  out.resize(lib::write_statement(out.data(), set_info(set).name, digest.data(), trusted_comment));
  return out;
}

bool looks_like_statement(std::span<const uint8_t> start) {
  return start.size() >= statement_context.size() &&
         std::equal(statement_context.begin(), statement_context.end(), start.begin());
}

}  // namespace vorlan::cli
