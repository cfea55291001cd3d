// Writing known-answer response files in the layout the checker reads: a
// title line "# <set name>", an empty line, then per record the fields count,
// seed, mlen, msg, pk, sk, smlen and sm (byte strings in upper-case hex), each
// record closed by an empty line.
//
// The writer runs over the scheme calls of Ops, as the checker does
// (programs/kat_check_impl.h): set, and keypair and sign drawing from the
// seeded generator.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "random/kat_rng.h"

namespace vorlan {

inline constexpr int kat_write_ok = 0;
inline constexpr int kat_write_output_failed = -1;  // the stream reported an error
inline constexpr int kat_write_scheme_failed = -2;  // key generation or signing returned non-zero

inline constexpr int kat_seed_bytes = 48;
// Record i signs a message of 33 * (i + 1) bytes; this bound keeps every
// length far inside what the checker accepts.
inline constexpr int kat_max_records = 100000;

// Writes "name = " and data[0 .. n-1] in upper-case hex, then a newline.
void put_hex_field(FILE *out, const char *name, const uint8_t *data, uint64_t n);

// Writes one record: the seeded generator is restarted from seed
// (kat_seed_bytes), then a key pair is generated and msg signed with it.
template <class Ops>
[[nodiscard]] int kat_write_record(FILE *out, int count, const uint8_t *seed, const uint8_t *msg, uint64_t mlen) {
  using P = typename Ops::set;
  std::vector<uint8_t> pk(P::public_key_bytes);
  std::vector<uint8_t> sk(P::secret_key_bytes);
  std::vector<uint8_t> sm(mlen + P::signature_bytes);
  uint64_t smlen = 0;
  randombytes_init(seed, nullptr, 256);
  if (Ops::keypair(pk.data(), sk.data()) != 0 || Ops::sign(sm.data(), &smlen, msg, mlen, sk.data()) != 0) {
    return kat_write_scheme_failed;
  }
  fprintf(out, "count = %d\n", count);
  put_hex_field(out, "seed", seed, kat_seed_bytes);
  fprintf(out, "mlen = %llu\n", static_cast<unsigned long long>(mlen));
  put_hex_field(out, "msg", msg, mlen);
  put_hex_field(out, "pk", pk.data(), pk.size());
  put_hex_field(out, "sk", sk.data(), sk.size());
  fprintf(out, "smlen = %llu\n", static_cast<unsigned long long>(smlen));
  put_hex_field(out, "sm", sm.data(), smlen);
  fputc('\n', out);
  return ferror(out) != 0 ? kat_write_output_failed : kat_write_ok;
}

// Writes the title and records 0 .. records-1 (at most kat_max_records). The
// generator, started from the entropy bytes 00 01 .. 2F, draws every record's
// 48-byte seed and then its message; the records' own reseeding does not
// disturb that stream. Replaces the generator's state.
template <class Ops>
[[nodiscard]] int kat_write_file(FILE *out, int records) {
  fprintf(out, "# %s\n\n", Ops::set::name);
  uint8_t entropy[48];
  for (int i = 0; i < 48; i++) entropy[i] = static_cast<uint8_t>(i);
  randombytes_init(entropy, nullptr, 256);

  uint8_t seed[kat_seed_bytes];
  std::vector<uint8_t> msg;
  for (int i = 0; i < records && i < kat_max_records; i++) {
    const uint64_t mlen = 33 * static_cast<uint64_t>(i + 1);
    msg.resize(mlen);
    randombytes(seed, kat_seed_bytes);
    randombytes(msg.data(), mlen);
    // The record reseeds the generator; the next seed and message follow on
    // from the stream as it stands now.
    const drbg_state drawing = DRBG_ctx;
    const int r = kat_write_record<Ops>(out, i, seed, msg.data(), mlen);
    if (r != kat_write_ok) return r;
    DRBG_ctx = drawing;
  }
  return ferror(out) != 0 ? kat_write_output_failed : kat_write_ok;
}

}  // namespace vorlan
