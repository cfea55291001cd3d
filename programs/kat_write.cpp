#include "programs/kat_write.h"

#include <string>
#include <vector>

#include "random/rng.h"
#include "scheme/sign.hpp"

namespace vorlan {

namespace {

void put_hex_field(FILE *out, const char *name, const uint8_t *data, uint64_t n) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string line(name);
  line += " = ";
  line.reserve(line.size() + 2 * n + 1);
  for (uint64_t i = 0; i < n; i++) {
    line += digits[data[i] >> 4];
    line += digits[data[i] & 15];
  }
  line += '\n';
  fwrite(line.data(), 1, line.size(), out);
}

}  // namespace

template <class P>
int kat_write_record(FILE *out, int count, const uint8_t *seed, const uint8_t *msg, uint64_t mlen) {
  std::vector<uint8_t> pk(P::public_key_bytes);
  std::vector<uint8_t> sk(P::secret_key_bytes);
  std::vector<uint8_t> sm(mlen + P::signature_bytes);
  uint64_t smlen = 0;
  randombytes_init(seed, nullptr, 256);
  if (crypto_sign_keypair<P>(pk.data(), sk.data()) != 0 ||
      crypto_sign<P>(sm.data(), &smlen, msg, mlen, sk.data()) != 0) {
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

template <class P>
int kat_write_file(FILE *out, int records) {
  fprintf(out, "# %s\n\n", P::name);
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
    const int r = kat_write_record<P>(out, i, seed, msg.data(), mlen);
    if (r != kat_write_ok) return r;
    DRBG_ctx = drawing;
  }
  return ferror(out) != 0 ? kat_write_output_failed : kat_write_ok;
}

#define VORLAN_DEFINE_KAT_WRITE(P)                                                           \
  template int kat_write_record<P>(FILE *, int, const uint8_t *, const uint8_t *, uint64_t); \
  template int kat_write_file<P>(FILE *, int);
VORLAN_DEFINE_KAT_WRITE(P1)
VORLAN_DEFINE_KAT_WRITE(P3)
#undef VORLAN_DEFINE_KAT_WRITE

}  // namespace vorlan
