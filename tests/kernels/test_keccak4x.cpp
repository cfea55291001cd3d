// The 4-way Keccak and the vector sets' permutations (single-state and 4-way;
// the NEON ones 4-way only) against the portable single-state functions, on
// every runnable path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "lane_sponge_checks.hpp"
#include "random_inputs.hpp"
#include "tests/common/kernel_sets.h"
#include "sha3/fips202.h"
#include "sha3/keccak4x.h"
#include "sha3/keccak_kernels.h"
#include "sha3/keccak_counting.h"

namespace vorlan::test {
namespace {

keccak_state4x random_state4x() {
  keccak_state4x s;
  for (auto &w : s.s) w = rng()();
  return s;
}

// Runs body(p) on every runnable kernel set p, in force.
template <class Body>
void on_every_set(Body body) {
  for (kernel_set p : runnable_sets()) {
    SCOPED_TRACE(set_name(p));
    set_guard g(p);
    body(p);
  }
}

TEST(Keccak4x, PortablePermutationIsFourSingleOnes) {
  const keccak_state4x before = random_state4x();
  keccak_state4x after = before;
  detail::KeccakF1600_StatePermute4x_portable(after);
  expect_lanes_permuted(before, after);
}

TEST(Keccak4x, DispatchedPermutationIsFourSingleOnesOnEveryPath) {
  on_every_set([&](kernel_set) {
    for (int round = 0; round < 3; ++round) {
      const keccak_state4x before = round == 0 ? keccak_state4x{} : random_state4x();
      keccak_state4x after = before;
      KeccakF1600_StatePermute4x(after);
      expect_lanes_permuted(before, after);
    }
  });
}

// Each vector set's permutations, called directly, against the portable one:
// the zero state's known first lane, all ones, and random states.
struct vector_permutations {
  const char *name;
  kernel_set needs;
  void (*single)(keccak_state);
  void (*x4)(keccak_state4x &);
};

std::vector<vector_permutations> vector_sets() {
  std::vector<vector_permutations> v;
#if defined(VORLAN_HAVE_AVX2)
  v.push_back({"avx2 and bmi2", kernel_set::avx2, detail::KeccakF1600_StatePermute_bmi2,
               detail::KeccakF1600_StatePermute4x_avx2});
#endif
#if defined(VORLAN_HAVE_AVX512)
  v.push_back({"avx512", kernel_set::avx512, detail::KeccakF1600_StatePermute_avx512,
               detail::KeccakF1600_StatePermute4x_avx512});
#endif
  return v;
}

TEST(Keccak4x, VectorPermutationsMatchPortable) {
  for (const vector_permutations &k : vector_sets()) {
    SCOPED_TRACE(k.name);
    if (!detail::cpu_supports(k.needs)) continue;
    keccak_state zero = {0};
    k.single(zero);
    EXPECT_EQ(zero[0], 0xF1258F7940E1DDE7ull);
    for (int round = 0; round < 20; ++round) {
      keccak_state a, b;
      for (unsigned i = 0; i < 25; ++i) a[i] = b[i] = round == 0 ? ~uint64_t{0} : rng()();
      KeccakF1600_StatePermute(a);
      k.single(b);
      ASSERT_EQ(std::memcmp(a, b, sizeof a), 0);
      keccak_state4x before = random_state4x();
      if (round == 0) std::fill(std::begin(before.s), std::end(before.s), ~uint64_t{0});
      keccak_state4x after = before;
      k.x4(after);
      expect_lanes_permuted(before, after);
    }
  }
}

// The benchmark's counter sees each permutation of the sponges, single and
// 4-way, on every path, and nothing once removed.
TEST(Keccak4x, PermutationCounterCountsEachCallUntilRemoved) {
  const std::vector<uint8_t> in = random_bytes(32);
  const uint16_t customs[4] = {0, 1, 2, 3};
  on_every_set([&](kernel_set p) {
    detail::permutation_counts counts;
    detail::set_permutation_counter_for_testing(&counts);
    uint8_t out[2 * SHAKE128_RATE];
    cshake128_simple(out, sizeof out, 7, in.data(), in.size());  // the prefix block, then two output blocks
    EXPECT_EQ(counts.single, 3u);
    EXPECT_EQ(counts.x4, 0u);
    uint8_t lanes[4][SHAKE128_RATE];
    uint8_t *const outs[4] = {lanes[0], lanes[1], lanes[2], lanes[3]};
    cshake128_simple_x4(outs, SHAKE128_RATE, customs, in.data(), in.size());  // prefixes, one output block
    EXPECT_EQ(counts.single, 3u);
    EXPECT_EQ(counts.x4, 2u);
    detail::set_permutation_counter_for_testing(nullptr);
    EXPECT_EQ(&detail::active_keccak(), &detail::keccak_kernels_for(p));
    cshake128_simple(out, sizeof out, 7, in.data(), in.size());
    EXPECT_EQ(counts.single, 3u);
  });
}

// A stream under a customisation value with a cached prefix state starts
// there: one permutation fewer, single or in a lane; beyond the cache, the
// prefix block is permuted as before.
TEST(Keccak4x, CachedPrefixStatesSaveThePrefixPermutation) {
  const std::vector<uint8_t> in = random_bytes(32);
  constexpr uint16_t cached = cshake128_prefixes_cached;
  const struct {
    uint16_t custom;
    uint64_t single, x4;  // permutations for two blocks single, then one block in a lane
  } cases[] = {{0, 2, 1}, {cached - 1, 2, 1}, {cached, 3, 2}, {0xFFFF, 3, 2}};
  for (kernel_set p : runnable_sets()) {
    set_guard g(p);
    for (const auto &c : cases) {
      SCOPED_TRACE(testing::Message() << set_name(p) << " custom " << c.custom);
      detail::permutation_counts counts;
      detail::set_permutation_counter_for_testing(&counts);
      uint8_t out[2 * SHAKE128_RATE];
      cshake128_public(out, sizeof out, c.custom, in.data(), in.size());
      cshake128_lanes lanes;
      cshake128_lanes_init(lanes);
      cshake128_lanes_start(lanes, 2, c.custom, in.data(), in.size());
      uint8_t block[SHAKE128_RATE];
      uint8_t *const outs[4] = {nullptr, nullptr, block, nullptr};
      while (cshake128_lanes_step(lanes, outs) == 0) {
      }
      detail::set_permutation_counter_for_testing(nullptr);
      EXPECT_EQ(counts.single, c.single);
      EXPECT_EQ(counts.x4, c.x4);
      uint8_t want[2 * SHAKE128_RATE];
      cshake128_simple(want, sizeof want, c.custom, in.data(), in.size());
      EXPECT_EQ(std::memcmp(out, want, sizeof out), 0);
      EXPECT_EQ(std::memcmp(block, want, sizeof block), 0);
    }
  }
}

#if defined(VORLAN_HAVE_NEON)
// Each NEON permutation where this processor runs it: the published first
// lane of the permuted zero state in every lane, and random states.
TEST(Keccak4x, NeonPermutationsMatchPortable) {
  const struct {
    kernel_set path;
    void (*permute4x)(keccak_state4x &);
  } kernels[] = {{kernel_set::neon, detail::KeccakF1600_StatePermute4x_neon},
                 {kernel_set::neon_sha3, detail::KeccakF1600_StatePermute4x_neon_sha3}};
  int ran = 0;
  for (const auto &k : kernels) {
    if (!detail::cpu_supports(k.path)) continue;
    SCOPED_TRACE(set_name(k.path));
    ++ran;
    keccak_state4x zero{};
    k.permute4x(zero);
    for (unsigned j = 0; j < 4; ++j) EXPECT_EQ(zero.s[j], 0xF1258F7940E1DDE7ull) << "state " << j;
    for (int round = 0; round < 20; ++round) {
      const keccak_state4x before = random_state4x();
      keccak_state4x after = before;
      k.permute4x(after);
      expect_lanes_permuted(before, after);
    }
  }
  if (ran == 0) GTEST_SKIP() << "no NEON set";
}
#endif

// Output lengths around the rates and the scheme's block sizes.
const uint64_t kLengths[] = {0, 1, 135, 136, 137, 167, 168, 169, 336, 3072, 6144, 8192, 16384};

TEST(Keccak4x, CshakeX4IsFourSingleCalls) {
  const std::vector<uint8_t> in = random_bytes(400);
  const uint16_t customs[4] = {0, 1, 256, 65535};
  on_every_set([&](kernel_set) {
    for (uint64_t inlen : {uint64_t{0}, uint64_t{32}, uint64_t{135}, uint64_t{167}, uint64_t{168}, uint64_t{400}}) {
      for (uint64_t outlen : kLengths) {
        SCOPED_TRACE(testing::Message() << "inlen " << inlen << " outlen " << outlen);
        for (int rate128 = 0; rate128 < 2; ++rate128) {
          std::vector<uint8_t> got[4], want(outlen + 1);
          uint8_t *outs[4];
          for (int j = 0; j < 4; ++j) {
            got[j].assign(outlen + 1, 0xA5);
            outs[j] = got[j].data();
          }
          if (rate128) {
            cshake128_simple_x4(outs, outlen, customs, in.data(), inlen);
          } else {
            cshake256_simple_x4(outs, outlen, customs, in.data(), inlen);
          }
          for (int j = 0; j < 4; ++j) {
            want.assign(outlen + 1, 0xA5);
            if (rate128) {
              cshake128_simple(want.data(), outlen, customs[j], in.data(), inlen);
            } else {
              cshake256_simple(want.data(), outlen, customs[j], in.data(), inlen);
            }
            ASSERT_EQ(got[j], want) << "lane " << j << (rate128 ? " cSHAKE128" : " cSHAKE256");
          }
        }
      }
    }
  });
}

// Each output lane is the single cSHAKE call; the passenger's blocks, over
// however many calls carry it and then from its state, are its own stream,
// and a call with no free lane leaves it untouched; the passenger with a
// cached prefix state and, in the last case, without one.
TEST(Keccak4x, CshakeX4BesideIsSingleCallsAndCarriesThePassenger) {
  const std::vector<uint8_t> in = random_bytes(32), other = random_bytes(32);
  const uint16_t customs[4] = {0x100, 0x101, 0x102, 0x103};
  constexpr uint64_t kWanted = 108;
  struct passenger_case {
    const char *what;
    unsigned nout;
    uint64_t outlen;
    int calls;
    uint64_t stop_after;  // the passenger ends itself after these blocks
    uint16_t rider_custom = 0x0102;
  };
  const passenger_case cases[] = {
      {"three lanes, short outputs, the passenger over several calls", 3, 336, 4, ~uint64_t{0}},
      {"one lane, a sampler block, the passenger done within the call", 1, 8192, 3, ~uint64_t{0}},
      {"two lanes, a partial last rate block", 2, 6145, 2, ~uint64_t{0}},
      {"three lanes, the passenger ending itself part way", 3, 8192, 2, 30},
      {"four lanes: no lane left for the passenger", 4, 8192, 2, ~uint64_t{0}},
      {"three lanes, a passenger without a cached prefix state", 3, 336, 4, ~uint64_t{0}, 0x0F02},
  };
  static_assert(0x0102 < cshake128_prefixes_cached && 0x0F02 >= cshake128_prefixes_cached);
  for (kernel_set p : runnable_sets()) {
    set_guard g(p);
    for (const passenger_case &c : cases) {
      for (int rate128 = 0; rate128 < 2; ++rate128) {
        SCOPED_TRACE(testing::Message() << set_name(p) << ": " << c.what << (rate128 ? ", cSHAKE128" : ", cSHAKE256"));
        kept_blocks kept;
        kept.stop_after = c.stop_after;
        cshake128_passenger passenger = passenger_of(kept, other, kWanted, c.rider_custom);
        for (int call = 0; call < c.calls; ++call) {
          std::vector<uint8_t> got[4], want(c.outlen + 1);
          uint8_t *outs[4];
          for (unsigned j = 0; j < 4; ++j) {
            got[j].assign(c.outlen + 1, 0xA5);
            outs[j] = got[j].data();
          }
          uint16_t shifted[4];
          for (unsigned j = 0; j < 4; ++j) shifted[j] = static_cast<uint16_t>(customs[j] + 4 * call);
          if (rate128) {
            cshake128_simple_x4_with_passenger(outs, c.nout, c.outlen, shifted, in.data(), in.size(), &passenger);
          } else {
            cshake256_simple_x4_with_passenger(outs, c.nout, c.outlen, shifted, in.data(), in.size(), &passenger);
          }
          for (unsigned j = 0; j < 4; ++j) {
            want.assign(c.outlen + 1, 0xA5);
            if (j < c.nout && rate128) cshake128_simple(want.data(), c.outlen, shifted[j], in.data(), in.size());
            if (j < c.nout && !rate128) cshake256_simple(want.data(), c.outlen, shifted[j], in.data(), in.size());
            ASSERT_EQ(got[j], want) << "call " << call << " lane " << j;
          }
        }
        const uint64_t carried = kept.bytes.size() / SHAKE128_RATE;
        if (c.nout == 4) {
          EXPECT_FALSE(passenger.started);
          EXPECT_EQ(carried, 0u);
          continue;
        }
        ASSERT_TRUE(passenger.started);
        EXPECT_GT(carried, 0u);
        if (c.stop_after < kWanted) {
          EXPECT_EQ(carried, c.stop_after);
          EXPECT_EQ(passenger.blocks_left, 0u);
        } else {
          EXPECT_EQ(carried + passenger.blocks_left, kWanted);
        }
        take_the_rest_from_its_state(passenger);
        std::vector<uint8_t> stream(kWanted * SHAKE128_RATE);
        cshake128_simple(stream.data(), stream.size(), c.rider_custom, other.data(), other.size());
        ASSERT_TRUE(std::equal(kept.bytes.begin(), kept.bytes.end(), stream.begin()));
      }
    }
  }
}

// A null passenger: the lanes' outputs alone.
TEST(Keccak4x, CshakeX4BesideWithoutPassenger) {
  const std::vector<uint8_t> in = random_bytes(135);
  const uint16_t customs[3] = {7, 8, 9};
  on_every_set([&](kernel_set) {
    std::vector<uint8_t> got[3], want(1000);
    uint8_t *outs[3];
    for (int j = 0; j < 3; ++j) {
      got[j].assign(1000, 0);
      outs[j] = got[j].data();
    }
    cshake256_simple_x4_with_passenger(outs, 3, 1000, customs, in.data(), in.size(), nullptr);
    for (int j = 0; j < 3; ++j) {
      cshake256_simple(want.data(), 1000, customs[j], in.data(), in.size());
      ASSERT_EQ(got[j], want) << "lane " << j;
    }
  });
}

TEST(Keccak4x, ShakeX4PiecesIsFourSingleCalls) {
  const std::vector<uint8_t> data = random_bytes(4 * 600);
  on_every_set([&](kernel_set) { expect_pieces_are_single_calls(shake128_x4_pieces, shake256_x4_pieces, 4, data); });
}

// The streams start from their cached prefix states where they have one:
// the long output's and the blocks', the blocks' values crossing from cached
// to not, and wrapping past 65535.
TEST(Keccak4x, LongOutputWithBlocksIsSingleCalls) {
  const std::vector<uint8_t> seed = random_bytes(32);
  constexpr uint16_t cached = cshake128_prefixes_cached;
  const struct { uint16_t custom, first_custom; } customs[] = {{0, 65534}, {400, 1}, {cached, cached - 3}};
  on_every_set([&](kernel_set) {
    for (const auto [custom, first_custom] : customs) {
      // No blocks; fewer than the free lanes take; more than fit alongside.
      for (size_t nblocks : {size_t{0}, size_t{2}, size_t{7}, size_t{40}}) {
        // Reads of every size around the rate, the last one partial.
        for (uint64_t piece : {uint64_t{1}, uint64_t{167}, uint64_t{168}, uint64_t{169}, uint64_t{672}}) {
          for (uint64_t total : {uint64_t{0}, uint64_t{168}, uint64_t{3360}}) {
            SCOPED_TRACE(testing::Message() << "custom " << custom << " first " << first_custom << " blocks " << nblocks
                                            << " piece " << piece << " total " << total);
            std::vector<uint8_t> want(total), got(total);
            cshake128_simple(want.data(), total, custom, seed.data(), 32);
            std::vector<uint8_t> blocks(SHAKE128_RATE * (nblocks + 1), 0x5A);
            auto *b = reinterpret_cast<uint8_t(*)[SHAKE128_RATE]>(blocks.data());
            cshake128_long_and_blocks c;
            cshake128_long_and_blocks_init(c, custom, b, nblocks, first_custom, seed.data(), 32);
            for (uint64_t done = 0; done < total; done += piece)
              cshake128_long_and_blocks_read(c, got.data() + done, std::min(piece, total - done));
            cshake128_long_and_blocks_finish(c);
            ASSERT_EQ(got, want);
            for (size_t i = 0; i < nblocks; ++i) {
              uint8_t one[SHAKE128_RATE];
              cshake128_simple(one, sizeof one, static_cast<uint16_t>(first_custom + i), seed.data(), 32);
              ASSERT_EQ(std::memcmp(b[i], one, sizeof one), 0) << "block " << i;
            }
            EXPECT_EQ(blocks[SHAKE128_RATE * nblocks], 0x5A) << "wrote past the last block";
          }
        }
      }
    }
  });
}

// The long output with a cached prefix state (a block ahead of the streams)
// and without one.
TEST(Keccak4x, LongOutputWithStreamsIsSingleCalls) {
  const std::vector<uint8_t> seed = random_bytes(32), other = random_bytes(48);
  const uint16_t customs[3] = {0x0100, 0x0200, 0xFF00};
  static_assert(7 < cshake128_prefixes_cached && 0x1234 >= cshake128_prefixes_cached);
  for (kernel_set p : runnable_sets()) {
    for (uint16_t custom : {uint16_t{7}, uint16_t{0x1234}}) {
      SCOPED_TRACE(testing::Message() << set_name(p) << " custom " << custom);
      set_guard g(p);
      // Streams empty, partial last block, ending on a block, longer than the long output.
      for (uint64_t slen : {uint64_t{0}, uint64_t{3072}, uint64_t{336}, uint64_t{5000}}) {
        for (uint64_t piece : {uint64_t{1}, uint64_t{168}, uint64_t{169}, uint64_t{672}}) {
          for (uint64_t total : {uint64_t{0}, uint64_t{168}, uint64_t{3360}}) {
            SCOPED_TRACE(testing::Message() << "streams " << slen << " piece " << piece << " total " << total);
            std::vector<uint8_t> want(total), got(total);
            cshake128_simple(want.data(), total, custom, seed.data(), 32);
            std::vector<uint8_t> streams(3 * (slen + 1), 0x5A);
            uint8_t *const outs[3] = {&streams[0], &streams[slen + 1], &streams[2 * (slen + 1)]};
            cshake128_long_and_streams c;
            cshake128_long_and_streams_init(c, custom, seed.data(), 32, outs, slen, customs, other.data(),
                                            other.size());
            for (uint64_t done = 0; done < total; done += piece)
              cshake128_long_and_streams_read(c, got.data() + done, std::min(piece, total - done));
            cshake128_long_and_streams_finish(c);
            ASSERT_EQ(got, want);
            std::vector<uint8_t> one(slen);
            for (int j = 0; j < 3; ++j) {
              cshake128_simple(one.data(), slen, customs[j], other.data(), other.size());
              ASSERT_TRUE(std::equal(one.begin(), one.end(), outs[j])) << "stream " << j;
              EXPECT_EQ(outs[j][slen], 0x5A) << "wrote past stream " << j;
            }
          }
        }
      }
    }
  }
}

// Messages of different lengths in the lanes: each lane's output is a single
// call's, whatever the other lanes hold. Lengths around both rates (0, r - 1,
// r, r + 1, long), pieces split anywhere (empty ones too), 1 .. 4 lanes, and
// outputs shorter and longer than a rate block.
TEST(Keccak4x, ShakeX4EachIsSingleCallsOnMessagesOfAnyLength) {
  const std::vector<uint8_t> data = random_bytes(4 * 2000);
  on_every_set([&](kernel_set) { expect_each_cases_are_single_calls(shake128_x4_each, shake256_x4_each, 4, data); });
}

// Streams started, stopped and restarted in the lanes at different steps,
// under customisation values with and without a cached prefix state, and
// all four lanes in step: each stream's blocks are a single call's, and idle
// lanes yield nothing.
TEST(Keccak4x, CshakeLanesAreSingleStreams) {
  const std::vector<uint8_t> inputs = random_bytes(4 * 166);
  on_every_set([&](kernel_set) {
    expect_lanes_are_single_streams<cshake128_lanes>(lanes_plan(4), inputs);
    expect_lanes_are_single_streams<cshake128_lanes>(every_lane_plan(4), inputs);
  });
}

}  // namespace
}  // namespace vorlan::test
