// The two parameter sets as the tool names and sizes them: the library's
// table of the sets.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "lib/sets.hpp"

namespace vorlan::cli {

using SetId = lib::set_id;
using SetInfo = lib::set_info;
using lib::set_table;

inline constexpr SetId default_set = SetId::p3;

constexpr const SetInfo &set_info(SetId id) { return lib::set_info_of(id); }

// Accepts the short and the full name: "p-I", "Vorlan-p-I".
inline std::optional<SetId> parse_set(std::string_view text) {
  for (const SetInfo &s : set_table)
    if (text == s.name || text == s.short_name) return s.id;
  return std::nullopt;
}

}  // namespace vorlan::cli
