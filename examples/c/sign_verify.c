/* Key pair, detached signature, verification (also of a forged message),
 * signed message round trip and a small batch, with Vorlan-p-I. Exits 0 when
 * every step behaved as it should. */
#include <stdio.h>
#include <string.h>

#include <vorlan/vorlan.h>

static int check(const char *step, int got, int want) {
  printf("%-28s %d%s\n", step, got, got == want ? "" : "   <- unexpected");
  return got == want ? 0 : 1;
}

int main(void) {
  static uint8_t pk[VORLAN_P1_PUBLICKEY_BYTES], sk[VORLAN_P1_SECRETKEY_BYTES];
  static uint8_t sig[VORLAN_P1_SIGNATURE_BYTES];
  static uint8_t sm[VORLAN_P1_SIGNATURE_BYTES + 64], opened[64];
  const char *text = "An example message";
  const uint8_t *msg = (const uint8_t *)text;
  const uint64_t mlen = strlen(text);
  uint64_t smlen = 0, opened_len = 0;
  int failures = 0;

  printf("libvorlan %s\n", vorlan_version());
  failures += check("keypair", vorlan_p1_keypair(pk, sk), VORLAN_OK);
  failures += check("signature", vorlan_p1_signature(sig, msg, mlen, sk), VORLAN_OK);
  failures += check("verify", vorlan_p1_verify(sig, msg, mlen, pk), VORLAN_OK);
  failures += check("verify, other message", vorlan_p1_verify(sig, msg, mlen - 1, pk), VORLAN_ERR_BAD_SIGNATURE);

  failures += check("sign", vorlan_p1_sign(sm, &smlen, msg, mlen, sk), VORLAN_OK);
  failures += check("open", vorlan_p1_open(opened, &opened_len, sm, smlen, pk), VORLAN_OK);
  failures += opened_len != mlen || memcmp(opened, msg, mlen) != 0;

  {
    const uint8_t *sigs[2] = {sig, sm}; /* a signed message starts with its signature */
    const uint8_t *msgs[2] = {msg, msg};
    const uint64_t mlens[2] = {mlen, mlen};
    const uint8_t *pks[2] = {pk, pk};
    int results[2];
    failures += check("verify_batch", vorlan_p1_verify_batch(2, sigs, msgs, mlens, pks, results, 0), VORLAN_OK);
  }

  printf("%s\n", failures == 0 ? "all steps as expected" : "FAILED");
  return failures == 0 ? 0 : 1;
}
