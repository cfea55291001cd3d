/*
 * Offers the known-answer checker and writer as two plain C calls that turn a set number into a
 * template instance, where any number but 1 selects P3. The assertions stop the build when the
 * header's constants and the writer's drift apart.
 */
#include "cli/kat_units.h"

#include "programs/kat_check.h"
#include "programs/kat_write.h"

static_assert(vorlan::cli::kat_write_done == vorlan::kat_write_ok);
static_assert(vorlan::cli::kat_write_failed_scheme == vorlan::kat_write_scheme_failed);
static_assert(vorlan::cli::kat_records_limit == vorlan::kat_max_records);

#define VORLAN_CLI_EXPORT __attribute__((visibility("default")))

extern "C" VORLAN_CLI_EXPORT int vorlan_cli_kat_check(int set, const char *path, FILE *out) {
  return set == 1 ? vorlan::kat_check<vorlan::P1>(path, out) : vorlan::kat_check<vorlan::P3>(path, out);
}

extern "C" VORLAN_CLI_EXPORT int vorlan_cli_kat_write(int set, FILE *out, int records) {
  return set == 1 ? vorlan::kat_write_file<vorlan::P1>(out, records) : vorlan::kat_write_file<vorlan::P3>(out, records);
}
