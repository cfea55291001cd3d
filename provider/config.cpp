#include "provider/config.hpp"

#include <openssl/params.h>

#include <charconv>
#include <cstring>
#include <string_view>

#include "provider/sets.hpp"

namespace vorlan::provider {

namespace {

// A code point in decimal or 0x-prefixed hexadecimal, 1 to 0xFFFF.
bool parse_code_point(std::string_view text, unsigned &out) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc{} || end != text.data() + text.size() || value == 0 || value > 0xFFFF) return false;
  out = value;
  return true;
}

// The value of one configuration parameter, or null when it is not set.
const char *config_value(const provider_ctx &prov, OSSL_FUNC_core_get_params_fn *core_get_params, const char *name) {
  char *value = nullptr;
  OSSL_PARAM params[] = {OSSL_PARAM_utf8_ptr(name, &value, 0), OSSL_PARAM_END};
  if (core_get_params == nullptr || !core_get_params(prov.handle, params)) return nullptr;
  return value;
}

}  // namespace

bool read_config(provider_ctx &prov, OSSL_FUNC_core_get_params_fn *core_get_params) {
  for (const set_info *set : all_sets) {
    prov.config.tls_code_point[set->index] = set->tls_code_point;
    const char *value = config_value(prov, core_get_params, set->conf_tls_code_point);
    if (value != nullptr && !parse_code_point(value, prov.config.tls_code_point[set->index])) {
      VORLAN_RAISE(&prov, reason_bad_config, "%s = %s: a code point is 1 to 0xFFFF", set->conf_tls_code_point, value);
      return false;
    }
  }
  return true;
}

}  // namespace vorlan::provider
