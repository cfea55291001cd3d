// The benchmark's statistics and cycle counter, and both benchmark programs
// run to completion.
#include <gtest/gtest.h>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"
#include "programs/bench_stats.h"
#include "programs/cpucycles.h"

namespace {

using namespace vorlan;
using namespace vorlan::test;
using counts = std::vector<unsigned long long>;

// As a signed 64-bit number this is the most negative value, so it shows whether an ordering
// treats counts as unsigned.
constexpr unsigned long long top_bit = 1ull << 63;

// print_results gets a pointer and no length, so each set of counts built here has exactly
// bench_iterations entries.
counts filled(unsigned long long value) { return counts(bench_iterations, value); }

// value at the first n places, rest elsewhere, shuffled.
counts mixed(int n, unsigned long long value, unsigned long long rest) {
  // The count n must not exceed bench_iterations, or the fill runs past the end. The fixed seed
  // makes a failing order repeatable.
  counts t = filled(rest);
  std::fill(t.begin(), t.begin() + n, value);
  std::shuffle(t.begin(), t.end(), std::mt19937(7));
  return t;
}

// Sorted, the middle pair is 500 and 501, whose mean 500.5 prints as 500. Without the largest, 1
// to 999 sum to 499500, and 499500 / 999 is exactly 500.
counts one_to_thousand() {
  counts t(bench_iterations);
  std::iota(t.begin(), t.end(), 1ull);
  std::shuffle(t.begin(), t.end(), std::mt19937(11));
  return t;
}

// The middle pair gives (10 + 11) / 2 = 10. Leaving out one 11, the average is (5000 + 499 * 11) /
// 999 = 10489 / 999, also 10 after rounding down.
counts odd_middle() {
  counts t = filled(10);
  std::fill(t.begin() + bench_iterations / 2, t.end(), 11);  // t[499] = 10, t[500] = 11
  return t;
}

// One input with the whole numbers expected in the printed lines, both rounded down.
struct stats_case {
  const char *name;
  counts t;
  unsigned long long median;
  unsigned long long average;
};

// GoogleTest finds this by argument-dependent lookup, so it stays in the type's namespace. Without
// it a failure would dump the struct's raw bytes.
void PrintTo(const stats_case &c, std::ostream *os) { *os << c.name; }

class PrintResults : public testing::TestWithParam<stats_case> {};

TEST_P(PrintResults, PrintsMedianAndAverage) {
  // A copy, because the parameter is const and print_results sorts the array it is given.
  counts t = GetParam().t;
  const run_result r = capture([&](FILE *out) {
    print_results("VORLAN sign: ", t.data(), out);
    return 0;
  });
  EXPECT_EQ(r.out, "VORLAN sign: \nmedian:  " + std::to_string(GetParam().median) +
                       " cycles\naverage: " + std::to_string(GetParam().average) + " cycles\n\n");
  // The sort happens in place, so the caller's array is left in ascending order.
  EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
}

// AverageRoundsDown leaves out one 2: (1 + 998 * 2) / 999 = 1997 / 999, printed as 1. In
// LargestLeftOut, counting the outlier would raise the average from 1 to about 10^9.
INSTANTIATE_TEST_SUITE_P(Counts, PrintResults,
                         testing::Values(stats_case{"OneToThousand", one_to_thousand(), 500, 500},
                                         stats_case{"AllEqual", filled(123456789), 123456789, 123456789},
                                         stats_case{"OddMiddleSumRoundsDown", odd_middle(), 10, 10},
                                         stats_case{"AverageRoundsDown", mixed(1, 1, 2), 2, 1},
                                         stats_case{"LargestLeftOut", mixed(1, 1000000000000ull, 1), 1, 1},
                                         // Sorted as signed, 2^63 would come first and enter the average.
                                         stats_case{"TopBitSortsLast", mixed(1, top_bit, 1), 1, 1}),
                         [](const testing::TestParamInfo<stats_case> &info) { return info.param.name; });

// A signed comparison would swap the first two results, since top_bit would then be negative. The
// results are checked as exactly -1, 1 and 0, not just by sign.
TEST(CmpLlu, OrdersByUnsignedValue) {
  const unsigned long long one = 1;
  const unsigned long long big = top_bit;
  EXPECT_EQ(cmp_llu(&one, &big), -1);
  EXPECT_EQ(cmp_llu(&big, &one), 1);
  EXPECT_EQ(cmp_llu(&big, &big), 0);
}

#if defined(__x86_64__) || defined(__i386__)
// Both halves of the counter in place: a read lies between the intrinsic's.
TEST(Cpucycles, ReadsTheTimeStampCounter) {
  const unsigned long long before = __rdtsc();
  const uint64_t c = cpucycles();
  const unsigned long long after = __rdtsc();
  // A count lacking its upper 32 bits would fall below before once the counter has passed 2^32.
  EXPECT_LE(before, c);
  EXPECT_LE(c, after);
}
#endif

// Whatever the counter, it moves forward: a millisecond's sleep is many of
// its ticks on every source, so a counter stuck at one value (or reading a
// register that is not the counter) fails.
TEST(Cpucycles, AdvancesAcrossASleep) {
  const uint64_t before = cpucycles();
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const uint64_t after = cpucycles();
  EXPECT_GT(after, before);
}

// The benchmark names the counter this target reads.
TEST(Cpucycles, NamesItsSource) {
#if defined(__x86_64__) || defined(__i386__)
  const std::string expected = "rdtsc";
#elif defined(__aarch64__)
  const std::string expected = "cntvct_el0";
#elif defined(__s390x__)
  const std::string expected = "stckf";
#elif defined(__riscv)
  const std::string expected = "rdtime";
#else
  const std::string expected = "clock_gettime";
#endif
  // Only the start is compared, so the name may carry further text after the counter's.
  EXPECT_EQ(std::string(cpucycles_source()).substr(0, expected.size()), expected);
}

// text with each run of decimal digits replaced by one '#'.
std::string digits_masked(const std::string &text) {
  // The first digit of a run writes the '#' and later ones write nothing, so "median:  1234
  // cycles" becomes "median:  # cycles". Testing i == 0 first keeps text[i - 1] in range.
  std::string masked;
  for (size_t i = 0; i < text.size(); i++) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (!digit)
      masked += text[i];
    else if (i == 0 || text[i - 1] < '0' || text[i - 1] > '9')
      masked += '#';
  }
  return masked;
}

// A benchmark program with the set name and the key and signature sizes, in bytes, that its
// heading must print.
struct bench_case {
  const char *name;
  const char *program;
  const char *set_name;
  int pk, sk, sig;
};

void PrintTo(const bench_case &c, std::ostream *os) { *os << c.name; }

class SignBench : public testing::TestWithParam<bench_case> {};

TEST_P(SignBench, PassesAndPrintsStatistics) {
  const bench_case &c = GetParam();
  scratch_dir dir;
  const run_result r = run_program(c.program, dir.path());
  const std::string rule(91, '=');
  const std::string head =
      "\n" + rule + "\nTesting signature scheme VORLAN, system " + c.set_name + ", tests for 1000 iterations\n" + rule +
      "\n\nCRYPTO_PUBLICKEY_BYTES: " + std::to_string(c.pk) + "\nCRYPTO_SECRETKEY_BYTES: " + std::to_string(c.sk) +
      "\nCRYPTO_SIGNATURE_BYTES: " + std::to_string(c.sig) + "\n\nSignature tests PASSED... \n\n";
  // This has to be an ASSERT: with output shorter than head, the substr(head.size()) below would
  // throw. Here substr just returns what there is.
  ASSERT_EQ(r.out.substr(0, head.size()), head);
  // Cycle counts differ from run to run, so only the layout and the order keygen, sign, verify are
  // compared.
  EXPECT_EQ(digits_masked(r.out.substr(head.size())),
            "VORLAN keygen: \nmedian:  # cycles\naverage: # cycles\n\n"
            "VORLAN sign: \nmedian:  # cycles\naverage: # cycles\n\n"
            "VORLAN verify: \nmedian:  # cycles\naverage: # cycles\n\n");
  // A program ended by a signal shows up here as 128 plus its number, even if all its output
  // arrived.
  EXPECT_EQ(r.status, 0);
}

// The first field becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Programs, SignBench,
                         testing::Values(bench_case{"P3", SIGN_BENCH_PROGRAM, "Vorlan-p-III", 39712, 12352, 6176},
                                         bench_case{"P1", SIGN_BENCH_P1_PROGRAM, "Vorlan-p-I", 14880, 5184, 2848}),
                         [](const testing::TestParamInfo<bench_case> &info) { return info.param.name; });

}  // namespace
