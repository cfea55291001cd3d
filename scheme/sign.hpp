// The scheme's calls for a parameter set P (P1 or P3): key generation, signing,
// verification. The random bytes of key generation and signing are arguments,
// and every output is a fixed function of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "scheme/params_p1.hpp"
#include "scheme/params_p3.hpp"
#include "scheme/poly.hpp"
#include "sha3/fips202.h"

namespace vorlan {

// Result codes.
inline constexpr int result_ok = 0;
inline constexpr int result_too_short = -1;        // signed message shorter than a signature
inline constexpr int result_z_out_of_range = -2;   // a response coefficient outside -(B-L_S) .. B-L_S
inline constexpr int result_bad_digest = -3;       // the recomputed challenge differs
inline constexpr int result_sign_exhausted = -4;   // every distinct signing attempt was rejected
inline constexpr int result_source_failed = -7;    // the message source of a streamed verification failed
inline constexpr int result_refused_prefix = -8;   // the message begins with a prefix its signer refuses
inline constexpr int result_message_changed = -9;  // the message changed while it was being signed
// (-5 and -6 are the library's own: a bad argument, an unusable public key)

// A message handed over piece by piece: next sets *chunk and *len to the next
// piece and returns 0, with *len 0 once the message has ended; a nonzero
// return means the message could not be read.
struct message_source {
  int (*next)(void *context, const uint8_t **chunk, size_t *len);
  void *context;
};

// The customisation value of sample_y carries only the nonce's low byte, so
// attempt 256 + j would repeat attempt j: after 256 rejected attempts in a row
// no later attempt could succeed, and signing gives up instead of looping.
// (With the scheme's acceptance rates this never happens in practice.)
inline constexpr int max_sign_attempts = 256;

// Sum of the h largest absolute coefficients of c is at most bound. h branch-free
// bubble passes over signed 16-bit absolute values; equal values count separately.
// c is sampler output, |c[j]| <= 10 m + 9 (129 or 149): the range the vector
// kernel counts in (the portable passes take any 16-bit value).
template <class P>
bool check_largest_sum(const int64_t *c, int64_t bound);

// Key pair from the 32 random bytes of key generation.
template <class P>
int crypto_sign_keypair_derand(uint8_t *pk, uint8_t *sk, const uint8_t seed[32]);

// Detached signature (the first signature_bytes of the signed message) from the
// 32 random bytes of signing. sig is written only on success.
template <class P>
[[nodiscard]] int crypto_sign_signature_derand(uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *sk,
                                               const uint8_t rnd[32]);

// Verifies a detached signature of exactly signature_bytes over m: 0, -2 or -3.
template <class P>
[[nodiscard]] int crypto_sign_verify(const uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *pk);

// As crypto_sign_verify, the message read piece by piece from source (after
// the range test and the ring products, so a malformed signature reads
// nothing): 0, -2, -3 or -7.
template <class P>
[[nodiscard]] int crypto_sign_verify_source(const uint8_t *sig, const message_source &source, const uint8_t *pk);

// The public key of a secret key, computed from its s, e_1 .. e_k and seed_a
// as key generation computes it.
template <class P>
void public_key_from_secret(uint8_t *pk, const uint8_t *sk);

// Signed message sm = signature || m from rnd; sm and smlen untouched on failure.
template <class P>
[[nodiscard]] int crypto_sign_derand(uint8_t *sm, uint64_t *smlen, const uint8_t *m, uint64_t mlen, const uint8_t *sk,
                                     const uint8_t rnd[32]);

// Key generation and signing with their 32 bytes drawn from randombytes are
// scheme/nist_api.hpp, a layer of their own: the scheme draws nothing itself.
// Opens sm: 0 with m holding exactly the bytes that were verified (copied from
// sm once, whatever happens to sm meanwhile) and *mlen set; -1 or -2 with m and
// mlen untouched; -3 with the smlen - signature_bytes bytes of m zeroed and
// mlen untouched.
template <class P>
[[nodiscard]] int crypto_sign_open(uint8_t *m, uint64_t *mlen, const uint8_t *sm, uint64_t smlen, const uint8_t *pk);

// A public key decoded once for many verifications: the public polynomials
// a_1 .. a_k in the transform domain and t unpacked. Plain verification builds
// one on its stack for each call.
template <class P>
struct expanded_public_key {
  ntt_poly_k<P> a;
  uint32_t t[P::kn];
};

// Fills key from pk. t is taken as stored (values below 2^q_log, not checked against q).
template <class P>
void expand_public_key(expanded_public_key<P> &key, const uint8_t *pk);

// crypto_sign_verify with the key already expanded: the same result for the same bytes.
template <class P>
[[nodiscard]] int verify_expanded(const uint8_t *sig, const uint8_t *m, uint64_t mlen,
                                  const expanded_public_key<P> &key);

// Verification of a message that comes piece by piece after the signature:
// verify_begin does what crypto_sign_verify_source does before it reads the
// message (the range test, then the ring products, their rounded bytes
// absorbed into st) and keeps the signature's digest (result_ok or
// result_z_out_of_range, st untouched on the latter); verify_absorb takes the
// message's pieces in order; verify_end hashes, wipes st and compares
// (result_ok or result_bad_digest). The same hash, in the same order, as
// every other verification.
template <class P>
[[nodiscard]] int verify_begin(keccak_stream &st, uint8_t digest[32], const uint8_t *sig,
                               const expanded_public_key<P> &key);
template <class P>
[[nodiscard]] int verify_begin(keccak_stream &st, uint8_t digest[32], const uint8_t *sig, const uint8_t *pk);
template <class P>
void verify_absorb(keccak_stream &st, const uint8_t *m, size_t len);
template <class P>
[[nodiscard]] int verify_end(keccak_stream &st, const uint8_t digest[32]);

// A secret key with its public polynomials, for a signer of many messages. It
// holds the secret key itself: whoever owns one wipes all of it.
template <class P>
struct expanded_secret_key {
  ntt_poly_k<P> a;
  uint8_t sk[P::secret_key_bytes];
};

template <class P>
void expand_secret_key(expanded_secret_key<P> &key, const uint8_t *sk);

// Signing that reads the message once, for messages another thread or process
// may change during the call: crypto_sign_signature_derand reads m once for
// the per-signature seed and again in each attempt's challenge, and a
// signature whose mask came from one message and whose challenge from
// another gives up the secret key beside a second signature under the same
// seed. Here a message of up to message_copy_bytes is copied once and every
// pass reads the copy; a longer one is read where it lies, and an accepted
// attempt counts only once a last pass, hashing each chunk it copies aside
// both as the seed and as the challenge, gives back the call's seed and the
// attempt's digest (else -9: the message changed). A message that begins, as
// read, with the `refused` bytes (none when empty) gets -8 and no signature.
// Otherwise the same signature as crypto_sign_signature_derand.
inline constexpr uint64_t message_copy_bytes = 4096;

template <class P>
[[nodiscard]] int signature_read_once(uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *sk,
                                      const uint8_t rnd[32], std::span<const uint8_t> refused);

// signature_read_once with the key already expanded: the same signature.
template <class P>
[[nodiscard]] int signature_expanded_read_once(uint8_t *sig, const uint8_t *m, uint64_t mlen,
                                               const expanded_secret_key<P> &key, const uint8_t rnd[32],
                                               std::span<const uint8_t> refused);

namespace detail {
// Signing with an explicit attempt limit, so tests can reach the limit.
template <class P>
int sign_signature_limited(uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *sk, const uint8_t rnd[32],
                           int max_attempts);
// Makes every signing compute w attempts together (1 or 2), whatever the
// kernel set chooses; 0 gives the choice back. The signatures are the same.
void force_sign_attempts_together(int w);
// Makes the read-once signing's confirming pass run its two sponges one
// after the other (1) or side by side in lanes (2); 0 gives the choice back
// to the kernel set. The results are the same.
void force_confirm_sponges_together(int w);
}  // namespace detail

#define VORLAN_DECLARE_SET(P)                                                                                         \
  extern template bool check_largest_sum<P>(const int64_t *, int64_t);                                                \
  extern template int crypto_sign_keypair_derand<P>(uint8_t *, uint8_t *, const uint8_t *);                           \
  extern template int crypto_sign_signature_derand<P>(uint8_t *, const uint8_t *, uint64_t, const uint8_t *,          \
                                                      const uint8_t *);                                               \
  extern template int crypto_sign_verify<P>(const uint8_t *, const uint8_t *, uint64_t, const uint8_t *);             \
  extern template int crypto_sign_verify_source<P>(const uint8_t *, const message_source &, const uint8_t *);         \
  extern template void public_key_from_secret<P>(uint8_t *, const uint8_t *);                                         \
  extern template int crypto_sign_derand<P>(uint8_t *, uint64_t *, const uint8_t *, uint64_t, const uint8_t *,        \
                                            const uint8_t *);                                                         \
  extern template int crypto_sign_open<P>(uint8_t *, uint64_t *, const uint8_t *, uint64_t, const uint8_t *);         \
  extern template int detail::sign_signature_limited<P>(uint8_t *, const uint8_t *, uint64_t, const uint8_t *,        \
                                                        const uint8_t *, int);                                        \
  extern template void expand_public_key<P>(expanded_public_key<P> &, const uint8_t *);                               \
  extern template int verify_expanded<P>(const uint8_t *, const uint8_t *, uint64_t, const expanded_public_key<P> &); \
  extern template int verify_begin<P>(keccak_stream &, uint8_t *, const uint8_t *, const expanded_public_key<P> &);   \
  extern template int verify_begin<P>(keccak_stream &, uint8_t *, const uint8_t *, const uint8_t *);                  \
  extern template void verify_absorb<P>(keccak_stream &, const uint8_t *, size_t);                                    \
  extern template int verify_end<P>(keccak_stream &, const uint8_t *);                                                \
  extern template void expand_secret_key<P>(expanded_secret_key<P> &, const uint8_t *);                               \
  extern template int signature_read_once<P>(uint8_t *, const uint8_t *, uint64_t, const uint8_t *, const uint8_t *,  \
                                             std::span<const uint8_t>);                                               \
  extern template int signature_expanded_read_once<P>(uint8_t *, const uint8_t *, uint64_t,                           \
                                                      const expanded_secret_key<P> &, const uint8_t *,                \
                                                      std::span<const uint8_t>);
VORLAN_DECLARE_SET(P1)
VORLAN_DECLARE_SET(P3)
#undef VORLAN_DECLARE_SET

}  // namespace vorlan
