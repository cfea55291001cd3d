// kat_generate: writes a known-answer response file for either parameter set
// from the seeded generator, in the layout of the files in KAT/.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "programs/kat_write.h"

namespace {

// Exit statuses.
constexpr int exit_ok = 0;
constexpr int exit_usage = 1;
constexpr int exit_output = 2;
constexpr int exit_scheme = 3;

constexpr const char *usage_text =
    "Usage: kat_generate [-p p-I|p-III] [-n RECORDS] [-o FILE]\n"
    "Writes a known-answer response file: records 0 .. RECORDS-1 of the\n"
    "parameter set, drawn from the seeded generator started with the bytes\n"
    "00 01 .. 2F.\n"
    "  -p SET      Vorlan-p-I (p-I, the default) or Vorlan-p-III (p-III)\n"
    "  -n RECORDS  number of records, 0 to 100000 (default 100)\n"
    "  -o FILE     output file (default standard output)\n"
    "  --help      this text\n";

enum class set_choice { none, p1, p3 };

// Takes the short name or the set's full name, matched exactly and with case; none means neither.
set_choice parse_set(const char *s) {
  if (strcmp(s, "p-I") == 0 || strcmp(s, vorlan::P1::name) == 0) return set_choice::p1;
  if (strcmp(s, "p-III") == 0 || strcmp(s, vorlan::P3::name) == 0) return set_choice::p3;
  return set_choice::none;
}

// A whole decimal number from 0 to vorlan::kat_max_records, or -1.
int parse_records(const char *s) {
  // strtol would skip leading spaces and accept a sign, so the first character must be a digit;
  // this also turns away an empty string.
  if (*s < '0' || *s > '9') return -1;
  char *end = nullptr;
  errno = 0;
  const long n = strtol(s, &end, 10);
  // errno catches a number too large for long, and *end catches trailing characters, as in "12x".
  if (errno != 0 || *end != '\0' || n > vorlan::kat_max_records) return -1;
  return static_cast<int>(n);
}

int usage_error(const char *what, const char *arg) {
  fprintf(stderr, "kat_generate: %s%s\n%s", what, arg, usage_text);
  return exit_usage;
}

}  // namespace

int main(int argc, char **argv) {
  set_choice set = set_choice::p1;
  int records = 100;
  const char *path = nullptr;
  // Options are handled in order: a repeated one overrides the earlier, and --help ends the run at
  // once unless an earlier argument was already in error.
  for (int i = 1; i < argc; i++) {
    const char *opt = argv[i];
    if (strcmp(opt, "--help") == 0 || strcmp(opt, "-h") == 0) {
      fputs(usage_text, stdout);
      return exit_ok;
    }
    // Only these three exact strings get past this check, so opt[1] alone tells them apart below.
    const bool takes_value = strcmp(opt, "-p") == 0 || strcmp(opt, "-n") == 0 || strcmp(opt, "-o") == 0;
    if (!takes_value) return usage_error("unknown option ", opt);
    if (i + 1 == argc) return usage_error("missing value after ", opt);
    const char *value = argv[++i];
    if (opt[1] == 'p') {
      set = parse_set(value);
      if (set == set_choice::none) return usage_error("unknown parameter set ", value);
    } else if (opt[1] == 'n') {
      records = parse_records(value);
      if (records < 0) return usage_error("bad number of records ", value);
    } else {
      path = value;
    }
  }

  // Opened only after the whole command line has been accepted, because "w" empties an existing
  // file and a usage error must not cost the user its contents.
  FILE *out = stdout;
  if (path != nullptr) {
    out = fopen(path, "w");
    if (out == nullptr) {
      fprintf(stderr, "kat_generate: cannot open %s for writing: %s\n", path, strerror(errno));
      return exit_output;
    }
  }
  const int r = set == set_choice::p1 ? vorlan::kat_write_file<vorlan::P1>(out, records)
                                      : vorlan::kat_write_file<vorlan::P3>(out, records);
  // Buffered output may fail to reach the file only at this point, so the flush or close is done
  // whatever r is and its result counts as part of the writing.
  const bool closed = (out == stdout ? fflush(out) : fclose(out)) == 0;
  // Comes before the output check, so a scheme failure gives status 3 even when closing failed
  // too.
  if (r == vorlan::kat_write_scheme_failed) {
    fputs("kat_generate: key generation or signing failed\n", stderr);
    return exit_scheme;
  }
  if (r != vorlan::kat_write_ok || !closed) {
    fprintf(stderr, "kat_generate: writing %s failed\n", path != nullptr ? path : "standard output");
    return exit_output;
  }
  return exit_ok;
}
