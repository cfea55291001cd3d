// No secret outlives the call that used it: key generation and both signing
// calls run on a thread whose stack is painted beforehand, and afterwards the
// whole dead stack is searched for every secret of the call, in every width
// and sign the code holds it in. The secrets are computed here, from the seed
// or the secret key, with the scheme's building blocks as a model whose end
// result is checked against the call's output, so the model cannot drift.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/sets.hpp"
#include "scheme/challenge.hpp"
#include "scheme/hash.hpp"
#include "scheme/kernels.hpp"
#include "scheme/pack.hpp"
#include "scheme/sample.hpp"
#include "tests/hardening/hardening_util.h"
#include "tests/hardening/painted_stack.h"
#include "tests/hardening/residue_scan.h"
#include "tests/common/kernel_sets.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORLAN_RESIDUE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VORLAN_RESIDUE_ASAN 1
#endif
#if defined(VORLAN_RESIDUE_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace vorlan::hardening {
namespace {

constexpr uint64_t stack_bytes = uint64_t{1} << 20;  // above every call's need, instrumented builds included

// A seed holds its secret in every 8 bytes: the sponge loads it as lanes.
constexpr int seed_run = 8;

template <class P>
std::vector<int64_t> values(const int64_t *c, int count = P::n) {
  return std::vector<int64_t>(c, c + count);
}

template <class P>
std::vector<int64_t> values(const int8_t *c) {
  return std::vector<int64_t>(c, c + P::n);
}

bytes slice(const uint8_t *p, size_t n) { return bytes(p, p + n); }

// The (-f, f) extension of a signed-byte polynomial, as the vector sparse
// product lays it out in 16-bit lanes.
template <class P>
std::vector<int64_t> extension(const int8_t *f) {
  std::vector<int64_t> ext(2 * P::n);
  for (int j = 0; j < P::n; ++j) {
    ext[j] = -f[j];
    ext[P::n + j] = f[j];
  }
  return ext;
}

// The blocks a Gaussian sampler call under this nonce may squeeze: those it
// reads (seven for Vorlan-p-I, nine for Vorlan-p-III) and those the vector
// streams squeeze ahead of them in batches of up to four (AVX2) or eight
// (AVX-512), read or not.
template <class P>
void add_sampler_blocks(secret_index &ix, const std::string &name, const uint8_t *seed, int32_t nonce) {
  for (int b = 0; b < 12; ++b) {
    bytes block(P::gauss_block_bytes);
    sampler_cshake<P>(block.data(), block.size(), static_cast<uint16_t>(nonce_custom(nonce) + b), seed, 32);
    ix.add_bytes(name + " block " + std::to_string(b), block, 32);
  }
}

// Key generation from seed: the seed, its secret slices, every sampled
// candidate (accepted or not), the sampler's blocks, s in the transform
// domain and the products a_i s. Checks the model against sk.
template <class P>
void add_keypair_secrets(secret_index &ix, const bytes &seed, const bytes &sk) {
  ix.add_bytes("key generation seed", seed, seed_run);
  bytes slices((P::k + 3) * 32);
  shake<P>(slices.data(), slices.size(), seed.data(), 32);
  for (int i = 0; i <= P::k; ++i)
    ix.add_bytes((i < P::k ? "seed slice of e_" + std::to_string(i + 1) : std::string("seed slice of s")),
                 slice(slices.data() + 32 * i, 32), seed_run);
  ix.add_bytes("seed_y", slice(slices.data() + 32 * (P::k + 2), 32), seed_run);

  const secret_key_view<P> key = unpack_secret_key<P>(sk.data());
  int32_t nonce = 0;
  poly<P> cand;
  for (int i = 0; i <= P::k; ++i) {
    const std::string name = i < P::k ? "e_" + std::to_string(i + 1) : std::string("s");
    const uint8_t *from = slices.data() + 32 * i;
    bool accepted = false;
    while (!accepted) {
      ++nonce;
      sample_gauss_poly<P>(cand.c, from, nonce);
      add_sampler_blocks<P>(ix, "sampler of " + name, from, nonce);
      accepted = check_largest_sum<P>(cand.c, i < P::k ? P::L_E : P::L_S);
      ix.add_values(accepted ? name : "rejected candidate of " + name, values<P>(cand.c));
    }
    const int8_t *stored = i < P::k ? key.e[i] : key.s;
    for (int j = 0; j < P::n; ++j) ASSERT_EQ(cand[j], stored[j]) << name << " of the model differs at " << j;
  }
  ntt_poly<P> s_hat;
  for (int j = 0; j < P::n; ++j) cand[j] = key.s[j];
  poly_ntt<P>(s_hat, cand);
  ix.add_values("s in the transform domain", values<P>(s_hat.c));
  ntt_poly_k<P> a;
  poly_uniform<P>(a, key.seed_a);
  for (int i = 0; i < P::k; ++i) {
    poly<P> prod;
    poly_mul<P>(prod, a[i], s_hat);
    ix.add_values("a_" + std::to_string(i + 1) + " s", values<P>(prod.c));
  }
}

// The signing bounds, written from their definition.
template <class P>
bool z_accepted(const poly<P> &z) {
  for (int j = 0; j < P::n; ++j)
    if (z[j] < -P::z_bound || z[j] > P::z_bound) return false;
  return true;
}

template <class P>
bool w_accepted(const poly<P> &w) {
  for (int j = 0; j < P::n; ++j) {
    const int64_t x = w[j] > P::q_half ? w[j] - P::q : w[j];
    const int64_t high = (x + P::half_step - 1) >> P::d;
    const int64_t u = x - (high << P::d);
    if (x <= -P::w_bound || x >= P::w_bound || u <= -P::low_bound || u >= P::low_bound) return false;
  }
  return true;
}

struct signing_trace {
  int attempts = 0;
  int rejected_on_z = 0;
};

// An attempt's y, y in the transform domain and a_i y, computed into y,
// y_hat and v and added to ix, each named with `at`.
template <class P>
void add_attempt_products(secret_index &ix, const ntt_poly_k<P> &a, const uint8_t seed[32], int32_t nonce,
                          const std::string &at, poly<P> &y, ntt_poly<P> &y_hat, poly_k<P> &v) {
  sample_y<P>(y.c, seed, nonce);
  ix.add_values("y" + at, values<P>(y.c));
  poly_ntt<P>(y_hat, y);
  ix.add_values("y in the transform domain" + at, values<P>(y_hat.c));
  for (int i = 0; i < P::k; ++i) {
    poly_mul<P>(v[i].c, a[i].c, y_hat.c);
    ix.add_values("a_" + std::to_string(i + 1) + " y" + at, values<P>(v[i].c));
  }
}

// The secrets of an attempt that is computed but never tested: the one
// beside an accepted attempt when two are computed together. Its y, y in the
// transform domain, a_i y and their rounded bytes.
template <class P>
void add_untested_attempt(secret_index &ix, const ntt_poly_k<P> &a, const uint8_t seed[32], int32_t nonce) {
  const std::string at = " of untested attempt " + std::to_string(nonce);
  poly<P> y;
  ntt_poly<P> y_hat;
  poly_k<P> v;
  add_attempt_products<P>(ix, a, seed, nonce, at, y, y_hat, v);
  bytes rounded(P::kn);
  round_polys<P>(rounded.data(), v.data());
  ix.add_bytes("rounded a_i y" + at, rounded, 32);
}

// Signing m under sk with rnd: the key's secrets, seed_y, rnd, the
// per-signature seed, and per attempt its y stream, y, y in the transform
// domain, a_i y, the products s c and e_i c, and a rejected attempt's z and
// rounded a_i y. Checks that the model's accepted attempt is the signature.
template <class P>
signing_trace add_signing_secrets(secret_index &ix, const bytes &sk, const bytes &m, const bytes &rnd,
                                  const bytes &sig) {
  const secret_key_view<P> key = unpack_secret_key<P>(sk.data());
  ix.add_values("s", values<P>(key.s));
  ix.add_values("(-s, s)", extension<P>(key.s), 32, 2);
  for (int i = 0; i < P::k; ++i) {
    ix.add_values("e_" + std::to_string(i + 1), values<P>(key.e[i]));
    ix.add_values("(-e_" + std::to_string(i + 1) + ", e_" + std::to_string(i + 1) + ")", extension<P>(key.e[i]), 32, 2);
  }
  ix.add_bytes("seed_y", slice(key.seed_y, 32), seed_run);
  ix.add_bytes("signing randomness", rnd, seed_run);
  bytes seed(32);
  const keccak_piece pieces[3] = {{key.seed_y, 32}, {rnd.data(), 32}, {m.data(), m.size()}};
  shake_pieces<P>(seed.data(), 32, pieces, 3);
  ix.add_bytes("per-signature seed", seed, seed_run);

  ntt_poly_k<P> a;
  poly_uniform<P>(a, key.seed_a);
  signing_trace trace;
  bool accepted = false;
  for (int32_t nonce = 1; nonce <= max_sign_attempts && !accepted; ++nonce) {
    const std::string at = " of attempt " + std::to_string(nonce);
    trace.attempts = nonce;
    poly<P> y, z, product;
    ntt_poly<P> y_hat;
    poly_k<P> v;
    add_attempt_products<P>(ix, a, seed.data(), nonce, at, y, y_hat, v);
    uint8_t digest[32];
    hash_vm<P>(digest, v.data(), m.data(), m.size());
    int32_t positions[P::h];
    int16_t signs[P::h];
    encode_c<P>(positions, signs, digest);
    sparse_mul_small<P>(product, key.s, positions, signs);
    ix.add_values("s c" + at, values<P>(product.c));
    poly_add<P>(z, y, product);
    accepted = z_accepted<P>(z);
    for (int i = 0; i < P::k && accepted; ++i) {
      sparse_mul_small<P>(product, key.e[i], positions, signs);
      ix.add_values("e_" + std::to_string(i + 1) + " c" + at, values<P>(product.c));
      poly_sub<P>(v[i], v[i], product);
      accepted = w_accepted<P>(v[i]);
    }
    if (!accepted) {
      if (!z_accepted<P>(z)) ++trace.rejected_on_z;
      ix.add_values("rejected z" + at, values<P>(z.c));
      bytes rounded(P::kn);
      poly_k<P> again;
      for (int i = 0; i < P::k; ++i) poly_mul<P>(again[i].c, a[i].c, y_hat.c);
      round_polys<P>(rounded.data(), again.data());
      ix.add_bytes("rounded a_i y" + at, rounded, 32);
      continue;
    }
    EXPECT_EQ(bytes(digest, digest + 32), slice(sig.data() + P::packed_z_bytes, 32)) << "the model's digest";
    int differ = 0;
    for (int j = 0; j < P::n; ++j) differ += z[j] != z_field<P>(sig, j);
    EXPECT_EQ(differ, 0) << "coefficients of the model's z that differ from the signature's";
  }
  EXPECT_TRUE(accepted);
  add_untested_attempt<P>(ix, a, seed.data(), trace.attempts + 1);
  // The vector set squeezes the y streams four attempts at a time (with
  // two attempts together, up to the one after the accepted attempt).
  const int squeezed = (trace.attempts + 1 + 3) / 4 * 4;
  for (int32_t nonce = 1; nonce <= squeezed; ++nonce) {
    bytes stream(3 * P::n);
    sampler_cshake<P>(stream.data(), stream.size(), nonce_custom(nonce), seed.data(), 32);
    ix.add_bytes("y stream of attempt " + std::to_string(nonce), stream, 32);
  }
  return trace;
}

// Why this build cannot see stack residue, or empty if it can.
std::string blind_spot() {
  std::string why;
  [[maybe_unused]] const bool ran = run_on_painted_stack(
      64 << 10,
      [&] {
#if defined(VORLAN_RESIDUE_ASAN)
        if (__asan_get_current_fake_stack() != nullptr)
          why = "AddressSanitizer's fake stacks (detect_stack_use_after_return) keep frames off the thread's stack";
#endif
      },
      [](const dead_stack &) {});
  return why;
}

struct scan_result {
  bool ran = false;
  uint64_t used = 0;
  std::vector<residue_finding> found;
};

// Copied first, outside the sanitizer's view: parts of the ended thread's
// stack may still be marked as out of scope.
__attribute__((no_sanitize("address"))) bytes copy_of(const dead_stack &dead) {
  bytes c(dead.size);
  for (uint64_t i = 0; i < dead.size; ++i) c[i] = dead.base[i];
  return c;
}

scan_result run_and_scan(const secret_index &ix, const std::function<void()> &call) {
  scan_result r;
  r.ran = run_on_painted_stack(stack_bytes, call, [&](const dead_stack &dead) {
    r.used = dead.used();
    const bytes copy = copy_of(dead);
    r.found = ix.scan(copy.data(), copy.size());
  });
  return r;
}

std::string describe(const scan_result &r) {
  std::string s;
  for (size_t i = 0; i < r.found.size() && i < 20; ++i) {
    const residue_finding &f = r.found[i];
    s += "\n  " + f.name + ": " + std::to_string(f.run) + " elements at " + std::to_string(stack_bytes - f.offset) +
         " bytes below the top of the stack";
  }
  if (r.found.size() > 20) s += "\n  ... " + std::to_string(r.found.size() - 20) + " more";
  return s;
}

void expect_clean(const scan_result &r, const std::string &what) {
  ASSERT_TRUE(r.ran) << what;
  EXPECT_GT(r.used, uint64_t{16} << 10) << what << ": the call left too little stack behind to search";
  EXPECT_TRUE(r.found.empty()) << what << " left secrets on the dead stack:" << describe(r);
}

// rnd for which signing rejects at least one attempt on z, so that a rejected
// z exists to be searched for, and accepts an odd-numbered attempt, so that
// with two attempts together the one beside it is computed and dropped.
template <class P>
bytes rnd_with_rejected_z(const key_pair<P> &kp, const bytes &m, bytes &sig, secret_index &ix) {
  for (uint8_t tag = 0; tag < 64; ++tag) {
    const bytes rnd = tagged_seed(tag);
    EXPECT_EQ(crypto_sign_signature_derand<P>(sig.data(), m.data(), m.size(), kp.sk.data(), rnd.data()), result_ok);
    secret_index candidate;
    const signing_trace trace = add_signing_secrets<P>(candidate, kp.sk, m, rnd, sig);
    if (trace.rejected_on_z > 0 && trace.attempts % 2 == 1) {
      ix = std::move(candidate);
      return rnd;
    }
  }
  ADD_FAILURE() << "no signing randomness with an attempt rejected on z and an odd-numbered attempt accepted";
  return {};
}

// The key pair of tagged_seed(tag), with the secrets of its generation in ix.
template <class P>
key_pair<P> generated_keys(uint8_t tag, secret_index &ix) {
  const bytes seed = tagged_seed(tag);
  key_pair<P> kp;
  EXPECT_EQ(crypto_sign_keypair_derand<P>(kp.pk.data(), kp.sk.data(), seed.data()), result_ok);
  add_keypair_secrets<P>(ix, seed, kp.sk);
  return kp;
}

// Each runnable kernel set with signing's attempts as its kernel set
// computes them (0) and two at a time.
std::vector<std::pair<kernel_set, int>> paths_and_widths() {
  std::vector<std::pair<kernel_set, int>> v;
  for (kernel_set path : test::runnable_sets())
    for (int width : {0, 2}) v.emplace_back(path, width);
  return v;
}

template <class P>
class Residue : public ::testing::Test {};
TYPED_TEST_SUITE(Residue, Sets, SetName);

TYPED_TEST(Residue, NoSecretOnTheDeadStack) {
  using P = TypeParam;
  if (const std::string why = blind_spot(); !why.empty()) GTEST_SKIP() << why;
  secret_index keygen;
  const key_pair<P> kp = generated_keys<P>(21, keygen);
  const bytes seed = tagged_seed(21);

  const bytes m = {'r', 'e', 's', 'i', 'd', 'u', 'e'};
  bytes sig(P::signature_bytes);
  secret_index signing;
  const bytes rnd = rnd_with_rejected_z<P>(kp, m, sig, signing);
  ASSERT_EQ(rnd.size(), 32u);
  // Long enough for the library's signing to read it in checked chunks.
  const bytes long_m(message_copy_bytes + 100, 'r');
  bytes long_sig(P::signature_bytes);
  secret_index long_signing;
  const bytes long_rnd = rnd_with_rejected_z<P>(kp, long_m, long_sig, long_signing);
  ASSERT_EQ(long_rnd.size(), 32u);
  auto expanded = std::make_unique<expanded_secret_key<P>>();
  expand_secret_key<P>(*expanded, kp.sk.data());

  // Every path with its own choice of how many attempts it computes
  // together, and with two forced.
  struct width_reset {
    ~width_reset() { detail::force_sign_attempts_together(0); }
  } reset;
  for (const auto &[path, width] : paths_and_widths()) {
    test::set_guard guard(path);
    ASSERT_TRUE(guard.ok());
    detail::force_sign_attempts_together(width);
    SCOPED_TRACE(std::string(test::set_name(path)) + (width == 0 ? "" : ", 2 attempts together"));
    bytes pk(P::public_key_bytes), sk(P::secret_key_bytes);
    expect_clean(run_and_scan(keygen,
                              [&] {
                                EXPECT_EQ(crypto_sign_keypair_derand<P>(pk.data(), sk.data(), seed.data()), result_ok);
                              }),
                 "keypair_derand");
    EXPECT_EQ(sk, kp.sk);

    bytes out(P::signature_bytes);
    expect_clean(run_and_scan(signing,
                              [&] {
                                EXPECT_EQ(crypto_sign_signature_derand<P>(out.data(), m.data(), m.size(), kp.sk.data(),
                                                                          rnd.data()),
                                          result_ok);
                              }),
                 "signature_derand");
    EXPECT_EQ(out, sig);

    bytes sm(P::signature_bytes + m.size());
    uint64_t smlen = 0;
    expect_clean(run_and_scan(signing,
                              [&] {
                                EXPECT_EQ(crypto_sign_derand<P>(sm.data(), &smlen, m.data(), m.size(), kp.sk.data(),
                                                                rnd.data()),
                                          result_ok);
                              }),
                 "sign_derand");
    EXPECT_EQ(sm, concat(sig, m));

    // The library's signing: the message copied, or read in checked chunks,
    // with the key as given or prepared.
    const struct {
      const char *what;
      const bytes &message, &rnd, &expected;
      const secret_index &ix;
      bool prepared;
    } read_once[] = {
        {"signature_read_once", m, rnd, sig, signing, false},
        {"signature_read_once, checked chunks", long_m, long_rnd, long_sig, long_signing, false},
        {"signature_expanded_read_once", m, rnd, sig, signing, true},
        {"signature_expanded_read_once, checked chunks", long_m, long_rnd, long_sig, long_signing, true},
    };
    for (const auto &c : read_once) {
      const uint8_t refused[1] = {'X'};
      expect_clean(run_and_scan(c.ix,
                                [&] {
                                  EXPECT_EQ(c.prepared
                                                ? signature_expanded_read_once<P>(out.data(), c.message.data(),
                                                                                  c.message.size(), *expanded,
                                                                                  c.rnd.data(), refused)
                                                : signature_read_once<P>(out.data(), c.message.data(), c.message.size(),
                                                                         kp.sk.data(), c.rnd.data(), refused),
                                            result_ok);
                                }),
                   c.what);
      EXPECT_EQ(out, c.expected) << c.what;
    }
  }
}

// A lone sponge call on secret input, as the per-signature seed's: the
// permutation keeps copies of its lanes below the call's frame, which the
// call wipes. The scans after whole operations cannot show that wipe, since
// the calls that follow a sponge overwrite that area.
TYPED_TEST(Residue, LoneSpongeCallLeavesNoStateBehind) {
  using P = TypeParam;
  if (const std::string why = blind_spot(); !why.empty()) GTEST_SKIP() << why;
  const bytes secret = tagged_seed(31), more = tagged_seed(32);
  const keccak_piece pieces[2] = {{secret.data(), secret.size()}, {more.data(), more.size()}};
  // The whole rate of the state after the last permutation, and the input.
  bytes state_out(hash_rate<P>);
  shake_pieces<P>(state_out.data(), state_out.size(), pieces, 2);
  secret_index ix;
  ix.add_bytes("the sponge's input", concat(secret, more), seed_run);
  ix.add_bytes("the sponge's state", state_out, seed_run);

  for (kernel_set path : test::runnable_sets()) {
    test::set_guard guard(path);
    ASSERT_TRUE(guard.ok());
    SCOPED_TRACE(test::set_name(path));
    bytes out(32);
    const scan_result r = run_and_scan(ix, [&] { shake_pieces<P>(out.data(), out.size(), pieces, 2); });
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(out, bytes(state_out.begin(), state_out.begin() + 32));
    EXPECT_TRUE(r.found.empty()) << "the sponge left its state on the dead stack:" << describe(r);
  }
}

// One sampler call on a secret seed: its blocks, squeezed eight at a time on
// the AVX-512 set (four on AVX2), lie in the sponges' states and in the
// permutations' frames below the call, which the call wipes. As for the lone
// sponge, the scans after key generation cannot show it.
TYPED_TEST(Residue, SamplerCallLeavesNoBlockBehind) {
  using P = TypeParam;
  if (const std::string why = blind_spot(); !why.empty()) GTEST_SKIP() << why;
#if defined(VORLAN_RESIDUE_ASAN)
  // Its frame allocated as it goes, the sampler calls its lanes from higher
  // on the stack than it wipes from at the end; the builds of the compiler
  // matrix (scripts/ci-matrix.sh) run this scan.
  GTEST_SKIP() << "AddressSanitizer moves the sampler's frame while it runs";
#endif
  const bytes seed = tagged_seed(33);
  constexpr uint16_t custom = 0x0100;
  secret_index ix;
  ix.add_bytes("the sampler's seed", seed, seed_run);
  for (int b = 0; b < 8; ++b) {  // the first batch: the blocks every call reads whole
    bytes block(P::gauss_block_bytes);
    sampler_cshake<P>(block.data(), block.size(), static_cast<uint16_t>(custom + b), seed.data(), 32);
    ix.add_bytes("sampler block " + std::to_string(b), block, seed_run);
  }
  for (kernel_set path : test::runnable_sets()) {
    test::set_guard guard(path);
    ASSERT_TRUE(guard.ok());
    SCOPED_TRACE(test::set_name(path));
    std::vector<int64_t> x(P::n);
    const scan_result r = run_and_scan(ix, [&] {
      kernels<P>().sample_gauss_poly(poly_ref<poly<P>>(x.data()), std::span<const uint8_t, 32>(seed.data(), 32),
                                     custom);
    });
    ASSERT_TRUE(r.ran);
    EXPECT_TRUE(r.found.empty()) << "the sampler left its blocks on the dead stack:" << describe(r);
  }
}

// Leaves its buffer on the stack unwiped: what the search must find.
[[gnu::noinline]] void leave_unwiped(const uint8_t *data, size_t len) {
  uint8_t buf[16384];
  std::memcpy(buf, data, len);
  __asm__ __volatile__("" : : "r"(buf) : "memory");
}

template <class T>
bytes stored_as(const std::vector<int64_t> &v, bool negated) {
  bytes b(v.size() * sizeof(T));
  for (size_t i = 0; i < v.size(); ++i) {
    const T x = static_cast<T>(negated ? -v[i] : v[i]);
    std::memcpy(b.data() + i * sizeof(T), &x, sizeof(T));
  }
  return b;
}

// The key forms of the library: a secret key written as PrivateKeyInfo in
// DER and in PEM (the PEM made in the caller's buffer over the DER) and read
// back from both (the PEM's DER decoded into the call's own buffer) leaves no
// piece of the key's secret parts on the dead stack (seed_a, which the public
// key holds too, is no secret). Declared after leave_unwiped, whose copy of
// the key the index must find.
template <class P>
void expect_key_forms_clean() {
  const lib::api_set &calls = lib::api_sets[std::is_same_v<P, P1> ? 0 : 1];
  secret_index ix;
  const key_pair<P> kp = generated_keys<P>(24, ix);
  ix.add_bytes("secret key", slice(kp.sk.data(), P::seed_a_offset), 16);
  ix.add_bytes("secret key", slice(kp.sk.data() + P::seed_y_offset, P::secret_key_bytes - P::seed_y_offset), 16);
  bytes der(calls.secret_key_der_bytes), pem(calls.secret_key_pem_max_bytes);
  size_t der_len = 0, pem_len = 0;
  ASSERT_EQ(calls.secret_key_to_der(der.data(), der.size(), &der_len, kp.sk.data()), VORLAN_OK);
  ASSERT_EQ(calls.secret_key_to_pem(reinterpret_cast<char *>(pem.data()), pem.size(), &pem_len, kp.sk.data()),
            VORLAN_OK);

  bytes out(pem.size()), sk(P::secret_key_bytes);
  size_t len = 0, sk_len = 0;
  int set = 0;
  const struct {
    const char *what;
    std::function<int()> call;
  } cases[] = {
      {"secret_key_to_der", [&] { return calls.secret_key_to_der(out.data(), out.size(), &len, kp.sk.data()); }},
      {"secret_key_to_pem",
       [&] { return calls.secret_key_to_pem(reinterpret_cast<char *>(out.data()), out.size(), &len, kp.sk.data()); }},
      {"secret_key_from_der",
       [&] { return vorlan_secret_key_from_der(der.data(), der_len, sk.data(), sk.size(), &sk_len, &set); }},
      {"secret_key_from_pem",
       [&] {
         return vorlan_secret_key_from_pem(reinterpret_cast<const char *>(pem.data()), pem_len, sk.data(), sk.size(),
                                           &sk_len, &set);
       }},
  };
  for (const auto &c : cases) {
    int r = -100;
    expect_clean(run_and_scan(ix, [&] { r = c.call(); }), c.what);
    EXPECT_EQ(r, VORLAN_OK) << c.what;
  }
  EXPECT_EQ(sk, kp.sk);
  // The control: the index finds 16 bytes of the key left behind.
  const scan_result r = run_and_scan(ix, [&] { leave_unwiped(kp.sk.data() + 40, 16); });
  ASSERT_TRUE(r.ran);
  bool named = false;
  for (const residue_finding &f : r.found) named |= f.name == "secret key";
  EXPECT_TRUE(named) << "16 bytes of the secret key left on the stack were not found:" << describe(r);
}

TYPED_TEST(Residue, KeyFormsLeaveNoSecretBehind) {
  if (const std::string why = blind_spot(); !why.empty()) GTEST_SKIP() << why;
  expect_key_forms_clean<TypeParam>();
}

// The negative controls: each form a secret may take, left by a test
// function, is found and named; a copy of only 31 coefficients is not.
TYPED_TEST(Residue, FindsWhatIsLeftBehind) {
  using P = TypeParam;
  if (const std::string why = blind_spot(); !why.empty()) GTEST_SKIP() << why;
  secret_index ix;
  const key_pair<P> kp = generated_keys<P>(22, ix);
  const bytes seed = tagged_seed(22);
  const secret_key_view<P> key = unpack_secret_key<P>(kp.sk.data());
  const std::vector<int64_t> s = values<P>(key.s), e1 = values<P>(key.e[0]);
  ix.add_values("(-e_k, e_k)", extension<P>(key.e[P::k - 1]), 32, 2);

  const std::vector<int64_t> run(s.begin() + 100, s.begin() + 132);
  const struct {
    std::string what, expected;
    bytes left;
  } controls[] = {
      {"the seed", "key generation seed", seed},
      {"the first 8 bytes of seed_y", "seed_y", slice(kp.sk.data() + P::seed_y_offset, 8)},
      {"s as bytes", "s as int8", stored_as<int8_t>(s, false)},
      {"32 coefficients of s, negated, as int16", "s as int16, negated", stored_as<int16_t>(run, true)},
      {"e_1 as int32", "e_1 as int32", stored_as<int32_t>(e1, false)},
      {"e_1 as int64, negated", "e_1 as int64, negated", stored_as<int64_t>(e1, true)},
      {"the (-f, f) pattern of e_k", "(-e_k, e_k) as int16", stored_as<int16_t>(extension<P>(key.e[P::k - 1]), false)},
  };
  for (const auto &c : controls) {
    ASSERT_LE(c.left.size(), 16384u);
    const scan_result r = run_and_scan(ix, [&] { leave_unwiped(c.left.data(), c.left.size()); });
    ASSERT_TRUE(r.ran);
    bool named = false;
    for (const residue_finding &f : r.found) named |= f.name == c.expected;
    EXPECT_TRUE(named) << c.what << " left on the stack was not found as " << c.expected << ":" << describe(r);
  }

  const std::vector<int64_t> short_run(s.begin() + 100, s.begin() + 131);
  const bytes left = stored_as<int16_t>(short_run, false);
  const scan_result r = run_and_scan(ix, [&] { leave_unwiped(left.data(), left.size()); });
  ASSERT_TRUE(r.ran);
  EXPECT_TRUE(r.found.empty()) << "31 coefficients are below the run the search reports:" << describe(r);
}

}  // namespace
}  // namespace vorlan::hardening
