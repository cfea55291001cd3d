// vorlan passphrase and vorlan pubkey: what a secret key file can be turned
// into without a new key pair.
#include <cstdio>
#include <filesystem>
#include <vector>

#include "cli/commands.h"
#include "cli/files.h"
#include "cli/keyseal.h"
#include "cli/passphrase.h"
#include "cli/text.h"
#include "cli/tool.h"

namespace vorlan::cli {
namespace {

constexpr std::string_view passphrase_help =
    "Usage: vorlan passphrase [-s NAME.sec] [--passphrase-file OLD]\n"
    "                         [--new-passphrase-file NEW | --no-passphrase]\n"
    "                         [--scrypt-log2n N]\n"
    "Changes the passphrase of a secret key, adds one to an unencrypted key, or\n"
    "with --no-passphrase removes it. The new file is written beside the old one\n"
    "(mode 0600) and replaces it only once it is complete; the key stays the same.\n"
    "\n"
    "  -s, --secret-key FILE       the secret key\n"
    "      --passphrase-file FILE  the current passphrase, from the first line of\n"
    "                              FILE instead of the terminal\n"
    "      --new-passphrase-file FILE  the new passphrase, likewise (otherwise\n"
    "                              asked twice at the terminal)\n"
    "      --no-passphrase         store the key unencrypted\n"
    "      --scrypt-log2n N        scrypt cost of the new encryption (as keygen)\n"
    "  -h, --help                  this text; only alone\n";

// Two passphrase files can be named: passphrase-file opens the key as it is now,
// new-passphrase-file seals it again. There is no force option, as this command always replaces
// the key file.
constexpr OptionRule passphrase_rules[] = {
    {"secret-key", 's', true},   {"passphrase-file", 0, true}, {"new-passphrase-file", 0, true},
    {"no-passphrase", 0, false}, {"scrypt-log2n", 0, true},    {"help", 'h', false},
};

constexpr std::string_view pubkey_help =
    "Usage: vorlan pubkey [-s NAME.sec] [-o NAME.pub] [-f] [--passphrase-file F]\n"
    "Rebuilds the public key of a secret key (the secret key holds everything it\n"
    "is computed from) and writes it to NAME.pub beside the secret key, or to the\n"
    "output given (- for standard output). An existing file is replaced only with\n"
    "--force, and never the secret key or the passphrase file.\n"
    "\n"
    "  -s, --secret-key FILE       the secret key\n"
    "  -o, --output FILE           where the public key goes\n"
    "  -f, --force                 replace an existing output\n"
    "      --passphrase-file FILE  the key's passphrase, from the first line of FILE\n"
    "  -h, --help                  this text; only alone\n";

constexpr OptionRule pubkey_rules[] = {
    {"secret-key", 's', true},    {"output", 'o', true}, {"force", 'f', false},
    {"passphrase-file", 0, true}, {"help", 'h', false},
};

// The file a path names, through symbolic links, so that replacing it keeps
// the link.
std::string resolved(const std::string &path) {
  // canonical needs an existing file; if it fails, the path is returned unchanged and the caller's
  // write reports any error. If k.sec links to /media/k.sec, the result is /media/k.sec, so that
  // file is replaced and k.sec remains a link.
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::canonical(path, ec);
  return ec ? path : p.string();
}

// Opens the key with the old passphrase and writes the same key bytes back under a changed header.
// The file on disk is untouched until install(), so any earlier error leaves the old key and its
// passphrase working.
Result<void> change_passphrase(const Args &args) {
  if (!args.positional().empty()) return trouble("passphrase takes no file arguments (use -s NAME.sec)");
  const bool encrypt = !args.has("no-passphrase");
  // --passphrase-file is still allowed with --no-passphrase, because the current passphrase is
  // needed to open the key before it can be stored unencrypted.
  if (!encrypt && (args.has("new-passphrase-file") || args.has("scrypt-log2n")))
    return trouble("--no-passphrase excludes a new passphrase and its scrypt cost");
  // These parameters are for the new encryption only. Those of the old one are read from the
  // sealed key itself.
  Result<ScryptParams> scrypt = scrypt_option(args);
  if (!scrypt.ok()) return scrypt.error();
  Result<std::string> key_path = key_path_option(args, "secret-key", ".sec");
  if (!key_path.ok()) return key_path.error();
  // The key file is about to be replaced, so it must not also be one of the passphrase files.
  if (Result<void> ok = check_not_read(*key_path, passphrase_files(args)); !ok.ok()) return ok.error();
  Result<KeyFile> key = load_keyfile(*key_path, Kind::secret_key, std::nullopt);
  if (!key.ok()) return key.error();
  const Header old_header = key->header;
  Result<SecretBytes> sk = open_secret_key(args, *key_path, *key);
  if (!sk.ok()) return sk.error();

  // Everything but the encrypted flag carries over from the old header. The flag has to be set
  // before payload_bytes and header_line see h: the header line is authenticated with the key, so
  // the header sealed and the header written must be the same, or the key could not be opened
  // again.
  Header h = old_header;
  h.encrypted = encrypt;
  // seal_secret_key refuses a buffer that is not exactly the sealed size.
  SecretBytes payload(payload_bytes(h), payload_bytes(h));
  if (encrypt) {
    Result<SecretBytes> pass = args.has("new-passphrase-file")
                                   ? passphrase_from_file(*args.get("new-passphrase-file"))
                                   : passphrase_from_terminal("New passphrase for " + *key_path + ": ", true);
    if (!pass.ok()) return pass.error();
    if (Result<void> ok = seal_secret_key(sk->span(), pass->view(), *scrypt, header_line(h), payload.span()); !ok.ok())
      return ok.error();
  } else {
    // Unencrypted, the payload is the key itself. It is moved in place of the buffer made above,
    // so no second copy is made.
    payload = std::move(sk.value());
  }
  const SecretBytes text = format_keyfile(h, payload.span(), key->comment);
  // The new file is staged beside the link's target, not beside the link.
  Result<StagedFile> staged = StagedFile::write(resolved(*key_path), text.span(), 0600);
  if (!staged.ok()) return staged.error();
  // The key file exists by now, since it was read above, so replacing is always allowed here.
  if (Result<void> ok = staged->install(true); !ok.ok()) return ok.error();
  std::printf("%s: %s\n", escaped(*key_path).c_str(),
              encrypt ? "encrypted under the new passphrase" : "NOT encrypted now");
  return {};
}

// The output path is settled and checked before the key is opened, so a bad output is refused
// before any passphrase is asked for. The key id check then comes before anything is written.
Result<void> rebuild_public_key(const Args &args) {
  if (!args.positional().empty()) return trouble("pubkey takes no file arguments (use -s NAME.sec)");
  Result<std::string> key_path = key_path_option(args, "secret-key", ".sec");
  if (!key_path.ok()) return key_path.error();
  std::string output = args.get("output").value_or("");
  // An empty -o counts as not given. k.sec becomes k.pub, but k.key becomes k.key.pub: only .sec
  // is replaced, any other extension is kept.
  if (output.empty()) {
    const std::filesystem::path p(*key_path);
    output = (p.extension() == ".sec" ? std::filesystem::path(p).replace_extension(".pub")
                                      : std::filesystem::path(p.string() + ".pub"))
                 .string();
  }
  const bool force = args.has("force");
  std::vector<ReadFile> read = passphrase_files(args);
  // The secret key joins the passphrase files as something the output must not overwrite. The text
  // beside the path describes the file.
  read.insert(read.begin(), {*key_path, "the secret key " + *key_path});
  if (Result<void> ok = check_not_read(output, read); !ok.ok()) return ok.error();
  // "-" is standard output, not a file of that name, so there is nothing to replace.
  if (output != "-" && !force && file_exists(output))
    return trouble(output + ": already exists (use --force to replace it)");
  Result<KeyFile> key = load_keyfile(*key_path, Kind::secret_key, std::nullopt);
  if (!key.ok()) return key.error();
  const Header kh = key->header;
  Result<SecretBytes> sk = open_secret_key(args, *key_path, *key);
  if (!sk.ok()) return sk.error();

  std::vector<uint8_t> pk(set_info(kh.set).public_key_bytes);
  if (scheme_calls(kh.set).public_key_from_secret(pk.data(), sk->data()) != VORLAN_OK)
    return trouble("rebuilding the public key failed");
  // The id is computed afresh from the rebuilt key and compared with the header. This also covers
  // a key stored unencrypted, which has no authentication tag to tie its header to it. A mismatch
  // is reported with rejected(), not trouble(), as with a wrong passphrase.
  if (key_id_of(pk) != kh.id)
    return rejected(*key_path + ": the key id in the header is not that of the key (the file was altered)");
  const SecretBytes text = format_keyfile(Header{Kind::public_key, kh.set, kh.id, false, false}, pk, key->comment);
  // Returns before the closing message, which would otherwise mix with the key text on standard
  // output.
  if (output == "-") return write_output(output, text.span());
  Result<StagedFile> staged = StagedFile::write(output, text.span(), 0644);
  if (!staged.ok()) return staged.error();
  // Passing force on lets install() refuse a file that appeared after the check above.
  if (Result<void> ok = staged->install(force); !ok.ok()) return ok.error();
  std::printf("public key: %s, key id %s\n", escaped(output).c_str(), kh.id.hex().c_str());
  return {};
}

}  // namespace

int passphrase_command(std::span<char *const> args) {
  return run_command(args, passphrase_rules, "passphrase", std::string(passphrase_help) + key_dir_help(),
                     change_passphrase);
}

int pubkey_command(std::span<char *const> args) {
  return run_command(args, pubkey_rules, "pubkey", std::string(pubkey_help) + key_dir_help(), rebuild_public_key);
}

}  // namespace vorlan::cli
