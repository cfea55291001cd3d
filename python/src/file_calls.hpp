// The per-set calls of the vorlan tool's files, which lib/sets.hpp's table
// does not carry: one row per set, in the order of lib::api_sets, so a row
// is found from the set's own row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "set_calls.hpp"
#include "vorlan/vorlan.h"

namespace vorlan::python {

struct file_calls {
  int (*file_sign)(char *out, std::size_t out_cap, std::size_t *out_len, vorlan_message_source next, void *context,
                   const char *trusted_comment, std::size_t trusted_comment_len, const char *comment,
                   std::size_t comment_len, const uint8_t *sk);
  int (*file_sign_prepared)(char *out, std::size_t out_cap, std::size_t *out_len, vorlan_message_source next,
                            void *context, const char *trusted_comment, std::size_t trusted_comment_len,
                            const char *comment, std::size_t comment_len, const uint8_t *prepared);
  int (*public_key_file)(char *out, std::size_t out_cap, std::size_t *out_len, const uint8_t *pk, const char *comment,
                         std::size_t comment_len);
  std::size_t file_signature_max_bytes;
  std::size_t public_key_file_max_bytes;
};

inline constexpr file_calls file_call_rows[] = {
    {vorlan_p1_file_sign, vorlan_p1_file_sign_prepared, vorlan_p1_public_key_file, VORLAN_P1_FILE_SIGNATURE_MAX_BYTES,
     VORLAN_P1_PUBLIC_KEY_FILE_MAX_BYTES},
    {vorlan_p3_file_sign, vorlan_p3_file_sign_prepared, vorlan_p3_public_key_file, VORLAN_P3_FILE_SIGNATURE_MAX_BYTES,
     VORLAN_P3_PUBLIC_KEY_FILE_MAX_BYTES},
};
static_assert(VORLAN_P1_PUBLICKEY_BYTES == p1_calls.public_key_bytes &&
                  VORLAN_P3_PUBLICKEY_BYTES == p3_calls.public_key_bytes,
              "the rows follow lib::api_sets");

inline const file_calls &file_calls_of(const set_calls &set) { return file_call_rows[&set == &p1_calls ? 0 : 1]; }

// The set whose calls report `id` (VORLAN_ID_P1, VORLAN_ID_P3) for what they read.
inline const set_calls &set_of_id(int id) { return id == p1_calls.id ? p1_calls : p3_calls; }

}  // namespace vorlan::python
