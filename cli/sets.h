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

// ASCII letters compared without their case.
inline bool same_ignoring_case(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Accepts the short and the full name in any case: "p-I", "P-I",
// "Vorlan-p-I", "vorlan-p-i". The names differ in more than case, so none
// can stand for the other set.
inline std::optional<SetId> parse_set(std::string_view text) {
  for (const SetInfo &s : set_table)
    if (same_ignoring_case(text, s.name) || same_ignoring_case(text, s.short_name)) return s.id;
  return std::nullopt;
}

}  // namespace vorlan::cli
