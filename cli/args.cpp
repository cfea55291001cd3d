/*
 * Turns the words after a subcommand into named options and positionals, driven by the caller's
 * table of rules. parse() walks the words once from left to right and stores each option under its
 * long name, however it was spelled, so get() needs only that name. The first word that breaks a
 * rule ends the parse with an error and no partial result.
 */
#include "cli/args.h"

namespace vorlan::cli {

std::optional<std::string> Args::get(std::string_view name) const {
  const auto it = options_.find(name);
  if (it == options_.end()) return std::nullopt;
  return it->second;
}

Result<Args> Args::parse(std::span<char *const> args, std::span<const OptionRule> rules) {
  Args out;
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (options_done || a == "-" || !a.starts_with("-")) {
      out.positional_.emplace_back(a);
      continue;
    }
    if (a == "--") {
      options_done = true;
      continue;
    }
    const OptionRule *rule = nullptr;
    std::optional<std::string> inline_value;
    if (a.starts_with("--")) {
      std::string_view name = a.substr(2);
      if (const size_t eq = name.find('='); eq != std::string_view::npos) {
        inline_value = std::string(name.substr(eq + 1));
        name = name.substr(0, eq);
      }
      for (const OptionRule &s : rules)
        if (s.name == name) rule = &s;
    } else {
      // The rest of the word is the value, equals sign included: "-ofile" gives "file", "-o=file"
      // gives "=file".
      if (a.size() > 2) inline_value = std::string(a.substr(2));
      for (const OptionRule &s : rules)
        if (s.letter != 0 && s.letter == a[1]) rule = &s;
    }
    if (!rule) return trouble("unknown option " + std::string(a));
    const std::string name(rule->name);
    if (out.options_.contains(name)) return trouble("option --" + name + " given twice");
    if (!rule->takes_value) {
      if (inline_value) return trouble("option --" + name + " takes no value");
      out.options_[name] = "";
    } else if (inline_value) {
      out.options_[name] = *inline_value;
    } else if (i + 1 < args.size()) {
      // The next word is taken as it stands, even if it begins with "-"; ++i keeps the loop from
      // reading it again.
      out.options_[name] = args[++i];
    } else {
      return trouble("option --" + name + " needs a value");
    }
  }
  return out;
}

}  // namespace vorlan::cli
