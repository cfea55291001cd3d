// The benchmark's statistics over one operation's cycle counts.
#pragma once

#include <cstdio>

namespace vorlan {

inline constexpr int bench_iterations = 1000;

// qsort comparison of two unsigned long long: -1, 0 or 1 by unsigned value.
int cmp_llu(const void *a, const void *b);

// Prints label and a newline, then the median (mean of the two middle counts,
// rounded down) and the average of the 999 smallest counts (the largest is
// left out; rounded down) of t[0 .. bench_iterations-1], then an empty line.
// Sorts t in place. Sums wrap at 2^64.
void print_results(const char *label, unsigned long long *t, FILE *out = stdout);

}  // namespace vorlan
