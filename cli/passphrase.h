// Passphrases: typed at the terminal without echo, or the first line of a
// file for scripts. Never from the command line, where other users can see it.
#pragma once

#include <string>

#include "cli/result.h"
#include "cli/secret.h"

namespace vorlan::cli {

inline constexpr size_t max_passphrase_bytes = 1024;

// The first line of the file, without its line end. An empty line is an error.
Result<SecretBytes> passphrase_from_file(const std::string &path);

// Reads a line from the terminal (/dev/tty; on Windows the console) with
// echo off after showing the prompt there.
// With confirm, asks a second time and fails unless both agree. Fails
// (status 2) when there is no terminal.
Result<SecretBytes> passphrase_from_terminal(const std::string &prompt, bool confirm);

}  // namespace vorlan::cli
