// Fuzz target for the provider's key decoders. Each input goes to the DER
// parsers on their own, in a heap buffer of exactly its size, and through
// OpenSSL's decoder interface to the provider added as a built-in (so the
// decoder glue and key import run too). Besides the sanitizers it checks
// what must hold of whatever is accepted: the key parts have their set's
// lengths and lie inside the input, a public key structure is the one
// encoding of its key, and a decoded key encodes and decodes back to itself.
#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "provider/codec.hpp"
#include "provider/prov.hpp"

namespace {

using namespace vorlan::provider;
using bytes = std::vector<uint8_t>;

void require(bool ok) {
  if (!ok) std::abort();
}

bool inside(std::span<const uint8_t> part, const bytes &in) {
  return part.empty() || (part.data() >= in.data() && part.data() + part.size() <= in.data() + in.size());
}

void check_parsers(const bytes &in) {
  parsed_key key;
  if (parse_spki(in, key) == parse_status::ok) {
    require(key.set != nullptr && key.pk.size() == key.set->public_key_bytes && key.sk.empty() && inside(key.pk, in));
    bytes again(spki_size(*key.set));
    require(write_spki(*key.set, key.pk, again) == again.size() && again == in);
  }
  key = {};
  if (parse_pkcs8(in, key) == parse_status::ok) {
    require(key.set != nullptr);
    // The seed form (the seed alone) or the expanded one (the secret key, its public key or none).
    const bool seed_form = key.seed.size() == VORLAN_SEED_BYTES && key.sk.empty() && key.pk.empty();
    const bool expanded = key.seed.empty() && key.sk.size() == key.set->secret_key_bytes &&
                          (key.pk.empty() || key.pk.size() == key.set->public_key_bytes);
    require((seed_form || expanded) && inside(key.seed, in) && inside(key.sk, in) && inside(key.pk, in));
  }
}

OSSL_LIB_CTX *provider_context() {
  static OSSL_LIB_CTX *libctx = [] {
    OSSL_LIB_CTX *ctx = OSSL_LIB_CTX_new();
    require(ctx && OSSL_PROVIDER_add_builtin(ctx, "vorlan", vorlan_provider_init) &&
            OSSL_PROVIDER_load(ctx, "default") && OSSL_PROVIDER_load(ctx, "vorlan"));
    return ctx;
  }();
  return libctx;
}

bytes raw(EVP_PKEY *pkey, int (*get)(const EVP_PKEY *, unsigned char *, size_t *)) {
  size_t n = 0;
  if (get(pkey, nullptr, &n) <= 0) return {};
  bytes out(n);
  require(get(pkey, out.data(), &n) > 0);
  return out;
}

void check_decoder(const bytes &in, const char *keytype) {
  OSSL_LIB_CTX *libctx = provider_context();
  EVP_PKEY *pkey = nullptr;
  OSSL_DECODER_CTX *dctx = OSSL_DECODER_CTX_new_for_pkey(&pkey, "DER", nullptr, keytype, 0, libctx, nullptr);
  require(dctx != nullptr);
  const unsigned char *p = in.data();
  size_t left = in.size();
  if (OSSL_DECODER_from_data(dctx, &p, &left) && pkey != nullptr) {
    require(EVP_PKEY_is_a(pkey, keytype));
    const bytes pk = raw(pkey, EVP_PKEY_get_raw_public_key), sk = raw(pkey, EVP_PKEY_get_raw_private_key);
    require(!pk.empty() || !sk.empty());
    unsigned char *der = nullptr;
    const int len = sk.empty() ? i2d_PUBKEY(pkey, &der) : i2d_PrivateKey(pkey, &der);
    require(len > 0);
    const unsigned char *q = der;
    EVP_PKEY *back = sk.empty() ? d2i_PUBKEY_ex(nullptr, &q, len, libctx, nullptr)
                                : d2i_PrivateKey_ex(EVP_PKEY_NONE, nullptr, &q, len, libctx, nullptr);
    require(back != nullptr && raw(back, EVP_PKEY_get_raw_public_key) == pk &&
            raw(back, EVP_PKEY_get_raw_private_key) == sk);
    EVP_PKEY_free(back);
    OPENSSL_free(der);
  }
  EVP_PKEY_free(pkey);
  OSSL_DECODER_CTX_free(dctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const bytes in(data, data + size);
  check_parsers(in);
  for (const set_info *set : all_sets) check_decoder(in, set->name);
  return 0;
}
