// Checks a known-answer response file against the scheme: for every record it
// reseeds the seeded generator from the record's seed, regenerates the key
// pair and the signed message, compares them byte for byte with the record,
// opens the signed message and checks the message it gives back. The first
// disagreement is reported with one line and ends the check.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>

#include "scheme/params_p1.hpp"
#include "scheme/params_p3.hpp"

namespace vorlan {

// Results, also the exit statuses of the checker programs.
inline constexpr int kat_passed = 0;
inline constexpr int kat_cannot_open = -1;
inline constexpr int kat_differs = -2;     // generated pk, sk or sm differ from the record
inline constexpr int kat_unreadable = -3;  // a field is missing or unusable
inline constexpr int kat_scheme_failed = -4;

// The largest mlen a record may give: its signed message must still fit the
// int length of ReadHex. Larger, negative or unreadable lengths are refused,
// and so is an mlen whose digits the rest of the file cannot hold
// (kat_digits_needed), before anything of that size is allocated.
template <class P>
inline constexpr long long kat_max_mlen = INT_MAX - static_cast<long long>(P::signature_bytes);

// The fewest characters that must follow a record's mlen: the 2 mlen hex
// digits of msg and the 2 (mlen + signature_bytes) of sm.
template <class P>
inline constexpr uint64_t kat_digits_needed(uint64_t mlen) {
  return 2 * mlen + 2 * (mlen + P::signature_bytes);
}

// Checks the response file at path for set P (P1 or P3), writing the report to
// out: "Known Answer Tests PASSED. " and two empty lines, or the line of the
// first failure, which names path. Returns one of the results above. Replaces
// the state of the seeded generator.
template <class P>
[[nodiscard]] int kat_check(const char *path, FILE *out);

extern template int kat_check<P1>(const char *, FILE *);
extern template int kat_check<P3>(const char *, FILE *);

}  // namespace vorlan
