// The C API of vorlan/vorlan.h: argument checks and the operating-system
// randomness in front of the scheme's calls, written once over the parameter
// set and bound to each set's names at the end of this file.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <span>

#include "lib/parallel_for.hpp"
#include "random/randombytes.h"
#include "scheme/kernels.hpp"
#include "scheme/pack.hpp"
#include "scheme/sign.hpp"
#include "scheme/verify_many.hpp"
#include "common/wipe.hpp"
#include "lib/statement.hpp"
#include "lib/statement_signing.hpp"
#include "vorlan/vorlan.h"
#include "vorlan/vorlan.hpp"

namespace vorlan::lib {

namespace {

static_assert(VORLAN_SEED_BYTES == 32);
static_assert(VORLAN_P1_PUBLICKEY_BYTES == P1::public_key_bytes && VORLAN_P1_SECRETKEY_BYTES == P1::secret_key_bytes &&
              VORLAN_P1_SIGNATURE_BYTES == P1::signature_bytes);
static_assert(VORLAN_P3_PUBLICKEY_BYTES == P3::public_key_bytes && VORLAN_P3_SECRETKEY_BYTES == P3::secret_key_bytes &&
              VORLAN_P3_SIGNATURE_BYTES == P3::signature_bytes);
static_assert(VORLAN_OK == result_ok && VORLAN_ERR_TOO_SHORT == result_too_short &&
              VORLAN_ERR_Z_RANGE == result_z_out_of_range && VORLAN_ERR_BAD_SIGNATURE == result_bad_digest &&
              VORLAN_ERR_SIGN_ATTEMPTS == result_sign_exhausted && VORLAN_ERR_SOURCE == result_source_failed &&
              VORLAN_ERR_RESERVED_PREFIX == result_refused_prefix &&
              VORLAN_ERR_MESSAGE_CHANGED == result_message_changed);
// The library's own codes, after the scheme's.
static_assert(VORLAN_ERR_PUBLIC_KEY == VORLAN_ERR_ARGUMENT - 1 && VORLAN_ERR_ARGUMENT == result_sign_exhausted - 1);

// A message may be null only when empty; the scheme then hashes zero bytes
// from a valid address.
bool message_ok(const uint8_t *&m, uint64_t mlen) {
  // The address is stored through the reference m and used after the return, so the byte has
  // static storage. A null m with mlen = 5 stays null and is refused.
  static constexpr uint8_t empty = 0;
  if (m == nullptr && mlen == 0) m = &empty;
  return m != nullptr;
}

// 32 bytes from the operating system, wiped when the call that drew them ends.
class fresh_seed {
 public:
  fresh_seed() { randombytes(bytes_, sizeof bytes_); }
  // With copies ruled out, the destructor's wipe covers the one buffer this class fills.
  fresh_seed(const fresh_seed &) = delete;
  fresh_seed &operator=(const fresh_seed &) = delete;
  ~fresh_seed() { wipe(bytes_); }
  const uint8_t *data() const { return bytes_; }

 private:
  uint8_t bytes_[VORLAN_SEED_BYTES];
};

// The scheme's key pair with its public key in the one form verify takes.
template <class P>
int reduced_keypair(uint8_t *pk, uint8_t *sk, const uint8_t *seed) {
  const int r = crypto_sign_keypair_derand<P>(pk, sk, seed);
  // Done in place on the finished pair, because verify, open, public_key_prepare and the batch
  // calls turn down a key that public_key_reduced rejects.
  reduce_public_key<P>(pk);
  return r;
}

template <class P>
int keypair_derand(uint8_t *pk, uint8_t *sk, const uint8_t *seed) {
  if (pk == nullptr || sk == nullptr || seed == nullptr) return VORLAN_ERR_ARGUMENT;
  return reduced_keypair<P>(pk, sk, seed);
}

template <class P>
int keypair(uint8_t *pk, uint8_t *sk) {
  if (pk == nullptr || sk == nullptr) return VORLAN_ERR_ARGUMENT;
  // Drawn after the argument checks, so a refused call takes no randomness. As a named local it
  // outlives the scheme's call, which reads it through data().
  const fresh_seed seed;
  return reduced_keypair<P>(pk, sk, seed.data());
}

// Every signing call of the library: the message read once, and refused
// when it begins like a file statement.
template <class P>
int sign_message(uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *sk, const uint8_t *rnd) {
  return signature_read_once<P>(sig, m, mlen, sk, rnd, statement_context_bytes());
}

template <class P>
int signature_derand(uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *sk, const uint8_t *rnd) {
  if (sig == nullptr || !message_ok(m, mlen) || sk == nullptr || rnd == nullptr) return VORLAN_ERR_ARGUMENT;
  return sign_message<P>(sig, m, mlen, sk, rnd);
}

template <class P>
int signature(uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *sk) {
  if (sig == nullptr || !message_ok(m, mlen) || sk == nullptr) return VORLAN_ERR_ARGUMENT;
  const fresh_seed rnd;
  return sign_message<P>(sig, m, mlen, sk, rnd.data());
}

template <class P>
int sign(uint8_t *sm, uint64_t *smlen, const uint8_t *m, uint64_t mlen, const uint8_t *sk) {
  if (sm == nullptr || smlen == nullptr || !message_ok(m, mlen) || sk == nullptr) return VORLAN_ERR_ARGUMENT;
  const fresh_seed rnd;
  uint8_t sig[P::signature_bytes];
  const int r = sign_message<P>(sig, m, mlen, sk, rnd.data());
  if (r != VORLAN_OK) return r;
  if (mlen != 0) std::memmove(sm + P::signature_bytes, m, static_cast<size_t>(mlen));
  std::memcpy(sm, sig, sizeof sig);
  *smlen = mlen + P::signature_bytes;
  return VORLAN_OK;
}

// The statement is built here, in the call's own buffer: no caller hands the
// signer bytes that begin with the context.
template <class P>
int statement_signature(uint8_t *sig, const uint8_t *digest, const char *comment, size_t comment_len,
                        const uint8_t *sk) {
  if (sig == nullptr || digest == nullptr || sk == nullptr || (comment == nullptr && comment_len != 0) ||
      comment_len > max_trusted_comment_bytes) {
    return VORLAN_ERR_ARGUMENT;
  }
  return sign_statement<P>(sig, digest, {comment_len != 0 ? comment : "", comment_len}, sk);
}

template <class P>
int open(uint8_t *m, uint64_t *mlen, const uint8_t *sm, uint64_t smlen, const uint8_t *pk) {
  // A null sm gets past this line with smlen = 0 alone, and the next line then reports it as too
  // short, so later steps have a non-null sm.
  if (mlen == nullptr || pk == nullptr || (sm == nullptr && smlen != 0)) return VORLAN_ERR_ARGUMENT;
  if (smlen < P::signature_bytes) return VORLAN_ERR_TOO_SHORT;
  // At exactly signature_bytes the message is empty and needs no output buffer; with one byte
  // more, a null m is refused.
  if (m == nullptr && smlen != P::signature_bytes) return VORLAN_ERR_ARGUMENT;
  if (!public_key_reduced<P>(pk)) return VORLAN_ERR_PUBLIC_KEY;
  uint8_t unused = 0;
  return crypto_sign_open<P>(m != nullptr ? m : &unused, mlen, sm, smlen, pk);
}

template <class P>
int verify(const uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *pk) {
  if (sig == nullptr || !message_ok(m, mlen) || pk == nullptr) return VORLAN_ERR_ARGUMENT;
  if (!public_key_reduced<P>(pk)) return VORLAN_ERR_PUBLIC_KEY;
  return crypto_sign_verify<P>(sig, m, mlen, pk);
}

// Prepared keys in the caller's buffers. The first word marks a buffer that
// holds one, of one kind and set: every call refuses any other buffer (never
// prepared, wiped, of the other set), since verifying under all-zero
// polynomials would accept forgeries.
template <class P>
struct alignas(8) prepared_public {
  uint64_t tag;
  expanded_public_key<P> key;
};

// Holds secret material in the caller's buffer. After a successful secret_key_prepare nothing here
// clears it; the caller does that with prepared_secret_key_wipe.
template <class P>
struct alignas(8) prepared_secret {
  uint64_t tag;
  expanded_secret_key<P> key;
};

// C callers reserve plain bytes of these sizes and the prepare calls build the struct in them, so
// a change in an expanded key's size has to reach the header.
static_assert(sizeof(prepared_public<P1>) == VORLAN_P1_PREPARED_PUBLIC_KEY_BYTES &&
              sizeof(prepared_secret<P1>) == VORLAN_P1_PREPARED_SECRET_KEY_BYTES &&
              sizeof(prepared_public<P3>) == VORLAN_P3_PREPARED_PUBLIC_KEY_BYTES &&
              sizeof(prepared_secret<P3>) == VORLAN_P3_PREPARED_SECRET_KEY_BYTES);
static_assert(alignof(prepared_public<P1>) == VORLAN_PREPARED_ALIGNMENT &&
              alignof(prepared_secret<P3>) == VORLAN_PREPARED_ALIGNMENT);

// "VORLAN" with the set's n and the kind in the low bytes.
template <class P>
constexpr uint64_t tag_of(uint64_t kind) {
  // The shift binds tighter than the or, so kind has the low four bits and n starts at bit 4. An n
  // of 1024 with kind 1 would end in 0x4001. Kind has to stay below 16 and n below 4096, or they
  // would run into the bits above them.
  return 0x564f524c414e0000u | uint64_t{P::n} << 4 | kind;
}
// Fallback for other types. The two specializations below are nonzero, so the tag 0 that
// public_key_prepare writes first matches neither.
template <class T>
constexpr uint64_t prepared_tag = 0;
template <class P>
constexpr uint64_t prepared_tag<prepared_public<P>> = tag_of<P>(1);
template <class P>
constexpr uint64_t prepared_tag<prepared_secret<P>> = tag_of<P>(2);

bool aligned(const uint8_t *p) { return reinterpret_cast<uintptr_t>(p) % VORLAN_PREPARED_ALIGNMENT == 0; }

// The prepared key a buffer holds, or null when it holds none of type T.
template <class T>
const T *held(const uint8_t *p) {
  // Null has its own test because its address, 0, would count as aligned. For an alignment of 8,
  // 0x1008 passes and 0x100c does not.
  if (p == nullptr || !aligned(p)) return nullptr;
  uint64_t tag;
  // Copied out as bytes, since the buffer may not hold a T yet; access through a T pointer waits
  // until the tag matches.
  std::memcpy(&tag, p, sizeof tag);
  // std::launder gives a usable pointer to the object a prepare call built in these bytes with
  // placement new.
  return tag == prepared_tag<T> ? std::launder(reinterpret_cast<const T *>(p)) : nullptr;
}

template <class P>
int public_key_prepare(uint8_t *prepared, const uint8_t *pk) {
  if (prepared == nullptr || !aligned(prepared)) return VORLAN_ERR_ARGUMENT;
  auto *out = new (prepared) prepared_public<P>;
  // Cleared before pk is looked at, so if the key is refused the buffer no longer passes held,
  // even if it had a good key before.
  out->tag = 0;
  if (pk == nullptr) return VORLAN_ERR_ARGUMENT;
  if (!public_key_reduced<P>(pk)) return VORLAN_ERR_PUBLIC_KEY;
  expand_public_key<P>(out->key, pk);
  // Set last, so a buffer counts as prepared only once the expansion is complete.
  out->tag = prepared_tag<prepared_public<P>>;
  return VORLAN_OK;
}

template <class P>
int verify_prepared(const uint8_t *prepared, const uint8_t *sig, const uint8_t *m, uint64_t mlen) {
  // public_key_reduced is not repeated in this call, because public_key_prepare sets the tag only
  // after that check has passed.
  const auto *key = held<prepared_public<P>>(prepared);
  if (key == nullptr || sig == nullptr || !message_ok(m, mlen)) return VORLAN_ERR_ARGUMENT;
  return verify_expanded<P>(sig, m, mlen, key->key);
}

template <class P>
void prepared_secret_key_wipe(uint8_t *prepared) {
  // Looks at neither alignment nor tag, so the buffer may be in whatever state, but it must have
  // the full prepared_secret size.
  if (prepared != nullptr) secure_wipe(prepared, sizeof(prepared_secret<P>));
}

template <class P>
int secret_key_prepare(uint8_t *prepared, const uint8_t *sk) {
  if (prepared == nullptr || !aligned(prepared)) return VORLAN_ERR_ARGUMENT;
  if (sk == nullptr) {
    prepared_secret_key_wipe<P>(prepared);  // whatever key it held is gone, not kept by a failed call
    return VORLAN_ERR_ARGUMENT;
  }
  // No step from here on returns an error, so the tag is written once, after the expansion.
  auto *out = new (prepared) prepared_secret<P>;
  expand_secret_key<P>(out->key, sk);
  out->tag = prepared_tag<prepared_secret<P>>;
  return VORLAN_OK;
}

template <class P>
int signature_prepared_derand(const uint8_t *prepared, uint8_t *sig, const uint8_t *m, uint64_t mlen,
                              const uint8_t *rnd) {
  const auto *key = held<prepared_secret<P>>(prepared);
  if (key == nullptr || sig == nullptr || !message_ok(m, mlen) || rnd == nullptr) return VORLAN_ERR_ARGUMENT;
  return signature_expanded_read_once<P>(sig, m, mlen, key->key, rnd, statement_context_bytes());
}

// A verification in progress in the caller's buffer: the signature's digest
// and the challenge hash's state, marked by its own tag (the set's, kind 3)
// from a successful init to final.
template <class P>
struct alignas(8) verify_state {
  uint64_t tag;
  uint8_t digest[32];
  keccak_stream st;
};
template <class P>
constexpr uint64_t prepared_tag<verify_state<P>> = tag_of<P>(3);
static_assert(sizeof(verify_state<P1>) <= VORLAN_VERIFY_STATE_BYTES &&
              sizeof(verify_state<P3>) <= VORLAN_VERIFY_STATE_BYTES);

template <class P>
verify_state<P> *held_state(uint8_t *state) {
  return const_cast<verify_state<P> *>(held<verify_state<P>>(state));
}

// A state of no verification, then the checks in verify's order; on success
// the state holds the verification begun.
template <class P, class Key>
int begin_verification(uint8_t *state, const uint8_t *sig, const Key &key) {
  auto *out = new (state) verify_state<P>;
  out->tag = 0;
  const int r = verify_begin<P>(out->st, out->digest, sig, key);
  if (r == VORLAN_OK) out->tag = prepared_tag<verify_state<P>>;
  return r;
}

template <class P>
int verify_init(uint8_t *state, const uint8_t *sig, const uint8_t *pk) {
  if (state == nullptr || !aligned(state)) return VORLAN_ERR_ARGUMENT;
  std::memset(state, 0, sizeof(verify_state<P>));
  if (sig == nullptr || pk == nullptr) return VORLAN_ERR_ARGUMENT;
  if (!public_key_reduced<P>(pk)) return VORLAN_ERR_PUBLIC_KEY;
  return begin_verification<P>(state, sig, pk);
}

template <class P>
int verify_init_prepared(uint8_t *state, const uint8_t *sig, const uint8_t *prepared) {
  if (state == nullptr || !aligned(state)) return VORLAN_ERR_ARGUMENT;
  std::memset(state, 0, sizeof(verify_state<P>));
  const auto *key = held<prepared_public<P>>(prepared);
  if (sig == nullptr || key == nullptr) return VORLAN_ERR_ARGUMENT;
  return begin_verification<P>(state, sig, key->key);
}

template <class P>
int verify_update(uint8_t *state, const uint8_t *m, size_t len) {
  verify_state<P> *v = held_state<P>(state);
  if (v == nullptr || (m == nullptr && len != 0)) return VORLAN_ERR_ARGUMENT;
  if (len != 0) verify_absorb<P>(v->st, m, len);
  return VORLAN_OK;
}

template <class P>
int verify_final(uint8_t *state) {
  verify_state<P> *v = held_state<P>(state);
  if (v == nullptr) return VORLAN_ERR_ARGUMENT;
  const int r = verify_end<P>(v->st, v->digest);
  secure_wipe(state, sizeof(verify_state<P>));  // holds no verification now
  return r;
}

template <class P>
int signature_prepared(const uint8_t *prepared, uint8_t *sig, const uint8_t *m, uint64_t mlen) {
  const auto *key = held<prepared_secret<P>>(prepared);
  if (key == nullptr || sig == nullptr || !message_ok(m, mlen)) return VORLAN_ERR_ARGUMENT;
  const fresh_seed rnd;
  return signature_expanded_read_once<P>(sig, m, mlen, key->key, rnd.data(), statement_context_bytes());
}

template <class P>
int verify_stream(const uint8_t *sig, vorlan_message_source next, void *context, const uint8_t *pk) {
  if (sig == nullptr || next == nullptr || pk == nullptr) return VORLAN_ERR_ARGUMENT;
  if (!public_key_reduced<P>(pk)) return VORLAN_ERR_PUBLIC_KEY;
  // context is passed on unchecked and may be null, since its meaning belongs to next. A failing
  // source has its own code, VORLAN_ERR_SOURCE.
  return crypto_sign_verify_source<P>(sig, message_source{next, context}, pk);
}

template <class P>
int public_key_from_secret(uint8_t *pk, const uint8_t *sk) {
  if (pk == nullptr || sk == nullptr) return VORLAN_ERR_ARGUMENT;
  vorlan::public_key_from_secret<P>(pk, sk);
  reduce_public_key<P>(pk);  // the one form keypair writes and verify takes
  return VORLAN_OK;
}

// Parallel arrays: item i uses element i of each. They belong to the caller and are borrowed until
// verify_batch returns.
struct batch {
  const uint8_t *const *sigs;
  const uint8_t *const *msgs;
  const uint64_t *mlens;
  const uint8_t *const *pks;
  int *results;
};

// verify_batch expands each distinct key once for a run of the items under
// it. It plans a window of items at a time on its own stack (nothing is
// allocated): the items of each key grouped together, each group cut into
// units small enough that every thread gets a share, and the units taken in
// packets of up to schedules<P>().keys_at_once units under distinct keys
// (the lanes of the set's permutation), whose keys are expanded side by side
// and whose items are hashed side by side.
constexpr size_t batch_window = 4096;

struct batch_plan {
  const batch *items;
  size_t base;                              // the window's first item
  uint16_t order[batch_window];             // offsets in the window, grouped by key
  uint16_t unit_start[batch_window + 1];    // unit u is order[unit_start[u] .. unit_start[u + 1])
  uint16_t packet_start[batch_window + 1];  // packet p is units packet_start[p] .. packet_start[p + 1] - 1
};

// The message of item i, null made the empty one (checked when planned).
const uint8_t *message_of(const batch &b, size_t i) {
  const uint8_t *m = b.msgs[i];
  (void)message_ok(m, b.mlens[i]);
  return m;
}

// The items of one unit, all under the key pk, verified under one expansion of it.
template <class P>
[[gnu::noinline]] void verify_under_one_key(const batch_plan &plan, const uint16_t *first, const uint16_t *last,
                                            const uint8_t *pk) {
  const batch &b = *plan.items;
  expanded_public_key<P> key;
  expand_public_key<P>(key, pk);
  for (const uint16_t *at = first; at != last; ++at) {
    const size_t i = plan.base + *at;
    b.results[i] = verify_expanded<P>(b.sigs[i], message_of(b, i), b.mlens[i], key);
  }
}

template <class P>
void verify_unit(const batch_plan &plan, size_t u) {
  const uint16_t *first = plan.order + plan.unit_start[u], *last = plan.order + plan.unit_start[u + 1];
  const uint8_t *pk = plan.items->pks[plan.base + *first];
  if (public_key_reduced<P>(pk)) {
    verify_under_one_key<P>(plan, first, last, pk);
  } else {
    for (const uint16_t *at = first; at != last; ++at) plan.items->results[plan.base + *at] = VORLAN_ERR_PUBLIC_KEY;
  }
}

// The units from..to-1 (at most keys units) under distinct keys: the usable
// keys' public polynomials expanded together, then their items keys_at_once
// at a time. keys bounds the stack the polynomials take.
template <class P, int keys_most>
[[gnu::noinline]] void verify_under_keys(const batch_plan &plan, size_t from, size_t to) {
  const batch &b = *plan.items;
  const uint8_t *pks[lanes_at_once];
  size_t units[lanes_at_once];
  int keys = 0;
  for (size_t u = from; u < to; ++u) {
    const uint16_t *first = plan.order + plan.unit_start[u], *last = plan.order + plan.unit_start[u + 1];
    const uint8_t *pk = b.pks[plan.base + *first];
    if (public_key_reduced<P>(pk)) {
      pks[keys] = pk;
      units[keys++] = u;
    } else {
      for (const uint16_t *at = first; at != last; ++at) b.results[plan.base + *at] = VORLAN_ERR_PUBLIC_KEY;
    }
  }
  if (keys == 0) return;
  ntt_poly_k<P> a[keys_most];
  ntt_poly_k<P> *outs[keys_most];
  for (int k = 0; k < keys; ++k) outs[k] = &a[k];
  expand_public_polys<P>(outs, pks, keys);

  item_under_polys<P> lanes[lanes_at_once];
  size_t index[lanes_at_once];
  int results[lanes_at_once];
  int held = 0;
  const int at_once = schedules<P>().keys_at_once;
  const auto flush = [&] {
    verify_side_by_side<P>(results, lanes, held);
    for (int l = 0; l < held; ++l) b.results[index[l]] = results[l];
    held = 0;
  };
  for (int k = 0; k < keys; ++k) {
    for (size_t at = plan.unit_start[units[k]]; at < plan.unit_start[units[k] + 1]; ++at) {
      const size_t i = plan.base + plan.order[at];
      lanes[held] = {b.sigs[i], message_of(b, i), b.mlens[i], pks[k], &a[k]};
      index[held++] = i;
      if (held == at_once) flush();
    }
  }
  if (held > 0) flush();
}

template <class P>
void verify_packet(void *context, size_t p) {
  const batch_plan &plan = *static_cast<const batch_plan *>(context);
  const size_t from = plan.packet_start[p], to = plan.packet_start[p + 1];
  if (to - from == 1) {
    verify_unit<P>(plan, from);  // one key: t unpacked once for all its items
  } else if (to - from <= 4) {
    verify_under_keys<P, 4>(plan, from, to);  // the stack of four keys where the 4-way Keccak takes them
  } else {
    verify_under_keys<P, lanes_at_once>(plan, from, to);
  }
}

// Bytes of the key that order the groups: any will do for grouping, which
// compares whole keys; these (from seed_a) differ between keys.
template <class P>
uint64_t key_fingerprint(const uint8_t *pk) {
  uint64_t f;
  // memcpy because a caller's key may sit at any address. Byte order changes the order of the
  // groups, not which items share a key.
  std::memcpy(&f, pk + P::packed_t_bytes, sizeof f);
  return f;
}

// Groups the window's items by key, cuts the groups into units and the units
// into packets; returns the number of packets. Items with a null argument get
// -5 here and no unit.
template <class P>
size_t plan_window(batch_plan &plan, size_t n, unsigned threads) {
  const batch &b = *plan.items;
  size_t valid = 0;
  for (size_t j = 0; j < n; ++j) {
    const size_t i = plan.base + j;
    const uint8_t *m = b.msgs[i];
    if (b.sigs[i] == nullptr || b.pks[i] == nullptr || !message_ok(m, b.mlens[i])) {
      b.results[i] = VORLAN_ERR_ARGUMENT;
    } else {
      plan.order[valid++] = static_cast<uint16_t>(j);
    }
  }
  const auto pk_of = [&](uint16_t j) { return b.pks[plan.base + j]; };
  std::sort(plan.order, plan.order + valid, [&](uint16_t x, uint16_t y) {
    const uint64_t fx = key_fingerprint<P>(pk_of(x)), fy = key_fingerprint<P>(pk_of(y));
    return fx != fy ? fx < fy : std::less<const uint8_t *>()(pk_of(x), pk_of(y));
  });
  const auto same_key = [&](size_t x, size_t y) {
    return pk_of(plan.order[x]) == pk_of(plan.order[y]) ||
           std::memcmp(pk_of(plan.order[x]), pk_of(plan.order[y]), P::public_key_bytes) == 0;
  };

  // Units of at most `most` items: about four per thread, so the threads
  // finish close together; each costs one expansion (about half a verification).
  const unsigned wanted = std::min(threads == 0 ? available_cores() : threads, max_threads);
  const size_t most = std::max<size_t>(1, (valid + 4 * wanted - 1) / (4 * wanted));
  size_t units = 0;
  const auto cut_group = [&](size_t from, size_t to) {
    const size_t parts = (to - from + most - 1) / most;
    for (size_t p = 0; p < parts; ++p) plan.unit_start[units++] = static_cast<uint16_t>(from + (to - from) * p / parts);
  };
  size_t group = 0;
  for (size_t at = 1; at <= valid; ++at) {
    const bool same = at < valid && (pk_of(plan.order[at]) == pk_of(plan.order[at - 1]) || same_key(at, group));
    if (same) continue;
    cut_group(group, at);
    group = at;
  }
  plan.unit_start[units] = static_cast<uint16_t>(valid);

  // Packets of up to keys_at_once units, each under another key than the one
  // before it (the parts of a group follow each other, so a unit under its
  // predecessor's key starts a new packet); smaller packets where that gives
  // each thread at least two.
  const size_t at_once = static_cast<size_t>(schedules<P>().keys_at_once);
  const size_t per_packet = wanted == 1 ? at_once : std::clamp<size_t>(units / (2 * size_t{wanted}), 1, at_once);
  size_t packets = 0, in_packet = 0;
  for (size_t u = 0; u < units; ++u) {
    if (u == 0 || in_packet == per_packet || same_key(plan.unit_start[u], plan.unit_start[u - 1])) {
      plan.packet_start[packets++] = static_cast<uint16_t>(u);
      in_packet = 0;
    }
    ++in_packet;
  }
  plan.packet_start[packets] = static_cast<uint16_t>(units);
  return packets;
}

template <class P>
int verify_batch(size_t count, const uint8_t *const *sigs, const uint8_t *const *msgs, const uint64_t *mlens,
                 const uint8_t *const *pks, int *results, unsigned threads) {
  if (count == 0) return VORLAN_OK;
  if (sigs == nullptr || msgs == nullptr || mlens == nullptr || pks == nullptr || results == nullptr) {
    return VORLAN_ERR_ARGUMENT;
  }
  const batch b{sigs, msgs, mlens, pks, results};
  batch_plan plan;
  plan.items = &b;
  for (plan.base = 0; plan.base < count; plan.base += batch_window) {
    const size_t packets = plan_window<P>(plan, std::min(batch_window, count - plan.base), threads);
    parallel_for(packets, threads, verify_packet<P>, &plan);
  }
  for (const int r : std::span(results, count)) {
    if (r != VORLAN_OK) return r;
  }
  return VORLAN_OK;
}

}  // namespace

template <class P>
int sign_statement(uint8_t *sig, const uint8_t *digest, std::string_view comment, const uint8_t *sk) {
  uint8_t statement[max_statement_bytes];
  const size_t len = write_statement(statement, P::name, digest, comment);
  const fresh_seed rnd;
  return signature_read_once<P>(sig, statement, len, sk, rnd.data(), {});
}

template <class P>
int sign_statement_prepared(uint8_t *sig, const uint8_t *digest, std::string_view comment, const uint8_t *prepared) {
  const auto *key = held<prepared_secret<P>>(prepared);
  if (key == nullptr) return VORLAN_ERR_ARGUMENT;
  uint8_t statement[max_statement_bytes];
  const size_t len = write_statement(statement, P::name, digest, comment);
  const fresh_seed rnd;
  return signature_expanded_read_once<P>(sig, statement, len, key->key, rnd.data(), {});
}

template <class P>
const uint8_t *secret_key_of_prepared(const uint8_t *prepared) {
  const auto *key = held<prepared_secret<P>>(prepared);
  return key != nullptr ? key->key.sk : nullptr;
}

template int sign_statement<P1>(uint8_t *, const uint8_t *, std::string_view, const uint8_t *);
template int sign_statement<P3>(uint8_t *, const uint8_t *, std::string_view, const uint8_t *);
template int sign_statement_prepared<P1>(uint8_t *, const uint8_t *, std::string_view, const uint8_t *);
template int sign_statement_prepared<P3>(uint8_t *, const uint8_t *, std::string_view, const uint8_t *);
template const uint8_t *secret_key_of_prepared<P1>(const uint8_t *);
template const uint8_t *secret_key_of_prepared<P3>(const uint8_t *);

}  // namespace vorlan::lib

#define VORLAN_DEFINE_SET(p, P)                                                                                      \
  int vorlan_##p##_keypair(uint8_t *pk, uint8_t *sk) { return vorlan::lib::keypair<vorlan::P>(pk, sk); }             \
  int vorlan_##p##_keypair_derand(uint8_t *pk, uint8_t *sk, const uint8_t seed[VORLAN_SEED_BYTES]) {                 \
    return vorlan::lib::keypair_derand<vorlan::P>(pk, sk, seed);                                                     \
  }                                                                                                                  \
  int vorlan_##p##_sign(uint8_t *sm, uint64_t *smlen, const uint8_t *m, uint64_t mlen, const uint8_t *sk) {          \
    return vorlan::lib::sign<vorlan::P>(sm, smlen, m, mlen, sk);                                                     \
  }                                                                                                                  \
  int vorlan_##p##_open(uint8_t *m, uint64_t *mlen, const uint8_t *sm, uint64_t smlen, const uint8_t *pk) {          \
    return vorlan::lib::open<vorlan::P>(m, mlen, sm, smlen, pk);                                                     \
  }                                                                                                                  \
  int vorlan_##p##_signature(uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *sk) {                     \
    return vorlan::lib::signature<vorlan::P>(sig, m, mlen, sk);                                                      \
  }                                                                                                                  \
  int vorlan_##p##_signature_derand(uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *sk,                \
                                    const uint8_t rnd[VORLAN_SEED_BYTES]) {                                          \
    return vorlan::lib::signature_derand<vorlan::P>(sig, m, mlen, sk, rnd);                                          \
  }                                                                                                                  \
  int vorlan_##p##_statement_signature(uint8_t *sig, const uint8_t digest[VORLAN_FILE_DIGEST_BYTES],                 \
                                       const char *comment, size_t comment_len, const uint8_t *sk) {                 \
    return vorlan::lib::statement_signature<vorlan::P>(sig, digest, comment, comment_len, sk);                       \
  }                                                                                                                  \
  int vorlan_##p##_verify(const uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *pk) {                  \
    return vorlan::lib::verify<vorlan::P>(sig, m, mlen, pk);                                                         \
  }                                                                                                                  \
  int vorlan_##p##_verify_stream(const uint8_t *sig, vorlan_message_source next, void *context, const uint8_t *pk) { \
    return vorlan::lib::verify_stream<vorlan::P>(sig, next, context, pk);                                            \
  }                                                                                                                  \
  int vorlan_##p##_public_key_from_secret(uint8_t *pk, const uint8_t *sk) {                                          \
    return vorlan::lib::public_key_from_secret<vorlan::P>(pk, sk);                                                   \
  }                                                                                                                  \
  int vorlan_##p##_verify_batch(size_t count, const uint8_t *const *sigs, const uint8_t *const *msgs,                \
                                const uint64_t *mlens, const uint8_t *const *pks, int *results, unsigned threads) {  \
    return vorlan::lib::verify_batch<vorlan::P>(count, sigs, msgs, mlens, pks, results, threads);                    \
  }                                                                                                                  \
  int vorlan_##p##_public_key_prepare(uint8_t *prepared, const uint8_t *pk) {                                        \
    return vorlan::lib::public_key_prepare<vorlan::P>(prepared, pk);                                                 \
  }                                                                                                                  \
  int vorlan_##p##_verify_prepared(const uint8_t *prepared, const uint8_t *sig, const uint8_t *m, uint64_t mlen) {   \
    return vorlan::lib::verify_prepared<vorlan::P>(prepared, sig, m, mlen);                                          \
  }                                                                                                                  \
  int vorlan_##p##_secret_key_prepare(uint8_t *prepared, const uint8_t *sk) {                                        \
    return vorlan::lib::secret_key_prepare<vorlan::P>(prepared, sk);                                                 \
  }                                                                                                                  \
  int vorlan_##p##_signature_prepared(const uint8_t *prepared, uint8_t *sig, const uint8_t *m, uint64_t mlen) {      \
    return vorlan::lib::signature_prepared<vorlan::P>(prepared, sig, m, mlen);                                       \
  }                                                                                                                  \
  int vorlan_##p##_signature_prepared_derand(const uint8_t *prepared, uint8_t *sig, const uint8_t *m, uint64_t mlen, \
                                             const uint8_t rnd[VORLAN_SEED_BYTES]) {                                 \
    return vorlan::lib::signature_prepared_derand<vorlan::P>(prepared, sig, m, mlen, rnd);                           \
  }                                                                                                                  \
  void vorlan_##p##_prepared_secret_key_wipe(uint8_t *prepared) {                                                    \
    vorlan::lib::prepared_secret_key_wipe<vorlan::P>(prepared);                                                      \
  }                                                                                                                  \
  int vorlan_##p##_verify_init(uint8_t *state, const uint8_t *sig, const uint8_t *pk) {                              \
    return vorlan::lib::verify_init<vorlan::P>(state, sig, pk);                                                      \
  }                                                                                                                  \
  int vorlan_##p##_verify_init_prepared(uint8_t *state, const uint8_t *sig, const uint8_t *prepared) {               \
    return vorlan::lib::verify_init_prepared<vorlan::P>(state, sig, prepared);                                       \
  }                                                                                                                  \
  int vorlan_##p##_verify_update(uint8_t *state, const uint8_t *m, size_t len) {                                     \
    return vorlan::lib::verify_update<vorlan::P>(state, m, len);                                                     \
  }                                                                                                                  \
  int vorlan_##p##_verify_final(uint8_t *state) { return vorlan::lib::verify_final<vorlan::P>(state); }

extern "C" {
// Expanded inside extern "C" so that the functions get C linkage and can be called from C.
VORLAN_DEFINE_SET(p1, P1)
VORLAN_DEFINE_SET(p3, P3)
}
