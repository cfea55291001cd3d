/*
 * Runs the library's key parsers and restates what they found with the provider's set_info. Any
 * status but ok passes through unchanged and leaves out untouched.
 */
#include "provider/codec.hpp"

namespace vorlan::provider {

namespace {

// key comes by reference, so it is read only after the parser has filled it.
parse_status with_provider_set(parse_status status, const lib::parsed_key &key, parsed_key &out) {
  if (status == parse_status::ok) out = {&set_of(*key.set), key.pk, key.sk, key.seed};
  return status;
}

}  // namespace

parse_status parse_spki(std::span<const uint8_t> in, parsed_key &out, lib::form_sets_view forms) {
  lib::parsed_key key;
  return with_provider_set(lib::parse_spki(in, key, forms), key, out);
}

parse_status parse_pkcs8(std::span<const uint8_t> in, parsed_key &out, lib::form_sets_view forms) {
  lib::parsed_key key;
  return with_provider_set(lib::parse_pkcs8(in, key, forms), key, out);
}

}  // namespace vorlan::provider
