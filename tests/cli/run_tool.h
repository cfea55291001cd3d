// Runs the vorlan binary as a user would and collects what it did.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vorlan::cli::testing {

struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
  long max_rss_kib = 0;  // the child's peak resident memory
};

struct RunOptions {
  std::string stdin_text;                 // fed through a pipe
  size_t stdin_repeat = 1;                // that many times, for a long stream from a short text
  std::optional<std::string> stdin_file;  // or standard input redirected from this file
  std::string cwd;                        // empty: the test's own
  // "NAME=VALUE" set in the child. Unless set here, HOME names a directory
  // that does not exist and VORLAN_KEY_DIR is unset, so no test reaches the
  // keys of whoever runs it.
  std::vector<std::string> env;
  // Run as this user and group (the tests must run as root to ask).
  std::optional<unsigned> uid;
};

// The child calls setsid, so it has no controlling terminal: any
// passphrase prompt fails instead of waiting.
Outcome run_tool(const std::vector<std::string> &args, const RunOptions &options = {});

// The same for another program.
Outcome run_program(const std::string &program, const std::vector<std::string> &args, const RunOptions &options = {});

// Runs the tool with a new pseudo-terminal as its controlling terminal,
// answering the n-th prompt (text ending in ": ") with lines[n], or with end
// of input once the lines run out. `screen` receives everything the terminal
// showed; standard output and error go to the Outcome.
Outcome run_on_terminal(const std::vector<std::string> &args, const std::vector<std::string> &lines,
                        std::string &screen, const std::string &cwd);

}  // namespace vorlan::cli::testing
