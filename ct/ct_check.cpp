// Constant-time check, run under valgrind memcheck: the secret inputs are
// marked undefined, so every branch and every memory address that depends on
// them is reported ("Conditional jump or move depends on uninitialised
// value(s)", "Use of uninitialised value of size 8"). Public outputs are
// marked defined where they become public. The design's data-dependent steps
// are listed, one entry each with its reason, in ct/accepted.supp.
//
//   ct_check calls      key generation and signing of both sets, whole (signing
//                       also with one and two attempts together)
//   ct_check parts      the parts that must be branch-free, on their own,
//                       with no report accepted at all
//   ct_check negative-branch | negative-index | negative-library
//                       a deliberately secret-dependent branch, table index,
//                       or a verification of a signature marked secret (its
//                       range test branches on z): valgrind must report each,
//                       so the check is known to work
//
// A second argument forces a kernel set (portable, avx2, avx512); every run
// prints the set it ran on, since valgrind's CPUID hides AVX-512 and the
// default then quietly becomes avx2. Built with VORLAN_CT_MSAN the same
// program runs under MemorySanitizer (secrets poisoned, declassification
// unpoisons), which runs the AVX-512 set too.
#if defined(VORLAN_CT_MSAN)
#include <sanitizer/msan_interface.h>
#else
#include <valgrind/memcheck.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dispatch/kernel_set.h"
#include "scheme/challenge.hpp"
#include "scheme/sample.hpp"
#include "scheme/sign.hpp"

namespace {

using bytes = std::vector<uint8_t>;

#if defined(VORLAN_CT_MSAN)
void secret(const void *p, size_t len) { __msan_poison(p, len); }
void declassify(const void *p, size_t len) { __msan_unpoison(p, len); }
#else
void secret(const void *p, size_t len) { VALGRIND_MAKE_MEM_UNDEFINED(p, len); }
void declassify(const void *p, size_t len) { VALGRIND_MAKE_MEM_DEFINED(p, len); }
#endif

bytes pattern(size_t len, uint8_t tag) {
  bytes b(len);
  for (size_t i = 0; i < len; ++i) b[i] = static_cast<uint8_t>(tag + 13 * i);
  return b;
}

// A checksum that branches on every byte: used on public outputs only, so an
// output left undefined by mistake is reported here.
unsigned published(const bytes &b) {
  unsigned sum = 0;
  for (uint8_t v : b)
    if (v != 0) sum = sum * 31 + v;
  return sum;
}

template <class P>
int check_calls() {
  for (uint8_t tag = 1; tag <= 2; ++tag) {
    bytes pk(P::public_key_bytes), sk(P::secret_key_bytes);
    bytes seed = pattern(32, tag);
    secret(seed.data(), seed.size());
    if (vorlan::crypto_sign_keypair_derand<P>(pk.data(), sk.data(), seed.data()) != 0) return 1;
    declassify(pk.data(), pk.size());              // the public key is published
    declassify(sk.data() + P::seed_a_offset, 32);  // seed_a, which the public key carries

    // The secret key's s, e_1 .. e_k and seed_y are secret; seed_a is public
    // (the public key carries it).
    secret(sk.data(), P::seed_a_offset);
    secret(sk.data() + P::seed_y_offset, 32);
    const bytes msg = pattern(59, static_cast<uint8_t>(tag + 7));
    bytes rnd = pattern(32, static_cast<uint8_t>(tag + 50));
    secret(rnd.data(), rnd.size());
    bytes sig(P::signature_bytes);
    const int r = vorlan::crypto_sign_signature_derand<P>(sig.data(), msg.data(), msg.size(), sk.data(), rnd.data());
    declassify(&r, sizeof r);
    if (r != 0) return 1;
    declassify(sig.data(), sig.size());  // the signature is published

    // Signing's attempts one at a time and two together, whatever the set
    // chooses: the same signature.
    for (int together : {1, 2}) {
      vorlan::detail::force_sign_attempts_together(together);
      bytes again(P::signature_bytes);
      const int r2 =
          vorlan::crypto_sign_signature_derand<P>(again.data(), msg.data(), msg.size(), sk.data(), rnd.data());
      vorlan::detail::force_sign_attempts_together(0);
      declassify(&r2, sizeof r2);
      if (r2 != 0) return 1;
      declassify(again.data(), again.size());
      if (again != sig) return 1;
    }

    // The library's signing: the message copied, and a long one read in
    // place and confirmed; the same signature for the short one.
    const bytes long_msg = pattern(vorlan::message_copy_bytes + 59, static_cast<uint8_t>(tag + 9));
    const uint8_t refused[1] = {0xFF};
    for (const bytes *m : {&msg, &long_msg}) {
      bytes once(P::signature_bytes);
      const int r1 = vorlan::signature_read_once<P>(once.data(), m->data(), m->size(), sk.data(), rnd.data(), refused);
      declassify(&r1, sizeof r1);
      if (r1 != 0) return 1;
      declassify(once.data(), once.size());
      if (m == &msg && once != sig) return 1;
    }

    // Verification works on public data only: it must not report anything.
    if (vorlan::crypto_sign_verify<P>(sig.data(), msg.data(), msg.size(), pk.data()) != 0) return 1;
    std::printf("%s key pair %u: %08x %08x\n", P::name, tag, published(pk), published(sig));
  }
  return 0;
}

// The parts the design requires to be branch-free, each on undefined input;
// only their results are declassified.
template <class P>
int check_parts() {
  int64_t c[P::n];
  bytes noise = pattern(sizeof c, 3);
  std::memcpy(c, noise.data(), sizeof c);
  for (int64_t &v : c) v = v % 150;  // sampler range
  secret(c, sizeof c);
  bool pass = vorlan::check_largest_sum<P>(c, P::L_S);
  declassify(&pass, sizeof pass);

  uint64_t u[P::gauss_nw];
  std::memcpy(u, noise.data(), sizeof u);
  secret(u, sizeof u);
  int x = vorlan::gauss_count_thresholds<P>(u);
  declassify(&x, sizeof x);

  uint32_t e = static_cast<uint32_t>(noise[1]) << 6 | noise[2];  // below 2^15
  secret(&e, sizeof e);
  uint64_t threshold = vorlan::gauss_accept_threshold(e);
  declassify(&threshold, sizeof threshold);

  int64_t w[P::n];
  for (int j = 0; j < P::n; ++j) w[j] = (int64_t(noise[j]) << 24 | noise[j + 1]) % (2 * P::q);
  secret(w, sizeof w);
  uint8_t rounded[P::n];
  int64_t centred[P::n], low[P::n];
  for (int j = 0; j < P::n; ++j) {
    centred[j] = vorlan::centre<P>(w[j]);
    low[j] = vorlan::low_part<P>(centred[j]);
    rounded[j] = vorlan::round_coefficient<P>(w[j]);
  }
  declassify(rounded, sizeof rounded);
  declassify(centred, sizeof centred);
  declassify(low, sizeof low);
  std::printf("%s parts: %d %d %llu %u %lld %lld\n", P::name, int(pass), x, static_cast<unsigned long long>(threshold),
              rounded[5], static_cast<long long>(centred[7]), static_cast<long long>(low[9]));
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  const char *mode = argc >= 2 ? argv[1] : "";
  if (argc == 3) {
    int chosen = -1;
    for (int p = 0; p < vorlan::kernel_set_count; ++p)
      if (std::strcmp(argv[2], vorlan::detail::set_name(static_cast<vorlan::kernel_set>(p))) == 0) chosen = p;
    if (chosen < 0 || !vorlan::detail::force_set_for_testing(static_cast<vorlan::kernel_set>(chosen))) {
      std::fprintf(stderr, "ct_check: level %s cannot run here\n", argv[2]);
      return 2;
    }
  }
  std::printf("ct_check %s: level %s\n", mode, vorlan::detail::set_name(vorlan::detail::active_set()));
  std::fflush(stdout);  // before a report ends the program
  if (std::strcmp(mode, "calls") == 0) return check_calls<vorlan::P1>() | check_calls<vorlan::P3>();
  if (std::strcmp(mode, "parts") == 0) return check_parts<vorlan::P1>() | check_parts<vorlan::P3>();
  if (std::strcmp(mode, "negative-branch") == 0 || std::strcmp(mode, "negative-index") == 0) {
    static const uint8_t table[256] = {1, 2, 3};
    volatile uint8_t key[32] = {0x5A};
    secret(const_cast<uint8_t *>(key), sizeof key);
    unsigned out = 0;
    if (mode[9] == 'b') {
      if (key[0] & 1) out = 1;  // a branch on a secret bit
    } else {
      out = table[key[0]];  // a load from a secret address
    }
    declassify(&out, sizeof out);
    std::printf("negative control: %u\n", out);
    return 0;
  }
  if (std::strcmp(mode, "negative-library") == 0) {
    bytes pk(vorlan::P1::public_key_bytes, 0), sig(vorlan::P1::signature_bytes, 0);
    secret(sig.data(), sig.size());
    int r = vorlan::crypto_sign_verify<vorlan::P1>(sig.data(), nullptr, 0, pk.data());
    declassify(&r, sizeof r);
    std::printf("negative control: %d\n", r);
    return 0;
  }
  std::fprintf(stderr, "usage: ct_check calls|parts|negative-branch|negative-index|negative-library [level]\n");
  return 2;
}
