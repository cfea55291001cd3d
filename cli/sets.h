// The two parameter sets as the tool names and sizes them.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "vorlan/vorlan.h"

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

inline constexpr SetInfo set_table[] = {
    {SetId::p1, "Vorlan-p-I", "p-I", VORLAN_P1_PUBLICKEY_BYTES, VORLAN_P1_SECRETKEY_BYTES, VORLAN_P1_SIGNATURE_BYTES},
    {SetId::p3, "Vorlan-p-III", "p-III", VORLAN_P3_PUBLICKEY_BYTES, VORLAN_P3_SECRETKEY_BYTES,
     VORLAN_P3_SIGNATURE_BYTES},
};

inline constexpr SetId default_set = SetId::p3;

inline const SetInfo &set_info(SetId id) { return set_table[id == SetId::p1 ? 0 : 1]; }

// Accepts the short and the full name: "p-I", "Vorlan-p-I".
inline std::optional<SetId> parse_set(std::string_view text) {
  for (const SetInfo &s : set_table)
    if (text == s.name || text == s.short_name) return s.id;
  return std::nullopt;
}

}  // namespace vorlan::cli
