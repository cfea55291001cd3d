// The checker of kat_check.h over replaceable scheme calls and allocator, so
// that the programs (the NIST calls, programs/kat_ops.h), the tool (its
// library) and tests (calls that fail on purpose) share it. Ops provides: set
// (P1 or P3); keypair and sign with the signatures of crypto_sign_keypair and
// crypto_sign, each drawing its 32 bytes from the seeded generator; open with
// that of crypto_sign_open; and allocate(n), which returns n zero bytes that
// free releases, or null.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "programs/kat_check.h"
#include "programs/kat_read.h"
#include "random/kat_rng.h"

namespace vorlan::detail {

struct free_deleter {
  void operator()(void *p) const { free(p); }
};
using record_buffer = std::unique_ptr<uint8_t[], free_deleter>;

struct file_closer {
  void operator()(FILE *f) const { fclose(f); }
};

// Whether at least n more characters may follow the stream's position: false
// only when the stream is a regular file too short for them. The size of a
// pipe cannot be known beforehand, so there the answer is yes.
inline bool rest_may_hold(FILE *infile, uint64_t n) {
  struct stat st {};
  const long at = ftell(infile);
  if (at < 0 || fstat(fileno(infile), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  return st.st_size >= at && static_cast<uint64_t>(st.st_size - at) >= n;
}

// Reads a decimal field whose value is not used; nothing about it is checked.
inline void skip_decimal(FILE *infile) { [[maybe_unused]] const int converted = fscanf(infile, "%*d"); }

template <class Ops>
int check_response_file(const char *path, FILE *out) {
  using P = typename Ops::set;
  constexpr int pk_bytes = static_cast<int>(P::public_key_bytes);
  constexpr int sk_bytes = static_cast<int>(P::secret_key_bytes);
  constexpr uint64_t sig_bytes = P::signature_bytes;
  constexpr int seed_bytes = 48;

  std::unique_ptr<FILE, file_closer> file(fopen(path, "r"));
  if (!file) {
    fprintf(out, "Couldn't open <%s> for read\n", path);
    return kat_cannot_open;
  }
  FILE *fp = file.get();
  const auto unreadable = [&](const char *field) {
    fprintf(out, "ERROR: unable to read '%s' from <%s>\n", field, path);
    return kat_unreadable;
  };
  const auto differs = [&](const char *field) {
    fprintf(out, "ERROR: %s is different from <%s>\n", field, path);
    return kat_differs;
  };
  // Zero-filled; never asks for 0 bytes, so a null result always means failure.
  const auto allocate = [](uint64_t n) { return record_buffer(static_cast<uint8_t *>(Ops::allocate(n != 0 ? n : 1))); };

  uint8_t seed[seed_bytes];
  uint8_t pk[pk_bytes];
  uint8_t sk[sk_bytes];
  uint8_t pk_expected[pk_bytes];
  uint8_t sk_expected[sk_bytes];
  for (;;) {
    if (FindMarker(fp, "count = ") == 0) {
      file.reset();
      fputs("Known Answer Tests PASSED. \n", out);
      fputs("\n\n", out);
      return kat_passed;
    }
    skip_decimal(fp);

    if (ReadHex(fp, seed, seed_bytes, "seed = ") == 0) return unreadable("seed");
    randombytes_init(seed, nullptr, 256);

    if (FindMarker(fp, "mlen = ") == 0) return unreadable("mlen");
    long long mlen = 0;
    if (fscanf(fp, "%lld", &mlen) != 1 || mlen < 0 || mlen > kat_max_mlen<P>) return unreadable("mlen");
    const uint64_t message_bytes = static_cast<uint64_t>(mlen);
    if (!rest_may_hold(fp, kat_digits_needed<P>(message_bytes))) return unreadable("mlen");
    const record_buffer m = allocate(message_bytes);
    const record_buffer m1 = allocate(message_bytes);
    const record_buffer sm = allocate(message_bytes + sig_bytes);
    const record_buffer sm_expected = allocate(message_bytes + sig_bytes);
    if (!m || !m1 || !sm || !sm_expected) return unreadable("mlen");

    if (mlen != 0 && ReadHex(fp, m.get(), static_cast<int>(mlen), "msg = ") == 0) return unreadable("msg");

    int ret = Ops::keypair(pk, sk);
    if (ret != 0) {
      fprintf(out, "crypto_sign_keypair returned <%d>\n", ret);
      return kat_scheme_failed;
    }
    if (ReadHex(fp, pk_expected, pk_bytes, "pk = ") == 0) return unreadable("pk");
    if (ReadHex(fp, sk_expected, sk_bytes, "sk = ") == 0) return unreadable("sk");
    if (memcmp(pk, pk_expected, pk_bytes) != 0) return differs("pk");
    if (memcmp(sk, sk_expected, sk_bytes) != 0) return differs("sk");

    uint64_t smlen = 0;
    ret = Ops::sign(sm.get(), &smlen, m.get(), message_bytes, sk);
    if (ret != 0) {
      fprintf(out, "crypto_sign returned <%d>\n", ret);
      return kat_scheme_failed;
    }
    if (ReadHex(fp, sm_expected.get(), static_cast<int>(smlen), "sm = ") == 0) return unreadable("sm");
    if (memcmp(sm.get(), sm_expected.get(), smlen) != 0) return differs("sm");

    uint64_t mlen1 = 0;
    ret = Ops::open(m1.get(), &mlen1, sm.get(), smlen, pk);
    if (ret != 0) {
      fprintf(out, "crypto_sign_open returned <%d>\n", ret);
      return kat_scheme_failed;
    }
    if (mlen1 != message_bytes) {
      fprintf(out, "crypto_sign_open returned bad 'mlen': Got <%lld>, expected <%lld>\n", static_cast<long long>(mlen1),
              mlen);
      return kat_scheme_failed;
    }
    if (memcmp(m.get(), m1.get(), message_bytes) != 0) {
      fputs("crypto_sign_open returned bad 'm' value\n", out);
      return kat_scheme_failed;
    }
  }
}

}  // namespace vorlan::detail
