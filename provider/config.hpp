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

// PKCS#8: whether a key that has its seed is written in the seed form (else
// expanded), and the forms read (vorlan.output_formats, vorlan.input_formats).
struct key_formats {
  bool write_seed = true;
  bool read_seed = true, read_expanded = true;
};
// The forms as configured when asked: OpenSSL 3.5's -provparam sets them
// after the provider is loaded. False, with an error raised, for a list that
// cannot be taken.
[[nodiscard]] bool key_formats_now(const provider_ctx &prov, key_formats &out);

}  // namespace vorlan::provider
