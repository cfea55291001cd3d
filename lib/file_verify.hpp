// Verifying the tool's file signatures: the steps and refusals that the
// library's file calls and the vorlan tool's verify both take, over the C API
// of the set (lib/sets.hpp), so each rule is written once.
//
// A signature is checked under a key of its own set; a whole-message
// signature of a message that begins with the statement context is refused
// (VORLAN_ERR_RESERVED_PREFIX), as the signing calls refuse to make one, so
// none can pass for a prehashed signature; a signature that fails and names
// another key id than the key's is reported as another key's
// (VORLAN_ERR_OTHER_KEY), which the id is trusted to tell and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "lib/file_digest.hpp"
#include "lib/keyfile.hpp"
#include "lib/sets.hpp"
#include "vorlan/vorlan.h"

namespace vorlan::lib {

// 0, or why a file with this header is not a signature to check under a key
// of key_set: VORLAN_ERR_FORMAT (not a signature), VORLAN_ERR_OTHER_SET, or
// VORLAN_ERR_WHOLE_MESSAGE (flags hold VORLAN_FILE_PREHASHED_ONLY).
int check_signature_for_key(const file_header &signature, set_id key_set, unsigned flags);

// The statement a prehashed signature of a file with this digest signs.
struct statement_bytes {
  uint8_t bytes[max_statement_bytes];
  size_t size;
};
inline statement_bytes statement_of(set_id set, const file_digest &digest, std::string_view trusted_comment) {
  statement_bytes s;
  s.size = write_statement(s.bytes, set_info_of(set).name, digest.data(), trusted_comment);
  return s;
}

// The SHAKE256 digest of what next(context) hands over: 0, or
// VORLAN_ERR_SOURCE when next fails.
int digest_source(vorlan_message_source next, void *context, file_digest &digest);

// A message source over bytes in memory, handed over in one piece.
struct bytes_source {
  std::span<const uint8_t> bytes;
  bool done = false;
  static int next(void *context, const uint8_t **chunk, size_t *len);
};

// The scheme's result of a whole-message signature sig of the message
// next(context) hands over, as verify_stream gives it, except
// VORLAN_ERR_RESERVED_PREFIX for a message that begins with the context
// (whatever the signature) and VORLAN_ERR_SOURCE first of all.
int verify_whole_message(set_id set, const uint8_t *sig, const uint8_t *pk, vorlan_message_source next, void *context);

// The scheme's result of a prehashed signature sig of that message with
// trusted_comment: a malformed key or signature (VORLAN_ERR_PUBLIC_KEY,
// VORLAN_ERR_Z_RANGE) refused before the message is read, then
// VORLAN_ERR_SOURCE, then the check of the statement.
int verify_prehashed(set_id set, const uint8_t *sig, std::string_view trusted_comment, const uint8_t *pk,
                     vorlan_message_source next, void *context);

// The result of a check that gave r, told apart by the ids: a signature that
// fails and names another key than key is another key's (VORLAN_ERR_OTHER_KEY);
// an unusable key, a read failure and the refused prefix stay what they are.
int file_verdict(int r, const key_id &signature_id, const key_id &key);

// A signature (header, payload, trusted comment of a prehashed one) under a
// public key of its set with that key's id: the whole check, with its verdict.
int verify_file_signature(const file_header &header, const uint8_t *sig,
                          std::optional<std::string_view> trusted_comment, const uint8_t *pk, const key_id &key,
                          vorlan_message_source next, void *context);

}  // namespace vorlan::lib
