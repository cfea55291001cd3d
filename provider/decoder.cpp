// Decoders from DER SubjectPublicKeyInfo and PrivateKeyInfo; OpenSSL's own
// decoders take PEM to DER and decrypt EncryptedPrivateKeyInfo before ours
// are reached. An input that is not one of our keys is passed over (1 with
// nothing made) so that other decoders may try; one of our OIDs with a
// malformed rest is an error, and so is a key key_assign refuses (halves of
// different pairs, a public key not in its one form).
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/core_object.h>
#include <openssl/crypto.h>
#include <openssl/params.h>

#include <algorithm>

#include "provider/codec.hpp"
#include "provider/config.hpp"
#include "provider/key.hpp"
#include "provider/prov.hpp"
#include "provider/selection.hpp"

namespace vorlan::provider {

namespace {

enum class structure { private_key_info, subject_public_key_info };

struct dec_ctx {
  provider_ctx *prov;
  const set_info *set;
};

template <const set_info &Set>
void *newctx(void *provctx) {
  auto *ctx = static_cast<dec_ctx *>(OPENSSL_zalloc(sizeof(dec_ctx)));
  if (ctx != nullptr) *ctx = {static_cast<provider_ctx *>(provctx), &Set};
  return ctx;
}

void freectx(void *ctx) { OPENSSL_free(ctx); }

template <structure S>
constexpr int supported_parts() {
  return S == structure::private_key_info ? OSSL_KEYMGMT_SELECT_PRIVATE_KEY : OSSL_KEYMGMT_SELECT_PUBLIC_KEY;
}

template <structure S>
int does_selection(void *, int selection) {
  return serves_selection(supported_parts<S>(), selection);
}

// The whole input, on the secure heap (it may be a private key) and wiped
// when freed. Reading stops one byte past the longest key of the structure:
// anything longer is not ours, and memory stays bounded whatever the input.
struct input {
  uint8_t *data = nullptr;
  size_t cap = 0, size = 0;
  input() = default;
  input(const input &) = delete;
  input &operator=(const input &) = delete;
  ~input() { OPENSSL_secure_clear_free(data, cap); }

  bool read(provider_ctx *prov, OSSL_CORE_BIO *cin, size_t max) {
    BIO *in = BIO_new_from_core_bio(prov->libctx, cin);
    if (in == nullptr) return false;
    cap = max + 1;
    data = static_cast<uint8_t *>(OPENSSL_secure_malloc(cap));
    bool ok = data != nullptr;
    while (ok && size < cap) {
      size_t got = 0;
      if (BIO_read_ex(in, data + size, cap - size, &got) <= 0 || got == 0) break;
      size += got;
    }
    BIO_free(in);
    if (!ok) cap = 0;
    return ok;
  }
};

template <structure S>
constexpr size_t longest_input(const lib::form_set &form) {
  return S == structure::private_key_info ? lib::pkcs8_size(form, true) : lib::spki_size(form);
}

// A PrivateKeyInfo holds a seed, or a secret half with its public half or
// without; a SubjectPublicKeyInfo's public key is always there. The forms of
// a private key read are the configuration's (vorlan.input_formats).
bool fill_key(key &k, const parsed_key &parsed) {
  const bool seed = !parsed.seed.empty();
  if (!parsed.sk.empty() || seed) {
    key_formats formats;
    if (!key_formats_now(*k.prov, formats)) return false;
    if (seed ? !formats.read_seed : !formats.read_expanded) {
      VORLAN_RAISE(k.prov, reason_bad_encoding, "%s: a private key in the %s form, which %s leaves out", k.set->name,
                   seed ? VORLAN_FORMAT_SEED : VORLAN_FORMAT_EXPANDED, VORLAN_CONF_INPUT_FORMATS);
      return false;
    }
  }
  if (seed) return key_assign_seed(k, parsed.seed);
  const auto part = [](std::span<const uint8_t> bytes) { return bytes.empty() ? key_part{} : key_part{bytes}; };
  return key_assign(k, part(parsed.pk), part(parsed.sk));
}

template <structure S>
int decode(void *vctx, OSSL_CORE_BIO *cin, int selection, OSSL_CALLBACK *data_cb, void *data_cbarg,
           OSSL_PASSPHRASE_CALLBACK *, void *) {
  const auto *ctx = static_cast<dec_ctx *>(vctx);
  if (!serves_selection(supported_parts<S>(), selection)) return 1;
  input in;
  const size_t longest = longest_input<S>(form_of(ctx->prov, *ctx->set));
  if (!in.read(ctx->prov, cin, longest)) return 0;
  if (in.size > longest) return 1;

  parsed_key parsed;
  const std::span<const uint8_t> bytes{in.data, in.size};
  const lib::form_sets_view forms = forms_of(ctx->prov);
  const parse_status status = S == structure::private_key_info ? parse_pkcs8(bytes, parsed, forms)
                                                               : parse_spki(bytes, parsed, forms);
  if (status == parse_status::not_ours || (status == parse_status::ok && parsed.set != ctx->set)) return 1;
  if (status == parse_status::malformed) {
    VORLAN_RAISE(ctx->prov, reason_bad_encoding, "%s %s", ctx->set->name,
                 S == structure::private_key_info ? "PrivateKeyInfo" : "SubjectPublicKeyInfo");
    return 0;
  }

  key *k = key_new(ctx->prov, *ctx->set);
  if (k == nullptr || !fill_key(*k, parsed)) {
    key_free(k);
    return 0;
  }
  int object_type = OSSL_OBJECT_PKEY;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_int(OSSL_OBJECT_PARAM_TYPE, &object_type),
      OSSL_PARAM_construct_utf8_string(OSSL_OBJECT_PARAM_DATA_TYPE, const_cast<char *>(ctx->set->name), 0),
      OSSL_PARAM_construct_octet_string(OSSL_OBJECT_PARAM_REFERENCE, &k, sizeof k),
      OSSL_PARAM_construct_end(),
  };
  const int ok = data_cb(params, data_cbarg);
  key_free(k);  // null if the key management took it
  return ok;
}

// For a key management of another provider: the key's bytes as parameters.
int export_object(void *, const void *reference, size_t reference_size, OSSL_CALLBACK *export_cb, void *export_cbarg) {
  if (reference == nullptr || reference_size != sizeof(key *)) return 0;
  return key_export(**static_cast<key *const *>(reference), OSSL_KEYMGMT_SELECT_KEYPAIR, export_cb, export_cbarg);
}

template <const set_info &Set, structure S>
const OSSL_DISPATCH functions[] = {
    {OSSL_FUNC_DECODER_NEWCTX, reinterpret_cast<void (*)()>(newctx<Set>)},
    {OSSL_FUNC_DECODER_FREECTX, reinterpret_cast<void (*)()>(freectx)},
    {OSSL_FUNC_DECODER_DOES_SELECTION, reinterpret_cast<void (*)()>(does_selection<S>)},
    {OSSL_FUNC_DECODER_DECODE, reinterpret_cast<void (*)()>(decode<S>)},
    {OSSL_FUNC_DECODER_EXPORT_OBJECT, reinterpret_cast<void (*)()>(export_object)},
    {0, nullptr},
};

#define VORLAN_DECODERS(set)                                                         \
  {set.algorithm_names, "provider=vorlan,input=der,structure=PrivateKeyInfo",        \
   functions<set, structure::private_key_info>, nullptr},                            \
  {                                                                                  \
    set.algorithm_names, "provider=vorlan,input=der,structure=SubjectPublicKeyInfo", \
        functions<set, structure::subject_public_key_info>, nullptr                  \
  }

}  // namespace

const OSSL_ALGORITHM decoder_algorithms[] = {
    VORLAN_DECODERS(set_p1),
    VORLAN_DECODERS(set_p3),
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace vorlan::provider
