/* The public header from a strict C99 caller: sizes as array bounds, each
 * call of one set once. Returns 0 when every step gave its expected result. */
#include <string.h>

#include "vorlan/vorlan.h"

int c99_round_trip(void);

int c99_round_trip(void) {
  static uint8_t pk[VORLAN_P1_PUBLICKEY_BYTES], sk[VORLAN_P1_SECRETKEY_BYTES];
  static uint8_t sig[VORLAN_P1_SIGNATURE_BYTES], sm[VORLAN_P1_SIGNATURE_BYTES + 5], m[5];
  const uint8_t seed[VORLAN_SEED_BYTES] = {1, 2, 3};
  const uint8_t msg[5] = {'h', 'e', 'l', 'l', 'o'};
  uint64_t smlen = 0, mlen = 0;
  int failures = 0;
  failures += vorlan_p1_keypair_derand(pk, sk, seed) != VORLAN_OK;
  failures += vorlan_p1_signature_derand(sig, msg, sizeof msg, sk, seed) != VORLAN_OK;
  failures += vorlan_p1_verify(sig, msg, sizeof msg, pk) != VORLAN_OK;
  failures += vorlan_p1_sign(sm, &smlen, msg, sizeof msg, sk) != VORLAN_OK;
  failures += vorlan_p1_open(m, &mlen, sm, smlen, pk) != VORLAN_OK;
  failures += mlen != sizeof msg || memcmp(m, msg, sizeof msg) != 0;
  sig[0] ^= 1;
  failures += vorlan_p1_verify(sig, msg, sizeof msg, pk) != VORLAN_ERR_BAD_SIGNATURE;
  failures += strlen(vorlan_version()) == 0;
  return failures;
}
