// What the subcommands share: reporting, loading key files, passphrases and
// the scheme's calls for a set.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/args.h"
#include "cli/keyfile.h"
#include "cli/result.h"
#include "cli/secret.h"
#include "cli/sets.h"

namespace vorlan::cli {

// Prints "vorlan: MESSAGE" on standard error; returns the error's status.
int report(const Error &e);

// A usage error of a subcommand: the message and a pointer to --help.
int usage_error(std::string_view command, const std::string &message);

// Parses the subcommand's options, handling --help, which must be the only
// argument. Returns the Args, or the status to exit with (0 after --help).
std::optional<Args> parse_or_exit(std::span<char *const> args, std::span<const OptionRule> rules,
                                  std::string_view command, std::string_view help, int &status);

// A subcommand: parses its options, answers --help, runs body; an error is
// reported and its status returned.
int run_command(std::span<char *const> args, std::span<const OptionRule> rules, std::string_view command,
                std::string_view help, Result<void> (*body)(const Args &));

// Reads and parses a key or signature file of this kind (and set, if given).
// Every error names the file.
Result<KeyFile> load_keyfile(const std::string &path, Kind kind, std::optional<SetId> set);

// The passphrase from --passphrase-file if given, else from the terminal.
Result<SecretBytes> get_passphrase(const Args &args, const std::string &prompt, bool confirm);

struct SchemeCalls {
  int (*keypair)(uint8_t *pk, uint8_t *sk);
  int (*signature)(uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *sk);
  int (*verify)(const uint8_t *sig, const uint8_t *m, uint64_t mlen, const uint8_t *pk);
};
const SchemeCalls &scheme_calls(SetId set);

// --set/-p for keygen and kat: a set name or the default.
Result<SetId> set_option(const Args &args, SetId fallback = default_set);

// The help text's paragraph on the default set.
extern const char *const set_help;

}  // namespace vorlan::cli
