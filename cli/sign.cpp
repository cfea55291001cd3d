// vorlan sign: a detached signature of a file's exact bytes.
#include <vector>

#include "cli/commands.h"
#include "cli/files.h"
#include "cli/keyseal.h"
#include "cli/tool.h"

namespace vorlan::cli {
namespace {

constexpr std::string_view help =
    "Usage: vorlan sign -s NAME.sec [-o FILE.sig] [-c COMMENT] [--passphrase-file F] FILE|-\n"
    "Signs the exact bytes of FILE (or of standard input, for -) and writes the\n"
    "detached signature to FILE.sig, replacing it if it exists. A signature of\n"
    "standard input goes to standard output unless -o says otherwise.\n"
    "\n"
    "  -s, --secret-key FILE     the secret key (required)\n"
    "  -o, --output FILE         where the signature goes; - for standard output\n"
    "  -c, --comment TEXT        a comment line for the signature file; it is not\n"
    "                            signed and anyone can change it\n"
    "      --passphrase-file FILE  read the key's passphrase from the first line of\n"
    "                            FILE instead of the terminal\n"
    "  -h, --help                this text\n";

constexpr OptionRule rules[] = {
    {"secret-key", 's', true}, {"output", 'o', true}, {"comment", 'c', true},
    {"passphrase-file", 0, true}, {"help", 'h', false},
};

Result<void> sign(const Args &args) {
  const std::optional<std::string> key_path = args.get("secret-key");
  if (!key_path) return trouble("sign needs the secret key: -s NAME.sec");
  if (args.positional().size() != 1) return trouble("sign takes exactly one FILE (or - for standard input)");
  const std::string &input = args.positional()[0];
  const std::string output = args.get("output").value_or(input == "-" ? "-" : input + ".sig");
  const std::optional<std::string> comment = args.get("comment");
  if (comment)
    if (Result<void> ok = check_comment(*comment); !ok.ok()) return ok.error();

  Result<KeyFile> key = load_keyfile(*key_path, Kind::secret_key, std::nullopt);
  if (!key.ok()) return key.error();
  // Open the message first: a missing file should not cost a passphrase.
  Result<Message> message = Message::open(input);
  if (!message.ok()) return message.error();

  const Header &kh = key->header;
  SecretBytes sk;
  if (kh.encrypted) {
    Result<SecretBytes> pass = get_passphrase(args, "Passphrase for " + *key_path + ": ", false);
    if (!pass.ok()) return pass.error();
    Result<SecretBytes> opened = unseal_secret_key(key->payload.span(), pass->view(), header_line(kh));
    if (!opened.ok()) return about(*key_path, opened.error());
    sk = std::move(opened.value());
  } else {
    sk = std::move(key->payload);
  }

  std::vector<uint8_t> sig(set_info(kh.set).signature_bytes);
  const std::span<const uint8_t> m = message->bytes();
  if (scheme_calls(kh.set).signature(sig.data(), m.data(), m.size(), sk.data()) != VORLAN_OK)
    return trouble("signing failed");
  const Header sig_header{Kind::signature, kh.set, kh.id, false};
  return write_output(output, format_keyfile(sig_header, sig, comment).span());
}

}  // namespace

int sign_command(std::span<char *const> args) { return run_command(args, rules, "sign", help, sign); }

}  // namespace vorlan::cli
