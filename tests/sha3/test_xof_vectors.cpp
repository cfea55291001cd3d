// Known answers: every line of tests/data/xof.txt, as one parametrised test each.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "sha3_test_util.h"

namespace vorlan::test {
namespace {

// Turns a text table of known answers into parametrised tests. Each entry goes through a one-shot
// call, an incremental call and a call on split input, and each result is compared as hex with the
// expected output. The entries come from one shared table that is loaded on first use. A line that
// fails to parse stays in the table with its error text set, so it shows up as a failing test, and
// a last test checks what the table covers.
const char *const kVectorFile = VORLAN_SOURCE_DIR "/tests/data/xof.txt";

struct xof_vector {
  int line = 0;  // line number in the file, 1-based
  xof func = xof::shake128;
  size_t inlen = 0;
  uint16_t custom = 0;
  size_t outlen = 0;
  bytes output;
  std::string error;  // nonempty when the line could not be parsed
};

// Format (from the file's header): func inlen custom outlen output_hex, with
// custom '-' for SHAKE and '-' for an empty hex string; '#' starts a comment.
std::vector<xof_vector> load_vectors() {
  std::vector<xof_vector> v;
  std::ifstream f(kVectorFile);
  if (!f) {
    xof_vector e;
    e.error = std::string("cannot open ") + kVectorFile;
    v.push_back(e);
    return v;
  }
  std::string line;
  int no = 0;
  while (std::getline(f, line)) {
    ++no;
    if (line.empty() || line[0] == '#') continue;
    xof_vector t;
    t.line = no;
    std::istringstream ss(line);
    std::string func, custom, hex, extra;
    // A short or non-numeric line leaves the stream failed after the five reads. On a good line
    // the later read of extra must fail, which rules out a sixth field.
    long long inlen = -1, outlen = -1;
    ss >> func >> inlen >> custom >> outlen >> hex;
    const bool is_shake = func == "shake128" || func == "shake256";
    const bool is_cshake = func == "cshake128" || func == "cshake256";
    if (!ss || (ss >> extra) || inlen < 0 || outlen < 0 || (!is_shake && !is_cshake)) {
      t.error = "malformed line: " + line;
    } else {
      t.func = func == "shake128"    ? xof::shake128
               : func == "shake256"  ? xof::shake256
               : func == "cshake128" ? xof::cshake128
                                     : xof::cshake256;
      t.inlen = static_cast<size_t>(inlen);
      t.outlen = static_cast<size_t>(outlen);
      if (is_shake && custom != "-") t.error = "SHAKE line with a customisation value: " + line;
      if (is_cshake) {
        // The value stays -1 when stol throws, as it does for "-", or stops early: "12x" uses 2 of
        // 3 characters. 65535 is the largest value accepted, since custom has 16 bits.
        long c = -1;
        try {
          size_t used = 0;
          c = std::stol(custom, &used);
          if (used != custom.size()) c = -1;
        } catch (...) {
        }
        if (c < 0 || c > 0xFFFF) t.error = "bad custom value: " + line;
        t.custom = static_cast<uint16_t>(c);
      }
      t.output = from_hex(hex);
      if (t.output.size() != t.outlen) t.error = "hex length does not match outlen: " + line;
    }
    v.push_back(t);
  }
  return v;
}

// The function-local static parses the file once, so the instantiation and the coverage test see
// the same entries.
const std::vector<xof_vector> &vectors() {
  static const std::vector<xof_vector> v = load_vectors();
  return v;
}

class XofVector : public ::testing::TestWithParam<xof_vector> {};

TEST_P(XofVector, OneShot) {
  const xof_vector &t = GetParam();
  // Must come before the other fields are used, because a bad entry may hold defaults or
  // half-parsed values.
  ASSERT_TRUE(t.error.empty()) << t.error;
  const bytes in = pattern(t.inlen);
  // Eight guard bytes on each side of the output. With outlen 0 the two guards touch, and all 16
  // bytes must stay 0xA5.
  bytes buf(t.outlen + 16, 0xA5);
  oneshot(t.func, buf.data() + 8, t.outlen, t.custom, in.data(), in.size());
  EXPECT_EQ(to_hex(buf.data() + 8, t.outlen), to_hex(t.output)) << "line " << t.line;
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(buf[i], 0xA5) << "wrote before output";
    EXPECT_EQ(buf[8 + t.outlen + i], 0xA5) << "wrote past outlen";
  }
}

TEST_P(XofVector, Incremental) {
  const xof_vector &t = GetParam();
  ASSERT_TRUE(t.error.empty()) << t.error;
  const unsigned r = rate_of(t.func);
  // Rounds up to whole blocks: at r = 168, outlen 169 gives (169 + 167) / 168 = 2, and outlen 0
  // gives 0. The comparison then reads just the first outlen bytes.
  const uint64_t nblocks = (t.outlen + r - 1) / r;
  const bytes got = incremental(t.func, nblocks, t.custom, pattern(t.inlen));
  EXPECT_EQ(to_hex(got.data(), t.outlen), to_hex(t.output)) << "line " << t.line;
}

// Through the pieces interface, the message split in three with an empty
// piece: SHAKE lines with shake*_pieces; cSHAKE lines with
// keccak_absorb_pieces over the r-byte cSHAKE prefix block followed by
// the message pieces, domain byte 0x04.
TEST_P(XofVector, Pieces) {
  const xof_vector &t = GetParam();
  ASSERT_TRUE(t.error.empty()) << t.error;
  const unsigned r = rate_of(t.func);
  const bytes in = pattern(t.inlen);
  // For inlen 10, a = 3 and b = 6, so the message pieces are 3, 0, 3 and 4 bytes long. For inlen 1
  // both cuts are 0 and the last piece carries the byte.
  const size_t a = t.inlen / 3, b = (2 * t.inlen) / 3;
  bytes prefix(r, 0);
  // Length-prefixed fields: the rate, an empty function name, then a 16-bit (0x10) customisation
  // string with its low byte first, so custom 0x1234 ends in 0x34, 0x12. The rest of the block
  // stays zero.
  const uint8_t head[8] = {0x01,
                           static_cast<uint8_t>(r),
                           0x01,
                           0x00,
                           0x01,
                           0x10,
                           static_cast<uint8_t>(t.custom & 0xFF),
                           static_cast<uint8_t>(t.custom >> 8)};
  std::copy(head, head + 8, prefix.begin());
  const keccak_piece p[5] = {
      {prefix.data(), r}, {in.data(), a}, {in.data() + a, 0}, {in.data() + a, b - a}, {in.data() + b, t.inlen - b}};
  bytes out(t.outlen);
  switch (t.func) {
    // SHAKE has no prefix block, so it starts at p + 1 with four pieces, while cSHAKE absorbs all
    // five.
    case xof::shake128: shake128_pieces(out.data(), t.outlen, p + 1, 4); break;
    case xof::shake256: shake256_pieces(out.data(), t.outlen, p + 1, 4); break;
    default: {
      keccak_state s = {0};
      keccak_absorb_pieces(s, r, p, 5, 0x04);
      // One block more than outlen / r covers any partial block and keeps the buffer nonempty at
      // outlen 0. The copy below drops the surplus.
      bytes blocks((t.outlen / r + 1) * r);
      sponge_squeeze(blocks.data(), t.outlen / r + 1, s, r);
      std::copy(blocks.begin(), blocks.begin() + static_cast<ptrdiff_t>(t.outlen), out.begin());
    }
  }
  EXPECT_EQ(to_hex(out), to_hex(t.output)) << "line " << t.line;
}

// Test names must be unique within the suite, which the line number ensures for good lines and the
// index for bad ones.
std::string vector_name(const ::testing::TestParamInfo<xof_vector> &info) {
  const xof_vector &t = info.param;
  if (!t.error.empty()) return "bad_line_" + std::to_string(t.line) + "_" + std::to_string(info.index);
  std::string n = std::string(name_of(t.func)) + "_in" + std::to_string(t.inlen);
  if (t.func == xof::cshake128 || t.func == xof::cshake256) n += "_c" + std::to_string(t.custom);
  return n + "_out" + std::to_string(t.outlen) + "_L" + std::to_string(t.line);
}

INSTANTIATE_TEST_SUITE_P(XofFile, XofVector, ::testing::ValuesIn(vectors()), vector_name);

// Guards against the table silently shrinking: the file must be readable and
// cover all four functions with the lengths of the edge cases.
TEST(XofFile, CoversAllFunctionsAndEdgeLengths) {
  const auto &v = vectors();
  ASSERT_GE(v.size(), 500u);
  int per_func[4] = {0, 0, 0, 0};
  bool in0 = false, in_r = false, in_r1 = false, out0 = false, out_r = false, out_r1 = false;
  for (const auto &t : v) {
    ASSERT_TRUE(t.error.empty()) << t.error;
    // Uses the enum value as an index, so the four functions must be numbered 0 to 3.
    ++per_func[static_cast<int>(t.func)];
    const unsigned r = rate_of(t.func);
    in0 |= t.inlen == 0;
    in_r |= t.inlen == r;
    // At r - 1 bytes the padding has one byte left in the block; at r bytes it needs a block of
    // its own. An output of r + 1 bytes forces a second squeeze. One line of any function is
    // enough to set each flag.
    in_r1 |= t.inlen == r - 1;
    out0 |= t.outlen == 0;
    out_r |= t.outlen == r;
    out_r1 |= t.outlen == r + 1;
  }
  for (int c : per_func) EXPECT_GT(c, 0);
  EXPECT_TRUE(in0 && in_r && in_r1 && out0 && out_r && out_r1);
}

}  // namespace
}  // namespace vorlan::test
