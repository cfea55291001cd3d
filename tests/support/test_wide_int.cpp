// wide_int, the tests' 128-bit integer on targets without __int128: every
// operation against the compiler's __int128 on edge and random operands where
// that exists, and known decimal values everywhere.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/wide_int.h"

namespace vorlan::test {
namespace {

// Checks the two-word integer in two ways. Fixed expressions are printed through its stream
// operator and compared with known decimal strings on every target, which tests the printing too.
// Where the compiler has a 128-bit type, the same operands go through both types and the results
// must agree. This helper also labels the failing operands there.
std::string decimal(wide_int w) {
  std::ostringstream os;
  os << w;
  return os.str();
}

struct known_case {
  const char *what;
  wide_int value;
  const char *decimal;
};

TEST(WideInt, KnownValues) {
  const int64_t min64 = INT64_MIN;
  const known_case cases[] = {
      {"zero", 0, "0"},
      {"minus one", -1, "-1"},
      {"2^64 from a carry", wide_int(~uint64_t{0}) + 1, "18446744073709551616"},
      {"2^64 - 1 from a borrow", (wide_int(1) << 64) - 1, "18446744073709551615"},
      {"(2^63)^2", wide_int(min64) * min64, "85070591730234615865843651857942052864"},
      {"-2^63 * (2^63 - 1)", wide_int(min64) * INT64_MAX, "-85070591730234615856620279821087277056"},
      {"2^127 - 1", (wide_int(1) << 127) - 1, "170141183460469231731687303715884105727"},
      {"q^2 of p-III", wide_int(1129725953) * 1129725953, "1276280728881758209"},
      {"-7 / 2 truncates", wide_int(-7) / 2, "-3"},
      {"-7 % 2 keeps the sign", wide_int(-7) % 2, "-1"},
      {"7 % -2", wide_int(7) % -2, "1"},
      {"2^100 / 3", (wide_int(1) << 100) / 3, "422550200076076467165567735125"},
      {"-2^100 >> 99", -(wide_int(1) << 100) >> 99, "-2"},
      {"-1 >> 70 stays -1", wide_int(-1) >> 70, "-1"},
  };
  for (const known_case &c : cases) EXPECT_EQ(decimal(c.value), c.decimal) << c.what;
  EXPECT_LT(wide_int(-1), wide_int(0));
  // The first value has a zero high word and an all-ones low word, so a low-word comparison alone
  // would get the order wrong.
  EXPECT_LT(wide_int(~uint64_t{0}), wide_int(1) << 64);
  EXPECT_GT(wide_int(1) << 64, wide_int(INT64_MAX));
  EXPECT_EQ(static_cast<int64_t>(wide_int(-5) * 3), -15);
  // The cast keeps the low word, so 2^64 + 9 becomes 9.
  EXPECT_EQ(static_cast<uint64_t>((wide_int(1) << 64) + 9), 9u);
}

#if defined(__SIZEOF_INT128__)
__extension__ typedef __int128 builtin128;
__extension__ typedef unsigned __int128 ubuiltin128;

// Goes through the unsigned type so that the shift brings in zeros; -1 becomes two all-ones words.
wide_int from_builtin(builtin128 v) {
  const auto u = static_cast<ubuiltin128>(v);
  return wide_int::from_words(static_cast<uint64_t>(u >> 64), static_cast<uint64_t>(u));
}

TEST(WideInt, MatchesTheBuiltinType) {
  // The fixed seed gives the same operands on each run, so a failure can be repeated.
  std::mt19937_64 rng(128);
  std::vector<builtin128> values = {0,
                                    1,
                                    -1,
                                    2,
                                    -2,
                                    INT64_MAX,
                                    INT64_MIN,
                                    builtin128{1} << 64,
                                    -(builtin128{1} << 64),
                                    (builtin128{1} << 126) + 12345,
                                    -(builtin128{1} << 120)};
  for (int i = 0; i < 200; ++i) {
    // Operands of every size the tests form, from one word to two.
    const int bits = 1 + static_cast<int>(rng() % 120);
    // Shifting 128 random bits right by 128 - bits leaves a value below 2^bits, at most 2^120, so
    // negating it cannot overflow.
    builtin128 v = static_cast<builtin128>((static_cast<ubuiltin128>(rng()) << 64 | rng()) >> (128 - bits));
    values.push_back(rng() & 1 ? -v : v);
  }
  for (builtin128 a : values) {
    const wide_int wa = from_builtin(a);
    // Counts on both sides of the word boundary, plus 0 and 64, which take their own branches in
    // wide_int.
    for (int s : {0, 1, 31, 63, 64, 65, 100}) {
      // Keeps the shifted value nonnegative and below 2^126, clear of the sign bit; at s = 100, a
      // must be below 2^26.
      if (a >= 0 && a < (builtin128{1} << (126 - s))) {
        ASSERT_EQ(wa << s, from_builtin(a << s)) << decimal(wa) << " << " << s;
      }
      ASSERT_EQ(wa >> s, from_builtin(a >> s)) << decimal(wa) << " >> " << s;
    }
    for (builtin128 b : values) {
      const wide_int wb = from_builtin(b);
      // Sums and products can exceed the signed range, where overflow is undefined. Unsigned
      // arithmetic wraps modulo 2^128 and gives the same low 128 bits.
      const auto ua = static_cast<ubuiltin128>(a), ub = static_cast<ubuiltin128>(b);
      SCOPED_TRACE(decimal(wa) + ", " + decimal(wb));
      ASSERT_EQ(wa + wb, from_builtin(static_cast<builtin128>(ua + ub)));
      ASSERT_EQ(wa - wb, from_builtin(static_cast<builtin128>(ua - ub)));
      ASSERT_EQ(wa * wb, from_builtin(static_cast<builtin128>(ua * ub)));
      ASSERT_EQ(wa < wb, a < b);
      ASSERT_EQ(wa == wb, a == b);
      // Division by zero is undefined for the built-in type, and wide_int requires a nonzero
      // divisor as well.
      if (b != 0) {
        ASSERT_EQ(wa / wb, from_builtin(a / b));
        ASSERT_EQ(wa % wb, from_builtin(a % b));
      }
    }
  }
}
#endif

}  // namespace
}  // namespace vorlan::test
