// The 8-way Keccak: every 8-way permutation against eight single ones on a
// table of states, the sponges against single calls, the rule that picks the
// zmm permutation and its seam, and the scheme's output under either choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lane_sponge_checks.hpp"
#include "random_inputs.hpp"
#include "dispatch/cpu_features.h"
#include "tests/common/kernel_sets.h"
#include "sha3/fips202.h"
#include "sha3/keccak8x.h"
#include "sha3/keccak_counting.h"
#include "sha3/keccak_kernels.h"

namespace vorlan::test {
namespace {

// The states: zero, a single bit in a different place in each state (a lane
// mixed up with its neighbour shows), all ones, random, and eight different
// kinds side by side.
std::vector<std::pair<std::string, keccak_state8x>> state_table() {
  std::vector<std::pair<std::string, keccak_state8x>> t;
  keccak_state8x s{};
  t.emplace_back("zero", s);
  for (unsigned j = 0; j < 8; ++j) s.s[8 * (3 * j % 25) + j] = uint64_t{1} << (7 * j + 1);
  t.emplace_back("one bit each", s);
  std::fill(std::begin(s.s), std::end(s.s), ~uint64_t{0});
  t.emplace_back("all ones", s);
  for (int r = 0; r < 4; ++r) {
    for (auto &w : s.s) w = rng()();
    t.emplace_back("random", s);
  }
  for (unsigned i = 0; i < 25; ++i)
    for (unsigned j = 0; j < 8; ++j) s.s[8 * i + j] = j % 4 == 0 ? 0 : j % 4 == 1 ? ~uint64_t{0} : rng()();
  t.emplace_back("mixed", s);
  return t;
}

struct permutation8x {
  const char *name;
  kernel_set needs;
  void (*permute8x)(keccak_state8x &);
};

std::vector<permutation8x> permutations8x() {
  std::vector<permutation8x> v = {{"portable", kernel_set::portable, detail::KeccakF1600_StatePermute8x_portable}};
#if defined(VORLAN_HAVE_AVX2)
  v.push_back({"avx2 halves", kernel_set::avx2, detail::KeccakF1600_StatePermute8x_avx2});
#endif
#if defined(VORLAN_HAVE_AVX512)
  v.push_back({"avx512 zmm", kernel_set::avx512, detail::KeccakF1600_StatePermute8x_avx512});
  v.push_back({"avx512 ymm halves", kernel_set::avx512, detail::KeccakF1600_StatePermute8x_avx512_ymm});
#endif
#if defined(VORLAN_HAVE_NEON)
  v.push_back({"neon halves", kernel_set::neon, detail::KeccakF1600_StatePermute8x_neon});
  v.push_back({"neon-sha3 halves", kernel_set::neon_sha3, detail::KeccakF1600_StatePermute8x_neon_sha3});
#endif
  return v;
}

TEST(Keccak8x, EveryPermutationIsEightSingleOnes) {
  const auto states = state_table();
  for (const permutation8x &k : permutations8x()) {
    if (!detail::cpu_supports(k.needs)) continue;
    SCOPED_TRACE(k.name);
    keccak_state8x zero{};
    k.permute8x(zero);
    for (unsigned j = 0; j < 8; ++j) EXPECT_EQ(zero.s[j], 0xF1258F7940E1DDE7ull) << "state " << j;
    for (const auto &[what, before] : states) {
      SCOPED_TRACE(what);
      keccak_state8x after = before;
      k.permute8x(after);
      expect_lanes_permuted(before, after);
    }
  }
}

// The rule's seam decides the avx512 set's 8-way permutation, and the
// dispatched one gives eight single permutations on every path either way.
TEST(Keccak8x, ZmmWidthPicksTheAvx512PermutationAndEveryChoiceIsRight) {
  for (detail::zmm_width w : {detail::zmm_width::halves, detail::zmm_width::whole}) {
    const zmm_guard z(w);
    EXPECT_EQ(detail::zmm_full_width(), w == detail::zmm_width::whole);
#if defined(VORLAN_HAVE_AVX512)
    EXPECT_EQ(detail::keccak_kernels_for(kernel_set::avx512).permute8x,
              w == detail::zmm_width::whole ? detail::KeccakF1600_StatePermute8x_avx512
                                            : detail::KeccakF1600_StatePermute8x_avx512_ymm);
#endif
    for (kernel_set p : runnable_sets()) {
      SCOPED_TRACE(testing::Message() << set_name(p) << (w == detail::zmm_width::whole ? " whole" : " halves"));
      set_guard g(p);
      EXPECT_EQ(&detail::active_keccak(), &detail::keccak_kernels_for(p));
      keccak_state8x s;
      for (auto &x : s.s) x = rng()();
      const keccak_state8x before = s;
      KeccakF1600_StatePermute8x(s);
      expect_lanes_permuted(before, s);
    }
  }
  EXPECT_EQ(detail::zmm_full_width(), detail::cpu_runs_zmm_whole());
}

// The rule on the processors it names: vendor words as CPUID leaf 0 gives
// them, leaf 1 signatures of real parts (family in bits 8-11 plus 20-27).
TEST(Keccak8x, ZmmRuleByVendorAndFamily) {
  const auto words = [](const char(&name)[13], unsigned(&w)[3]) {
    for (int k = 0; k < 3; ++k) {
      w[k] = 0;
      for (int i = 3; i >= 0; --i) w[k] = w[k] << 8 | uint8_t(name[4 * k + i]);
    }
  };
  const struct {
    const char *what;
    const char (&vendor)[13];
    unsigned signature;
    bool whole;
  } cases[] = {
      {"Zen 5 (family 26)", "AuthenticAMD", 0x00B00F20, true},
      {"Zen 5 EPYC (family 26, model 2)", "AuthenticAMD", 0x00B00F21, true},
      {"a later AMD family (27)", "AuthenticAMD", 0x00C00F00, true},
      {"Zen 4 (family 25): zmm in halves", "AuthenticAMD", 0x00A10F11, false},
      {"Zen 3 (family 25, no AVX-512 but the same family)", "AuthenticAMD", 0x00A20F10, false},
      {"family 15 with no extended family", "AuthenticAMD", 0x00000F00, false},
      {"Sapphire Rapids", "GenuineIntel", 0x000806F8, true},
      {"Skylake-SP", "GenuineIntel", 0x00050654, true},
      {"Hygon (family 24)", "HygonGenuine", 0x00900F01, false},
      {"an unknown vendor", "CentaurHauls", 0x00000000, false},
  };
  for (const auto &c : cases) {
    unsigned w[3];  // EBX, EDX, ECX: the name's bytes 0-3, 4-7, 8-11
    words(c.vendor, w);
    EXPECT_EQ(detail::zmm_whole_by_cpuid(w[0], w[1], w[2], c.signature), c.whole) << c.what;
  }
  // EDX and ECX in CPUID's order, not the name's: swapped, no vendor matches.
  unsigned w[3];
  words("AuthenticAMD", w);
  EXPECT_FALSE(detail::zmm_whole_by_cpuid(w[0], w[2], w[1], 0x00B00F20));
}

// Each output lane is the single cSHAKE call (every lane count, output
// lengths on and off the rates); the passenger in lane 7, over the calls
// that leave it room and then from its state, is its own stream.
TEST(Keccak8x, CshakeX8WithPassengerIsSingleCallsAndCarriesThePassenger) {
  const std::vector<uint8_t> in = random_bytes(32), other = random_bytes(32);
  constexpr uint64_t kWanted = 60;
  std::vector<uint8_t> stream(kWanted * SHAKE128_RATE);
  cshake128_simple(stream.data(), stream.size(), 0x0102, other.data(), other.size());
  for (kernel_set p : runnable_sets()) {
    set_guard g(p);
    for (detail::zmm_width w : {detail::zmm_width::halves, detail::zmm_width::whole}) {
      const zmm_guard z(w);
      for (unsigned nout = 1; nout <= 8; ++nout) {
        for (uint64_t outlen : {uint64_t{1}, uint64_t{136}, uint64_t{168}, uint64_t{3073}, uint64_t{8192}}) {
          for (int rate128 = 0; rate128 < 2; ++rate128) {
            SCOPED_TRACE(testing::Message()
                         << set_name(p) << (w == detail::zmm_width::whole ? " whole" : " halves") << ": " << nout
                         << " lanes, " << outlen << " bytes" << (rate128 ? ", cSHAKE128" : ", cSHAKE256"));
            kept_blocks kept;
            kept.stop_after = outlen == 3073 ? 5 : ~uint64_t{0};
            cshake128_passenger passenger = passenger_of(kept, other, kWanted);
            std::vector<uint8_t> got[8], want(outlen + 1);
            uint8_t *outs[8];
            uint16_t customs[8];
            for (unsigned j = 0; j < 8; ++j) {
              got[j].assign(outlen + 1, 0xA5);
              outs[j] = got[j].data();
              customs[j] = static_cast<uint16_t>(0x300 + 17 * j);
            }
            if (rate128) {
              cshake128_simple_x8_with_passenger(outs, nout, outlen, customs, in.data(), in.size(), &passenger);
            } else {
              cshake256_simple_x8_with_passenger(outs, nout, outlen, customs, in.data(), in.size(), &passenger);
            }
            for (unsigned j = 0; j < 8; ++j) {
              want.assign(outlen + 1, 0xA5);
              if (j < nout && rate128) cshake128_simple(want.data(), outlen, customs[j], in.data(), in.size());
              if (j < nout && !rate128) cshake256_simple(want.data(), outlen, customs[j], in.data(), in.size());
              ASSERT_EQ(got[j], want) << "lane " << j;
            }
            if (nout == 8) {
              EXPECT_FALSE(passenger.started);
              EXPECT_TRUE(kept.bytes.empty());
              continue;
            }
            ASSERT_TRUE(passenger.started);
            take_the_rest_from_its_state(passenger);
            ASSERT_LE(kept.bytes.size(), stream.size());
            ASSERT_TRUE(std::equal(kept.bytes.begin(), kept.bytes.end(), stream.begin()));
          }
        }
      }
    }
  }
}

TEST(Keccak8x, ShakeX8PiecesIsEightSingleCalls) {
  const std::vector<uint8_t> data = random_bytes(8 * 600);
  for (kernel_set p : runnable_sets()) {
    set_guard g(p);
    for (detail::zmm_width w : {detail::zmm_width::halves, detail::zmm_width::whole}) {
      const zmm_guard z(w);
      SCOPED_TRACE(testing::Message() << set_name(p) << (w == detail::zmm_width::whole ? " zmm whole" : " halves"));
      expect_pieces_are_single_calls(shake128_x8_pieces, shake256_x8_pieces, 8, data);
    }
  }
}

// Runs body on every runnable path, the avx512 one under both 8-way choices.
template <class Body>
void on_every_permutation8x(Body body) {
  for (kernel_set p : runnable_sets()) {
    set_guard g(p);
    for (detail::zmm_width w : {detail::zmm_width::halves, detail::zmm_width::whole}) {
      if (w == detail::zmm_width::whole && p != kernel_set::avx512) continue;  // the choice is avx512's alone
      const zmm_guard z(w);
      SCOPED_TRACE(testing::Message() << set_name(p) << (w == detail::zmm_width::whole ? " zmm whole" : ""));
      body();
    }
  }
}

// Messages of different lengths in the lanes: each lane's output is a single
// call's, whatever the other lanes hold, and nothing is written past it.
// Lengths around both rates (0, r - 1, r, r + 1, long), pieces split
// anywhere (empty ones too), 1 .. 8 lanes, outputs of 0, 32 and more than
// two rate blocks.
TEST(Keccak8x, ShakeX8EachIsSingleCallsOnMessagesOfAnyLength) {
  const std::vector<uint8_t> data = random_bytes(8 * 2000);
  on_every_permutation8x([&] { expect_each_cases_are_single_calls(shake128_x8_each, shake256_x8_each, 8, data); });
}

// Streams started, stopped and restarted in the eight lanes at different
// steps, under customisation values with and without a cached prefix state,
// and all eight in step: each stream's blocks are a single call's, idle
// lanes yield nothing, and nothing is written for a lane that does not yield.
TEST(Keccak8x, CshakeLanes8AreSingleStreams) {
  const std::vector<uint8_t> inputs = random_bytes(8 * 166);
  on_every_permutation8x([&] {
    expect_lanes_are_single_streams<cshake128_lanes8>(lanes_plan(8), inputs);
    expect_lanes_are_single_streams<cshake128_lanes8>(every_lane_plan(8), inputs);
  });
}

// The benchmark's counter sees the 8-way calls.
TEST(Keccak8x, PermutationCounterCountsEightWayCalls) {
  const std::vector<uint8_t> in = random_bytes(32);
  const uint16_t customs[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  detail::permutation_counts counts;
  detail::set_permutation_counter_for_testing(&counts);
  uint8_t lanes[8][SHAKE128_RATE];
  uint8_t *const outs[8] = {lanes[0], lanes[1], lanes[2], lanes[3], lanes[4], lanes[5], lanes[6], lanes[7]};
  cshake128_simple_x8_with_passenger(outs, 8, SHAKE128_RATE, customs, in.data(), in.size(),
                                     nullptr);  // prefixes, one block
  detail::set_permutation_counter_for_testing(nullptr);
  EXPECT_EQ(counts.x8, 2u);
  EXPECT_EQ(counts.x4, 0u);
  EXPECT_EQ(counts.single, 0u);
}

}  // namespace
}  // namespace vorlan::test
