// kat_verify: checks the parameter set this program is built for against its
// known-answer response file in KAT, two directories above the working one.
#include <cstdio>

#include "programs/kat_check.h"
#include "scheme/api.h"

int main() {
  char fn_rsp[64];
  snprintf(fn_rsp, sizeof fn_rsp, "../../KAT/PQCsignKAT_%s.rsp", CRYPTO_ALGNAME);
  return vorlan::kat_check<vorlan::api_set>(fn_rsp, stdout);
}
