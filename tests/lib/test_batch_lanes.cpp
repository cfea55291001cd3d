// verify_batch over items under many keys, whose keys it expands and whose
// challenges it hashes side by side: every item gets exactly what plain
// verify gives it, over a table of batch shapes (distinct keys, runs of one
// key, alternating keys, a malformed key, bad signatures, empty and long
// messages), on every kernel set this build and processor run.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "bench/stack_probe.hpp"
#include "lib_test_util.hpp"
#include "sha3/keccak_counting.h"
#include "sha3/keccak_kernels.h"
#include "tests/common/kernel_sets.h"

namespace vorlan::lib::test {
namespace {

constexpr int key_count = 64;

// key_count key pairs of one set, made once.
const std::vector<signed_material> &keys_of(const api_set &s) {
  static std::vector<signed_material> made[2];
  std::vector<signed_material> &k = made[std::string_view(s.tag) == api_sets[0].tag ? 0 : 1];
  for (int i = static_cast<int>(k.size()); i < key_count; ++i) k.push_back(make_material(s, static_cast<uint8_t>(40 + i)));
  return k;
}

// How one item of a shape differs from a valid signature under its key.
enum class fault { none, digest, z_range, malformed_key, null_signature };

struct item_spec {
  int key;
  size_t mlen;
  fault f = fault::none;
};

struct shape {
  std::string name;
  std::vector<item_spec> items;
};

// Message lengths around the hash rates, empty and long, in turn.
size_t length_at(size_t i) {
  constexpr size_t lengths[] = {41, 0, 5000, 167, 136, 1};
  return lengths[i % std::size(lengths)];
}

std::vector<item_spec> distinct(int n) {
  std::vector<item_spec> v;
  for (int i = 0; i < n; ++i) v.push_back({i, length_at(static_cast<size_t>(i))});
  return v;
}

std::vector<shape> shapes() {
  std::vector<shape> v;
  for (const int n : {1, 2, 3, 4, 5, 7, 64}) v.push_back({std::to_string(n) + " distinct keys", distinct(n)});
  std::vector<item_spec> runs, alternating, with_faults;
  for (int i = 0; i < 23; ++i) runs.push_back({i / 3 % 5, length_at(static_cast<size_t>(i))});  // runs of three
  v.push_back({"runs of one key", runs});
  for (int i = 0; i < 10; ++i) alternating.push_back({i % 2, length_at(static_cast<size_t>(i))});
  v.push_back({"two keys alternating", alternating});
  for (int i = 0; i < 9; ++i) with_faults.push_back({i, length_at(static_cast<size_t>(i))});
  with_faults[1].f = fault::malformed_key;
  with_faults[2].f = fault::digest;
  with_faults[4].f = fault::z_range;
  with_faults[6].f = fault::null_signature;
  with_faults[7].f = fault::digest;
  with_faults[8].key = 7;  // the key of item 7 again
  v.push_back({"faults among distinct keys", with_faults});
  std::vector<item_spec> one_bad = distinct(4);
  one_bad[2].f = fault::digest;
  v.push_back({"a bad signature in the third of four", one_bad});
  std::vector<item_spec> all_malformed = distinct(4);
  for (item_spec &i : all_malformed) i.f = fault::malformed_key;
  v.push_back({"every key malformed", all_malformed});
  std::vector<item_spec> long_messages;
  for (int i = 0; i < 5; ++i) long_messages.push_back({i, size_t{20000} + 977 * static_cast<size_t>(i)});
  long_messages[3].mlen = 0;
  v.push_back({"long messages beside an empty one", long_messages});
  return v;
}

// A shape's items made concrete: signatures, messages, keys and the results
// plain verify gives them.
struct batch {
  std::vector<bytes> sigs, msgs, pks;
  std::vector<const uint8_t *> sig_ptrs, msg_ptrs, pk_ptrs;
  std::vector<uint64_t> mlens;
  std::vector<int> expected;

  batch(const api_set &s, const shape &sh) {
    const std::vector<signed_material> &keys = keys_of(s);
    const layout l = layout_of(s);
    for (size_t i = 0; i < sh.items.size(); ++i) {
      const item_spec &it = sh.items[i];
      const signed_material &k = keys[static_cast<size_t>(it.key)];
      bytes msg(it.mlen);
      for (size_t j = 0; j < msg.size(); ++j) msg[j] = static_cast<uint8_t>(i + 7 * j);
      bytes sig(s.signature_bytes);
      const uint8_t rnd[VORLAN_SEED_BYTES] = {static_cast<uint8_t>(i), 0x33};
      EXPECT_EQ(s.signature_derand(sig.data(), msg.data(), msg.size(), k.sk.data(), rnd), VORLAN_OK);
      bytes pk = k.pk;
      if (it.f == fault::digest) sig[s.signature_bytes - 1] ^= 0x10;
      if (it.f == fault::z_range) set_z(sig, l, 3, l.z_bound + 1);
      if (it.f == fault::malformed_key) set_t_field(pk, l, l.kn / 2, static_cast<uint64_t>(l.q));  // a coefficient q
      sigs.push_back(sig);
      msgs.push_back(msg);
      pks.push_back(pk);
    }
    for (size_t i = 0; i < sh.items.size(); ++i) {
      sig_ptrs.push_back(sh.items[i].f == fault::null_signature ? nullptr : sigs[i].data());
      msg_ptrs.push_back(msgs[i].empty() && i % 2 == 0 ? nullptr : msgs[i].data());  // null for some empty ones
      pk_ptrs.push_back(pks[i].data());
      mlens.push_back(msgs[i].size());
      expected.push_back(s.verify(sig_ptrs[i], msg_ptrs[i], mlens[i], pk_ptrs[i]));
    }
  }

  int run(const api_set &s, std::vector<int> &results, unsigned threads) const {
    results.assign(sigs.size(), 99);
    return s.verify_batch(sigs.size(), sig_ptrs.data(), msg_ptrs.data(), mlens.data(), pk_ptrs.data(),
                          results.data(), threads);
  }
};

class batch_lanes : public testing::TestWithParam<api_set> {
 protected:
  const api_set &s = GetParam();
};

TEST_P(batch_lanes, EveryShapeGivesEachItemWhatVerifyGives) {
  for (const shape &sh : shapes()) {
    SCOPED_TRACE(sh.name);
    const batch b(s, sh);
    // The faults give the codes they were made for.
    for (size_t i = 0; i < sh.items.size(); ++i) {
      const int want = sh.items[i].f == fault::digest          ? VORLAN_ERR_BAD_SIGNATURE
                       : sh.items[i].f == fault::z_range       ? VORLAN_ERR_Z_RANGE
                       : sh.items[i].f == fault::malformed_key ? VORLAN_ERR_PUBLIC_KEY
                       : sh.items[i].f == fault::null_signature ? VORLAN_ERR_ARGUMENT
                                                                : VORLAN_OK;
      ASSERT_EQ(b.expected[i], want) << "item " << i;
    }
    int first_failure = VORLAN_OK;
    for (const int r : b.expected)
      if (first_failure == VORLAN_OK) first_failure = r;
    ::vorlan::test::for_each_kernel_set([&] {
      for (const unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        std::vector<int> results;
        EXPECT_EQ(b.run(s, results, threads), first_failure);
        EXPECT_EQ(results, b.expected);
      }
    });
  }
}

// The check above would pass just as well if verify_batch verified one item
// after another: on the sets with a 4-way Keccak, four items under four keys
// must take far fewer permutation calls than four plain verifications.
TEST_P(batch_lanes, FourKeysShareTheirPermutations) {
  const batch b(s, {"4 distinct keys", distinct(4)});
  ::vorlan::test::for_each_kernel_set([&] {
    if (detail::active_set() == kernel_set::portable) return;  // no lanes: four states cost four permutations
    detail::permutation_counts plain, batched;
    detail::set_permutation_counter_for_testing(&plain);
    for (size_t i = 0; i < 4; ++i)
      ASSERT_EQ(s.verify(b.sig_ptrs[i], b.msg_ptrs[i], b.mlens[i], b.pk_ptrs[i]), VORLAN_OK);
    detail::set_permutation_counter_for_testing(&batched);
    std::vector<int> results;
    const int r = b.run(s, results, 1);
    detail::set_permutation_counter_for_testing(nullptr);
    ASSERT_EQ(r, VORLAN_OK);
    EXPECT_GT(batched.x4, 0u);
    EXPECT_LT(4 * (batched.single + batched.x4), 3 * (plain.single + plain.x4));
  });
}

// The stack verify_batch needs on the calling thread (the stack table of
// docs/api.md: the largest of g++ and clang++ at -O2 over the levels, plus
// 2 KiB, rounded up to 4 KiB), its deepest case being four items under four
// keys, on every kernel set; sanitizer and unoptimised builds are allowed
// twice the figure.
TEST_P(batch_lanes, FourKeysWithinTheDocumentedStack) {
  constexpr size_t kib = 1024;
  const bool p1 = std::string_view(s.tag) == "p1";
#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__)
  constexpr size_t allowance = 1;
#else
  constexpr size_t allowance = 2;
#endif
  const size_t documented = (p1 ? 224 : 496) * kib;
  const batch b(s, {"4 distinct keys", distinct(4)});
  struct call {
    const api_set *s;
    const batch *b;
    int result;
  } c{&s, &b, 99};
  const auto run = [](void *p) {
    auto &x = *static_cast<call *>(p);
    std::vector<int> results;
    x.result = x.b->run(*x.s, results, 1);
  };
  ::vorlan::test::for_each_kernel_set([&] {
    c.result = 99;
    const size_t used = stack_bytes_used(run, &c);  // less what an empty call uses
    ASSERT_EQ(c.result, VORLAN_OK);
    ASSERT_GT(used, 0u);
    EXPECT_LE(used, allowance * documented) << "needs " << (used + kib - 1) / kib << " KiB";
  });
}

INSTANTIATE_TEST_SUITE_P(sets, batch_lanes, testing::ValuesIn(api_sets), set_tag);

}  // namespace
}  // namespace vorlan::lib::test
