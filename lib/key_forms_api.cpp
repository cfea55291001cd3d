// The key forms of vorlan.h shared with OpenSSL: the library's DER and PEM
// (lib/key_forms.hpp, lib/pem.hpp) with the checks that guard a key, the
// public key in its one form and a private key's public half the one its
// secret half makes, done here for the tool, the provider and Python alike.
#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "lib/key_forms.hpp"
#include "lib/pem.hpp"
#include "scheme/pack.hpp"
#include "scheme/params_p1.hpp"
#include "scheme/params_p3.hpp"
#include "common/wipe.hpp"
#include "vorlan/vorlan.h"

namespace vorlan::lib {
namespace {

template <class P>
constexpr const form_set &form_of = P::public_key_bytes == VORLAN_P1_PUBLICKEY_BYTES ? form_p1 : form_p3;

constexpr size_t most_public_key_bytes = std::max(VORLAN_P1_PUBLICKEY_BYTES, VORLAN_P3_PUBLICKEY_BYTES);
constexpr size_t longest_spki = std::max(spki_size(form_p1), spki_size(form_p3));
constexpr size_t longest_pkcs8 = std::max(pkcs8_size(form_p1, true), pkcs8_size(form_p3, true));

static_assert(VORLAN_P1_PUBLIC_KEY_DER_BYTES == spki_size(form_p1) &&
              VORLAN_P3_PUBLIC_KEY_DER_BYTES == spki_size(form_p3) &&
              VORLAN_P1_SECRET_KEY_DER_BYTES == pkcs8_size(form_p1, true) &&
              VORLAN_P3_SECRET_KEY_DER_BYTES == pkcs8_size(form_p3, true));
static_assert(VORLAN_P1_PUBLIC_KEY_PEM_MAX_BYTES == pem::text_size(pem::public_key_label, spki_size(form_p1)) + 1 &&
              VORLAN_P3_PUBLIC_KEY_PEM_MAX_BYTES == pem::text_size(pem::public_key_label, spki_size(form_p3)) + 1 &&
              VORLAN_P1_SECRET_KEY_PEM_MAX_BYTES ==
                  pem::text_size(pem::private_key_label, pkcs8_size(form_p1, true)) + 1 &&
              VORLAN_P3_SECRET_KEY_PEM_MAX_BYTES ==
                  pem::text_size(pem::private_key_label, pkcs8_size(form_p3, true)) + 1);

// The one form check of verify, for the set a form names.
bool reduced(const form_set &set, const uint8_t *pk) {
  return set.id == VORLAN_ID_P1 ? public_key_reduced<P1>(pk) : public_key_reduced<P3>(pk);
}

// The public key a secret key makes, in its one form, as keypair wrote it.
void rebuild_public(const form_set &set, const uint8_t *sk, uint8_t *pk) {
  if (set.id == VORLAN_ID_P1)
    (void)vorlan_p1_public_key_from_secret(pk, sk);
  else
    (void)vorlan_p3_public_key_from_secret(pk, sk);
}

bool same_bytes(std::span<const uint8_t> a, const uint8_t *b) {
  uint8_t diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= a[i] ^ b[i];
  return diff == 0;
}

// Each reading call: its checks before any output is written.
int public_key_from_spki(std::span<const uint8_t> der, uint8_t *pk, size_t pk_cap, size_t *pk_len, int *set) {
  parsed_key key;
  if (parse_spki(der, key) != parse_status::ok) return VORLAN_ERR_FORMAT;
  if (pk_cap < key.set->public_key_bytes) return VORLAN_ERR_ARGUMENT;
  if (!reduced(*key.set, key.pk.data())) return VORLAN_ERR_PUBLIC_KEY;
  std::memmove(pk, key.pk.data(), key.pk.size());
  *pk_len = key.pk.size();
  *set = key.set->id;
  return VORLAN_OK;
}

// The secret key a seed makes, as key generation makes it from that seed;
// the public key it makes too, thrown away (wiped with the rest of the
// stack's copies).
void secret_from_seed(const form_set &set, std::span<const uint8_t> seed, uint8_t *sk) {
  uint8_t pk[most_public_key_bytes];
  if (set.id == VORLAN_ID_P1)
    (void)vorlan_p1_keypair_derand(pk, sk, seed.data());
  else
    (void)vorlan_p3_keypair_derand(pk, sk, seed.data());
}

int secret_key_from_pkcs8(std::span<const uint8_t> der, uint8_t *sk, size_t sk_cap, size_t *sk_len, int *set) {
  parsed_key key;
  if (parse_pkcs8(der, key) != parse_status::ok) return VORLAN_ERR_FORMAT;
  if (sk_cap < key.set->secret_key_bytes) return VORLAN_ERR_ARGUMENT;
  if (!key.seed.empty()) {
    secret_from_seed(*key.set, key.seed, sk);
    *sk_len = key.set->secret_key_bytes;
    *set = key.set->id;
    return VORLAN_OK;
  }
  if (!key.pk.empty()) {
    uint8_t rebuilt[most_public_key_bytes];
    rebuild_public(*key.set, key.sk.data(), rebuilt);
    if (!same_bytes(key.pk, rebuilt)) return VORLAN_ERR_FORMAT;
  }
  std::memmove(sk, key.sk.data(), key.sk.size());
  *sk_len = key.sk.size();
  *set = key.set->id;
  return VORLAN_OK;
}

bool outputs_ok(const void *in, size_t len, const uint8_t *key, const size_t *key_len, const int *set) {
  return (in != nullptr || len == 0) && key != nullptr && key_len != nullptr && set != nullptr;
}

std::span<const uint8_t> bytes_of(const uint8_t *p, size_t len) { return {len != 0 ? p : nullptr, len}; }
std::string_view text_of(const char *p, size_t len) { return {len != 0 ? p : "", len}; }

// Writers. The DER goes straight into out; for PEM it is written at the end
// of out's text and turned into the text where it lies (pem::write).
template <class P>
size_t write_public_der(const uint8_t *pk, std::span<uint8_t> out) {
  return write_spki(form_of<P>, {pk, P::public_key_bytes}, out);
}

template <class P>
size_t write_secret_der(const uint8_t *sk, std::span<uint8_t> out) {
  uint8_t pk[P::public_key_bytes];
  rebuild_public(form_of<P>, sk, pk);
  return write_pkcs8(form_of<P>, {sk, P::secret_key_bytes}, {pk, sizeof pk}, out);
}

template <class P>
int public_key_to_der(uint8_t *out, size_t out_cap, size_t *out_len, const uint8_t *pk) {
  if (out == nullptr || out_len == nullptr || pk == nullptr || out_cap < spki_size(form_of<P>))
    return VORLAN_ERR_ARGUMENT;
  if (!public_key_reduced<P>(pk)) return VORLAN_ERR_PUBLIC_KEY;
  *out_len = write_public_der<P>(pk, {out, out_cap});
  return VORLAN_OK;
}

template <class P>
int secret_key_to_der(uint8_t *out, size_t out_cap, size_t *out_len, const uint8_t *sk) {
  if (out == nullptr || out_len == nullptr || sk == nullptr || out_cap < pkcs8_size(form_of<P>, true))
    return VORLAN_ERR_ARGUMENT;
  *out_len = write_secret_der<P>(sk, {out, out_cap});
  return VORLAN_OK;
}

// PEM in out: the DER written at the end of the text's place, then encoded
// front to back over it, then the terminating zero.
template <size_t (*Write)(const uint8_t *, std::span<uint8_t>)>
size_t write_pem(std::string_view label, size_t der_size, const uint8_t *key, char *out) {
  const size_t text = pem::text_size(label, der_size);
  auto *der = reinterpret_cast<uint8_t *>(out) + (text - der_size);
  (void)Write(key, {der, der_size});
  (void)pem::write(label, {der, der_size}, {out, text});
  out[text] = '\0';
  return text;
}

template <class P>
int public_key_to_pem(char *out, size_t out_cap, size_t *out_len, const uint8_t *pk) {
  constexpr size_t der_size = spki_size(form_of<P>);
  if (out == nullptr || out_len == nullptr || pk == nullptr ||
      out_cap < pem::text_size(pem::public_key_label, der_size) + 1)
    return VORLAN_ERR_ARGUMENT;
  if (!public_key_reduced<P>(pk)) return VORLAN_ERR_PUBLIC_KEY;
  *out_len = write_pem<write_public_der<P>>(pem::public_key_label, der_size, pk, out);
  return VORLAN_OK;
}

template <class P>
int secret_key_to_pem(char *out, size_t out_cap, size_t *out_len, const uint8_t *sk) {
  constexpr size_t der_size = pkcs8_size(form_of<P>, true);
  if (out == nullptr || out_len == nullptr || sk == nullptr ||
      out_cap < pem::text_size(pem::private_key_label, der_size) + 1)
    return VORLAN_ERR_ARGUMENT;
  *out_len = write_pem<write_secret_der<P>>(pem::private_key_label, der_size, sk, out);
  return VORLAN_OK;
}

}  // namespace
}  // namespace vorlan::lib

using namespace vorlan::lib;

extern "C" {

int vorlan_public_key_from_der(const uint8_t *der, size_t len, uint8_t *pk, size_t pk_cap, size_t *pk_len, int *set) {
  if (!outputs_ok(der, len, pk, pk_len, set)) return VORLAN_ERR_ARGUMENT;
  return public_key_from_spki(bytes_of(der, len), pk, pk_cap, pk_len, set);
}

int vorlan_secret_key_from_der(const uint8_t *der, size_t len, uint8_t *sk, size_t sk_cap, size_t *sk_len, int *set) {
  if (!outputs_ok(der, len, sk, sk_len, set)) return VORLAN_ERR_ARGUMENT;
  return secret_key_from_pkcs8(bytes_of(der, len), sk, sk_cap, sk_len, set);
}

// The DER decoded from PEM is read in a buffer one byte longer than the
// longest structure, so that anything longer fails to fit.
int vorlan_public_key_from_pem(const char *pem, size_t len, uint8_t *pk, size_t pk_cap, size_t *pk_len, int *set) {
  if (!outputs_ok(pem, len, pk, pk_len, set)) return VORLAN_ERR_ARGUMENT;
  uint8_t der[longest_spki];
  const std::optional<size_t> n = pem::read(text_of(pem, len), pem::public_key_label, der);
  if (!n) return VORLAN_ERR_FORMAT;
  return public_key_from_spki({der, *n}, pk, pk_cap, pk_len, set);
}

int vorlan_secret_key_from_pem(const char *pem, size_t len, uint8_t *sk, size_t sk_cap, size_t *sk_len, int *set) {
  if (!outputs_ok(pem, len, sk, sk_len, set)) return VORLAN_ERR_ARGUMENT;
  uint8_t der[longest_pkcs8];
  const vorlan::scoped_wipe wipe_der(der);
  const std::optional<size_t> n = pem::read(text_of(pem, len), pem::private_key_label, der);
  if (!n) return VORLAN_ERR_FORMAT;
  return secret_key_from_pkcs8({der, *n}, sk, sk_cap, sk_len, set);
}

#define VORLAN_DEFINE_KEY_FORMS(p, P)                                                                    \
  int vorlan_##p##_public_key_to_der(uint8_t *out, size_t out_cap, size_t *out_len, const uint8_t *pk) { \
    return public_key_to_der<vorlan::P>(out, out_cap, out_len, pk);                                      \
  }                                                                                                      \
  int vorlan_##p##_secret_key_to_der(uint8_t *out, size_t out_cap, size_t *out_len, const uint8_t *sk) { \
    return secret_key_to_der<vorlan::P>(out, out_cap, out_len, sk);                                      \
  }                                                                                                      \
  int vorlan_##p##_public_key_to_pem(char *out, size_t out_cap, size_t *out_len, const uint8_t *pk) {    \
    return public_key_to_pem<vorlan::P>(out, out_cap, out_len, pk);                                      \
  }                                                                                                      \
  int vorlan_##p##_secret_key_to_pem(char *out, size_t out_cap, size_t *out_len, const uint8_t *sk) {    \
    return secret_key_to_pem<vorlan::P>(out, out_cap, out_len, sk);                                      \
  }

VORLAN_DEFINE_KEY_FORMS(p1, P1)
VORLAN_DEFINE_KEY_FORMS(p3, P3)
}
