/* Must not compile with -Werror=unused-result: a verification result that is
 * dropped is a bug the header makes the compiler report. */
#include "vorlan/vorlan.h"

void drop(const uint8_t *sig, const uint8_t *m, const uint8_t *pk);

void drop(const uint8_t *sig, const uint8_t *m, const uint8_t *pk) { vorlan_p1_verify(sig, m, 1, pk); }
