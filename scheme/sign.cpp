// Key generation, signing and verification, defined once as templates over the
// parameter set and instantiated for both sets at the end of this file.
#include "scheme/sign.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>

#include "scheme/challenge.hpp"
#include "scheme/ct.hpp"
#include "scheme/hash.hpp"
#include "scheme/pack.hpp"
#include "scheme/poly.hpp"
#include "scheme/sample.hpp"
#include "common/wipe.hpp"

namespace vorlan {

template <class P>
bool check_largest_sum(const int64_t *c, int64_t bound) {
  return kernels<P>().largest_sum(poly_ref<const poly<P>>(c)) <= bound;
}

// pk = (a_i s + e_i for every i, seed_a), a the public polynomials of seed_a,
// with t_i computed over e (which the caller has already packed, or no
// longer needs).
template <class P>
static void public_key_over(uint8_t *pk, const poly<P> &s, poly_k<P> &e, const ntt_poly_k<P> &a,
                            const uint8_t seed_a[32]) {
  ntt_poly<P> s_hat;
  const scoped_wipe wipe_s_hat(s_hat);
  poly_ntt<P>(s_hat, s);
  poly_k<P> &t = e;
  for (int i = 0; i < P::k; ++i) {
    poly<P> prod;  // a_i s = t_i - e_i: as secret as e_i
    const scoped_wipe wipe_prod(prod);
    poly_mul<P>(prod, a[i], s_hat);
    for (int j = 0; j < P::n; ++j) {
      int64_t v = prod[j] + e[i][j];
      v -= ((P::q - v) >> 63) & P::q;  // strictly above q: subtract q once
      v += (v >> 63) & P::q;           // a negative sum is brought up by q, so packing sees 0 .. 2^q_log - 1
      t[i][j] = v;
    }
  }
  pack_public_key<P>(pk, t, seed_a);
}

template <class P>
int crypto_sign_keypair_derand(uint8_t *pk, uint8_t *sk, const uint8_t seed[32]) {
  // Slices 0 .. k-1 seed e_1 .. e_k, slice k seeds s, then seed_a and seed_y.
  uint8_t slices[(P::k + 3) * 32];
  const scoped_wipe wipe_slices(slices);
  shake<P>(slices, sizeof slices, seed, 32);
  const uint8_t *seed_a = slices + 32 * (P::k + 1);
  const uint8_t *seed_y = slices + 32 * (P::k + 2);
  declassify(seed_a, 32);  // published in the public key

  poly_k<P> e;
  const scoped_wipe wipe_e(e);
  poly<P> s;
  const scoped_wipe wipe_s(s);
  ntt_poly_k<P> a;
  schedules<P>().keygen_polys(e, s, a, slices, seed_a);
  pack_secret_key<P>(sk, s, e, seed_a, seed_y);

  public_key_over<P>(pk, s, e, a, seed_a);
  return result_ok;
}

template <class P>
void public_key_from_secret(uint8_t *pk, const uint8_t *sk) {
  const secret_key_view<P> key = unpack_secret_key<P>(sk);
  poly<P> s;
  const scoped_wipe wipe_s(s);
  poly_k<P> e;
  const scoped_wipe wipe_e(e);
  for (int j = 0; j < P::n; ++j) s[j] = key.s[j];
  for (int i = 0; i < P::k; ++i)
    for (int j = 0; j < P::n; ++j) e[i][j] = key.e[i][j];
  uint8_t seed_a[32];
  std::memcpy(seed_a, key.seed_a, sizeof seed_a);
  declassify(seed_a, sizeof seed_a);  // stored in the public key too
  ntt_poly_k<P> a;
  poly_uniform<P>(a, seed_a);
  public_key_over<P>(pk, s, e, a, seed_a);
}

// Whether every |z[j]| <= B - L_S; the loop itself does not branch on z.
template <class P>
static bool z_within_bound(const int64_t *z) {
  return kernels<P>().z_within_bound(poly_ref<const poly<P>>(z));
}

// Whether every centred coefficient of w and its low part stay strictly within
// the signing bounds, so the verifier's rounding of w equals the signer's of v.
template <class P>
static bool w_within_bounds(const int64_t *w) {
  return kernels<P>().w_within_bounds(poly_ref<const poly<P>>(w));
}

// The tests of one attempt whose challenge digest is known: z = y + s c,
// written over y, within its bound, then each w_i = a_i y - e_i c, written
// over v_i, within theirs. Whether the attempt is accepted.
template <class P>
static bool attempt_accepted(poly<P> &y, poly_k<P> &v, uint8_t digest[32], const secret_key_view<P> &key) {
  declassify(digest, 32);  // a function of a_i y and m only; published if accepted
  int32_t positions[P::h];
  int16_t signs[P::h];
  encode_c<P>(positions, signs, digest);

  poly<P> product;  // s c, then each e_i c
  const scoped_wipe wipe_product(product);
  sparse_mul_small<P>(product, key.s, positions, signs);
  poly<P> &z = y;
  poly_add<P>(z, y, product);
  // That an attempt was rejected is what rejection sampling reveals by design.
  if (!declassified(z_within_bound<P>(z.c))) return false;
  for (int i = 0; i < P::k; ++i) {
    sparse_mul_small<P>(product, key.e[i], positions, signs);
    poly_sub<P>(v[i], v[i], product);
    if (!declassified(w_within_bounds<P>(v[i].c))) return false;
  }
  return true;
}

// The signing attempts for the per-signature seed and the public polynomials,
// W (1 or 2) at a time: attempts first .. first + W - 1 get their y, a_i y and
// challenge digests together (two in lanes of one 4-way sponge), then are
// tested in nonce order, so the signature is that of the first accepted
// attempt, as one at a time. An attempt computed beside an accepted one is
// dropped, wiped as a rejected one is.
// A function of its own (never inlined), so that its arrays and those of
// poly_uniform are not on the stack at the same time.
template <class P, int W, class Reads>
[[gnu::noinline]] static int sign_attempts_by(uint8_t *sig, Reads &reads, const secret_key_view<P> &key,
                                              const uint8_t seed[32], const ntt_poly_k<P> &a, y_streams<P> &streams,
                                              std::span<const uint8_t> refused, int max_attempts) {
  // The kernel set may squeeze the y streams of several attempts together
  // (streams may hold the first ones already); an attempt still uses exactly
  // the stream of its own nonce. Stack is won back below: y_hat lives in v_k
  // until v_k is written over it, and z in y.
  const ring_schedules<P> &k = schedules<P>();
  // Each attempt is rejected or accepted on secret-dependent tests; that an
  // attempt was rejected is what rejection sampling reveals by design.
  for (int32_t first = 1; first <= max_attempts; first += W) {
    const int count = std::min(W, max_attempts - first + 1);
    poly<P> y;
    const scoped_wipe wipe_y(y);  // y, then z: a rejected z must not outlive its attempt
    poly_k<P> v[W];
    const scoped_wipe wipe_v(v);  // a_i y, then w_i
    for (int l = 0; l < count; ++l) {
      // The first attempt's y in y, a later one's where its transform goes
      // (it is drawn again if its turn comes).
      int64_t *const y_hat = v[l][P::k - 1].c;  // poly_mul may write over its operand
      int64_t *const y_l = l == 0 ? y.c : y_hat;
      k.draw_y(poly_ref<poly<P>>(y_l), streams, seed, first + l);
      poly_ntt<P>(y_hat, y_l);
      for (int i = 0; i < P::k; ++i) poly_mul<P>(v[l][i].c, a[i].c, y_hat);
    }
    uint8_t digest[W][32];
    const scoped_wipe wipe_digest(digest);  // an untested attempt's digest is not public
    if constexpr (W == 2) {
      if (count == 2) {
        const poly<P> *const vs[2] = {v[0].data(), v[1].data()};
        reads.challenges(digest, vs);
      }
    }
    if (count == 1) reads.challenge(digest[0], v[0].data());
    for (int l = 0; l < count; ++l) {
      if (l > 0) k.draw_y(y, streams, seed, first + l);  // over the rejected z
      if (!attempt_accepted<P>(y, v[l], digest[l], key)) continue;
      if (const int r = reads.confirm(digest[l], v[l].data(), seed, refused); r != result_ok) return r;
      pack_signature<P>(sig, digest[l], y);
      return result_ok;
    }
  }
  return result_sign_exhausted;
}

// Forced by tests and benchmarks (0: the kernel set's choice).
static std::atomic<int> attempts_forced{0};
static std::atomic<int> confirm_forced{0};

// How the read-once confirmation runs its two sponges: 1 one after the
// other, 2 side by side in lanes.
template <class P>
static int confirm_sponges_together() {
  const int forced = confirm_forced.load(std::memory_order_relaxed);
  return forced != 0 ? forced : schedules<P>().confirm_sponges_together;
}

// The attempts W at a time, W the kernel set's attempts_together (or the
// width a test or benchmark forced).
template <class P, class Reads>
static int sign_attempts(uint8_t *sig, Reads &reads, const secret_key_view<P> &key, const uint8_t seed[32],
                         const ntt_poly_k<P> &a, y_streams<P> &streams, std::span<const uint8_t> refused,
                         int max_attempts) {
  const int forced = attempts_forced.load(std::memory_order_relaxed);
  if ((forced != 0 ? forced : schedules<P>().attempts_together) == 2)
    return sign_attempts_by<P, 2>(sig, reads, key, seed, a, streams, refused, max_attempts);
  return sign_attempts_by<P, 1>(sig, reads, key, seed, a, streams, refused, max_attempts);
}

// The per-signature seed: of the key's seed_y, rnd and m.
template <class P>
static void signature_seed(uint8_t seed[32], const secret_key_view<P> &key, const uint8_t *m, uint64_t mlen,
                           const uint8_t rnd[32]) {
  const keccak_piece pieces[3] = {{key.seed_y, 32}, {rnd, 32}, {m, mlen}};
  shake_pieces<P>(seed, 32, pieces, 3);
}

// How a signing call reads its message: once for the per-signature seed, once
// in each attempt's challenge.

// Each pass reads the message where it lies: for a message nobody changes
// during the call (the scheme's own calls), or the call's private copy.
template <class P>
struct reads_in_place {
  const uint8_t *m;
  uint64_t mlen;

  void seed(uint8_t out[32], const secret_key_view<P> &key, const uint8_t rnd[32]) {
    signature_seed<P>(out, key, m, mlen, rnd);
  }
  void challenge(uint8_t digest[32], const poly<P> *v) { hash_vm<P>(digest, v, m, mlen); }
  void challenges(uint8_t digests[2][32], const poly<P> *const v[2]) { hash_vm_pair<P>(digests, v, m, mlen); }
  int confirm(const uint8_t[32], const poly<P> *, const uint8_t[32], std::span<const uint8_t>) { return result_ok; }
  bool begins_with(std::span<const uint8_t> prefix) const {
    return prefix.size() <= mlen && std::memcmp(m, prefix.data(), prefix.size()) == 0;
  }
};

// Each pass reads the message where it lies, and an accepted attempt is
// confirmed by one more pass before it counts: that pass copies the message
// aside a chunk at a time and hashes every chunk, from that copy, both as the
// per-signature seed and as the attempt's challenge. When both come out as
// the call's (the seed) and the attempt's (the digest), the bytes the mask was
// derived from and the bytes the challenge hashed are the bytes this pass
// read (unless SHAKE collides), whatever happened to the message meanwhile.
template <class P>
class reads_checked {
 public:
  reads_checked(const uint8_t *m, uint64_t mlen) : in_place_{m, mlen} {}

  void seed(uint8_t out[32], const secret_key_view<P> &key, const uint8_t rnd[32]) {
    seed_y_ = key.seed_y;
    rnd_ = rnd;
    in_place_.seed(out, key, rnd);
  }
  void challenge(uint8_t digest[32], const poly<P> *v) { in_place_.challenge(digest, v); }
  void challenges(uint8_t digests[2][32], const poly<P> *const v[2]) { in_place_.challenges(digests, v); }
  bool begins_with(std::span<const uint8_t> prefix) const { return in_place_.begins_with(prefix); }

  // w is the accepted attempt's: it rounds to the bytes its v did. Never
  // inlined, so that its buffers take no stack beside the attempt's own.
  [[gnu::noinline]] int confirm(const uint8_t digest[32], const poly<P> *w, const uint8_t seed[32],
                                std::span<const uint8_t> refused) {
    keccak_stream seed_st{}, challenge_st{};
    const scoped_wipe wipe_seed_st(seed_st);  // holds seed_y
    const scoped_wipe wipe_challenge_st(challenge_st);
    keccak_absorb_more(seed_st, hash_rate<P>, seed_y_, 32);
    keccak_absorb_more(seed_st, hash_rate<P>, rnd_, 32);
    absorb_rounded(challenge_st, w);
    uint8_t seed_again[32], digest_again[32];
    const scoped_wipe wipe_seed_again(seed_again);
    bool refuse = false;
    if (confirm_sponges_together<P>() == 2) {
      // Both sponges in lanes of the 4-way permutation, each at its own
      // position in its block.
      keccak_pair pair;
      const scoped_wipe wipe_pair(pair);  // holds seed_y
      keccak_pair_init(pair, seed_st, challenge_st);
      refuse = each_chunk(refused,
                          [&](const uint8_t *chunk, size_t n) { keccak_pair_absorb(pair, hash_rate<P>, chunk, n); });
      keccak_pair_shake_out(pair, hash_rate<P>, seed_again, digest_again, 32);
    } else {
      refuse = each_chunk(refused, [&](const uint8_t *chunk, size_t n) {
        keccak_absorb_more(seed_st, hash_rate<P>, chunk, n);
        keccak_absorb_more(challenge_st, hash_rate<P>, chunk, n);
      });
      keccak_absorb_end(challenge_st, hash_rate<P>, 0x1F);
      shake_stream_squeeze(digest_again, 32, challenge_st, hash_rate<P>);
      keccak_absorb_end(seed_st, hash_rate<P>, 0x1F);
      shake_stream_squeeze(seed_again, 32, seed_st, hash_rate<P>);
    }
    const uint8_t diff = differ(seed_again, seed) | differ(digest_again, digest);
    keccak_wipe_stack_below();  // the permutation's copies of the lanes, the comparison's registers
    // Whether the message changed during the call: not a secret.
    if (declassified(diff != 0)) return result_message_changed;
    return refuse ? result_refused_prefix : result_ok;
  }

 private:
  static constexpr size_t chunk_bytes = 1024;

  // The message copied aside a chunk at a time, each copy handed to absorb;
  // whether the copy begins with the refused bytes (none when empty).
  template <class Absorb>
  bool each_chunk(std::span<const uint8_t> refused, Absorb &&absorb) const {
    uint8_t chunk[chunk_bytes];
    bool refuse = false;
    for (uint64_t at = 0; at < in_place_.mlen;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk_bytes, in_place_.mlen - at));
      std::memcpy(chunk, in_place_.m + at, n);
      if (at == 0)
        refuse = !refused.empty() && refused.size() <= n && std::memcmp(chunk, refused.data(), refused.size()) == 0;
      absorb(chunk, n);
      at += n;
    }
    return refuse;
  }

  // The rounded bytes of w_1 .. w_k into st, a slice at a time.
  static void absorb_rounded(keccak_stream &st, const poly<P> *w) {
    constexpr int slice = 256;
    static_assert(P::n % slice == 0);
    uint8_t rounded[slice];
    const scoped_wipe wipe_rounded(rounded);
    for (int i = 0; i < P::k; ++i) {
      for (int j = 0; j < P::n; j += slice) {
        kernels<P>().round_coefficients(std::span<uint8_t>(rounded), std::span<const int64_t>(w[i].c + j, slice));
        keccak_absorb_more(st, hash_rate<P>, rounded, slice);
      }
    }
  }

  // Nonzero when the 32 bytes differ, without a branch on them. A function of
  // its own: the seed passes through its registers and frame, below the
  // caller's, where the stack wipe reaches them, not through the caller's.
  [[gnu::noinline]] static uint8_t differ(const uint8_t a[32], const uint8_t b[32]) {
    uint8_t d = 0;
    for (int i = 0; i < 32; ++i) d |= static_cast<uint8_t>(a[i] ^ b[i]);
    return d;
  }

  reads_in_place<P> in_place_;
  const uint8_t *seed_y_ = nullptr;
  const uint8_t *rnd_ = nullptr;
};

// Runs sign(reads) over reads that see the message once: a private copy when
// it is short, else the checked chunks.
template <class P, class Sign>
static int with_message_read_once(const uint8_t *m, uint64_t mlen, Sign &&sign) {
  if (mlen <= message_copy_bytes) {
    uint8_t copy[message_copy_bytes];
    std::memcpy(copy, m, static_cast<size_t>(mlen));
    reads_in_place<P> reads{copy, mlen};
    const int r = sign(reads);
    secure_wipe(copy, static_cast<size_t>(mlen));  // the caller's message need not linger on the stack
    return r;
  }
  reads_checked<P> reads(m, mlen);
  return sign(reads);
}

namespace detail {

void force_sign_attempts_together(int w) { attempts_forced.store(w, std::memory_order_relaxed); }
void force_confirm_sponges_together(int w) { confirm_forced.store(w, std::memory_order_relaxed); }

// The seed comes first, so that the public polynomials can be expanded beside
// the first attempts' y streams.
// Never inlined: with_message_read_once runs it over two kinds of reads, whose
// frames must not add up.
template <class P, class Reads>
[[gnu::noinline]] static int sign_reads(uint8_t *sig, Reads &reads, const uint8_t *sk, const uint8_t rnd[32],
                                        std::span<const uint8_t> refused, int max_attempts) {
  const secret_key_view<P> key = unpack_secret_key<P>(sk);
  uint8_t seed[32];
  const scoped_wipe wipe_seed(seed);
  reads.seed(seed, key, rnd);
  if (!refused.empty() && reads.begins_with(refused)) return result_refused_prefix;
  y_streams<P> streams;
  const scoped_wipe wipe_streams(streams);
  ntt_poly_k<P> a;
  schedules<P>().poly_uniform_and_y(a, sk + P::seed_a_offset, streams, seed);
  return sign_attempts<P>(sig, reads, key, seed, a, streams, refused, max_attempts);
}

template <class P>
int sign_signature_limited(uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *sk, const uint8_t rnd[32],
                           int max_attempts) {
  reads_in_place<P> reads{m, mlen};
  return sign_reads<P>(sig, reads, sk, rnd, {}, max_attempts);
}

}  // namespace detail

template <class P>
int signature_read_once(uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *sk, const uint8_t rnd[32],
                        std::span<const uint8_t> refused) {
  return with_message_read_once<P>(m, mlen, [&](auto &reads) {
    return detail::sign_reads<P>(sig, reads, sk, rnd, refused, max_sign_attempts);
  });
}

template <class P>
void expand_secret_key(expanded_secret_key<P> &key, const uint8_t *sk) {
  std::memcpy(key.sk, sk, sizeof key.sk);
  poly_uniform<P>(key.a, key.sk + P::seed_a_offset);
}

// As detail::sign_reads, the public polynomials taken from key.
template <class P, class Reads>
[[gnu::noinline]] static int sign_reads_expanded(uint8_t *sig, Reads &reads, const expanded_secret_key<P> &key,
                                                 const uint8_t rnd[32], std::span<const uint8_t> refused) {
  const secret_key_view<P> view = unpack_secret_key<P>(key.sk);
  uint8_t seed[32];
  const scoped_wipe wipe_seed(seed);
  reads.seed(seed, view, rnd);
  if (!refused.empty() && reads.begins_with(refused)) return result_refused_prefix;
  y_streams<P> streams;
  const scoped_wipe wipe_streams(streams);
  return sign_attempts<P>(sig, reads, view, seed, key.a, streams, refused, max_sign_attempts);
}

template <class P>
int signature_expanded_read_once(uint8_t *sig, const uint8_t *m, uint64_t mlen, const expanded_secret_key<P> &key,
                                 const uint8_t rnd[32], std::span<const uint8_t> refused) {
  return with_message_read_once<P>(m, mlen,
                                   [&](auto &reads) { return sign_reads_expanded<P>(sig, reads, key, rnd, refused); });
}

template <class P>
int crypto_sign_signature_derand(uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *sk,
                                 const uint8_t rnd[32]) {
  return detail::sign_signature_limited<P>(sig, m, mlen, sk, rnd, max_sign_attempts);
}

template <class P>
int crypto_sign_derand(uint8_t *sm, uint64_t *smlen, const uint8_t *m, uint64_t mlen, const uint8_t *sk,
                       const uint8_t rnd[32]) {
  uint8_t sig[P::signature_bytes];
  const int r = crypto_sign_signature_derand<P>(sig, m, mlen, sk, rnd);
  if (r != result_ok) return r;
  if (mlen != 0) std::memmove(sm + P::signature_bytes, m, mlen);
  std::memcpy(sm, sig, sizeof sig);
  *smlen = mlen + P::signature_bytes;
  return result_ok;
}

// Verification after the public polynomials: whether w = a z - t c rounds and
// hashes with the message to digest (result_ok, result_bad_digest, or
// result_source_failed). A function of its own (never inlined), so that its
// arrays and those of poly_uniform are not on the stack at the same time.
template <class P>
static int same_digest(const uint8_t recomputed[32], const uint8_t digest[32]) {
  uint8_t diff = 0;
  for (int i = 0; i < 32; ++i) diff |= recomputed[i] ^ digest[i];
  return diff == 0 ? result_ok : result_bad_digest;
}

template <class P>
[[gnu::noinline]] static int digest_matches(const uint8_t digest[32], poly<P> &z, const expanded_public_key<P> &key,
                                            const message_source &source) {
  uint8_t rounded[P::kn];
  rounded_products<P>(rounded, digest, z, key.a, key.t);
  uint8_t recomputed[32];
  if (!hash_rounded_source<P>(recomputed, rounded, source)) return result_source_failed;
  return same_digest<P>(recomputed, digest);
}

// verify_begin after the range test, with the key in hand; a frame of its
// own, as digest_matches.
template <class P>
[[gnu::noinline]] static void absorb_products(keccak_stream &st, const uint8_t digest[32], poly<P> &z,
                                              const expanded_public_key<P> &key) {
  uint8_t rounded[P::kn];
  rounded_products<P>(rounded, digest, z, key.a, key.t);
  hash_rounded_begin<P>(st, rounded);
}

template <class P>
void expand_public_key(expanded_public_key<P> &key, const uint8_t *pk) {
  uint8_t seed_a[32];
  unpack_public_key<P>(key.t, seed_a, pk);
  poly_uniform<P>(key.a, seed_a);
}

// z and the digest of a signature, read once into the caller's own arrays, and
// the range test on z (signing's bound test: the same bound, on the kernels).
template <class P>
static bool unpack_signature_in_range(uint8_t digest[32], poly<P> &z, const uint8_t *sig) {
  unpack_signature<P>(digest, z, sig);
  return z_within_bound<P>(z.c);
}

// The rest of verification, for a decoded signature that passed the range test.
template <class P>
static int verify_unpacked(const uint8_t digest[32], poly<P> &z, const message_source &source,
                           const expanded_public_key<P> &key) {
  return digest_matches<P>(digest, z, key, source);
}

// The same with the key expanded on this call's stack.
template <class P>
static int verify_unpacked(const uint8_t digest[32], poly<P> &z, const message_source &source, const uint8_t *pk) {
  expanded_public_key<P> key;
  expand_public_key<P>(key, pk);
  return verify_unpacked<P>(digest, z, source, key);
}

namespace {

// A message in one piece, as a message_source: every verification hashes
// through the one streamed path, so a whole message and its pieces agree.
struct whole_message {
  const uint8_t *m;
  uint64_t left;
};

// The message in pieces of at most SIZE_MAX bytes (one piece where size_t
// holds any length), then an empty one.
int next_of_whole(void *context, const uint8_t **chunk, size_t *len) {
  whole_message &w = *static_cast<whole_message *>(context);
  const size_t n = w.left < SIZE_MAX ? static_cast<size_t>(w.left) : SIZE_MAX;
  *chunk = w.m;
  *len = n;
  if (n != 0) w.m += n;
  w.left -= n;
  return 0;
}

}  // namespace

template <class P>
int verify_expanded(const uint8_t *sig, const uint8_t *m, uint64_t mlen, const expanded_public_key<P> &key) {
  uint8_t digest[32];
  poly<P> z;
  if (!unpack_signature_in_range<P>(digest, z, sig)) return result_z_out_of_range;
  whole_message whole{m, mlen};
  return verify_unpacked<P>(digest, z, message_source{next_of_whole, &whole}, key);
}

template <class P>
int crypto_sign_verify_source(const uint8_t *sig, const message_source &source, const uint8_t *pk) {
  uint8_t digest[32];
  poly<P> z;
  // The range test comes before any work on the public key.
  if (!unpack_signature_in_range<P>(digest, z, sig)) return result_z_out_of_range;
  return verify_unpacked<P>(digest, z, source, pk);
}

template <class P>
int verify_begin(keccak_stream &st, uint8_t digest[32], const uint8_t *sig, const expanded_public_key<P> &key) {
  poly<P> z;
  if (!unpack_signature_in_range<P>(digest, z, sig)) return result_z_out_of_range;
  absorb_products<P>(st, digest, z, key);
  return result_ok;
}

template <class P>
int verify_begin(keccak_stream &st, uint8_t digest[32], const uint8_t *sig, const uint8_t *pk) {
  poly<P> z;
  // The range test comes before any work on the public key.
  if (!unpack_signature_in_range<P>(digest, z, sig)) return result_z_out_of_range;
  expanded_public_key<P> key;
  expand_public_key<P>(key, pk);
  absorb_products<P>(st, digest, z, key);
  return result_ok;
}

template <class P>
void verify_absorb(keccak_stream &st, const uint8_t *m, size_t len) {
  hash_message_more<P>(st, m, len);
}

template <class P>
int verify_end(keccak_stream &st, const uint8_t digest[32]) {
  uint8_t recomputed[32];
  hash_rounded_end<P>(recomputed, st);
  secure_wipe(&st, sizeof st);
  return same_digest<P>(recomputed, digest);
}

template <class P>
int crypto_sign_verify(const uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *pk) {
  whole_message whole{m, mlen};
  return crypto_sign_verify_source<P>(sig, message_source{next_of_whole, &whole}, pk);
}

template <class P>
int crypto_sign_open(uint8_t *m, uint64_t *mlen, const uint8_t *sm, uint64_t smlen, const uint8_t *pk) {
  if (smlen < P::signature_bytes) return result_too_short;
  const uint64_t len = smlen - P::signature_bytes;
  // sm may change under us (another thread, a shared mapping): the signature
  // is decoded once, and the message is copied to m before it is hashed, so
  // what is verified is exactly what the caller gets.
  uint8_t digest[32];
  poly<P> z;
  if (!unpack_signature_in_range<P>(digest, z, sm)) return result_z_out_of_range;
  if (len != 0) std::memmove(m, sm + P::signature_bytes, len);
  whole_message copy{m, len};
  const int r = verify_unpacked<P>(digest, z, message_source{next_of_whole, &copy}, pk);
  if (r != result_ok) {
    // An unverified copy must not pass for a result.
    if (len != 0) std::memset(m, 0, len);
    return r;
  }
  *mlen = len;
  return result_ok;
}

#define VORLAN_INSTANTIATE_SET(P)                                                                                    \
  template bool check_largest_sum<P>(const int64_t *, int64_t);                                                      \
  template int crypto_sign_keypair_derand<P>(uint8_t *, uint8_t *, const uint8_t *);                                 \
  template int crypto_sign_signature_derand<P>(uint8_t *, const uint8_t *, uint64_t, const uint8_t *,                \
                                               const uint8_t *);                                                     \
  template int crypto_sign_verify<P>(const uint8_t *, const uint8_t *, uint64_t, const uint8_t *);                   \
  template int crypto_sign_verify_source<P>(const uint8_t *, const message_source &, const uint8_t *);               \
  template void public_key_from_secret<P>(uint8_t *, const uint8_t *);                                               \
  template int crypto_sign_derand<P>(uint8_t *, uint64_t *, const uint8_t *, uint64_t, const uint8_t *,              \
                                     const uint8_t *);                                                               \
  template int crypto_sign_open<P>(uint8_t *, uint64_t *, const uint8_t *, uint64_t, const uint8_t *);               \
  template int detail::sign_signature_limited<P>(uint8_t *, const uint8_t *, uint64_t, const uint8_t *,              \
                                                 const uint8_t *, int);                                              \
  template void expand_public_key<P>(expanded_public_key<P> &, const uint8_t *);                                     \
  template int verify_expanded<P>(const uint8_t *, const uint8_t *, uint64_t, const expanded_public_key<P> &);       \
  template int verify_begin<P>(keccak_stream &, uint8_t *, const uint8_t *, const expanded_public_key<P> &);         \
  template int verify_begin<P>(keccak_stream &, uint8_t *, const uint8_t *, const uint8_t *);                        \
  template void verify_absorb<P>(keccak_stream &, const uint8_t *, size_t);                                          \
  template int verify_end<P>(keccak_stream &, const uint8_t *);                                                      \
  template void expand_secret_key<P>(expanded_secret_key<P> &, const uint8_t *);                                     \
  template int signature_read_once<P>(uint8_t *, const uint8_t *, uint64_t, const uint8_t *, const uint8_t *,        \
                                      std::span<const uint8_t>);                                                     \
  template int signature_expanded_read_once<P>(uint8_t *, const uint8_t *, uint64_t, const expanded_secret_key<P> &, \
                                               const uint8_t *, std::span<const uint8_t>);
VORLAN_INSTANTIATE_SET(P1)
VORLAN_INSTANTIATE_SET(P3)

}  // namespace vorlan
