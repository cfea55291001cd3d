// FindMarker and ReadHex on small streams: where the search stops, which
// digits land in which bytes, and what ends a field; ReadHex against the plain
// shift-per-digit reading on random fields, and on a field of a million digits.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "programs/kat_read.h"

namespace {

using namespace vorlan;
using bytes = std::vector<uint8_t>;

// Checks FindMarker and ReadHex by what they return, what they leave in the buffer and where they
// leave the stream. Each test turns a string into a temporary stream with stream_of and makes one
// call on it; the table tests then read one more character with next_char to pin the stopping
// point. The random test takes its expected bytes from read_hex_by_shifting and the million-digit
// test from the end of its own field, so neither relies on ReadHex for the answer.
struct file_closer {
  // unique_ptr does not call its deleter on a null pointer, so a failed tmpfile never reaches
  // fclose.
  void operator()(FILE *f) const { fclose(f); }
};
using stream = std::unique_ptr<FILE, file_closer>;

// A readable stream holding exactly content (NUL bytes included).
stream stream_of(const std::string &content) {
  stream s(tmpfile());
  if (!s) throw std::runtime_error("tmpfile failed");
  fwrite(content.data(), 1, content.size(), s.get());
  // A stream open for update needs a repositioning call between writing and reading; this one also
  // puts the first read at byte 0.
  rewind(s.get());
  return s;
}

// What the stream gives next: a character, or EOF.
int next_char(FILE *f) { return fgetc(f); }

// The return value alone would not show a search that reads too far, which is why next is checked
// too.
struct marker_case {
  const char *name;
  std::string input;
  std::string marker;
  int found;
  int next;  // the character after the stop, or EOF
};

void PrintTo(const marker_case &c, std::ostream *os) { *os << c.name; }

class FindMarkerCases : public testing::TestWithParam<marker_case> {};

TEST_P(FindMarkerCases, StopsJustAfterTheMarker) {
  const marker_case &c = GetParam();
  stream s = stream_of(c.input);
  EXPECT_EQ(FindMarker(s.get(), c.marker.c_str()), c.found);
  EXPECT_EQ(next_char(s.get()), c.next);
}

// Sixty characters against an input holding 49 and then Z: the marker can be found only if the
// search drops its last 11.
const std::string long_marker(60, 'm');

// OverlappingPrefix needs a fallback inside the marker: in aaabZ the third a does not match the b
// of aab, but the last two a's still count as a start, so the next b completes it. Starting over
// from nothing there would miss it. A failed search has used up the stream, hence EOF.
INSTANTIATE_TEST_SUITE_P(
    Search, FindMarkerCases,
    testing::Values(marker_case{"AtStart", "count = 5", "count = ", 1, '5'},
                    marker_case{"InsideAWord", "recount = 5", "count = ", 1, '5'},
                    marker_case{"MidLine", "x y count = 5", "count = ", 1, '5'},
                    marker_case{"AfterAPartialMatch", "count =5 count = 6", "count = ", 1, '6'},
                    marker_case{"OverlappingPrefix", "aaabZ", "aab", 1, 'Z'},
                    marker_case{"AfterNulBytes", std::string("x\0\0count = 7", 12), "count = ", 1, '7'},
                    marker_case{"NotAcrossALineBreak", "count\n= 1", "count = ", 0, EOF},
                    marker_case{"StreamShorterThanMarker", "coun", "count = ", 0, EOF},
                    marker_case{"EmptyStream", "", "count = ", 0, EOF},
                    marker_case{"EmptyMarkerReadsNothing", "abc", "", 1, 'a'},
                    marker_case{"LongMarkerUsesFirst49", std::string(49, 'm') + "Z", long_marker, 1, 'Z'}),
    [](const testing::TestParamInfo<marker_case> &info) { return info.param.name; });

struct hex_case {
  const char *name;
  std::string input;
  int length;
  bytes expected;
  int found;
  int next;
};

void PrintTo(const hex_case &c, std::ostream *os) { *os << c.name; }

class ReadHexCases : public testing::TestWithParam<hex_case> {};

TEST_P(ReadHexCases, FillsTheBufferRightAligned) {
  const hex_case &c = GetParam();
  stream s = stream_of(c.input);
  bytes a(static_cast<size_t>(c.length), 0xEE);  // not zero, to see the clearing
  EXPECT_EQ(ReadHex(s.get(), a.data(), c.length, "msg = "), c.found);
  EXPECT_EQ(a, c.expected);
  // The character that ended the field is already consumed: in CarriageReturnEndsField the next
  // one is the newline, not the carriage return.
  EXPECT_EQ(next_char(s.get()), c.next);
}

// A short field is right-aligned behind zeros and a long one keeps its last digits: abc into two
// bytes gives 0A BC, 123456 gives 34 56. Before the first digit other characters are skipped,
// except a newline, which ends the field empty; after it, the first non-digit ends the field. So
// 0x12 reads as the single digit 0 and leaves 1 next. Length 0 returns 1 without touching the
// stream.
INSTANTIATE_TEST_SUITE_P(
    Digits, ReadHexCases,
    testing::Values(hex_case{"One", "msg = 1\nZ", 1, {0x01}, 1, 'Z'},
                    hex_case{"ZeroOne", "msg = 01\nZ", 1, {0x01}, 1, 'Z'},
                    hex_case{"ZeroZeroOne", "msg = 001\nZ", 1, {0x01}, 1, 'Z'},
                    hex_case{"ExtraLeadingDigitsShiftedOut", "msg = ABC\nZ", 1, {0xBC}, 1, 'Z'},
                    hex_case{"OddCountIntoTwoBytes", "msg = abc\nZ", 2, {0x0A, 0xBC}, 1, 'Z'},
                    hex_case{"MixedCase", "msg = aBcD\nZ", 2, {0xAB, 0xCD}, 1, 'Z'},
                    hex_case{"KeepsTheLastDigits", "msg = 123456\nZ", 2, {0x34, 0x56}, 1, 'Z'},
                    hex_case{"BlanksAndTabsSkipped", "msg = \t  AB\nZ", 1, {0xAB}, 1, 'Z'},
                    hex_case{"OtherCharactersBeforeDigitsSkipped", "msg = xyAB;Z", 1, {0xAB}, 1, 'Z'},
                    hex_case{"NulBeforeDigitsSkipped", std::string("msg = \0AB\nZ", 11), 1, {0xAB}, 1, 'Z'},
                    hex_case{"CarriageReturnEndsField", "msg = AB\r\nZ", 1, {0xAB}, 1, '\n'},
                    hex_case{"BlankEndsField", "msg = AB CDZ", 2, {0x00, 0xAB}, 1, 'C'},
                    hex_case{"NulEndsField", std::string("msg = AB\0CD", 11), 2, {0x00, 0xAB}, 1, 'C'},
                    hex_case{"PrefixNotRecognised", "msg = 0x12", 2, {0x00, 0x00}, 1, '1'},
                    hex_case{"NewlineRightAfterMarker", "msg = \nABZ", 1, {0x00}, 1, 'A'},
                    hex_case{"BlankThenNewline", "msg =  \nABZ", 1, {0x00}, 1, 'A'},
                    hex_case{"EndOfStreamAfterMarker", "msg = ", 1, {0x00}, 1, EOF},
                    hex_case{"FieldRunsToEndOfStream", "msg = ABCD", 2, {0xAB, 0xCD}, 1, EOF},
                    hex_case{"MarkerInsideAWord", "xmsg = AB\n", 1, {0xAB}, 1, EOF},
                    hex_case{"MarkerMissingStillClears", "pk = AB\n", 2, {0x00, 0x00}, 0, EOF},
                    hex_case{"LengthZeroReadsNothing", "msg = AB\n", 0, {}, 1, 'm'}),
    [](const testing::TestParamInfo<hex_case> &info) { return info.param.name; });

// The reading as first written: every digit shifts the whole buffer.
bytes read_hex_by_shifting(const std::string &field, int length) {
  bytes a(static_cast<size_t>(length), 0);
  bool started = false;
  for (char ch : field) {
    const int v = isxdigit(static_cast<unsigned char>(ch)) ? std::stoi(std::string(1, ch), nullptr, 16) : -1;
    if (v < 0) {
      if (started || ch == '\n') break;
      continue;
    }
    // Goes front to back, so a[i + 1] still holds its old value when its high digit is taken. With
    // 0A BC and the digit D, the bytes become AB CD.
    for (int i = 0; i + 1 < length; i++) a[i] = static_cast<uint8_t>((a[i] << 4) | (a[i + 1] >> 4));
    a[length - 1] = static_cast<uint8_t>((a[length - 1] << 4) | v);
    started = true;
  }
  return a;
}

TEST(ReadHex, AgreesWithShiftingOnRandomFields) {
  std::mt19937 rng(20240521);
  const std::string digits = "0123456789abcdefABCDEF";
  const std::string others(" \t\r\n;Zg\0", 8);  // what may end a field, NUL included
  for (int trial = 0; trial < 2000; trial++) {
    const int length = 1 + static_cast<int>(rng() % 9);
    std::string field;
    const int blanks = static_cast<int>(rng() % 3);
    field.append(static_cast<size_t>(blanks), ' ');
    // From 0 to 4 * length + 2 digits, where the buffer holds 2 * length: for length 1 that is up
    // to 6 digits into room for 2.
    const int count = static_cast<int>(rng() % (4 * length + 3));
    for (int i = 0; i < count; i++) field += digits[rng() % digits.size()];
    field += others[rng() % others.size()];
    // These digits must stay out once a field has begun. With count 0 they become the field
    // itself, unless the terminator was a newline.
    field += "7F";
    SCOPED_TRACE("length " + std::to_string(length) + " field '" + field + "'");
    stream s = stream_of("msg = " + field);
    bytes a(static_cast<size_t>(length), 0x5A);
    ASSERT_EQ(ReadHex(s.get(), a.data(), length, "msg = "), 1);
    ASSERT_EQ(a, read_hex_by_shifting(field, length));
  }
}

// A million digits into a public-key-sized buffer: shifting per digit would
// take about 10^10 steps; the result is the tail of the field.
TEST(ReadHex, MillionDigitFieldKeepsItsTail) {
  constexpr int length = 14880;
  const std::string pattern = "0123456789ABCDEFfedcba9876543";  // 29 digits: the tail starts mid-pattern
  std::string field;
  while (field.size() < 1000001) field += pattern;
  field.resize(1000001);  // odd, so the kept digits start on a half byte
  stream s = stream_of("msg = " + field + "\n");
  bytes a(length);
  ASSERT_EQ(ReadHex(s.get(), a.data(), length, "msg = "), 1);
  // The tail starts at offset 970241, index 17 of the pattern, so the first expected byte is 0xED.
  // Its 29760 digits are not a multiple of 29, so digits taken one buffer length too early would
  // not match.
  const std::string tail = field.substr(field.size() - 2 * length);
  bytes expected(length);
  for (int i = 0; i < length; i++) expected[i] = static_cast<uint8_t>(std::stoi(tail.substr(2 * i, 2), nullptr, 16));
  EXPECT_EQ(a, expected);
  EXPECT_EQ(next_char(s.get()), EOF);
}

}  // namespace
