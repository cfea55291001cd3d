// verify_batch over items under many keys, whose keys it expands and whose
// challenges it hashes side by side: every item gets exactly what plain
// verify gives it, over a table of batch shapes (distinct keys, runs of one
// key, alternating keys, a malformed key, bad signatures, empty and long
// messages), on every kernel set this build and processor run, the avx512
// set under both choices of its 8-way Keccak (eight keys at once on zmm,
// four on ymm halves).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "bench/stack_probe.hpp"
#include "scheme/kernels.hpp"
#include "lib_test_util.hpp"
#include "sha3/keccak_counting.h"
#include "sha3/keccak_kernels.h"
#include "tests/common/build_kind.h"
#include "tests/common/kernel_sets.h"

namespace vorlan::lib::test {
namespace {

constexpr int key_count = 64;

// verify_batch's stack per thread in docs/api.md's table, in KiB.
constexpr size_t stack_p1_kib = 364, stack_p3_kib = 848;

// key_count key pairs of one set, made once.
const std::vector<signed_material> &keys_of(const api_set &s) {
  static std::vector<signed_material> made[2];
  std::vector<signed_material> &k = made[std::string_view(s.tag) == api_sets[0].tag ? 0 : 1];
  for (int i = static_cast<int>(k.size()); i < key_count; ++i)
    k.push_back(make_material(s, static_cast<uint8_t>(40 + i)));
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

// Runs body under each kernel set this processor runs, the avx512 set once
// with its 8-way Keccak on zmm whole and once as two halves on ymm.
template <class Body>
void for_each_kernel_choice(Body body) {
  ::vorlan::test::for_each_kernel_set([&] {
    if (detail::active_set() != kernel_set::avx512) return body();
    for (const detail::zmm_width w : {detail::zmm_width::halves, detail::zmm_width::whole}) {
      const ::vorlan::test::zmm_guard z(w);
      SCOPED_TRACE(w == detail::zmm_width::whole ? "zmm whole" : "zmm halves");
      body();
    }
  });
}

std::vector<shape> shapes() {
  std::vector<shape> v;
  for (const int n : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 64})
    v.push_back({std::to_string(n) + " distinct keys", distinct(n)});
  // Runs of 1 .. 5 items under each of 13 keys: packets of up to eight keys
  // with several items each, so the items' lanes hold items of other keys.
  std::vector<item_spec> mixed_runs;
  for (int key = 0, i = 0; key < 13; ++key)
    for (int r = 0; r <= key % 5; ++r, ++i) mixed_runs.push_back({key, length_at(static_cast<size_t>(i))});
  v.push_back({"runs of 1 to 5 items under 13 keys", mixed_runs});
  // Keys in an order that is not the plan's, some of them twice apart.
  std::vector<item_spec> scattered;
  for (int i = 0; i < 30; ++i) scattered.push_back({(7 * i) % 11, length_at(static_cast<size_t>(i))});
  v.push_back({"11 keys scattered", scattered});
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
  // Eight lanes' worth of keys with a fault in each kind of lane: the first,
  // one in the middle, the last, and beyond eight.
  std::vector<item_spec> eight_with_faults = distinct(12);
  eight_with_faults[0].f = fault::digest;
  eight_with_faults[3].f = fault::malformed_key;
  eight_with_faults[5].f = fault::z_range;
  eight_with_faults[7].f = fault::digest;
  eight_with_faults[10].f = fault::digest;
  v.push_back({"faults among 12 distinct keys", eight_with_faults});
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
    return s.verify_batch(sigs.size(), sig_ptrs.data(), msg_ptrs.data(), mlens.data(), pk_ptrs.data(), results.data(),
                          threads);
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
      const int want = sh.items[i].f == fault::digest           ? VORLAN_ERR_BAD_SIGNATURE
                       : sh.items[i].f == fault::z_range        ? VORLAN_ERR_Z_RANGE
                       : sh.items[i].f == fault::malformed_key  ? VORLAN_ERR_PUBLIC_KEY
                       : sh.items[i].f == fault::null_signature ? VORLAN_ERR_ARGUMENT
                                                                : VORLAN_OK;
      ASSERT_EQ(b.expected[i], want) << "item " << i;
    }
    int first_failure = VORLAN_OK;
    for (const int r : b.expected)
      if (first_failure == VORLAN_OK) first_failure = r;
    for_each_kernel_choice([&] {
      for (const unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        std::vector<int> results;
        EXPECT_EQ(b.run(s, results, threads), first_failure);
        EXPECT_EQ(results, b.expected);
      }
    });
  }
}

// Permutation calls of one kind or another (the counter's).
uint64_t calls(const detail::permutation_counts &c) { return c.single + c.x4 + c.x8; }

// The permutation calls of verify_batch over items from .. to - 1 of b, run
// once before counting so that constants computed once per process (the
// cached cSHAKE prefix states) are not counted.
detail::permutation_counts counted_batch(const api_set &s, const batch &b, size_t from, size_t to) {
  detail::permutation_counts counts;
  std::vector<int> results(to - from, 99);
  const auto run = [&] {
    return s.verify_batch(to - from, b.sig_ptrs.data() + from, b.msg_ptrs.data() + from, b.mlens.data() + from,
                          b.pk_ptrs.data() + from, results.data(), 1);
  };
  EXPECT_EQ(run(), VORLAN_OK);
  detail::set_permutation_counter_for_testing(&counts);
  const int r = run();
  detail::set_permutation_counter_for_testing(nullptr);
  EXPECT_EQ(r, VORLAN_OK);
  return counts;
}

// The check above would pass just as well if verify_batch verified one item
// after another: on the sets with a 4-way Keccak, four items under four keys
// must take far fewer permutation calls than four plain verifications.
TEST_P(batch_lanes, FourKeysShareTheirPermutations) {
  const batch b(s, {"4 distinct keys", distinct(4)});
  for_each_kernel_choice([&] {
    if (detail::active_set() == kernel_set::portable) return;  // no lanes: four states cost four permutations
    detail::permutation_counts plain;
    detail::set_permutation_counter_for_testing(&plain);
    for (size_t i = 0; i < 4; ++i)
      ASSERT_EQ(s.verify(b.sig_ptrs[i], b.msg_ptrs[i], b.mlens[i], b.pk_ptrs[i]), VORLAN_OK);
    detail::set_permutation_counter_for_testing(nullptr);
    const detail::permutation_counts batched = counted_batch(s, b, 0, 4);
    EXPECT_GT(batched.x4, 0u);
    EXPECT_LT(4 * calls(batched), 3 * calls(plain));
  });
}

// And it would pass as well if the 8-way set took four keys at a time: where
// verify_batch takes eight (the avx512 set with zmm whole, and there alone),
// eight items under eight keys take far fewer permutation calls than the
// same items as two batches of four.
TEST_P(batch_lanes, EightKeysShareTheirPermutationsWhereZmmRunsWhole) {
  const batch b(s, {"8 distinct keys", distinct(8)});
  for_each_kernel_choice([&] {
    const bool eight = detail::active_set() == kernel_set::avx512 && detail::zmm_full_width();
    const int at_once = std::string_view(s.tag) == "p1" ? schedules<P1>().keys_at_once : schedules<P3>().keys_at_once;
    ASSERT_EQ(at_once, eight ? 8 : 4);
    if (!eight) return;
    const detail::permutation_counts together = counted_batch(s, b, 0, 8);
    const detail::permutation_counts first = counted_batch(s, b, 0, 4), second = counted_batch(s, b, 4, 8);
    EXPECT_GT(together.x8, 0u);
    EXPECT_EQ(first.x8 + second.x8, 0u);  // four keys stay on the 4-way call, which costs less
    EXPECT_LT(4 * calls(together), 3 * (calls(first) + calls(second)));
  });
}

// The stack verify_batch needs on the calling thread (the stack table of
// docs/api.md: the largest of g++ and clang++ at -O2 over the sets, plus
// 2 KiB, rounded up to 4 KiB), its deepest case being eight items under
// eight keys where the avx512 set takes eight at once, on every kernel set
// under both zmm choices; sanitizer and unoptimised builds are allowed twice
// the figure.
TEST_P(batch_lanes, EightKeysWithinTheDocumentedStack) {
  constexpr size_t kib = 1024;
  const bool p1 = std::string_view(s.tag) == "p1";
  constexpr size_t allowance = vorlan::test::optimised && !vorlan::test::instrumented ? 1 : 2;
  const size_t documented = (p1 ? stack_p1_kib : stack_p3_kib) * kib;
  const batch b(s, {"8 distinct keys", distinct(8)});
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
  for_each_kernel_choice([&] {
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
