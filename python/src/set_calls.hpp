// One parameter set as the module sees it: the library's own table of the two
// sets (lib/sets.hpp: name, sizes, the C calls that serve it). Both sets go
// through the same binding code; a new call (or a new set) is one more entry
// there.
#pragma once

#include <cstddef>

#include "lib/sets.hpp"

namespace vorlan::python {

using set_calls = lib::api_set;
inline constexpr const set_calls &p1_calls = lib::api_sets[0];
inline constexpr const set_calls &p3_calls = lib::api_sets[1];

// Room for the secret key of either set.
inline constexpr std::size_t max_secret_key_bytes =
    p1_calls.secret_key_bytes > p3_calls.secret_key_bytes ? p1_calls.secret_key_bytes : p3_calls.secret_key_bytes;

}  // namespace vorlan::python
