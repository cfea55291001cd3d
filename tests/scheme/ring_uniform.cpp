// poly_uniform against a reference of its byte-stream rule written as one stream
// of candidate words (the whole first output, then words 0 .. 39 of each 168-byte
// refill under customisation values 1, 2, ...), and the values it stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "scheme/kernels.hpp"
#include "scheme/poly.hpp"
#include "scheme_util.h"
#include "tests/common/kernel_sets.h"
#include "tests/support/wide_int.h"

namespace vorlan::test {
namespace {

// A seed and what its candidate stream exercises.
struct seed_case {
  uint64_t number;
  int min_refills, max_refills;
  int last_slot;           // word of its group of four that fills the last coefficient; -1: any
  bool rejects_q;          // a candidate equal to q comes up and is dropped
  bool accepts_q_minus_1;  // a candidate q - 1 with masked-off bits set comes up
};

template <class P>
struct uniform_values;

template <>
struct uniform_values<P1> {
  static constexpr int64_t q = 485978113;
  static constexpr int64_t scale = 472064468;
  static constexpr int64_t stored_q_minus_1 = 481783809;
  static constexpr int64_t stored_bound = q + q / 100 * 11;  // below 1.11 q
  static inline const std::vector<seed_case> seeds = {
      {1, 0, 0, 0, false, false},       // the first output suffices; last coefficient from w_0
      {16, 1, 1, 1, false, false},      // one refill; last coefficient from w_1
      {240, 2, 2, 0, false, false},     // two refills
      {286344, 0, 2, -1, true, false},  // word 0xdcf77001
      {109073, 0, 2, -1, false, true},  // word 0xdcf77000
  };
};

template <>
struct uniform_values<P3> {
  static constexpr int64_t q = 1129725953;
  static constexpr int64_t scale = 851423148;  // not R^2 n^-1 mod q = 425711574
  static constexpr int64_t stored_q_minus_1 = 1125531649;
  static constexpr int64_t stored_bound = q + q / 5;  // below 1.2 q
  // The first output covers fewer than half of the coefficients: hundreds of refills.
  static inline const std::vector<seed_case> seeds = {
      {3, 200, 400, 0, false, false},
      {9891, 200, 400, -1, true, false},    // word 0x43564001
      {258883, 200, 400, -1, false, true},  // word 0xc3564000
  };
};

std::vector<uint8_t> seed_bytes(uint64_t number) {
  std::vector<uint8_t> s(32, 0);
  for (int i = 0; i < 8; ++i) s[i] = static_cast<uint8_t>(number >> (8 * i));
  s[8] = 0x5a;
  return s;
}

template <class P>
struct uniform_reference {
  std::vector<uint32_t> accepted;  // the k n accepted candidates in order
  int refills = 0;
  int last_slot = -1;
  bool rejected_q = false;
  int q_minus_1_at = -1;  // coefficient that took a candidate q - 1 whose word had high bits set

  explicit uniform_reference(const uint8_t *seed) {
    std::vector<uint8_t> out(P::uniform_blocks * 168);
    cshake128_simple(out.data(), out.size(), 0, seed, 32);
    size_t readable = out.size();
    size_t at = 0;
    while (accepted.size() < size_t(P::kn)) {
      if (at == readable) {
        ++refills;
        cshake128_simple(out.data(), 168, static_cast<uint16_t>(refills), seed, 32);
        readable = 160;  // ten groups of four words; the last 8 bytes stay unread
        at = 0;
      }
      const uint32_t word = out[at] | uint32_t(out[at + 1]) << 8 | uint32_t(out[at + 2]) << 16 |
                            uint32_t(out[at + 3]) << 24;
      const uint32_t v = static_cast<uint32_t>(word % (uint64_t{1} << P::q_log));
      if (v <= uint32_t(P::q - 1)) {
        if (v == uint32_t(P::q - 1) && v != word) q_minus_1_at = static_cast<int>(accepted.size());
        accepted.push_back(v);
        last_slot = static_cast<int>(at / 4 % 4);
      } else if (v == uint32_t(P::q)) {
        rejected_q = true;
      }
      at += 4;
    }
  }
};

// The output with guard words behind it, on the heap.
template <class P>
struct guarded_output {
  ntt_poly_k<P> a;
  int64_t guard[8];
};

template <class P>
class PublicPolys : public ::testing::Test {};
TYPED_TEST_SUITE(PublicPolys, Sets, SetName);

// Each accepted v stores reduce(v * uniform_scale), congruent to v 2^22 and left
// partly reduced; the scale is 2^22 R mod q in both sets.
TYPED_TEST(PublicPolys, StoredValues) {
  using P = TypeParam;
  using V = uniform_values<P>;
  ASSERT_EQ(P::q, V::q);
  const i128 q = V::q;
  ASSERT_EQ(P::uniform_scale, V::scale);
  EXPECT_EQ((i128{1} << 54) % q, V::scale);

  struct row {
    int64_t v, stored;
  };
  for (const row &r : {row{0, 0}, row{1, 4194304}, row{2, 8388608}, row{V::q - 1, V::stored_q_minus_1}})
    EXPECT_EQ(reduce<P>(r.v * P::uniform_scale), r.stored) << "v=" << r.v;

  std::mt19937_64 rng(P::n);
  for (int i = 0; i < 20000; ++i) {
    const int64_t v = static_cast<int64_t>(rng() % uint64_t(V::q));
    const int64_t s = reduce<P>(v * P::uniform_scale);
    ASSERT_EQ((s - (i128{v} << 22)) % q, 0) << v;
    ASSERT_GE(s, 0) << v;
    ASSERT_LT(s, V::stored_bound) << v;
  }
}

TYPED_TEST(PublicPolys, FollowTheCandidateStream) {
  using P = TypeParam;
  using V = uniform_values<P>;
  bool some_unreduced = false;
  for (size_t n = 0; n < V::seeds.size(); ++n) {
    const seed_case &c = V::seeds[n];
    SCOPED_TRACE("seed number " + std::to_string(c.number));
    const std::vector<uint8_t> seed = seed_bytes(c.number);
    const uniform_reference<P> ref(seed.data());
    // The seed still exercises what it was chosen for.
    ASSERT_GE(ref.refills, c.min_refills);
    ASSERT_LE(ref.refills, c.max_refills);
    if (c.last_slot >= 0) {
      ASSERT_EQ(ref.last_slot, c.last_slot);
    }
    ASSERT_EQ(ref.rejected_q, c.rejects_q);
    ASSERT_EQ(ref.q_minus_1_at >= 0, c.accepts_q_minus_1);

    // Written in full whatever the array held before, and nothing behind it.
    const uint8_t fill = n % 2 == 0 ? 0x00 : 0xa5;
    auto out = std::make_unique<guarded_output<P>>();
    std::memset(out.get(), fill, sizeof *out);
    poly_uniform<P>(out->a, seed.data());
    for (int i = 0; i < P::kn; ++i) {
      const int64_t got = out->a[i / P::n][i % P::n];
      ASSERT_EQ(got, reduce<P>(int64_t(ref.accepted[i]) * P::uniform_scale)) << "coefficient " << i;
      ASSERT_GE(got, 0);
      ASSERT_LT(got, V::stored_bound);
      some_unreduced = some_unreduced || got >= P::q;
    }
    for (int64_t g : out->guard) {
      int64_t untouched;
      std::memset(&untouched, fill, sizeof untouched);
      ASSERT_EQ(g, untouched) << "written past the last coefficient";
    }
    if (ref.q_minus_1_at >= 0) {
      const int j = ref.q_minus_1_at;
      EXPECT_EQ(out->a[j / P::n][j % P::n], V::stored_q_minus_1);
    }
  }
  // Otherwise an extra reduction to [0, q) would go unnoticed.
  EXPECT_TRUE(some_unreduced);
}

// Several keys expanded together (verify_batch): each key's polynomials are
// its own candidate stream's, whatever the other lanes need (seeds with
// different numbers of refills side by side, and the same seed twice), for
// every count of keys, on every kernel set.
TYPED_TEST(PublicPolys, SeveralKeysTogetherFollowEachKeysStream) {
  using P = TypeParam;
  using V = uniform_values<P>;
  std::vector<std::vector<uint8_t>> seeds;
  std::vector<uniform_reference<P>> refs;
  for (const seed_case &c : V::seeds) seeds.push_back(seed_bytes(c.number));
  seeds.push_back(seeds[0]);
  for (const auto &seed : seeds) refs.emplace_back(seed.data());
  // The lanes differ in how many refills they take (Vorlan-p-I: none, one, two).
  int fewest = refs[0].refills, most = refs[0].refills;
  for (const auto &r : refs) {
    fewest = std::min(fewest, r.refills);
    most = std::max(most, r.refills);
  }
  ASSERT_LT(fewest, most);

  // The avx512 set takes up to eight keys where zmm runs whole (the seeds in
  // turn from each first one), four otherwise.
  const auto each_count = [&] {
    for (int count = 1; count <= schedules<P>().keys_at_once; ++count) {
      for (size_t first = 0; first < seeds.size(); ++first) {
        SCOPED_TRACE(testing::Message() << count << " keys from seed " << first);
        std::vector<std::unique_ptr<guarded_output<P>>> outs;
        ntt_poly_k<P> *a[8];
        const uint8_t *s[8];
        for (int j = 0; j < count; ++j) {
          outs.push_back(std::make_unique<guarded_output<P>>());
          std::memset(outs.back().get(), 0xa5, sizeof(guarded_output<P>));
          a[j] = &outs.back()->a;
          s[j] = seeds[(first + j) % seeds.size()].data();
        }
        schedules<P>().poly_uniform_many(a, s, count);
        for (int j = 0; j < count; ++j) {
          const uniform_reference<P> &ref = refs[(first + j) % seeds.size()];
          for (int i = 0; i < P::kn; ++i)
            ASSERT_EQ(outs[j]->a[i / P::n][i % P::n], reduce<P>(int64_t(ref.accepted[i]) * P::uniform_scale))
                << "key " << j << " coefficient " << i;
          for (int64_t g : outs[j]->guard) {
            int64_t untouched;
            std::memset(&untouched, 0xa5, sizeof untouched);
            ASSERT_EQ(g, untouched) << "key " << j << ": written past the last coefficient";
          }
        }
      }
    }
  };
  for_each_kernel_set([&] {
    if (detail::active_set() != kernel_set::avx512) return each_count();
    for (const detail::zmm_width w : {detail::zmm_width::halves, detail::zmm_width::whole}) {
      const zmm_guard z(w);
      each_count();
    }
  });
}

}  // namespace
}  // namespace vorlan::test
