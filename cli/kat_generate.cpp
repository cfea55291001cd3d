// kat_generate: `vorlan kat generate` under a program name of its own, so
// scripts can write response files without the tool's command line. One
// implementation, one behaviour: the options, defaults (Vorlan-p-III, 100
// records, standard output), staged output and exit statuses are the tool's.
#include <vector>

#include "cli/commands.h"
#include "cli/platform.h"

int main(int argc, char **argv) {
  vorlan::cli::binary_standard_streams();
  static char generate[] = "generate";
  std::vector<char *> args{generate};
  args.insert(args.end(), argv + 1, argv + argc);
  return vorlan::cli::kat_command(args);
}
