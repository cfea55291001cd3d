// vorlan verify: checks a detached signature of a file.
#include <cstdio>

#include "cli/commands.h"
#include "cli/files.h"
#include "cli/tool.h"

namespace vorlan::cli {
namespace {

constexpr std::string_view help =
    "Usage: vorlan verify -p NAME.pub [-x FILE.sig] [-q] [--] FILE|-\n"
    "Checks the detached signature FILE.sig of the exact bytes of FILE (or of\n"
    "standard input, for -, which needs -x).\n"
    "Exit status: 0 and \"Signature verified\" on standard error if the signature\n"
    "is good; 1 and the reason if it is not (another key, an altered file, a\n"
    "malformed signature); 2 for usage errors, unreadable files or an unusable\n"
    "public key.\n"
    "\n"
    "  -p, --public-key FILE  the signer's public key (required)\n"
    "  -x, --signature FILE   the signature (default: FILE.sig)\n"
    "  -q, --quiet            print nothing when the signature is good\n"
    "  -h, --help             this text; only alone, anything else with it is a\n"
    "                         usage error\n"
    "  --                     ends the options: the next argument is FILE even if\n"
    "                         it starts with -\n";

constexpr OptionRule rules[] = {
    {"public-key", 'p', true}, {"signature", 'x', true}, {"quiet", 'q', false}, {"help", 'h', false}};

// A signature file that cannot be used is a bad signature (status 1), unless
// it could not be read at all.
Result<KeyFile> load_signature(const std::string &path, SetId set) {
  Result<SecretBytes> text = read_small_file(path);
  if (!text.ok()) return text.error();
  Result<KeyFile> file = parse_keyfile(text->view());
  if (!file.ok()) return rejected(path + ": malformed signature: " + file.error().message);
  if (Result<void> ok = expect_kind(*file, Kind::signature, set); !ok.ok())
    return rejected(path + ": " + ok.error().message + " (the public key's set)");
  return file;
}

Result<void> verify(const Args &args) {
  const std::optional<std::string> key_path = args.get("public-key");
  if (!key_path) return trouble("verify needs the public key: -p NAME.pub");
  if (args.positional().size() != 1) return trouble("verify takes exactly one FILE (or - for standard input)");
  const std::string &input = args.positional()[0];
  if (input == "-" && !args.has("signature")) return trouble("verifying standard input needs -x FILE.sig");
  const std::string sig_path = args.get("signature").value_or(input + ".sig");

  Result<KeyFile> key = load_keyfile(*key_path, Kind::public_key, std::nullopt);
  if (!key.ok()) return key.error();
  const Header &kh = key->header;
  Result<KeyFile> sig = load_signature(sig_path, kh.set);
  if (!sig.ok()) return sig.error();
  Result<Message> message = Message::open(input);
  if (!message.ok()) return message.error();

  const std::span<const uint8_t> m = message->bytes();
  const int r = scheme_calls(kh.set).verify(sig->payload.data(), m.data(), m.size(), key->payload.data());
  if (r == VORLAN_OK) {
    if (!args.has("quiet")) std::fputs("Signature verified\n", stderr);
    return {};
  }
  if (r == VORLAN_ERR_PUBLIC_KEY)
    return trouble(*key_path + ": unusable public key (a coefficient is not below q; no key pair writes it)");
  const std::string name = input == "-" ? "standard input" : input;
  if (sig->header.id != kh.id)
    return rejected(sig_path + ": signature made with another key (key id " + sig->header.id.hex() + ", " +
                    *key_path + " has " + kh.id.hex() + ")");
  if (r == VORLAN_ERR_Z_RANGE) return rejected(sig_path + ": malformed signature (a coefficient out of range)");
  return rejected(sig_path + ": signature does not match " + name + " (the file or the signature was altered)");
}

}  // namespace

int verify_command(std::span<char *const> args) { return run_command(args, rules, "verify", help, verify); }

}  // namespace vorlan::cli
