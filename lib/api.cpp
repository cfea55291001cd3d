// The C API of vorlan/vorlan.h: argument checks and the operating-system
// randomness in front of the scheme's calls, written once over the parameter
// set and bound to each set's names at the end of this file.
#include <cstdint>
#include <span>

#include "lib/parallel_for.hpp"
#include "random/randombytes.h"
#include "scheme/sign.hpp"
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
              VORLAN_ERR_SIGN_ATTEMPTS == result_sign_exhausted && VORLAN_ERR_SOURCE == result_source_failed);

// A message may be null only when empty; the scheme then hashes zero bytes
// from a valid address.
bool message_ok(const uint8_t *&m, uint64_t mlen) {
  static constexpr uint8_t empty = 0;
  if (m == nullptr && mlen == 0) m = &empty;
  return m != nullptr;
}

// 32 bytes from the operating system, wiped when the call that drew them ends.
class fresh_seed {
 public:
  fresh_seed() { randombytes(bytes_, sizeof bytes_); }
  fresh_seed(const fresh_seed &) = delete;
  fresh_seed &operator=(const fresh_seed &) = delete;
  ~fresh_seed() { wipe(bytes_); }
  const uint8_t *data() const { return bytes_; }

 private:
  uint8_t bytes_[VORLAN_SEED_BYTES];
};

template <class P>
int keypair_derand(uint8_t *pk, uint8_t *sk, const uint8_t *seed) {
  if (pk == nullptr || sk == nullptr || seed == nullptr) return VORLAN_ERR_ARGUMENT;
  return crypto_sign_keypair_derand<P>(pk, sk, seed);
}

template <class P>
int keypair(uint8_t *pk, uint8_t *sk) {
  if (pk == nullptr || sk == nullptr) return VORLAN_ERR_ARGUMENT;
  const fresh_seed seed;
  return crypto_sign_keypair_derand<P>(pk, sk, seed.data());
}

template <class P>
int signature_derand(uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *sk, const uint8_t *rnd) {
  if (sig == nullptr || !message_ok(m, mlen) || sk == nullptr || rnd == nullptr) return VORLAN_ERR_ARGUMENT;
  return crypto_sign_signature_derand<P>(sig, m, mlen, sk, rnd);
}

template <class P>
int signature(uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *sk) {
  if (sig == nullptr || !message_ok(m, mlen) || sk == nullptr) return VORLAN_ERR_ARGUMENT;
  const fresh_seed rnd;
  return crypto_sign_signature_derand<P>(sig, m, mlen, sk, rnd.data());
}

template <class P>
int sign(uint8_t *sm, uint64_t *smlen, const uint8_t *m, uint64_t mlen, const uint8_t *sk) {
  if (sm == nullptr || smlen == nullptr || !message_ok(m, mlen) || sk == nullptr) return VORLAN_ERR_ARGUMENT;
  const fresh_seed rnd;
  return crypto_sign_derand<P>(sm, smlen, m, mlen, sk, rnd.data());
}

template <class P>
int open(uint8_t *m, uint64_t *mlen, const uint8_t *sm, uint64_t smlen, const uint8_t *pk) {
  if (mlen == nullptr || pk == nullptr || (sm == nullptr && smlen != 0)) return VORLAN_ERR_ARGUMENT;
  if (smlen < P::signature_bytes) return VORLAN_ERR_TOO_SHORT;
  if (m == nullptr && smlen != P::signature_bytes) return VORLAN_ERR_ARGUMENT;
  uint8_t unused = 0;
  return crypto_sign_open<P>(m != nullptr ? m : &unused, mlen, sm, smlen, pk);
}

template <class P>
int verify(const uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *pk) {
  if (sig == nullptr || !message_ok(m, mlen) || pk == nullptr) return VORLAN_ERR_ARGUMENT;
  return crypto_sign_verify<P>(sig, m, mlen, pk);
}

template <class P>
int verify_stream(const uint8_t *sig, vorlan_message_source next, void *context, const uint8_t *pk) {
  if (sig == nullptr || next == nullptr || pk == nullptr) return VORLAN_ERR_ARGUMENT;
  return crypto_sign_verify_source<P>(sig, message_source{next, context}, pk);
}

template <class P>
int public_key_from_secret(uint8_t *pk, const uint8_t *sk) {
  if (pk == nullptr || sk == nullptr) return VORLAN_ERR_ARGUMENT;
  vorlan::public_key_from_secret<P>(pk, sk);
  return VORLAN_OK;
}

struct batch {
  const uint8_t *const *sigs;
  const uint8_t *const *msgs;
  const uint64_t *mlens;
  const uint8_t *const *pks;
  int *results;
};

template <class P>
void verify_item(void *context, size_t i) {
  const batch &b = *static_cast<const batch *>(context);
  b.results[i] = verify<P>(b.sigs[i], b.msgs[i], b.mlens[i], b.pks[i]);
}

template <class P>
int verify_batch(size_t count, const uint8_t *const *sigs, const uint8_t *const *msgs, const uint64_t *mlens,
                 const uint8_t *const *pks, int *results, unsigned threads) {
  if (count == 0) return VORLAN_OK;
  if (sigs == nullptr || msgs == nullptr || mlens == nullptr || pks == nullptr || results == nullptr) {
    return VORLAN_ERR_ARGUMENT;
  }
  batch b{sigs, msgs, mlens, pks, results};
  parallel_for(count, threads, verify_item<P>, &b);
  for (const int r : std::span(results, count)) {
    if (r != VORLAN_OK) return r;
  }
  return VORLAN_OK;
}

}  // namespace

}  // namespace vorlan::lib

#define VORLAN_DEFINE_SET(p, P)                                                                                   \
  int vorlan_##p##_keypair(uint8_t *pk, uint8_t *sk) { return vorlan::lib::keypair<vorlan::P>(pk, sk); }          \
  int vorlan_##p##_keypair_derand(uint8_t *pk, uint8_t *sk, const uint8_t seed[VORLAN_SEED_BYTES]) {              \
    return vorlan::lib::keypair_derand<vorlan::P>(pk, sk, seed);                                                  \
  }                                                                                                               \
  int vorlan_##p##_sign(uint8_t *sm, uint64_t *smlen, const uint8_t *m, uint64_t mlen, const uint8_t *sk) {       \
    return vorlan::lib::sign<vorlan::P>(sm, smlen, m, mlen, sk);                                                  \
  }                                                                                                               \
  int vorlan_##p##_open(uint8_t *m, uint64_t *mlen, const uint8_t *sm, uint64_t smlen, const uint8_t *pk) {       \
    return vorlan::lib::open<vorlan::P>(m, mlen, sm, smlen, pk);                                                  \
  }                                                                                                               \
  int vorlan_##p##_signature(uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *sk) {                  \
    return vorlan::lib::signature<vorlan::P>(sig, m, mlen, sk);                                                   \
  }                                                                                                               \
  int vorlan_##p##_signature_derand(uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *sk,             \
                                    const uint8_t rnd[VORLAN_SEED_BYTES]) {                                       \
    return vorlan::lib::signature_derand<vorlan::P>(sig, m, mlen, sk, rnd);                                       \
  }                                                                                                               \
  int vorlan_##p##_verify(const uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *pk) {               \
    return vorlan::lib::verify<vorlan::P>(sig, m, mlen, pk);                                                      \
  }                                                                                                               \
  int vorlan_##p##_verify_stream(const uint8_t *sig, vorlan_message_source next, void *context,                  \
                                 const uint8_t *pk) {                                                            \
    return vorlan::lib::verify_stream<vorlan::P>(sig, next, context, pk);                                         \
  }                                                                                                               \
  int vorlan_##p##_public_key_from_secret(uint8_t *pk, const uint8_t *sk) {                                       \
    return vorlan::lib::public_key_from_secret<vorlan::P>(pk, sk);                                                \
  }                                                                                                               \
  int vorlan_##p##_verify_batch(size_t count, const uint8_t *const *sigs, const uint8_t *const *msgs,             \
                                const uint64_t *mlens, const uint8_t *const *pks, int *results, unsigned threads) { \
    return vorlan::lib::verify_batch<vorlan::P>(count, sigs, msgs, mlens, pks, results, threads);                 \
  }

extern "C" {
VORLAN_DEFINE_SET(p1, P1)
VORLAN_DEFINE_SET(p3, P3)
}
