// The provider's configuration: the parameters of its section of openssl.cnf
// (and -provparam), read once when it is loaded.
#pragma once

#include <openssl/core_dispatch.h>

#include "provider/prov.hpp"

namespace vorlan::provider {

// The defaults, then each parameter that is set. False, with an error raised
// naming it, for a value that cannot be taken: a misconfigured provider is
// not loaded rather than run with settings nobody asked for.
[[nodiscard]] bool read_config(provider_ctx &prov, OSSL_FUNC_core_get_params_fn *core_get_params);

}  // namespace vorlan::provider
