// Encoders: SubjectPublicKeyInfo and PrivateKeyInfo as DER and PEM (the
// latter encrypted to EncryptedPrivateKeyInfo by libcrypto's PKCS#8 code when
// a cipher is set), and the text form of -text.
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <array>
#include <cstring>

#include "provider/codec.hpp"
#include "provider/config.hpp"
#include "provider/heap_bytes.hpp"
#include "provider/key.hpp"
#include "provider/prov.hpp"
#include "provider/selection.hpp"

namespace vorlan::provider {

namespace {

// Both enums serve as template arguments, so each pairing of structure and output gets its own
// encode function and dispatch table, and the choice is settled at compile time. The text output
// goes only with the text structure; the other two structures each come as DER and PEM.
enum class structure { private_key_info, subject_public_key_info, text };
enum class output { der, pem, text };

// One encoder context, made by newctx and released by freectx. It borrows prov and set but owns
// cipher, which set_ctx_params replaces. A null cipher means the private key is written
// unencrypted.
struct enc_ctx {
  provider_ctx *prov;
  const set_info *set;
  EVP_CIPHER *cipher;  // set: the private key is written encrypted
};

// libcrypto passes only the provider context here, so the parameter set has to come in through the
// template argument: each set has its own newctx, and the context remembers which keys it may
// encode.
template <const set_info &Set>
void *newctx(void *provctx) {
  auto *ctx = static_cast<enc_ctx *>(OPENSSL_zalloc(sizeof(enc_ctx)));
  if (ctx != nullptr) *ctx = {static_cast<provider_ctx *>(provctx), &Set, nullptr};
  return ctx;
}

void freectx(void *vctx) {
  auto *ctx = static_cast<enc_ctx *>(vctx);
  if (ctx == nullptr) return;
  EVP_CIPHER_free(ctx->cipher);
  OPENSSL_free(ctx);
}

// The array is static because the caller keeps reading it after the call returns.
const OSSL_PARAM *settable_ctx_params(void *) {
  static const OSSL_PARAM params[] = {
      OSSL_PARAM_utf8_string(OSSL_ENCODER_PARAM_CIPHER, nullptr, 0),
      OSSL_PARAM_utf8_string(OSSL_ENCODER_PARAM_PROPERTIES, nullptr, 0),
      OSSL_PARAM_END,
  };
  return params;
}

// Takes the cipher for private key output. The properties are read only alongside a cipher;
// without a cipher parameter the call succeeds and leaves the context as it was.
int set_ctx_params(void *vctx, const OSSL_PARAM params[]) {
  auto *ctx = static_cast<enc_ctx *>(vctx);
  const OSSL_PARAM *cipher = OSSL_PARAM_locate_const(params, OSSL_ENCODER_PARAM_CIPHER);
  if (cipher == nullptr) return 1;
  const OSSL_PARAM *props = OSSL_PARAM_locate_const(params, OSSL_ENCODER_PARAM_PROPERTIES);
  const char *name = nullptr, *propq = nullptr;
  if (!OSSL_PARAM_get_utf8_string_ptr(cipher, &name) ||
      (props != nullptr && !OSSL_PARAM_get_utf8_string_ptr(props, &propq)))
    return 0;
  // Reached only once both strings have been read, so a parameter of the wrong type leaves the
  // earlier cipher in place. A null or empty name then stops here with no cipher set, and counts
  // as success.
  EVP_CIPHER_free(ctx->cipher);
  ctx->cipher = nullptr;
  if (name == nullptr || name[0] == '\0') return 1;
  ctx->cipher = EVP_CIPHER_fetch(ctx->prov->libctx, name, propq);
  return ctx->cipher != nullptr;
}

// The DER of a structure; the private key form's is wiped when it is freed.
using der_buffer = heap_bytes;

// Fills der with the private key's unencrypted DER. The buffer is sized up front for the chosen
// form, and the writer must report exactly that many bytes; any other length fails the encoding
// instead of passing on a partly filled buffer.
bool private_key_der(const enc_ctx *ctx, const key &k, der_buffer &der) {
  if (k.sk == nullptr) {
    VORLAN_RAISE(ctx->prov, reason_no_private_key, "no %s private key to encode", k.set->name);
    return false;
  }
  // The seed form when the key has its seed and the configuration puts it
  // first (the default), else the expanded form; under the configured OID.
  const lib::form_set &form = form_of(ctx->prov, *k.set);
  key_formats formats;
  if (!key_formats_now(*ctx->prov, formats)) return false;
  if (k.seed != nullptr && formats.write_seed)
    return der.allocate(lib::pkcs8_seed_size(form), true) &&
           lib::write_pkcs8_seed(form, seed_bytes(k), {der.data, der.size}) == der.size;
  // The size depends on whether the key has its public half, since the expanded form can be
  // written with or without it.
  return der.allocate(lib::pkcs8_size(form, k.pk != nullptr), true) &&
         lib::write_pkcs8(form, secret_bytes(k), public_bytes(k), {der.data, der.size}) == der.size;
}

// Works like private_key_der, but on the ordinary heap, as nothing in a public key needs wiping.
bool public_key_der(const enc_ctx *ctx, const key &k, der_buffer &der) {
  if (k.pk == nullptr) {
    VORLAN_RAISE(ctx->prov, reason_no_public_key, "no %s public key to encode", k.set->name);
    return false;
  }
  const lib::form_set &form = form_of(ctx->prov, *k.set);
  return der.allocate(lib::spki_size(form), false) &&
         lib::write_spki(form, public_bytes(k), {der.data, der.size}) == der.size;
}

// EncryptedPrivateKeyInfo under the context's cipher, with a passphrase from
// the caller and libcrypto's default PBES2 parameters.
X509_SIG *encrypt_private_key(const enc_ctx *ctx, const der_buffer &der, OSSL_PASSPHRASE_CALLBACK *cb, void *cbarg) {
  std::array<char, 1024> pass;
  size_t passlen = 0;
  // Tells the passphrase callback which key it is asking about, so that a prompt can name it.
  const OSSL_PARAM info[] = {
      OSSL_PARAM_utf8_string(OSSL_PASSPHRASE_PARAM_INFO, const_cast<char *>(ctx->set->name),
                             std::strlen(ctx->set->name)),
      OSSL_PARAM_END,
  };
  if (cb == nullptr || !cb(pass.data(), pass.size(), &passlen, info, cbarg)) {
    VORLAN_RAISE(ctx->prov, reason_missing_passphrase, "no passphrase to encrypt the %s key", ctx->set->name);
    return nullptr;
  }
  // The d2i call advances the pointer it is given, so it gets a copy and der.data stays at the
  // start of the buffer, where it must be when it is freed.
  const unsigned char *p = der.data;
  PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, long(der.size));
  // With a null salt, a zero salt length and a zero iteration count, libcrypto picks a random salt
  // and its default count. A failed parse skips this step and ends in the same error as a failed
  // encryption.
  X509_SIG *sealed =
      p8 ? PKCS8_encrypt_ex(-1, ctx->cipher, pass.data(), int(passlen), nullptr, 0, 0, p8, ctx->prov->libctx, nullptr)
         : nullptr;
  PKCS8_PRIV_KEY_INFO_free(p8);  // wipes its copy of the key
  // Comes before the result is looked at, so the passphrase is wiped whether or not the encryption
  // worked.
  OPENSSL_cleanse(pass.data(), pass.size());
  if (sealed == nullptr) VORLAN_RAISE(ctx->prov, reason_encryption_failed, "%s key", ctx->set->name);
  return sealed;
}

// Expects der or pem: anything but der is written as PEM. For DER a short write counts as failure,
// because the count returned must equal the whole size.
bool write_der_or_pem(BIO *out, output form, const char *pem_label, const der_buffer &der) {
  if (form == output::der) return BIO_write(out, der.data, int(der.size)) == int(der.size);
  return PEM_write_bio(out, pem_label, "", der.data, long(der.size)) > 0;
}

// Bytes as OpenSSL prints key material: 15 a line, colon separated.
bool print_hex(BIO *out, const char *label, std::span<const uint8_t> bytes) {
  if (BIO_printf(out, "%s:\n", label) <= 0) return false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // For 32 bytes, lines start at i = 0, 15 and 30, giving 15, 15 and 2 bytes. Byte 14 is
    // followed by a colon and a newline, byte 31 by a newline alone. An empty span prints just the
    // label.
    const bool line_start = i % 15 == 0, last = i + 1 == bytes.size();
    if (BIO_printf(out, "%s%02x%s%s", line_start ? "    " : "", bytes[i], last ? "" : ":",
                   (last || i % 15 == 14) ? "\n" : "") <= 0)
      return false;
  }
  return true;
}

// The private bit decides: a selection with both bits prints as a private key and needs the secret
// half, while one without it needs the public half. Both checks come before any output, so a
// missing half leaves nothing printed.
bool write_text(const enc_ctx *ctx, BIO *out, const key &k, int selection) {
  const bool private_part = (selection & OSSL_KEYMGMT_SELECT_PRIVATE_KEY) != 0;
  if (private_part && k.sk == nullptr) {
    VORLAN_RAISE(ctx->prov, reason_no_private_key, "no %s private key to print", k.set->name);
    return false;
  }
  if (!private_part && k.pk == nullptr) {
    VORLAN_RAISE(ctx->prov, reason_no_public_key, "no %s public key to print", k.set->name);
    return false;
  }
  if (BIO_printf(out, "%s %s:\n", k.set->long_name, private_part ? "Private-Key" : "Public-Key") <= 0) return false;
  if (private_part && k.seed != nullptr && !print_hex(out, "seed", seed_bytes(k))) return false;
  if (private_part && !print_hex(out, "priv", secret_bytes(k))) return false;
  // A null public half gets this far only for a private key, which is then printed without it.
  return k.pk == nullptr || print_hex(out, "pub", public_bytes(k));
}

// The key halves a structure can carry, for serves_selection to weigh against the caller's
// request. Text falls through to the last return, as it can print either half.
template <structure S>
constexpr int supported_parts() {
  if constexpr (S == structure::private_key_info) return OSSL_KEYMGMT_SELECT_PRIVATE_KEY;
  if constexpr (S == structure::subject_public_key_info) return OSSL_KEYMGMT_SELECT_PUBLIC_KEY;
  return OSSL_KEYMGMT_SELECT_KEYPAIR;
}

// Makes the same test that encode makes first, so the answer given here agrees with what encode
// accepts.
template <structure S>
int does_selection(void *, int selection) {
  return serves_selection(supported_parts<S>(), selection);
}

// Checks the selection and the key's set, wraps the core BIO, then builds and writes the
// structure. Once the BIO exists, control runs on to the BIO_free at the end, so a new step should
// set ok and not return early. The DER buffer frees itself on return.
template <structure S, output O>
int encode(void *vctx, OSSL_CORE_BIO *cout, const void *obj_raw, const OSSL_PARAM[], int selection,
           OSSL_PASSPHRASE_CALLBACK *cb, void *cbarg) {
  const auto *ctx = static_cast<enc_ctx *>(vctx);
  const auto *k = static_cast<const key *>(obj_raw);
  if (k == nullptr || !serves_selection(supported_parts<S>(), selection)) return 0;
  if (k->set != ctx->set) {
    VORLAN_RAISE(ctx->prov, reason_wrong_key_type, "a %s key given to the %s encoder", k->set->name, ctx->set->name);
    return 0;
  }
  BIO *out = BIO_new_from_core_bio(ctx->prov->libctx, cout);
  if (out == nullptr) return 0;
  bool ok = false;
  der_buffer der;
  if constexpr (S == structure::text) {
    ok = write_text(ctx, out, *k, selection);
  } else if constexpr (S == structure::subject_public_key_info) {
    ok = public_key_der(ctx, *k, der) && write_der_or_pem(out, O, PEM_STRING_PUBLIC, der);
  } else if (private_key_der(ctx, *k, der)) {
    // Only this branch looks at the cipher: one set on a public key or text encoder has no effect
    // on the output.
    if (ctx->cipher == nullptr) {
      ok = write_der_or_pem(out, O, PEM_STRING_PKCS8INF, der);
    } else if (X509_SIG *sealed = encrypt_private_key(ctx, der, cb, cbarg)) {
      ok = O == output::der ? i2d_PKCS8_bio(out, sealed) > 0 : PEM_write_bio_PKCS8(out, sealed) > 0;
      X509_SIG_free(sealed);
    }
  }
  BIO_free(out);
  return ok ? 1 : 0;
}

// For a key held by another provider: OpenSSL hands its parameters over.
template <const set_info &Set>
void *import_object(void *vctx, int selection, const OSSL_PARAM params[]) {
  const auto *ctx = static_cast<enc_ctx *>(vctx);
  // The new key starts with one reference, which passes to the caller and is given back through
  // free_object. A selection with neither key half still yields a key, but an empty one, which
  // encode then refuses for want of the half it needs.
  key *k = key_new(ctx->prov, Set);
  if (k != nullptr && !key_import(*k, selection, params)) {
    key_free(k);
    return nullptr;
  }
  return k;
}

void free_object(void *k) { key_free(static_cast<key *>(k)); }

// libcrypto finds each function by its number and casts the pointer back to the type that number
// implies. The casts here hide a mismatch from the compiler, so a changed signature must be
// checked against core_dispatch.h by hand.
template <const set_info &Set, structure S, output O>
const OSSL_DISPATCH functions[] = {
    {OSSL_FUNC_ENCODER_NEWCTX, reinterpret_cast<void (*)()>(newctx<Set>)},
    {OSSL_FUNC_ENCODER_FREECTX, reinterpret_cast<void (*)()>(freectx)},
    {OSSL_FUNC_ENCODER_SETTABLE_CTX_PARAMS, reinterpret_cast<void (*)()>(settable_ctx_params)},
    {OSSL_FUNC_ENCODER_SET_CTX_PARAMS, reinterpret_cast<void (*)()>(set_ctx_params)},
    {OSSL_FUNC_ENCODER_DOES_SELECTION, reinterpret_cast<void (*)()>(does_selection<S>)},
    {OSSL_FUNC_ENCODER_ENCODE, reinterpret_cast<void (*)()>(encode<S, O>)},
    {OSSL_FUNC_ENCODER_IMPORT_OBJECT, reinterpret_cast<void (*)()>(import_object<Set>)},
    {OSSL_FUNC_ENCODER_FREE_OBJECT, reinterpret_cast<void (*)()>(free_object)},
    {0, nullptr},
};

// Five entries for one set. The property string is what a caller's query is matched against, and
// nothing but this macro ties it to the template arguments beside it, so the two must be changed
// together.
#define VORLAN_ENCODERS(set)                                                                                   \
  {set.algorithm_names, "provider=vorlan,output=der,structure=PrivateKeyInfo",                                 \
   functions<set, structure::private_key_info, output::der>, nullptr},                                         \
      {set.algorithm_names, "provider=vorlan,output=pem,structure=PrivateKeyInfo",                             \
       functions<set, structure::private_key_info, output::pem>, nullptr},                                     \
      {set.algorithm_names, "provider=vorlan,output=der,structure=SubjectPublicKeyInfo",                       \
       functions<set, structure::subject_public_key_info, output::der>, nullptr},                              \
      {set.algorithm_names, "provider=vorlan,output=pem,structure=SubjectPublicKeyInfo",                       \
       functions<set, structure::subject_public_key_info, output::pem>, nullptr},                              \
  {                                                                                                            \
    set.algorithm_names, "provider=vorlan,output=text", functions<set, structure::text, output::text>, nullptr \
  }

}  // namespace

// The all-null entry ends the list, so a further set goes above it.
const OSSL_ALGORITHM encoder_algorithms[] = {
    VORLAN_ENCODERS(set_p1),
    VORLAN_ENCODERS(set_p3),
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace vorlan::provider
