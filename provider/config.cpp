/*
 * Reads the provider's settings from the core's configuration and checks them. read_config keeps
 * the core's getter in the context, then stores each set's OID and TLS code point there for
 * form_of, forms_of and the TLS capability to use. The key format lists are not stored:
 * key_formats_now reads them again on each call. A setting that cannot be taken raises an error
 * and returns false.
 */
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
  // std::from_chars accepts no 0x prefix, so it is removed first. A bare "0x" stays decimal and
  // fails at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The end check refuses trailing text such as "12ab". out is written only on success, so a
  // default already in it survives a refusal.
  if (error != std::errc{} || end != text.data() + text.size() || value == 0 || value > 0xFFFF) return false;
  out = value;
  return true;
}

// The value of one configuration parameter, or null when it is not set.
const char *config_value(const provider_ctx &prov, OSSL_FUNC_core_get_params_fn *core_get_params, const char *name) {
  char *value = nullptr;
  // A utf8_ptr parameter receives a pointer to the core's own string, so there is nothing to free
  // here.
  OSSL_PARAM params[] = {OSSL_PARAM_utf8_ptr(name, &value, 0), OSSL_PARAM_END};
  if (core_get_params == nullptr || !core_get_params(prov.handle, params)) return nullptr;
  return value;
}

// A list of private key forms, "seed-only" and "expanded", separated by
// commas, spaces or tabs, each at most once; false for anything else or an
// empty list. first_is_seed: which comes first.
bool parse_formats(std::string_view text, bool &seed, bool &expanded, bool &first_is_seed) {
  // Cleared because key_formats_now passes the same variables for both lists.
  seed = expanded = false;
  bool any = false;
  while (!text.empty()) {
    const size_t start = text.find_first_not_of(", \t");
    if (start == std::string_view::npos) break;
    text.remove_prefix(start);
    const std::string_view name = text.substr(0, text.find_first_of(", \t"));
    text.remove_prefix(name.size());
    // An unknown name also selects expanded, but the next line rejects it before slot is written.
    // A slot already true means a repeated name.
    bool &slot = name == VORLAN_FORMAT_SEED ? seed : expanded;
    if ((name != VORLAN_FORMAT_SEED && name != VORLAN_FORMAT_EXPANDED) || slot) return false;
    if (!any) first_is_seed = name == VORLAN_FORMAT_SEED;
    slot = any = true;
  }
  return any;
}

// One list parameter, if it is set: false, with an error raised, when it
// cannot be taken.
bool formats_param(const provider_ctx &prov, const char *name, bool &seed, bool &expanded, bool &first_is_seed,
                   bool &given) {
  const char *value = config_value(prov, prov.core_get_params, name);
  // An unset parameter counts as success and leaves the flags alone, so callers must look at given
  // before using them.
  given = value != nullptr;
  if (!given || parse_formats(value, seed, expanded, first_is_seed)) return true;
  VORLAN_RAISE(&prov, reason_bad_config, "%s = %s: a list of %s and %s", name, value, VORLAN_FORMAT_SEED,
               VORLAN_FORMAT_EXPANDED);
  return false;
}

// Each set's OID, the default or the configured one: dotted, one DER can
// hold, and not the other set's.
bool read_oids(provider_ctx &prov, OSSL_FUNC_core_get_params_fn *core_get_params) {
  provider_config &config = prov.config;
  for (const set_info *set : all_sets) {
    const char *given = config_value(prov, core_get_params, set->conf_oid);
    const char *dotted = given ? given : set->oid;
    lib::form_set &form = config.forms[set->index];
    form = *set->form;
    form.oid = lib::der::encode_oid(dotted);
    const size_t len = std::strlen(dotted);
    // The length must stay below the buffer size to leave room for the terminating null.
    if (form.oid.size == 0 || len >= sizeof config.oid[0]) {
      VORLAN_RAISE(&prov, reason_bad_config, "%s = %s: not an object identifier (dotted, at most 64 bytes of DER)",
                   set->conf_oid, dotted);
      return false;
    }
    std::memcpy(config.oid[set->index], dotted, len + 1);
    // Points into this same config, so the context must stay where it is once this has run.
    config.form_list[set->index] = &form;
  }
  if (std::strcmp(config.oid[0], config.oid[1]) == 0) {
    VORLAN_RAISE(&prov, reason_bad_config, "both sets under the one OID %s", config.oid[0]);
    return false;
  }
  return true;
}

}  // namespace

bool key_formats_now(const provider_ctx &prov, key_formats &out) {
  key_formats formats;
  bool seed = false, expanded = false, first_is_seed = false, given = false;
  if (!formats_param(prov, VORLAN_CONF_OUTPUT_FORMATS, seed, expanded, first_is_seed, given)) return false;
  // Only the first name of the output list matters: "expanded, seed-only" sets write_seed to
  // false.
  if (given) formats.write_seed = first_is_seed;
  if (!formats_param(prov, VORLAN_CONF_INPUT_FORMATS, seed, expanded, first_is_seed, given)) return false;
  if (given) {
    formats.read_seed = seed;
    formats.read_expanded = expanded;
  }
  // Assigned last, so a failure in either list leaves the caller's formats as they were.
  out = formats;
  return true;
}

const lib::form_set &form_of(const provider_ctx *prov, const set_info &set) {
  return prov ? prov->config.forms[set.index] : *set.form;
}

lib::form_sets_view forms_of(const provider_ctx *prov) {
  return prov ? lib::form_sets_view(prov->config.form_list) : lib::form_sets_view(lib::form_sets);
}

bool read_config(provider_ctx &prov, OSSL_FUNC_core_get_params_fn *core_get_params) {
  // Must come first, since key_formats_now reads the lists through this stored getter.
  prov.core_get_params = core_get_params;
  key_formats formats;
  // The formats are discarded; reading them here makes a bad list fail at once.
  if (!key_formats_now(prov, formats) || !read_oids(prov, core_get_params)) return false;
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
