// The checks of the states permuted side by side and of the sponges in
// lanes, for the 4-way and the 8-way Keccak alike: messages of equal piece
// lengths (shake*_x4_pieces, shake*_x8_pieces), the hashes of messages of different lengths side by
// side (shake*_x4_each, shake*_x8_each) and the cSHAKE128 streams that lanes
// start and stop at will (cshake128_lanes, cshake128_lanes8), and the
// passenger that rides in a free lane.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "sha3/fips202.h"
#include "sha3/keccak4x.h"
#include "sha3/keccak8x.h"

namespace vorlan::test {

// Each of the S::ways states in after is the single permutation of its
// state in before (S: keccak_state4x or keccak_state8x).
template <class S>
void expect_lanes_permuted(const S &before, const S &after) {
  for (unsigned j = 0; j < S::ways; ++j) {
    keccak_state one;
    for (unsigned i = 0; i < 25; ++i) one[i] = before.s[S::ways * i + j];
    KeccakF1600_StatePermute(one);
    for (unsigned i = 0; i < 25; ++i) ASSERT_EQ(after.s[S::ways * i + j], one[i]) << "state " << j << " lane " << i;
  }
}

using pieces_sponge = void (*)(uint8_t *const out[], uint64_t outlen, const keccak_piece *const pieces[],
                               size_t npieces);

// ways different messages of the same piece lengths (lane j's data[600 j ..],
// in two pieces split across block edges) through shake*_x*_pieces: each
// lane's output is the single call's on the whole message.
inline void expect_pieces_are_single_calls(pieces_sponge shake128_x, pieces_sponge shake256_x, unsigned ways,
                                           const std::vector<uint8_t> &data) {
  constexpr unsigned most = 8;
  ASSERT_LE(ways, most);
  for (uint64_t split : {uint64_t{0}, uint64_t{1}, uint64_t{136}, uint64_t{168}, uint64_t{300}}) {
    for (uint64_t total : {uint64_t{0}, uint64_t{167}, uint64_t{335}, uint64_t{600}}) {
      if (split > total) continue;
      keccak_piece pieces[most][2];
      const keccak_piece *lanes[most];
      for (unsigned j = 0; j < ways; ++j) {
        pieces[j][0] = {data.data() + 600 * j, split};
        pieces[j][1] = {data.data() + 600 * j + split, total - split};
        lanes[j] = pieces[j];
      }
      for (uint64_t outlen : {uint64_t{0}, uint64_t{32}, uint64_t{137}, uint64_t{200}, uint64_t{400}}) {
        for (int rate128 = 0; rate128 < 2; ++rate128) {
          SCOPED_TRACE(testing::Message() << "split " << split << " total " << total << " output " << outlen
                                          << (rate128 ? " SHAKE128" : " SHAKE256"));
          std::vector<uint8_t> got[most], want(outlen);
          uint8_t *outs[most];
          for (unsigned j = 0; j < ways; ++j) {
            got[j].assign(outlen, 0);
            outs[j] = got[j].data();
          }
          (rate128 ? shake128_x : shake256_x)(outs, outlen, lanes, 2);
          for (unsigned j = 0; j < ways; ++j) {
            (rate128 ? shake128 : shake256)(want.data(), outlen, data.data() + 600 * j, total);
            ASSERT_EQ(got[j], want) << "lane " << j;
          }
        }
      }
    }
  }
}

using each_sponge = void (*)(uint8_t *const out[], uint64_t outlen, const keccak_piece *const pieces[],
                             const size_t npieces[], unsigned lanes);

// A lane's message: its length and where it is split into two pieces (with
// an empty one between).
struct lane_message {
  uint64_t len, split;
};

// The messages of lane j are data[2000 j ..], under 2000 bytes; outputs of
// 32, 0 and more than two rate blocks.
inline void expect_each_is_single_calls(each_sponge each, unsigned r, const std::vector<lane_message> &lanes,
                                        const std::vector<uint8_t> &data) {
  constexpr size_t most = 8;
  ASSERT_LE(lanes.size(), most);
  for (const uint64_t outlen : {uint64_t{32}, uint64_t{0}, uint64_t{2 * r + 5}}) {
    SCOPED_TRACE(testing::Message() << "rate " << r << " lanes " << lanes.size() << " first length " << lanes[0].len
                                    << " output " << outlen);
    keccak_piece pieces[most][3];
    const keccak_piece *lists[most];
    size_t npieces[most];
    std::vector<uint8_t> got[most];
    uint8_t *outs[most];
    for (size_t j = 0; j < lanes.size(); ++j) {
      const uint8_t *m = data.data() + 2000 * j;
      pieces[j][0] = {m, lanes[j].split};
      pieces[j][1] = {m + lanes[j].split, 0};  // an empty piece between
      pieces[j][2] = {m + lanes[j].split, lanes[j].len - lanes[j].split};
      lists[j] = pieces[j];
      npieces[j] = 3;
      got[j].assign(outlen + 1, 0x5A);
      outs[j] = got[j].data();
    }
    each(outs, outlen, lists, npieces, static_cast<unsigned>(lanes.size()));
    for (size_t j = 0; j < lanes.size(); ++j) {
      std::vector<uint8_t> want(outlen + 1, 0x5A);
      if (r == SHAKE128_RATE) {
        shake128(want.data(), outlen, data.data() + 2000 * j, lanes[j].len);
      } else {
        shake256(want.data(), outlen, data.data() + 2000 * j, lanes[j].len);
      }
      ASSERT_EQ(got[j], want) << "lane " << j;  // and nothing written past the output
    }
  }
}

// The cases of shake*_x*_each at rate r with up to ways lanes: the lane
// lengths of each (r - 1, r, r + 1, long; all equal; one lane's message
// ending blocks before the others'), cut to the first ways lanes.
inline std::vector<std::vector<lane_message>> each_cases(uint64_t r, size_t ways) {
  std::vector<std::vector<lane_message>> cases = {
      {{0, 0}, {r - 1, 5}, {r, r}, {r + 1, 0}, {1999, 700}, {2 * r, r}, {1, 1}, {r - 2, 0}},
      {{1999, 700}, {0, 0}, {r + 1, 1}, {2 * r, r}, {5 * r + 7, 2 * r}},
      {{r, 3}, {r, 3}, {r, 3}, {r, 3}, {r, 3}, {r, 3}, {r, 3}, {r, 3}},
      {{0, 0}},
      {{r - 1, 0}, {1999, 1999}},
      {{5 * r + 7, 2 * r}, {r + 1, r + 1}, {1, 1}},
      {{5 * r + 7, 2 * r}, {r + 1, r + 1}, {1, 1}, {0, 0}, {3 * r, 0}, {r - 1, r - 1}, {1500, 1}},
      {{41, 20}, {0, 0}, {r, 0}, {r + 1, r}, {1999, 1000}, {167, 1}, {136, 135}, {1, 0}},
  };
  for (std::vector<lane_message> &c : cases)
    if (c.size() > ways) c.resize(ways);
  return cases;
}

// Every case of each_cases through shake128_each and shake256_each, sponges
// of ways lanes; data holds 2000 bytes a lane.
inline void expect_each_cases_are_single_calls(each_sponge shake128_each, each_sponge shake256_each, size_t ways,
                                               const std::vector<uint8_t> &data) {
  for (const unsigned r : {SHAKE128_RATE, SHAKE256_RATE})
    for (const std::vector<lane_message> &lanes : each_cases(r, ways))
      expect_each_is_single_calls(r == SHAKE128_RATE ? shake128_each : shake256_each, r, lanes, data);
}

// A stream a lane runs: its customisation value, its blocks, its input's length.
struct lane_stream {
  uint16_t custom;
  int blocks;
  unsigned inlen;
};

// The streams of each lane for expect_lanes_are_single_streams with ways
// lanes (4 or 8), under customisation values with and without a cached
// prefix state.
inline std::vector<std::vector<lane_stream>> lanes_plan(size_t ways) {
  constexpr uint16_t cached = cshake128_prefixes_cached;
  std::vector<std::vector<lane_stream>> plan = {
      {{0, 5, 32}, {1, 1, 32}, {2, 1, 32}, {cached - 1, 2, 32}, {cached, 1, 32}},
      {{cached, 3, 0}, {65535, 1, 165}, {7, 4, 166}},
      {{3, 1, 32}},
      {},  // idle throughout
      {{0, 12, 32}},
      {{1, 1, 32}, {2, 1, 32}, {3, 1, 32}, {4, 1, 32}, {5, 1, 32}, {6, 1, 32}, {7, 1, 32}},
      {},  // idle throughout
      {{cached + 1, 2, 100}, {0, 1, 1}},
  };
  plan.resize(ways);
  return plan;
}

// Every one of ways lanes streaming at once, in step (so each pair of
// lanes yields together): two streams each, from cached prefix states (a
// prefix still to be permuted in every lane would be a step that yields
// nothing, which ends the run).
inline std::vector<std::vector<lane_stream>> every_lane_plan(size_t ways) {
  constexpr uint16_t cached = cshake128_prefixes_cached;
  static_assert(cached > 16);
  std::vector<std::vector<lane_stream>> plan;
  for (size_t j = 0; j < ways; ++j)
    plan.push_back({{static_cast<uint16_t>(j), 3, 32}, {static_cast<uint16_t>(cached - 1 - j), 2, 100}});
  return plan;
}

// Runs plan[j], the streams of lane j one after another (started, stopped
// and restarted at different steps), in Lanes; lane j's inputs are
// inputs[166 j ..]. Each stream's blocks must be a single call's, a lane
// yields only while it has a stream, and a lane that does not yield writes
// nothing.
template <class Lanes>
void expect_lanes_are_single_streams(const std::vector<std::vector<lane_stream>> &plan,
                                     const std::vector<uint8_t> &inputs) {
  constexpr unsigned ways = sizeof(Lanes::phase);
  ASSERT_EQ(plan.size(), ways);
  Lanes c;
  cshake128_lanes_init(c);
  size_t at[ways] = {};
  int taken[ways] = {};
  std::vector<uint8_t> got[ways];
  const auto start = [&](unsigned j) {
    const lane_stream &s = plan[j][at[j]];
    cshake128_lanes_start(c, j, s.custom, inputs.data() + 166 * j, s.inlen);
    taken[j] = 0;
    got[j].clear();
  };
  for (unsigned j = 0; j < ways; ++j)
    if (!plan[j].empty()) start(j);
  for (int steps = 0; steps < 100; ++steps) {
    uint8_t blocks[ways][SHAKE128_RATE];
    std::fill(&blocks[0][0], &blocks[0][0] + sizeof blocks, uint8_t{0x5A});
    uint8_t *outs[ways];
    for (unsigned j = 0; j < ways; ++j) outs[j] = blocks[j];
    const unsigned yielded = cshake128_lanes_step(c, outs);
    if (yielded == 0) break;
    for (unsigned j = 0; j < ways; ++j) {
      if ((yielded >> j & 1) == 0) {
        ASSERT_TRUE(std::all_of(blocks[j], blocks[j] + SHAKE128_RATE, [](uint8_t b) { return b == 0x5A; }))
            << "lane " << j << " wrote without yielding";
        continue;
      }
      ASSERT_LT(at[j], plan[j].size()) << "lane " << j << " yielded without a stream";
      const lane_stream &s = plan[j][at[j]];
      got[j].insert(got[j].end(), blocks[j], blocks[j] + SHAKE128_RATE);
      if (++taken[j] < s.blocks) continue;
      std::vector<uint8_t> want(got[j].size());
      cshake128_simple(want.data(), want.size(), s.custom, inputs.data() + 166 * j, s.inlen);
      ASSERT_EQ(got[j], want) << "lane " << j << " custom " << s.custom;
      if (++at[j] < plan[j].size()) {
        start(j);
      } else {
        cshake128_lanes_stop(c, j);
      }
    }
  }
  for (unsigned j = 0; j < ways; ++j) EXPECT_EQ(at[j], plan[j].size()) << "lane " << j << " did not finish";
}

// A passenger that keeps every block it is handed, and may stop itself.
struct kept_blocks {
  std::vector<uint8_t> bytes;
  uint64_t stop_after = ~uint64_t{0};  // blocks after which take ends the stream

  static void take(cshake128_passenger &p, const uint8_t block[SHAKE128_RATE]) {
    kept_blocks &k = *static_cast<kept_blocks *>(p.context);
    k.bytes.insert(k.bytes.end(), block, block + SHAKE128_RATE);
    if (k.bytes.size() / SHAKE128_RATE >= k.stop_after) p.blocks_left = 0;
  }
};

// A passenger of cSHAKE128(in) under custom that wants blocks, handing them to k.
inline cshake128_passenger passenger_of(kept_blocks &k, const std::vector<uint8_t> &in, uint64_t blocks,
                                        uint16_t custom = 0x0102) {
  cshake128_passenger p{};
  p.started = false;
  p.custom = custom;
  p.in = in.data();
  p.inlen = static_cast<unsigned>(in.size());
  p.blocks_left = blocks;
  p.take = kept_blocks::take;
  p.context = &k;
  return p;
}

// The passenger's blocks after the calls that carried it, squeezed from the
// state they left and handed to its taker, as a caller finishes the stream.
inline void take_the_rest_from_its_state(cshake128_passenger &p) {
  while (p.blocks_left > 0) {
    uint8_t block[SHAKE128_RATE];
    cshake128_simple_squeezeblocks(block, 1, p.s);
    --p.blocks_left;
    p.take(p, block);
  }
}

}  // namespace vorlan::test
