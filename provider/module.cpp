// The loadable module's one exported symbol, the entry OpenSSL looks up.
#include "provider/prov.hpp"

extern "C" __attribute__((visibility("default"))) int OSSL_provider_init(const OSSL_CORE_HANDLE *handle,
                                                                         const OSSL_DISPATCH *in,
                                                                         const OSSL_DISPATCH **out, void **provctx) {
  return vorlan::provider::vorlan_provider_init(handle, in, out, provctx);
}
