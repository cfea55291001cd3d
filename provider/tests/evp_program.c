/* A program using the provider the way any libcrypto application would:
 * load it, make a key by name, sign and verify a message with EVP_DigestSign
 * and EVP_DigestVerify, and sign and check a self-signed certificate.
 * Usage: evp_program MODULE_DIR ALGORITHM (VORLAN-P-I or VORLAN-P-III).
 * Exit status 0 if every step gave what it should. */
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Loads a provider module from the directory given on the command line and takes one key through
   signing, verifying and certificate work. main runs the steps in order, passing the same key to
   them all. The helpers return NULL or -1 on failure and leave the reasons on the OpenSSL error
   queue. check prints that queue and counts the failure without stopping, and the count decides
   the exit status at the end. */
static int failures = 0;

static void check(int ok, const char *what) {
  printf("%s  %s\n", ok ? "ok  " : "FAIL", what);
  if (!ok) {
    ERR_print_errors_fp(stdout);
    ++failures;
  }
}

static EVP_PKEY *generate(const char *algorithm) {
  EVP_PKEY *pkey = NULL;
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(NULL, algorithm, NULL);
  if (ctx != NULL && EVP_PKEY_keygen_init(ctx) > 0) (void)EVP_PKEY_generate(ctx, &pkey);
  EVP_PKEY_CTX_free(ctx);
  return pkey;
}

/* The signature, of *siglen bytes, or NULL. */
static unsigned char *sign(EVP_PKEY *pkey, const unsigned char *m, size_t mlen, size_t *siglen) {
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  unsigned char *sig = NULL;
  /* No digest: the scheme signs the message itself. */
  if (ctx != NULL && EVP_DigestSignInit_ex(ctx, NULL, NULL, NULL, NULL, pkey, NULL) > 0 &&
      EVP_DigestSign(ctx, NULL, siglen, m, mlen) > 0 && (sig = OPENSSL_malloc(*siglen)) != NULL &&
      EVP_DigestSign(ctx, sig, siglen, m, mlen) <= 0) {
    OPENSSL_free(sig);
    sig = NULL;
  }
  EVP_MD_CTX_free(ctx);
  return sig;
}

static int verify(EVP_PKEY *pkey, const unsigned char *m, size_t mlen, const unsigned char *sig, size_t siglen) {
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  /* -1 keeps a context that did not start apart from 0, a signature that did not verify. main
     compares with exactly 1 and 0, so a setup failure passes neither check. */
  int r = -1;
  if (ctx != NULL && EVP_DigestVerifyInit_ex(ctx, NULL, NULL, NULL, NULL, pkey, NULL) > 0)
    r = EVP_DigestVerify(ctx, sig, siglen, m, mlen);
  EVP_MD_CTX_free(ctx);
  return r;
}

static X509 *self_signed(EVP_PKEY *pkey) {
  X509 *x = X509_new();
  X509_NAME *name = X509_NAME_new();
  /* The chain stops at the first call that fails. The subject and issuer setters copy the name, so
     it is freed below whatever the outcome. X509_sign gives the signature's length, hence the
     comparison with 0. */
  int ok = x != NULL && name != NULL && X509_set_version(x, X509_VERSION_3) &&
           ASN1_INTEGER_set(X509_get_serialNumber(x), 1) &&
           X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, (const unsigned char *)"evp_program", -1, -1, 0) &&
           X509_set_subject_name(x, name) && X509_set_issuer_name(x, name) &&
           X509_gmtime_adj(X509_getm_notBefore(x), 0) && X509_gmtime_adj(X509_getm_notAfter(x), 86400) &&
           X509_set_pubkey(x, pkey) && X509_sign(x, pkey, NULL) > 0; /* no digest */
  X509_NAME_free(name);
  if (!ok) {
    X509_free(x);
    return NULL;
  }
  return x;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s MODULE_DIR ALGORITHM\n", argv[0]);
    return 2;
  }
  OSSL_PROVIDER *deflt = NULL, *vorlan = NULL;
  /* Loading a provider explicitly turns off libcrypto's automatic fallback to the default one, so
     that is loaded by name too. The search path must be set first for the module to be found in
     MODULE_DIR. */
  check(OSSL_PROVIDER_set_default_search_path(NULL, argv[1]) && (vorlan = OSSL_PROVIDER_load(NULL, "vorlan")) &&
            (deflt = OSSL_PROVIDER_load(NULL, "default")),
        "load the vorlan and default providers");
  EVP_PKEY *pkey = generate(argv[2]);
  check(pkey != NULL, "EVP_PKEY_CTX_new_from_name and EVP_PKEY_generate");
  if (pkey == NULL) return 1;

  static const unsigned char message[] = "a message signed through EVP";
  size_t siglen = 0;
  unsigned char *sig = sign(pkey, message, sizeof message, &siglen);
  check(sig != NULL && (int)siglen == EVP_PKEY_get_size(pkey), "EVP_DigestSign");
  if (sig != NULL) {
    check(verify(pkey, message, sizeof message, sig, siglen) == 1, "EVP_DigestVerify accepts the signature");
    sig[siglen / 2] ^= 1;
    check(verify(pkey, message, sizeof message, sig, siglen) == 0, "EVP_DigestVerify refuses it altered");
    OPENSSL_free(sig);
  }

  X509 *cert = self_signed(pkey);
  check(cert != NULL, "X509_sign");
  if (cert != NULL) {
    check(X509_verify(cert, pkey) == 1, "X509_verify accepts the certificate");
    unsigned char *der = NULL;
    const int len = i2d_X509(cert, &der);
    check(len > 0, "i2d_X509");
    if (len > 0) {
      /* The signature is the last field of a certificate, so this changes no length or tag: the
         DER still parses and only the verification can fail. */
      der[len - 10] ^= 1; /* in the signature */
      /* d2i_X509 advances the pointer it is given, so it gets a copy and der can still be freed. */
      const unsigned char *p = der;
      X509 *tampered = d2i_X509(NULL, &p, len);
      check(tampered != NULL && X509_verify(tampered, pkey) == 0, "X509_verify refuses an altered certificate");
      X509_free(tampered);
      OPENSSL_free(der);
    }
    X509_free(cert);
  }
  EVP_PKEY_free(pkey);
  OSSL_PROVIDER_unload(vorlan);
  OSSL_PROVIDER_unload(deflt);
  printf("%s\n", failures ? "some steps failed" : "all steps passed");
  return failures ? 1 : 0;
}
