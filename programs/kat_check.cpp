/*
 * Binds the shared checker to the NIST-style calls and instantiates it here for the header's
 * extern template declarations.
 */
#include "programs/kat_check.h"

#include "programs/kat_check_impl.h"
#include "programs/kat_ops.h"

namespace vorlan {

template <class P>
int kat_check(const char *path, FILE *out) {
  return detail::check_response_file<detail::nist_ops<P>>(path, out);
}

template int kat_check<P1>(const char *, FILE *);
template int kat_check<P3>(const char *, FILE *);

}  // namespace vorlan
