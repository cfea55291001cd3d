/*
 * Checks file signatures by passing the message, pulled piece by piece from a caller's callback,
 * to the set's own verify calls. verify_file_signature picks the path from the header: a whole
 * message streams straight into verify_stream, while a prehashed one is digested first and the
 * statement built from that digest is verified. Either result then goes through file_verdict,
 * which may restate a failure using the key ids.
 */
#include "lib/file_verify.hpp"

#include <algorithm>
#include <cstring>

namespace vorlan::lib {

int check_signature_for_key(const file_header &signature, set_id key_set, unsigned flags) {
  if (signature.kind != file_kind::signature) return VORLAN_ERR_FORMAT;
  // The set is compared before the flag, so a whole-message signature of another set gives
  // VORLAN_ERR_OTHER_SET even under VORLAN_FILE_PREHASHED_ONLY.
  if (signature.set != key_set) return VORLAN_ERR_OTHER_SET;
  if ((flags & VORLAN_FILE_PREHASHED_ONLY) != 0 && !signature.prehashed) return VORLAN_ERR_WHOLE_MESSAGE;
  return VORLAN_OK;
}

int digest_source(vorlan_message_source next, void *context, file_digest &digest) {
  file_digester h;
  while (true) {
    const uint8_t *chunk = nullptr;
    size_t len = 0;
    if (next(context, &chunk, &len) != 0) return VORLAN_ERR_SOURCE;
    // A zero length ends the message, so a source must not hand over an empty piece midway.
    if (len == 0) break;
    h.update({chunk, len});
  }
  digest = h.finish();
  return VORLAN_OK;
}

int bytes_source::next(void *context, const uint8_t **chunk, size_t *len) {
  bytes_source &s = *static_cast<bytes_source *>(context);
  *chunk = s.bytes.data();
  *len = s.done ? 0 : s.bytes.size();
  // The second call reports length 0, which ends the message; empty bytes end it on the first.
  s.done = true;
  return 0;
}

namespace {

// The message source of a whole-message check: hands on what next gives and
// keeps its first bytes, to see whether it begins like a statement.
struct watched_source {
  vorlan_message_source next;
  void *context;
  uint8_t head[statement_context.size()] = {};
  size_t head_bytes = 0;
  bool failed = false;

  static int pass_on(void *self, const uint8_t **chunk, size_t *len) {
    watched_source &w = *static_cast<watched_source *>(self);
    if (w.next(w.context, chunk, len) != 0) {
      w.failed = true;
      return 1;
    }
    const size_t take = std::min(sizeof w.head - w.head_bytes, *len);
    // A prefix split over several chunks is still gathered whole. Skipping a zero take keeps
    // memcpy from a chunk that may be null at the end.
    if (take != 0) std::memcpy(w.head + w.head_bytes, *chunk, take);
    w.head_bytes += take;
    return 0;
  }
};

// A source that fails at once: verify_stream refuses a malformed key or
// signature before it asks for the message, so this checks both alone.
int no_message(void *, const uint8_t **, size_t *) { return 1; }

}  // namespace

int verify_whole_message(set_id set, const uint8_t *sig, const uint8_t *pk, vorlan_message_source next, void *context) {
  watched_source w{next, context};
  const int r = api_set_of_id(set).verify_stream(sig, watched_source::pass_on, &w, pk);
  if (r == VORLAN_ERR_SOURCE && w.failed) return VORLAN_ERR_SOURCE;
  // Tested after verify_stream, since head fills only while that reads; it overrides even
  // VORLAN_OK.
  if (looks_like_statement({w.head, w.head_bytes})) return VORLAN_ERR_RESERVED_PREFIX;
  return r;
}

int verify_prehashed(set_id set, const uint8_t *sig, std::string_view trusted_comment, const uint8_t *pk,
                     vorlan_message_source next, void *context) {
  const api_set &calls = api_set_of_id(set);
  // VORLAN_ERR_SOURCE here means the key and signature passed their form checks and the message
  // was asked for; any other result is final.
  if (const int r = calls.verify_stream(sig, no_message, nullptr, pk); r != VORLAN_ERR_SOURCE) return r;
  file_digest digest;
  if (const int r = digest_source(next, context, digest); r != VORLAN_OK) return r;
  const statement_bytes s = statement_of(set, digest, trusted_comment);
  return calls.verify(sig, s.bytes, s.size, pk);
}

int file_verdict(int r, const key_id &signature_id, const key_id &key) {
  // A signature that verifies stays VORLAN_OK even if its id differs: the id only explains
  // failures.
  if (r == VORLAN_OK || r == VORLAN_ERR_PUBLIC_KEY || r == VORLAN_ERR_SOURCE || r == VORLAN_ERR_RESERVED_PREFIX)
    return r;
  return signature_id != key ? VORLAN_ERR_OTHER_KEY : r;
}

int verify_file_signature(const file_header &header, const uint8_t *sig,
                          std::optional<std::string_view> trusted_comment, const uint8_t *pk, const key_id &key,
                          vorlan_message_source next, void *context) {
  // pk is read as a key of header.set without comparing sets, so check_signature_for_key belongs
  // before this call.
  const int r = header.prehashed ? verify_prehashed(header.set, sig, trusted_comment.value_or(""), pk, next, context)
                                 : verify_whole_message(header.set, sig, pk, next, context);
  return file_verdict(r, header.id, key);
}

}  // namespace vorlan::lib
