// Must not compile with -Werror=unused-result: the C++ calls report a
// dropped result too. Built with only include/ on the include path, so it
// also shows vorlan.hpp needs nothing the installed headers lack.
#include "vorlan/vorlan.hpp"

void drop(const vorlan::signature<vorlan::p1> &sig, const vorlan::public_key<vorlan::p1> &pk);

void drop(const vorlan::signature<vorlan::p1> &sig, const vorlan::public_key<vorlan::p1> &pk) {
  vorlan::verify(sig, vorlan::bytes_of("message"), pk);
}
