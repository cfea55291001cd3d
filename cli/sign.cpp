// vorlan sign: a detached signature of a file's exact bytes.
#include <vector>

#include "cli/commands.h"
#include "cli/files.h"
#include "cli/keyseal.h"
#include "cli/tool.h"

namespace vorlan::cli {
namespace {

constexpr std::string_view help =
    "Usage: vorlan sign -s NAME.sec [-o FILE.sig] [-c COMMENT] [--passphrase-file F]\n"
    "                   [-f] [--] FILE|-\n"
    "Signs the exact bytes of FILE (or of standard input, for -) and writes the\n"
    "detached signature to FILE.sig. An existing FILE.sig is replaced if it is a\n"
    "vorlan signature; anything else only with --force. The output is never FILE\n"
    "or the secret key, under whatever name. A signature of standard input goes\n"
    "to standard output unless -o says otherwise.\n"
    "\n"
    "  -s, --secret-key FILE     the secret key (required)\n"
    "  -o, --output FILE         where the signature goes; - for standard output\n"
    "  -c, --comment TEXT        a comment line for the signature file; it is not\n"
    "                            signed and anyone can change it\n"
    "      --passphrase-file FILE  read the key's passphrase from the first line of\n"
    "                            FILE instead of the terminal\n"
    "  -f, --force               replace an existing output that is not a vorlan\n"
    "                            signature\n"
    "  -h, --help                this text; only alone\n"
    "  --                        ends the options: the next argument is FILE even\n"
    "                            if it starts with -\n";

constexpr OptionRule rules[] = {
    {"secret-key", 's', true}, {"output", 'o', true}, {"comment", 'c', true},
    {"passphrase-file", 0, true}, {"force", 'f', false}, {"help", 'h', false},
};

// Whether the signature may go to output: never onto the message or the key,
// compared by device and inode so that no other name of them gets through,
// and over an existing file only if that is a vorlan signature (of any key
// or set), or with force.
Result<void> check_output(const std::string &output, const std::string &input, const std::string &key_path,
                          bool force) {
  if (output == "-") return {};
  const std::optional<FileId> target = file_id(output);
  const std::optional<FileId> entry = entry_id(output);
  if (!entry) return {};
  const auto is = [&](const std::optional<FileId> &other) {
    return other && ((target && *target == *other) || *entry == *other);
  };
  if (is(file_id(key_path))) return trouble(output + ": is the secret key " + key_path + "; not replacing it");
  if (is(file_id(input))) return trouble(output + ": is the file being signed; not replacing it");
  if (force) return {};
  const std::optional<SecretBytes> existing = read_regular_file(output);
  bool signature = false;
  if (existing) {
    Result<KeyFile> file = parse_keyfile(existing->view());
    signature = file.ok() && file->header.kind == Kind::signature;
  }
  if (!signature) return trouble(output + ": exists and is not a vorlan signature (use --force to replace it)");
  return {};
}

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
  // Nor should a refused output.
  if (Result<void> ok = check_output(output, input, *key_path, args.has("force")); !ok.ok()) return ok.error();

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
