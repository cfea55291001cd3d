// Two sponges side by side in lanes of the 4-way permutation (keccak_pair)
// against two keccak_streams fed the same bytes: lanes in step and out of
// step by every kind of offset, messages fed in chunks that end anywhere in
// either lane's block, on every runnable path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "random_inputs.hpp"
#include "sha3/fips202.h"
#include "sha3/keccak4x.h"
#include "tests/common/kernel_sets.h"

namespace vorlan::test {
namespace {

using byte_vector = std::vector<uint8_t>;

keccak_stream stream_of(unsigned r, const byte_vector &prefix) {
  keccak_stream st{};
  keccak_absorb_more(st, r, prefix.data(), prefix.size());
  return st;
}

byte_vector output_of(unsigned r, keccak_stream st, size_t outlen) {
  byte_vector out(outlen);
  keccak_absorb_end(st, r, 0x1F);
  shake_stream_squeeze(out.data(), out.size(), st, r);
  return out;
}

// The message fed in chunks of the given sizes, cycled, until it ends.
void feed(keccak_pair &p, unsigned r, const byte_vector &m, const std::vector<size_t> &chunks) {
  size_t at = 0;
  for (size_t i = 0; at < m.size(); ++i) {
    const size_t n = std::min(chunks[i % chunks.size()], m.size() - at);
    keccak_pair_absorb(p, r, m.data() + at, n);
    at += n;
  }
  keccak_pair_absorb(p, r, m.data(), 0);  // an empty chunk changes nothing
}

TEST(KeccakPair, OutOfStepLanesGiveTwoStreamsOutputs) {
  struct prefixes {
    size_t a, b;
  };
  // In step (the same position), a few bytes apart either way, almost a
  // block apart, and the signing confirmation's 64 against k n bytes.
  const prefixes starts[] = {{0, 0},   {5, 5},   {64, 4096}, {64, 10240}, {4096, 64},
                             {0, 167}, {167, 0}, {100, 1},   {1, 135},    {135, 0}};
  const std::vector<size_t> chunkings[] = {{1024}, {1}, {7, 300, 0, 1}, {168}, {136}, {5000}};
  const size_t lengths[] = {0, 1, 135, 136, 168, 1000, 3000};
  const byte_vector a_prefix = random_bytes(10240), b_prefix = random_bytes(10240), m = random_bytes(3000);
  for (kernel_set path : runnable_sets()) {
    SCOPED_TRACE(set_name(path));
    set_guard g(path);
    for (unsigned r : {SHAKE128_RATE, SHAKE256_RATE}) {
      for (const prefixes &s : starts) {
        const byte_vector pa(a_prefix.begin(), a_prefix.begin() + s.a), pb(b_prefix.begin(), b_prefix.begin() + s.b);
        for (size_t len : lengths) {
          const byte_vector msg(m.begin(), m.begin() + len);
          byte_vector want_a = pa, want_b = pb;
          want_a.insert(want_a.end(), msg.begin(), msg.end());
          want_b.insert(want_b.end(), msg.begin(), msg.end());
          const byte_vector expect_a = output_of(r, stream_of(r, want_a), 200),
                            expect_b = output_of(r, stream_of(r, want_b), 200);
          for (const std::vector<size_t> &chunks : chunkings) {
            SCOPED_TRACE(testing::Message() << "rate " << r << ", prefixes " << s.a << " and " << s.b << ", message "
                                            << len << ", first chunk " << chunks[0]);
            keccak_pair p;
            keccak_pair_init(p, stream_of(r, pa), stream_of(r, pb));
            feed(p, r, msg, chunks);
            keccak_stream sa, sb;
            keccak_pair_split(p, r, sa, sb);
            EXPECT_EQ(output_of(r, sa, 200), expect_a) << "split, lane 0";
            EXPECT_EQ(output_of(r, sb, 200), expect_b) << "split, lane 1";
            byte_vector out_a(200), out_b(200);
            keccak_pair_shake_out(p, r, out_a.data(), out_b.data(), 200);
            EXPECT_EQ(out_a, expect_a) << "shake_out, lane 0";
            EXPECT_EQ(out_b, expect_b) << "shake_out, lane 1";
          }
        }
      }
    }
  }
}

TEST(KeccakPair, DifferentBytesInStepThenTheSame) {
  // Two prefixes of equal length (signing's two attempts' rounded products),
  // then one message for both, as two single SHAKE calls.
  const byte_vector a = random_bytes(10240), b = random_bytes(10240), m = random_bytes(500);
  for (kernel_set path : runnable_sets()) {
    SCOPED_TRACE(set_name(path));
    set_guard g(path);
    for (unsigned r : {SHAKE128_RATE, SHAKE256_RATE}) {
      for (size_t prefix : {size_t{0}, size_t{1}, size_t{168}, size_t{4096}, size_t{10240}}) {
        for (size_t len : {size_t{0}, size_t{64}, size_t{500}}) {
          SCOPED_TRACE(testing::Message() << "rate " << r << ", prefix " << prefix << ", message " << len);
          keccak_pair p;
          keccak_pair_init(p, keccak_stream{}, keccak_stream{});
          keccak_pair_absorb_each(p, r, a.data(), b.data(), prefix);
          keccak_pair_absorb(p, r, m.data(), len);
          byte_vector out_a(32), out_b(32);
          keccak_pair_shake_out(p, r, out_a.data(), out_b.data(), 32);
          byte_vector want_a(a.begin(), a.begin() + prefix), want_b(b.begin(), b.begin() + prefix);
          want_a.insert(want_a.end(), m.begin(), m.begin() + len);
          want_b.insert(want_b.end(), m.begin(), m.begin() + len);
          EXPECT_EQ(out_a, output_of(r, stream_of(r, want_a), 32));
          EXPECT_EQ(out_b, output_of(r, stream_of(r, want_b), 32));
        }
      }
    }
  }
}

}  // namespace
}  // namespace vorlan::test
