// vorlan kat: the known-answer checker and generator, with the messages and
// results of kat_verify and kat_generate.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "cli/commands.h"
#include "cli/kat_units.h"
#include "cli/tool.h"

namespace vorlan::cli {
namespace {

constexpr std::string_view help =
    "Usage: vorlan kat verify [-p p-I|p-III] FILE\n"
    "       vorlan kat generate [-p p-I|p-III] [-n COUNT] [-o FILE]\n"
    "verify checks a known-answer response file against the scheme and prints\n"
    "\"Known Answer Tests PASSED.\" or the first disagreement, as kat_verify does;\n"
    "without -p the set is the one the file's title line (\"# Vorlan-p-I\") names,\n"
    "else p-III. Exit status: 0 passed, 255 unreadable file, 254 a differing\n"
    "field, 253 an unusable field, 252 the scheme failed.\n"
    "generate writes records 0 .. COUNT-1 (default 100, at most 100000) from the\n"
    "seeded generator started with the bytes 00 01 .. 2F, as kat_generate does,\n"
    "to FILE or standard output. Exit status: 0, 2 output failed or usage, 3 the\n"
    "scheme failed.\n"
    "\n"
    "  -p, --set SET     p-III (the default) or p-I\n"
    "  -n, --count N     records to generate\n"
    "  -o, --output FILE where to write them\n"
    "  -h, --help        this text\n";

constexpr OptionRule rules[] = {
    {"set", 'p', true}, {"count", 'n', true}, {"output", 'o', true}, {"help", 'h', false}};

// Exit statuses of kat generate, those of kat_generate.
constexpr int generate_output_failed = 2;
constexpr int generate_scheme_failed = 3;

// The set a response file's title line names, if it names one.
std::optional<SetId> title_set(const std::string &path) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line) || !line.starts_with("# ")) return std::nullopt;
  for (const SetInfo &s : set_table)
    if (line.substr(2) == s.name) return s.id;
  return std::nullopt;
}

int kat_verify(const Args &args) {
  if (args.positional().size() != 1 || args.has("count") || args.has("output"))
    return usage_error("kat verify", "takes [-p SET] and one FILE");
  const std::string &path = args.positional()[0];
  Result<SetId> set = set_option(args, title_set(path).value_or(default_set));
  if (!set.ok()) return usage_error("kat verify", set.error().message);
  const int r = vorlan_cli_kat_check(*set == SetId::p1 ? 1 : 3, path.c_str(), stdout);
  std::fflush(stdout);
  return r;
}

int kat_generate(const Args &args) {
  if (!args.positional().empty()) return usage_error("kat generate", "takes no FILE argument (use -o FILE)");
  Result<SetId> set = set_option(args);
  if (!set.ok()) return usage_error("kat generate", set.error().message);
  int count = 100;
  if (std::optional<std::string> n = args.get("count")) {
    const bool digits = !n->empty() && n->size() <= 6 && n->find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::stoi(*n) > kat_records_limit) return usage_error("kat generate", "bad number of records " + *n);
    count = std::stoi(*n);
  }
  const std::optional<std::string> path = args.get("output");
  FILE *out = stdout;
  if (path) {
    out = std::fopen(path->c_str(), "w");
    if (!out) {
      std::fprintf(stderr, "vorlan: cannot open %s for writing: %s\n", path->c_str(), std::strerror(errno));
      return generate_output_failed;
    }
  }
  const int r = vorlan_cli_kat_write(*set == SetId::p1 ? 1 : 3, out, count);
  const bool closed = (out == stdout ? std::fflush(out) : std::fclose(out)) == 0;
  if (r == kat_write_failed_scheme) {
    std::fputs("vorlan: key generation or signing failed\n", stderr);
    return generate_scheme_failed;
  }
  if (r != kat_write_done || !closed) {
    std::fprintf(stderr, "vorlan: writing %s failed\n", path ? path->c_str() : "standard output");
    return generate_output_failed;
  }
  return exit_ok;
}

}  // namespace

int kat_command(std::span<char *const> args) {
  if (args.empty()) return usage_error("kat", "needs verify or generate");
  const std::string_view what = args[0];
  if (what == "--help" || what == "-h") {
    std::fwrite(help.data(), 1, help.size(), stdout);
    return exit_ok;
  }
  if (what != "verify" && what != "generate") return usage_error("kat", "needs verify or generate");
  int status = exit_ok;
  std::optional<Args> parsed = parse_or_exit(args.subspan(1), rules, "kat", help, status);
  if (!parsed) return status;
  return what == "verify" ? kat_verify(*parsed) : kat_generate(*parsed);
}

}  // namespace vorlan::cli
