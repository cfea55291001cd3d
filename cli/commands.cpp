/*
 * Prepares the process, then picks the subcommand named by the first word and returns its exit
 * status as that of the tool. Help and version requests are answered here, before any subcommand
 * is considered.
 */
#include "cli/commands.h"

#include <cstdio>
#include <string_view>

#include "cli/platform.h"
#include "cli/result.h"
#include "cli/text.h"
#include "cli/tool.h"
#include "vorlan/vorlan.h"

namespace vorlan::cli {
namespace {

// Goes to standard output when asked for and to standard error when no command is given. The
// command list is kept by hand beside the comparisons in run.
constexpr std::string_view help =
    "Usage: vorlan COMMAND [OPTIONS]\n"
    "Signs files and verifies signatures with the post-quantum lattice scheme\n"
    "Vorlan.\n"
    "\n"
    "Commands:\n"
    "  keygen      make a key pair: NAME.pub and NAME.sec (encrypted, mode 0600)\n"
    "  sign        sign files (FILE.vsig each) or a checksum list of them\n"
    "  verify      check files' signatures or a signed checksum list\n"
    "  passphrase  change, add or remove a secret key's passphrase\n"
    "  pubkey      rebuild the public key file from the secret key\n"
    "  export      write a key as OpenSSL reads it (SubjectPublicKeyInfo, PKCS#8)\n"
    "  import      make the tool's key files from a key OpenSSL wrote\n"
    "\n"
    "  vorlan COMMAND --help   the options of a command\n"
    "  vorlan --version        versions of the tool and the library\n"
    "\n"
    "Keys and signatures are text files: a header line naming the kind and the\n"
    "parameter set, the data in base64, the trusted comment of a signature, which\n"
    "is signed, and an optional comment line, which is not. See vorlan(1).\n"
    "-p is the public key and -s the secret key in every command, -S the\n"
    "parameter set. Without -s/-p/-o, keys are vorlan.sec and vorlan.pub in\n"
    "$VORLAN_KEY_DIR, else in $HOME/.vorlan.\n";

}  // namespace

int run(int argc, char **argv) {
  // Both calls precede every output and every subcommand, so they hold on all paths below.
  forbid_core_dumps();
  binary_standard_streams();
  const std::span<char *const> all(argv, static_cast<size_t>(argc));
  // Guards all[1] and subspan(2), which need two elements; with exactly two, rest is simply empty.
  if (all.size() < 2) {
    std::fwrite(help.data(), 1, help.size(), stderr);
    return exit_trouble;
  }
  const std::string_view command = all[1];
  const std::span<char *const> rest = all.subspan(2);
  const bool help_asked = command == "--help" || command == "-h" || command == "help";
  const bool version_asked = command == "--version" || command == "-V";
  // Alone or not at all, as for the commands' --help.
  if ((help_asked || version_asked) && !rest.empty()) {
    // Printed as it stands, because command can only be one of the five words compared above; the
    // unknown command at the end goes through escaped.
    std::fprintf(stderr, "vorlan: %.*s takes no other arguments\nTry 'vorlan --help'.\n",
                 static_cast<int>(command.size()), command.data());
    return exit_trouble;
  }
  if (help_asked) {
    std::fwrite(help.data(), 1, help.size(), stdout);
    return exit_ok;
  }
  if (version_asked) {
    std::printf("vorlan %s (library %s)\n", VORLAN_CLI_VERSION, vorlan_version());
    return exit_ok;
  }
  // Names match exactly, without abbreviations or case folding. Each subcommand gets only the
  // words after its name, which is what Args::parse expects.
  if (command == "keygen") return keygen_command(rest);
  if (command == "sign") return sign_command(rest);
  if (command == "verify") return verify_command(rest);
  // A developer's command, in vorlan(1) but not in the help above.
  if (command == "kat") return kat_command(rest);
  if (command == "passphrase") return passphrase_command(rest);
  if (command == "pubkey") return pubkey_command(rest);
  if (command == "export") return export_command(rest);
  if (command == "import") return import_command(rest);
  // The temporary string from escaped lives until the call returns, so its c_str stays valid while
  // it is printed.
  std::fprintf(stderr, "vorlan: unknown command '%s'\nTry 'vorlan --help'.\n", escaped(command).c_str());
  return exit_trouble;
}

}  // namespace vorlan::cli
