// The command line of one subcommand: options (long "--name", "--name=value",
// short "-x value"), then positionals; "--" ends the options and "-" alone is
// a positional (standard input).
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/result.h"

namespace vorlan::cli {

struct OptionRule {
  std::string_view name;  // long form, without "--"
  char letter;            // short form, 0 for none
  bool takes_value;
};

class Args {
 public:
  bool has(std::string_view name) const { return options_.contains(std::string(name)); }
  std::optional<std::string> get(std::string_view name) const;
  const std::vector<std::string> &positional() const { return positional_; }

  // args excludes the program and subcommand names. An option given twice,
  // an unknown one or one missing its value is a usage error.
  static Result<Args> parse(std::span<char *const> args, std::span<const OptionRule> rules);

 private:
  std::map<std::string, std::string, std::less<>> options_;
  std::vector<std::string> positional_;
};

}  // namespace vorlan::cli
