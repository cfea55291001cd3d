// The stack each call needs. Every call runs on a thread of its own whose
// stack is painted with a pattern and bounded by an inaccessible guard page;
// the lowest overwritten byte gives the call's high-water mark. The documented
// need (the stack table in docs/api.md) must not be exceeded, and a thread with exactly
// that much stack plus a small margin must run the call to its expected result.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>
#include <string>

#include "tests/common/kernel_sets.h"
#include "tests/hardening/hardening_util.h"
#include "tests/hardening/painted_stack.h"

namespace vorlan::hardening {
namespace {

// The documented figures hold for optimised builds; sanitizer redzones and
// unoptimised frames are allowed a multiple.
constexpr uint64_t allowance(uint64_t documented) { return instrumented || !optimised ? 2 * documented : documented; }

constexpr uint64_t kib = 1024;
constexpr uint64_t margin = 16 * kib;

struct run_result {
  bool ran = false;
  uint64_t used = 0;  // bytes of the thread's stack ever written, counted from its top
};

run_result run_measured(uint64_t size, const std::function<void()> &body) {
  run_result result;
  result.ran = run_on_painted_stack(size, body, [&](const dead_stack &dead) { result.used = dead.used(); });
  return result;
}

// Measured on an optimised x86-64 build (g++ 12 and clang++ 14 at -O2, the
// largest over both and every kernel set) plus 2 KiB, rounded up to 4 KiB. The message is hashed in pieces,
// so its length does not enter.
struct documented_need {
  uint64_t keypair, signature, sign, verify, open, read_once;
};
template <class P>
constexpr documented_need need = {};
template <>
constexpr documented_need need<P1> = {144 * kib, 136 * kib, 140 * kib, 88 * kib, 88 * kib, 140 * kib};
template <>
constexpr documented_need need<P3> = {320 * kib, 308 * kib, 316 * kib, 200 * kib, 200 * kib, 312 * kib};

template <class P>
class Stack : public ::testing::Test {};
TYPED_TEST_SUITE(Stack, Sets, SetName);

TYPED_TEST(Stack, EveryCallWithinItsDocumentedNeed) {
  using P = TypeParam;
  const key_pair<P> kp = make_key_pair<P>(3);
  const bytes msg = {'s', 't', 'a', 'c', 'k'};
  const bytes sig = make_signature<P>(kp.sk, msg, 3);
  const bytes sm = concat(sig, msg);
  const bytes long_msg(message_copy_bytes + 1, 'x');
  const bytes refused = {'X'};
  const bytes seed = tagged_seed(4), rnd = tagged_seed(5);

  struct call {
    std::string name;
    uint64_t documented;
    std::function<int()> run;
  };
  const call calls[] = {
      {"keypair", need<P>.keypair,
       [&] {
         bytes pk(P::public_key_bytes), sk(P::secret_key_bytes);
         return crypto_sign_keypair_derand<P>(pk.data(), sk.data(), seed.data());
       }},
      // The public key rebuilt from a secret key does what key generation does after sampling.
      {"public_key_from_secret", need<P>.keypair,
       [&] {
         bytes pk(P::public_key_bytes);
         public_key_from_secret<P>(pk.data(), kp.sk.data());
         return pk == kp.pk ? 0 : -1;
       }},
      {"signature", need<P>.signature,
       [&] {
         bytes out(P::signature_bytes);
         return crypto_sign_signature_derand<P>(out.data(), msg.data(), msg.size(), kp.sk.data(), rnd.data());
       }},
      // The library's signing: the message copied to the stack, or read in checked chunks.
      {"signature_read_once", need<P>.read_once,
       [&] {
         bytes out(P::signature_bytes);
         return signature_read_once<P>(out.data(), msg.data(), msg.size(), kp.sk.data(), rnd.data(), refused);
       }},
      {"signature_read_once, checked chunks", need<P>.read_once,
       [&] {
         bytes out(P::signature_bytes);
         return signature_read_once<P>(out.data(), long_msg.data(), long_msg.size(), kp.sk.data(), rnd.data(), refused);
       }},
      {"sign", need<P>.sign,
       [&] {
         bytes out(P::signature_bytes + msg.size());
         uint64_t outlen = 0;
         return crypto_sign_derand<P>(out.data(), &outlen, msg.data(), msg.size(), kp.sk.data(), rnd.data());
       }},
      {"verify", need<P>.verify,
       [&] { return crypto_sign_verify<P>(sig.data(), msg.data(), msg.size(), kp.pk.data()); }},
      // Streamed verification runs verify's own path, with the message in two pieces.
      {"verify_source", need<P>.verify,
       [&] {
         struct halves {
           const bytes *m;
           int given;
         } h{&msg, 0};
         const auto next = [](void *context, const uint8_t **chunk, size_t *len) {
           halves &x = *static_cast<halves *>(context);
           const size_t half = x.m->size() / 2;
           *chunk = x.m->data() + (x.given == 1 ? half : 0);
           *len = x.given == 0 ? half : x.given == 1 ? x.m->size() - half : 0;
           ++x.given;
           return 0;
         };
         return crypto_sign_verify_source<P>(sig.data(), message_source{next, &h}, kp.pk.data());
       }},
      {"open", need<P>.open,
       [&] {
         bytes out(msg.size());
         uint64_t outlen = 0;
         return crypto_sign_open<P>(out.data(), &outlen, sm.data(), sm.size(), kp.pk.data());
       }},
  };

  // What the thread itself takes (its descriptor and TLS live on this stack
  // too), so that the figures are the call's own.
  const run_result idle = run_measured(64 * kib, [] {});
  ASSERT_TRUE(idle.ran);

  // On every kernel set this processor can run: a machine without the
  // widest level runs the others, and their frames differ.
  test::for_each_kernel_set([&] {
    const char *level = detail::set_name(detail::active_set());
    for (const call &c : calls) {
      const uint64_t budget = allowance(c.documented);
      // Measured first on a roomy stack, so that a call grown past its figure
      // fails here instead of faulting on the tight one.
      int result = -100;
      const run_result roomy = run_measured(8 * budget, [&] { result = c.run(); });
      ASSERT_TRUE(roomy.ran) << c.name;
      ASSERT_EQ(result, result_ok) << c.name;
      const uint64_t own = roomy.used - idle.used;
      std::printf("%s %s (%s): %llu bytes of stack\n", P::name, c.name.c_str(), level,
                  static_cast<unsigned long long>(own));
      this->RecordProperty(c.name + "_" + level + "_stack_bytes", std::to_string(own));
      EXPECT_LE(own, budget) << c.name << " needs more stack than documented";
      if (own > budget) continue;

      result = -100;
      const run_result tight = run_measured(idle.used + budget + margin, [&] { result = c.run(); });
      ASSERT_TRUE(tight.ran) << c.name;
      EXPECT_EQ(result, result_ok) << c.name;
    }
  });
}

}  // namespace
}  // namespace vorlan::hardening
