/*
 * Sorts one operation's counts once, then reads both the median and the trimmed average off the
 * ordered array.
 */
#include "programs/bench_stats.h"

#include <cstdlib>

namespace vorlan {

static_assert(sizeof(unsigned long long) == 8, "counts are sorted as 8-byte elements");

// Compares instead of subtracting: a difference of 2^32 cut down to int would be 0 and pass for
// equal.
int cmp_llu(const void *a, const void *b) {
  const unsigned long long x = *static_cast<const unsigned long long *>(a);
  const unsigned long long y = *static_cast<const unsigned long long *>(b);
  if (x < y) return -1;
  if (x > y) return 1;
  return 0;
}

void print_results(const char *label, unsigned long long *t, FILE *out) {
  fprintf(out, "%s", label);
  fputc('\n', out);
  // Both figures need ascending order: the middle pair sits at indices 499 and 500, the largest
  // count at 999.
  qsort(t, bench_iterations, sizeof(unsigned long long), cmp_llu);
  const unsigned long long median = (t[bench_iterations / 2 - 1] + t[bench_iterations / 2]) >> 1;
  fprintf(out, "median:  %llu cycles\n", median);
  // The largest count is left out, so one interrupted call cannot dominate.
  unsigned long long sum = 0;
  for (int i = 0; i < bench_iterations - 1; i++) sum += t[i];
  fprintf(out, "average: %llu cycles\n", sum / (bench_iterations - 1));
  fputc('\n', out);
}

}  // namespace vorlan
