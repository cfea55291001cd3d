// Writing known-answer response files in the layout the checker reads: a
// title line "# <set name>", an empty line, then per record the fields count,
// seed, mlen, msg, pk, sk, smlen and sm (byte strings in upper-case hex), each
// record closed by an empty line.
#pragma once

#include <cstdint>
#include <cstdio>

#include "scheme/params_p1.hpp"
#include "scheme/params_p3.hpp"

namespace vorlan {

inline constexpr int kat_write_ok = 0;
inline constexpr int kat_write_output_failed = -1;  // the stream reported an error
inline constexpr int kat_write_scheme_failed = -2;  // key generation or signing returned non-zero

inline constexpr int kat_seed_bytes = 48;
// Record i signs a message of 33 * (i + 1) bytes; this bound keeps every
// length far inside what the checker accepts.
inline constexpr int kat_max_records = 100000;

// Writes one record for set P: the seeded generator is restarted from seed
// (kat_seed_bytes), then a key pair is generated and msg signed with it.
template <class P>
[[nodiscard]] int kat_write_record(FILE *out, int count, const uint8_t *seed, const uint8_t *msg, uint64_t mlen);

// Writes the title and records 0 .. records-1 (at most kat_max_records) for
// set P. The generator, started from the entropy bytes 00 01 .. 2F, draws
// every record's 48-byte seed and then its message; the records' own
// reseeding does not disturb that stream. Replaces the generator's state.
template <class P>
[[nodiscard]] int kat_write_file(FILE *out, int records);

#define VORLAN_DECLARE_KAT_WRITE(P)                                                                 \
  extern template int kat_write_record<P>(FILE *, int, const uint8_t *, const uint8_t *, uint64_t); \
  extern template int kat_write_file<P>(FILE *, int);
VORLAN_DECLARE_KAT_WRITE(P1)
VORLAN_DECLARE_KAT_WRITE(P3)
#undef VORLAN_DECLARE_KAT_WRITE

}  // namespace vorlan
