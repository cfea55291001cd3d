// The subcommands of the vorlan tool. Each takes the words after its name and
// returns the exit status, having printed at most one line on error.
#pragma once

#include <span>

namespace vorlan::cli {

// The whole command line, argv[0] included.
int run(int argc, char **argv);

int keygen_command(std::span<char *const> args);
int sign_command(std::span<char *const> args);
int verify_command(std::span<char *const> args);
int kat_command(std::span<char *const> args);
int passphrase_command(std::span<char *const> args);
int pubkey_command(std::span<char *const> args);
int export_command(std::span<char *const> args);
int import_command(std::span<char *const> args);

}  // namespace vorlan::cli
