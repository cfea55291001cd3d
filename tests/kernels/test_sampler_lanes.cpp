// The Gaussian sampler's blocks in vector lanes (on the AVX2 set two groups
// of four ymm lanes; eight zmm lanes on the AVX-512 set) against the
// sequential code:
// the lanes against gauss_fill_block on each block (Keccak blocks and crafted
// ones that reach the edges: long runs of rejected candidates, words at the
// thresholds, six-bit redraws that empty the reservoir, skipped zeros, runs
// past the block), and the whole call against the portable one, also over
// given streams whose coefficients run past their blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "random_inputs.hpp"
#include "tests/common/kernel_sets.h"
#include "scheme/avx2/kernels.hpp"
#include "scheme/avx512/kernels.hpp"
#include "scheme/lanes/probes.hpp"
#include "scheme/hash.hpp"
#include "scheme/sample.hpp"

namespace vorlan::test {
namespace {

#if defined(VORLAN_HAVE_AVX2)

// A set's lane kernel and the entry points built on it.
template <class Set, int Lanes, kernel_set Path, void (*Run)(int64_t *, gauss_run *, const uint8_t *, int, int),
          int (*Given)(int64_t *, const uint8_t *, int), void (*Call)(int64_t *, const uint8_t *, uint16_t)>
struct lane_kernel {
  using P = Set;
  static constexpr int lanes = Lanes;
  static constexpr kernel_set path = Path;
  static constexpr auto run = Run;      // sampler_lanes
  static constexpr auto given = Given;  // sample_gauss_given
  static constexpr auto call = Call;    // sample_gauss_poly
};

template <class P, class Kernel>
using probes = lanes::probe_points<P, Kernel>;

template <class P>
using avx2_lanes = lane_kernel<P, 8, kernel_set::avx2, probes<P, avx2::ymm_lanes>::sampler_lanes,
                               probes<P, avx2::ymm_lanes>::sample_gauss_given,
                               avx2::sample_gauss_poly<P>>;  // two groups of four
#if defined(VORLAN_HAVE_AVX512)
template <class P>
using eight_lanes = lane_kernel<P, 8, kernel_set::avx512, probes<P, avx512::zmm_lanes>::sampler_lanes,
                                probes<P, avx512::zmm_lanes>::sample_gauss_given, avx512::sample_gauss_poly<P>>;
#endif

template <class K>
class SamplerLanes : public testing::Test {
 protected:
  void SetUp() override {
    if (!detail::cpu_supports(K::path)) GTEST_SKIP() << "this CPU cannot run the " << K::lanes << " lanes";
  }
};

using Kernels = testing::Types<avx2_lanes<P1>, avx2_lanes<P3>
#if defined(VORLAN_HAVE_AVX512)
                               ,
                               eight_lanes<P1>, eight_lanes<P3>
#endif
                               >;
TYPED_TEST_SUITE(SamplerLanes, Kernels);

template <class P>
using block = std::array<uint8_t, P::gauss_block_bytes>;

template <class P>
block<P> keccak_block(const std::vector<uint8_t> &seed, uint16_t custom) {
  block<P> b;
  sampler_cshake<P>(b.data(), b.size(), custom, seed.data(), 32);
  return b;
}

template <class P>
uint64_t word_of(const block<P> &b, int t) {
  return load64_le(b.data() + 8 * t);
}

template <class P>
void set_word(block<P> &b, int t, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[8 * t + i] = uint8_t(v >> (8 * i));
}

// The words a candidate or a draw may meet at its edges.
template <class P>
std::vector<uint64_t> edge_words() {
  std::vector<uint64_t> v = {0,
                             1,
                             ~uint64_t{0},
                             gauss_t_top<P>,
                             gauss_t_top<P> + 1,
                             gauss_t_top<P> - 1,
                             (uint64_t{1} << 62) - 1,
                             uint64_t{1} << 62,
                             0x3F3F3F3F3F3F3F3Full};
  for (int i = 0; i < P::gauss_m; ++i)
    for (int d = 0; d < P::gauss_nw; ++d) {
      const uint64_t c = gauss_thresholds<P>.c[i][d];
      v.insert(v.end(), {c, c - 1, c + 1});
    }
  return v;
}

// Coefficients that are all skipped zeros, each emptying the reservoir (seven
// rejected byte draws, then y = 0 from the last byte), so that its gate comes
// from the word after the acceptance word; the first coefficient's rejected
// candidates place the last one's gate word just past the block.
template <class P>
void gate_past_the_block(block<P> &b) {
  constexpr int nw = P::gauss_nw, bw = P::gauss_block_words;
  constexpr int length = nw + 3;  // start, candidate, acceptance word, gate word
  int rejected = 0;
  while ((bw - nw - 2 - nw * rejected) % length != 0) ++rejected;
  b.fill(0);
  int t = 0;
  for (bool first = true; t + length <= bw + 1; first = false) {
    set_word<P>(b, t++, 0x0003030303030303ull);  // bytes: y = 12 seven times, then y = 0
    for (int c = 0; first && c < rejected; ++c)
      for (int d = 0; d < nw; ++d) set_word<P>(b, t++, ~uint64_t{0});
    t += nw + 2;  // a candidate U = 0, acceptance and gate words 0
  }
  EXPECT_EQ(t, bw + 1) << "the last coefficient's gate word is not the first word after the block";
}

// Crafted blocks, each from a Keccak block of the seed.
template <class P>
struct crafted {
  const char *name;
  std::function<void(block<P> &)> craft;
};

template <class P>
std::vector<crafted<P>> crafted_blocks() {
  constexpr int bw = P::gauss_block_words;
  return {
      {"keccak", [](block<P> &) {}},
      {"runs of rejected candidates",
       [](block<P> &b) {
         for (int t = 0; t < bw; ++t)
           if ((t / 37) % 3 == 0) set_word<P>(b, t, ~uint64_t{0});
       }},
      {"edge words",
       [](block<P> &b) {
         const std::vector<uint64_t> edges = edge_words<P>();
         for (int t = 0; t < bw; ++t) {
           const uint64_t w = word_of<P>(b, t);
           if (w % 3 == 0) set_word<P>(b, t, edges[(w >> 8) % edges.size()]);
         }
       }},
      {"six-bit redraws emptying the reservoir",
       [](block<P> &b) {
         for (int t = 0; t < bw; ++t)
           if (word_of<P>(b, t) % 4 != 0) set_word<P>(b, t, ~uint64_t{0} >> (word_of<P>(b, t) % 7));
       }},
      {"zero words: skipped zeros, empty reservoirs",
       [](block<P> &b) {
         for (int t = 0; t < bw; ++t)
           if (word_of<P>(b, t) % 5 < 2) set_word<P>(b, t, 0);
       }},
      {"all zero: skips until the block runs out", [](block<P> &b) { b.fill(0); }},
      {"rejected candidates over the last words",
       [](block<P> &b) {
         for (int t = P::gauss_refill_limit - 20; t < bw; ++t) set_word<P>(b, t, ~uint64_t{0});
       }},
      {"a gate word past the block", gate_past_the_block<P>},
      {"rejected and passing candidates mixed over the last words",
       [](block<P> &b) {
         for (int t = P::gauss_refill_limit - 20; t < bw; ++t)
           if (word_of<P>(b, t) & 1) set_word<P>(b, t, ~uint64_t{0});
       }},
      {"rejected candidates after the refill limit",
       [](block<P> &b) {
         for (int t = P::gauss_refill_limit + 1; t < bw; ++t) set_word<P>(b, t, ~uint64_t{0});
       }},
      // A start word whose first byte draws y = 1, a candidate U = 0 and an
      // acceptance word 0: each coefficient (z = 1, never skipped) in the
      // fewest words, so the block holds the most a block can (a lane's
      // output has room for one more).
      {"dense: every coefficient in nw + 2 words",
       [](block<P> &b) {
         b.fill(0);
         for (int t = 0; t < bw; t += P::gauss_nw + 2) set_word<P>(b, t, 0x40);
       }},
  };
}

std::string describe(const gauss_run &r) {
  return "produced " + std::to_string(r.produced) + ", end " + std::to_string(int(r.end)) + ", next " +
         std::to_string(r.next);
}

// m blocks side by side in the lanes, each against the sequential run on its own.
template <class K, class P = typename K::P>
void expect_lanes_match(const std::vector<block<P>> &blocks, int wanted, std::vector<gauss_run_end> *ends) {
  const int m = int(blocks.size());
  std::vector<uint8_t> joined(m * sizeof(block<P>) + 96, 0xA5);  // the bytes after the last are never used
  for (int k = 0; k < m; ++k) std::memcpy(&joined[k * sizeof(block<P>)], blocks[k].data(), sizeof(block<P>));
  std::vector<int64_t> lanes(K::lanes * P::n, 0x7777);
  gauss_run runs[K::lanes];
  K::run(lanes.data(), runs, joined.data(), m, wanted);
  for (int k = 0; k < m; ++k) {
    std::vector<int64_t> want(P::n, 0x7777);
    const gauss_run run = gauss_fill_block<P>(want.data(), wanted, blocks[k].data(), 0);
    ASSERT_EQ(describe(runs[k]), describe(run)) << "lane " << k;
    for (int t = 0; t < run.produced; ++t)
      ASSERT_EQ(lanes[k * P::n + t], want[t]) << "lane " << k << ", coefficient " << t;
    if (ends) ends->push_back(run.end);
  }
}

TYPED_TEST(SamplerLanes, EachLaneRunsItsBlockAsTheSequentialCode) {
  using K = TypeParam;
  using P = typename K::P;
  const std::vector<crafted<P>> kinds = crafted_blocks<P>();
  std::vector<gauss_run_end> ends;
  for (int seed_no = 0; seed_no < 6; ++seed_no) {
    const std::vector<uint8_t> seed = random_bytes(32);
    for (size_t kind = 0; kind < kinds.size(); ++kind) {
      SCOPED_TRACE(testing::Message() << "seed " << seed_no << ", " << kinds[kind].name);
      // The crafted kind in every lane; then beside Keccak blocks, so the
      // lanes finish at very different times.
      std::vector<block<P>> same, mixed;
      for (int k = 0; k < K::lanes; ++k) {
        same.push_back(keccak_block<P>(seed, uint16_t(K::lanes * kind + k)));
        kinds[kind].craft(same.back());
        mixed.push_back(keccak_block<P>(seed, uint16_t(100 + k)));
        if (k == seed_no % K::lanes || (K::lanes == 8 && k == (seed_no + 5) % 8)) kinds[kind].craft(mixed.back());
      }
      for (int wanted : {P::n, 1, 7}) {
        expect_lanes_match<K>(same, wanted, &ends);
        expect_lanes_match<K>(mixed, wanted, &ends);
      }
      for (int m = 1; m < K::lanes; ++m)
        expect_lanes_match<K>(std::vector<block<P>>(mixed.begin(), mixed.begin() + m), P::n, &ends);
    }
  }
  // Every way a run ends was met.
  for (gauss_run_end e : {gauss_run_end::wanted, gauss_run_end::block_end, gauss_run_end::overrun})
    EXPECT_NE(std::count(ends.begin(), ends.end(), e), 0) << "no run ended " << int(e);
}

// The portable gauss_fill over given blocks (zero words after them), as the
// lanes' driver sees them in sample_gauss_given.
template <class P>
struct given_stream : gauss_portable_steps<P, given_stream<P>> {
  const std::vector<block<P>> *blocks;
  size_t served = 0;
  block<P> current{};
  uint64_t base = 0;

  void squeeze() {
    if (served < blocks->size()) {
      current = (*blocks)[served];
    } else {
      current.fill(0);
    }
    ++served;
  }
  uint64_t word(uint64_t index) {
    while (index >= base + P::gauss_block_words) {
      squeeze();
      base += P::gauss_block_words;
    }
    return load64_le(current.data() + 8 * (index - base));
  }
  void restart_at(uint64_t index, int) {
    squeeze();
    base = index;
  }
  static constexpr bool overran() { return false; }
};

// Streams of Keccak blocks with some crafted: at position `at`, a block whose
// last coefficient runs past it (or, all zero, one whose every coefficient
// is skipped, so the run crosses it whole).
TYPED_TEST(SamplerLanes, HandoversAtCoefficientsThatRunPastTheirBlock) {
  using K = TypeParam;
  using P = typename K::P;
  constexpr int stream_blocks = 48;  // far more than a call reads
  const std::vector<crafted<P>> kinds = crafted_blocks<P>();
  const auto by_name = [&kinds](const std::string &name) {
    for (const crafted<P> &c : kinds)
      if (name == c.name) return c.craft;
    ADD_FAILURE() << name;
    return kinds[0].craft;
  };
  struct stream_case {
    const char *what;
    std::vector<std::pair<int, std::string>> crafted;  // (block, kind)
    // Given only the blocks the call reads, so that a batch planned from the
    // words per coefficient so far reaches past the last one given.
    bool only_read = false;
  };
  std::vector<std::pair<int, std::string>> dense_after_the_first_batch = {
      {0, "rejected candidates over the last words"}};
  for (int k = 4; k < stream_blocks; ++k)
    dense_after_the_first_batch.emplace_back(k, "dense: every coefficient in nw + 2 words");
  const std::vector<stream_case> cases = {
      {"past the first block", {{0, "rejected candidates over the last words"}}},
      {"past the last block of the first batch", {{3, "rejected candidates over the last words"}}},
      {"past two blocks in one batch",
       {{1, "rejected candidates over the last words"}, {2, "rejected candidates over the last words"}}},
      {"through a block of skips", {{1, "all zero: skips until the block runs out"}}},
      {"in a later batch", {{5, "rejected candidates over the last words"}, {6, "edge words"}}},
      // A Vorlan-p-I call reads seven blocks, a Vorlan-p-III call nine, the
      // last in part: the last block read whole in the eight lanes' first batch.
      {"past the last whole block of the first batch of eight",
       {{P::n == 1024 ? 5 : 7, "rejected candidates over the last words"}}},
      {"past blocks of both squeezes of eight",
       {{2, "rejected candidates over the last words"}, {5, "rejected candidates over the last words"}}},
      {"at a gate word past the block", {{2, "a gate word past the block"}}},
      {"past every block", {}},
      {"the blocks read and no more, dense ones after the first batch", dense_after_the_first_batch, true},
  };
  for (const stream_case &c : cases) {
    for (int seed_no = 0; seed_no < 3; ++seed_no) {
      SCOPED_TRACE(testing::Message() << c.what << ", seed " << seed_no);
      const std::vector<uint8_t> seed = random_bytes(32);
      std::vector<block<P>> blocks;
      for (int k = 0; k < stream_blocks; ++k) blocks.push_back(keccak_block<P>(seed, uint16_t(k)));
      for (const auto &[k, kind] : c.crafted) by_name(kind)(blocks[k]);
      if (c.crafted.empty())
        for (int k = 0; k < stream_blocks; ++k) by_name("rejected candidates over the last words")(blocks[k]);

      std::vector<int64_t> want(P::n), got(P::n);
      given_stream<P> s{{}, &blocks};
      s.squeeze();
      gauss_fill<P>(want.data(), s);
      // Exactly as many bytes as given, so a read past them is out of bounds
      // (seen by the sanitizer builds).
      const int given = c.only_read ? int(s.served) : stream_blocks;
      std::vector<uint8_t> joined(given * sizeof(block<P>));
      for (int k = 0; k < given; ++k) std::memcpy(&joined[k * sizeof(block<P>)], blocks[k].data(), sizeof(block<P>));
      const int handovers = K::given(got.data(), joined.data(), given);
      EXPECT_EQ(got, want);
      EXPECT_GT(handovers, 0) << "the crafted block did not make a coefficient run past it";
    }
  }
}

// The whole call on many seeds and nonces: the lanes' driver against the
// portable sampler (and through the seam on every vector set).
TYPED_TEST(SamplerLanes, CallsMatchThePortableSampler) {
  using K = TypeParam;
  using P = typename K::P;
  for (int seed_no = 0; seed_no < 40; ++seed_no) {
    const std::vector<uint8_t> seed = random_bytes(32);
    for (uint16_t custom : {uint16_t(1), uint16_t(seed_no * 1000 + 7), uint16_t(0xFFFE)}) {
      std::vector<int64_t> want(P::n), got(P::n);
      portable::sample_gauss_poly<P>(want.data(), seed.data(), custom);
      K::call(got.data(), seed.data(), custom);
      ASSERT_EQ(got, want) << "seed " << seed_no << ", custom " << custom;
    }
  }
  {
    const kernel_set path = K::path;
    set_guard g(path);
    for (int32_t nonce = 1; nonce < 12; ++nonce) {
      const std::vector<uint8_t> seed = random_bytes(32);
      std::vector<int64_t> want(P::n), got(P::n);
      portable::sample_gauss_poly<P>(want.data(), seed.data(), nonce_custom(nonce));
      sample_gauss_poly<P>(got.data(), seed.data(), nonce);
      ASSERT_EQ(got, want) << "path " << int(path) << ", nonce " << nonce;
    }
  }
}

#endif

}  // namespace
}  // namespace vorlan::test
