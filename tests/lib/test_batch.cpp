// verify_batch: one result per item, the same as verify gives it, whatever
// the number of threads; the lowest-numbered failure as the return value;
// argument checks; and the helpers' stack holds the deepest call run on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "bench/stack_probe.hpp"
#include "lib/parallel_for.hpp"
#include "lib_test_util.hpp"

namespace vorlan::lib::test {
namespace {

// Items signed under two keys, with failures of every kind among them.
struct batch_items {
  std::vector<signed_material> keys;
  std::vector<bytes> sigs, msgs;
  std::vector<const uint8_t *> sig_ptrs, msg_ptrs, pk_ptrs;
  std::vector<uint64_t> mlens;
  std::vector<int> expected;

  explicit batch_items(const api_set &s) : keys{material_for(s), make_material(s, 2)} {
    for (int i = 0; i < 14; ++i) {
      const signed_material &k = keys[i % 2];
      bytes msg(static_cast<size_t>(i * 5), static_cast<uint8_t>(i));
      bytes sig(s.signature_bytes);
      const uint8_t rnd[VORLAN_SEED_BYTES] = {static_cast<uint8_t>(i)};
      EXPECT_EQ(s.signature_derand(sig.data(), msg.data(), msg.size(), k.sk.data(), rnd), VORLAN_OK);
      msgs.push_back(msg);
      sigs.push_back(sig);
      pk_ptrs.push_back(k.pk.data());
      expected.push_back(VORLAN_OK);
    }
    sigs[3][s.signature_bytes - 1] ^= 1;  // digest
    expected[3] = VORLAN_ERR_BAD_SIGNATURE;
    set_z(sigs[5], layout_of(s), 0, layout_of(s).z_bound + 1);
    expected[5] = VORLAN_ERR_Z_RANGE;
    pk_ptrs[6] = keys[1].pk.data();  // item 6 was signed under keys[0]
    expected[6] = VORLAN_ERR_BAD_SIGNATURE;
    msgs[9][0] ^= 1;
    expected[9] = VORLAN_ERR_BAD_SIGNATURE;
    for (size_t i = 0; i < sigs.size(); ++i) {
      sig_ptrs.push_back(sigs[i].data());
      msg_ptrs.push_back(msgs[i].data());
      mlens.push_back(msgs[i].size());
    }
    // Item 0 has an empty message: null is allowed for it. Null elsewhere is not.
    msg_ptrs[0] = nullptr;
    msg_ptrs[10] = nullptr;
    expected[10] = VORLAN_ERR_ARGUMENT;
    sig_ptrs[11] = nullptr;
    expected[11] = VORLAN_ERR_ARGUMENT;
    pk_ptrs[12] = nullptr;
    expected[12] = VORLAN_ERR_ARGUMENT;
  }

  size_t size() const { return sigs.size(); }

  int run(const api_set &s, std::vector<int> &results, unsigned threads, size_t count) const {
    return s.verify_batch(count, sig_ptrs.data(), msg_ptrs.data(), mlens.data(), pk_ptrs.data(), results.data(),
                          threads);
  }
};

class batch_test : public testing::TestWithParam<api_set> {
 protected:
  const api_set &s = GetParam();
  const batch_items items{GetParam()};
};

TEST_P(batch_test, EachItemGetsTheResultVerifyGives) {
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s.verify(items.sig_ptrs[i], items.msg_ptrs[i], items.mlens[i], items.pk_ptrs[i]), items.expected[i]);
  }
  // 0 is one per core; 64 is more threads than items.
  for (const unsigned threads : {0u, 1u, 2u, 3u, 64u}) {
    SCOPED_TRACE(threads);
    std::vector<int> results(items.size(), 99);
    EXPECT_EQ(items.run(s, results, threads, items.size()), VORLAN_ERR_BAD_SIGNATURE);  // item 3
    EXPECT_EQ(results, items.expected);
  }
}

TEST_P(batch_test, ReturnsTheLowestNumberedFailureOrOk) {
  std::vector<int> results(items.size(), 99);
  EXPECT_EQ(items.run(s, results, 2, 3), VORLAN_OK);  // items 0 .. 2 are valid
  EXPECT_EQ(std::vector<int>(results.begin(), results.begin() + 3), std::vector<int>(3, VORLAN_OK));
  EXPECT_EQ(results[3], 99);  // beyond count: untouched

  // From item 4 on, item 5 (z out of range) is the first failure.
  std::vector<int> tail(items.size() - 4, 99);
  const int r = s.verify_batch(tail.size(), items.sig_ptrs.data() + 4, items.msg_ptrs.data() + 4,
                               items.mlens.data() + 4, items.pk_ptrs.data() + 4, tail.data(), 3);
  EXPECT_EQ(r, VORLAN_ERR_Z_RANGE);
}

TEST_P(batch_test, EmptyBatchNeedsNoArrays) {
  EXPECT_EQ(s.verify_batch(0, nullptr, nullptr, nullptr, nullptr, nullptr, 0), VORLAN_OK);
}

TEST_P(batch_test, NullArrayIsRejectedWithResultsUntouched) {
  const uint8_t *const *sigs = items.sig_ptrs.data();
  const uint8_t *const *msgs = items.msg_ptrs.data();
  const uint8_t *const *pks = items.pk_ptrs.data();
  const uint64_t *mlens = items.mlens.data();
  const size_t n = items.size();
  std::vector<int> results(n, 99);
  int *out = results.data();
  EXPECT_EQ(s.verify_batch(n, nullptr, msgs, mlens, pks, out, 0), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(s.verify_batch(n, sigs, nullptr, mlens, pks, out, 0), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(s.verify_batch(n, sigs, msgs, nullptr, pks, out, 0), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(s.verify_batch(n, sigs, msgs, mlens, nullptr, out, 0), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(s.verify_batch(n, sigs, msgs, mlens, pks, nullptr, 0), VORLAN_ERR_ARGUMENT);
  EXPECT_EQ(results, std::vector<int>(n, 99));
}

// verify_batch groups items by the bytes of their keys, so the grouping must
// tell apart keys that share bytes: the same key at two addresses (one
// group), and keys with the signer's seed_a and one coefficient of t changed,
// in and out of their one form (groups of their own). Over more items than
// one planning window, interleaved, with null items among them.
TEST_P(batch_test, GroupingByKeyBytesGivesEachItemTheResultVerifyGives) {
  const signed_material &k0 = items.keys[0], &k1 = items.keys[1];
  const layout l = layout_of(s);
  const int last = l.kn - 1;
  bytes copy = k0.pk, moved = k0.pk, other = k0.pk;
  set_t_field(moved, l, last, l.q);
  set_t_field(other, l, last, t_field(other, l, last) == 0 ? 1 : 0);
  const bytes *keys[] = {&k0.pk, &copy, &moved, &other, &k1.pk};
  const signed_material *signers[] = {&k0, &k1};
  int expected_of[5][2];
  for (int k = 0; k < 5; ++k)
    for (int g = 0; g < 2; ++g)
      expected_of[k][g] =
          s.verify(signers[g]->sig.data(), signers[g]->msg.data(), signers[g]->msg.size(), keys[k]->data());
  ASSERT_EQ(expected_of[1][0], VORLAN_OK);
  ASSERT_EQ(expected_of[2][0], VORLAN_ERR_PUBLIC_KEY);
  ASSERT_EQ(expected_of[3][0], VORLAN_ERR_BAD_SIGNATURE);
  ASSERT_EQ(expected_of[4][1], VORLAN_OK);

  const size_t n = 4096 + 61;  // a window and part of another
  std::vector<const uint8_t *> sigs(n), msgs(n), pks(n);
  std::vector<uint64_t> mlens(n);
  std::vector<int> expected(n);
  for (size_t i = 0; i < n; ++i) {
    const int k = static_cast<int>((i * 7 + i / 5) % 5), g = static_cast<int>(i % 3 == 0);
    sigs[i] = signers[g]->sig.data();
    msgs[i] = signers[g]->msg.data();
    mlens[i] = signers[g]->msg.size();
    pks[i] = keys[k]->data();
    expected[i] = expected_of[k][g];
    if (i % 997 == 13) {
      (i % 2 ? sigs[i] : pks[i]) = nullptr;
      expected[i] = VORLAN_ERR_ARGUMENT;
    }
  }
  for (const unsigned threads : {0u, 3u}) {
    SCOPED_TRACE(threads);
    std::vector<int> results(n, 99);
    const int first = *std::find_if(expected.begin(), expected.end(), [](int r) { return r != VORLAN_OK; });
    EXPECT_EQ(s.verify_batch(n, sigs.data(), msgs.data(), mlens.data(), pks.data(), results.data(), threads), first);
    EXPECT_EQ(results, expected);
  }
}

// Helpers run on stacks of worker_stack_bytes; what they run (verification,
// one key's items, and the items of four or eight keys expanded side by
// side, on the calling thread as on a helper) must fit with room to spare
// (the margin covers instrumented builds).
TEST_P(batch_test, VerificationFitsTheHelpersStack) {
  // Eight items under eight keys (the side-by-side path), valid.
  const signed_material keys[] = {material_for(s),     make_material(s, 2), make_material(s, 3), make_material(s, 4),
                                  make_material(s, 5), make_material(s, 6), make_material(s, 7), make_material(s, 8)};
  struct call {
    const api_set *s;
    const signed_material *m;
    size_t items;  // 0: plain verify
    int result;
  };
  for (const size_t items : {size_t{0}, size_t{1}, size_t{4}, size_t{8}}) {
    SCOPED_TRACE(items == 0 ? "verify" : "verify_batch of " + std::to_string(items));
    call c{&s, keys, items, 99};
    const size_t used = stack_bytes_used(
        [](void *p) {
          auto &x = *static_cast<call *>(p);
          const uint8_t *sigs[8], *msgs[8], *pks[8];
          uint64_t mlens[8];
          for (int j = 0; j < 8; ++j) {
            sigs[j] = x.m[j].sig.data();
            msgs[j] = x.m[j].msg.data();
            pks[j] = x.m[j].pk.data();
            mlens[j] = x.m[j].msg.size();
          }
          int r[8] = {99, 99, 99, 99, 99, 99, 99, 99};
          x.result = x.items == 0 ? x.s->verify(sigs[0], msgs[0], mlens[0], pks[0])
                                  : x.s->verify_batch(x.items, sigs, msgs, mlens, pks, r, 1) | r[0] | r[x.items - 1];
        },
        &c);
    ASSERT_EQ(c.result, VORLAN_OK);
    EXPECT_GT(used, 0u);
    EXPECT_LE(used, worker_stack_bytes / 2);
  }
}

INSTANTIATE_TEST_SUITE_P(sets, batch_test, testing::ValuesIn(api_sets), set_tag);

TEST(parallel_for, RunsEveryIndexExactlyOnce) {
  for (const unsigned threads : {0u, 1u, 4u, max_threads + 5}) {
    SCOPED_TRACE(threads);
    std::vector<std::atomic<int>> runs(1000);
    parallel_for(
        runs.size(), threads,
        [](void *c, size_t i) { (*static_cast<std::vector<std::atomic<int>> *>(c))[i].fetch_add(1); }, &runs);
    for (size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << i;
  }
}

}  // namespace
}  // namespace vorlan::lib::test
