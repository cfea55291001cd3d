// The two parameter sets as the tool names and sizes them, taken from the
// library's table of the sets.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "lib/sets.hpp"

namespace vorlan::cli {

enum class SetId { p1, p3 };

struct SetInfo {
  SetId id;
  std::string_view name;        // as in file headers: "Vorlan-p-III"
  std::string_view short_name;  // as on the command line: "p-III"
  size_t public_key_bytes;
  size_t secret_key_bytes;
  size_t signature_bytes;
};

// Built at compile time, so the tool's file-format code reads names and
// sizes without linking the library the table's calls belong to.
constexpr SetInfo set_row(SetId id, const lib::api_set &s) {
  return {id, s.name, s.short_name, s.public_key_bytes, s.secret_key_bytes, s.signature_bytes};
}
inline constexpr SetInfo set_table[] = {set_row(SetId::p1, lib::api_set_of<vorlan::p1>),
                                        set_row(SetId::p3, lib::api_set_of<vorlan::p3>)};

inline constexpr SetId default_set = SetId::p3;

inline const SetInfo &set_info(SetId id) { return set_table[id == SetId::p1 ? 0 : 1]; }

// Accepts the short and the full name: "p-I", "Vorlan-p-I".
inline std::optional<SetId> parse_set(std::string_view text) {
  for (const SetInfo &s : set_table)
    if (text == s.name || text == s.short_name) return s.id;
  return std::nullopt;
}

}  // namespace vorlan::cli
