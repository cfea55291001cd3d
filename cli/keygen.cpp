// vorlan keygen: a key pair in NAME.pub and NAME.sec.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "cli/commands.h"
#include "cli/files.h"
#include "cli/keyseal.h"
#include "cli/platform.h"
#include "cli/text.h"
#include "cli/tool.h"

namespace vorlan::cli {
namespace {

// The help text is cut into three pieces so that keygen_command can put set_help after this one
// and scrypt_help() after help_tail, texts that are kept elsewhere.
constexpr std::string_view help_head =
    "Usage: vorlan keygen [-S p-I|p-III] [-o NAME | -p FILE.pub -s FILE.sec]\n"
    "                     [-c COMMENT] [--force] [--passphrase-file FILE | --no-passphrase]\n"
    "Generates a key pair: NAME.pub, the public key to hand out, and NAME.sec,\n"
    "the secret key, created readable by its owner only (mode 0600) and\n"
    "encrypted under a passphrase asked for twice at the terminal. Prints the\n"
    "commands that sign and verify with them.\n"
    "\n";
constexpr std::string_view help_tail =
    "  -o, --output NAME         write NAME.pub and NAME.sec (default: vorlan in\n"
    "                            the key directory, below)\n"
    "  -p, --public-key FILE     write the public key to FILE instead of NAME.pub\n"
    "                            (a set name here is taken as -S SET)\n"
    "  -s, --secret-key FILE     write the secret key to FILE instead of NAME.sec\n"
    "  -c, --comment TEXT        a comment line for both files; it is not signed\n"
    "                            and anyone can change it\n"
    "  -f, --force               replace existing files\n"
    "      --passphrase-file FILE  read the passphrase from the first line of FILE\n"
    "      --no-passphrase       store the secret key unencrypted\n";
constexpr std::string_view help_end = "  -h, --help                this text; only alone\n";

// The flag marks an option that takes a value, and a 0 in place of the letter means the option has
// a long form only.
constexpr OptionRule rules[] = {
    {"set", 'S', true},        {"public-key", 'p', true}, {"secret-key", 's', true},    {"output", 'o', true},
    {"comment", 'c', true},    {"force", 'f', false},     {"passphrase-file", 0, true}, {"no-passphrase", 0, false},
    {"scrypt-log2n", 0, true}, {"help", 'h', false},
};

// -o, else vorlan in the key directory, which is made (mode 0700) if it is
// missing.
Result<std::string> keygen_name(const Args &args) {
  // A given name is used as it stands, so with -o the key directory is neither made nor checked.
  if (std::optional<std::string> name = args.get("output")) return *name;
  const std::optional<std::string> dir = key_directory();
  if (!dir)
    return trouble(std::string("no -o NAME given, and no key directory: set ") + key_dir_variable + " or " +
                   home_variable);
  // EEXIST is the normal case from the second run on. It does not show what is there, so the check
  // below runs for a new and an old directory alike.
  if (!make_private_directory(*dir) && errno != EEXIST)
    return trouble(*dir + ": cannot create the key directory: " + std::strerror(errno));
  if (Result<void> ok = check_key_directory(*dir, "name the keys with --output"); !ok.ok()) return ok.error();
  // No suffix yet: keygen_paths adds .pub or .sec.
  return *dir + "/" + default_key_name;
}

// The directory entry a path names once its directory's symbolic links are
// followed: two paths to one entry give the same.
std::filesystem::path entry_of(const std::string &path) {
  // Making the path absolute gives a bare name such as a.sec a parent directory to resolve, and
  // normalising makes ./a.sec and a.sec equal.
  const std::filesystem::path p = std::filesystem::absolute(path).lexically_normal();
  std::error_code ec;
  // weakly_canonical also accepts a directory that does not exist yet. Only the directory is
  // resolved, not the last name: if d links to /k, then d/a.sec and /k/a.sec both give /k/a.sec,
  // while a link called a.sec stays an entry of its own.
  const std::filesystem::path dir = std::filesystem::weakly_canonical(p.parent_path(), ec);
  // If the directory cannot be resolved, the comparison falls back to the normalised text of the
  // path.
  return ec ? p : dir / p.filename();
}

// Where the two halves of the pair go. keygen_paths returns it only when the paths name different
// entries.
struct KeyPaths {
  std::string pub, sec;
};

// -p and -s name one file each; the other comes from the name keygen_name
// gives, so the key directory is made only when a file goes there.
Result<KeyPaths> keygen_paths(const Args &args) {
  // When the value of -p is a set name it is no path, so the public key path counts as not given
  // and comes from the name below.
  std::optional<std::string> pub = p_names_a_set(args) ? std::nullopt : args.get("public-key");
  std::optional<std::string> sec = args.get("secret-key");
  // Only all three together are refused. With -o k -s /safe/k.sec the name still supplies the
  // missing half, giving k.pub and /safe/k.sec.
  if (pub && sec && args.has("output")) return trouble("-o NAME names files that -p and -s already name");
  if (!pub || !sec) {
    Result<std::string> name = keygen_name(args);
    if (!name.ok()) return name.error();
    if (!pub) pub = *name + ".pub";
    if (!sec) sec = *name + ".sec";
  }
  // The public key installed over the secret one would lose the key.
  if (entry_of(*pub) == entry_of(*sec)) return trouble(*pub + ": names both the public and the secret key");
  return KeyPaths{*pub, *sec};
}

// Options, paths and existing files are checked first, then the passphrase is asked for, and only
// then is a key made and stored. A mistake in the command line therefore costs no typed passphrase
// and leaves no key file behind.
Result<void> keygen(const Args &args) {
  if (!args.positional().empty()) return trouble("keygen takes no file arguments (use -o NAME)");
  Result<SetId> set = set_option(args, true);
  if (!set.ok()) return set.error();
  Result<KeyPaths> paths = keygen_paths(args);
  if (!paths.ok()) return paths.error();
  const std::string &pub_path = paths->pub, &sec_path = paths->sec;
  const std::optional<std::string> comment = args.get("comment");
  if (comment)
    if (Result<void> ok = check_comment(*comment); !ok.ok()) return ok.error();
  // Encryption is the default; only the explicit option turns it off.
  const bool encrypt = !args.has("no-passphrase");
  if (!encrypt && args.has("passphrase-file"))
    return trouble("--no-passphrase and --passphrase-file exclude each other");
  Result<ScryptParams> scrypt = scrypt_option(args);
  if (!scrypt.ok()) return scrypt.error();
  const bool force = args.has("force");
  // Refuse before asking for a passphrase; install() checks again atomically.
  for (const std::string &path : {sec_path, pub_path}) {
    // An output must not be a passphrase file this run reads, or the new key would overwrite it.
    // This comes before the existence test and does not look at --force, so --force cannot
    // override it.
    if (Result<void> ok = check_not_read(path, passphrase_files(args)); !ok.ok()) return ok.error();
    if (!force && file_exists(path)) return trouble(path + ": already exists (use --force to replace it)");
  }

  // Stays empty without encryption. The call at the end then passes a null pointer instead, so "no
  // passphrase" is never confused with an empty one.
  SecretBytes passphrase;
  if (encrypt) {
    Result<SecretBytes> p = get_passphrase(args, "New passphrase for " + sec_path + ": ", true);
    if (!p.ok()) return p.error();
    passphrase = std::move(p.value());
  }

  const SetInfo &info = set_info(*set);
  // keypair gets bare pointers without lengths, so both buffers must have the sizes of the very
  // set whose keypair is called.
  std::vector<uint8_t> pk(info.public_key_bytes);
  SecretBytes sk(info.secret_key_bytes, info.secret_key_bytes);
  if (scheme_calls(*set).keypair(pk.data(), sk.data()) != VORLAN_OK) return trouble("key generation failed");

  // force goes along because the check above is only an early one: a file may appear while the
  // passphrase is being typed.
  return store_key_pair(pub_path, sec_path, *set, pk, sk, encrypt ? &passphrase : nullptr, *scrypt, comment, force);
}

}  // namespace

int keygen_command(std::span<char *const> args) {
  const std::string help = std::string(help_head) + set_help + std::string(help_tail) + scrypt_help() +
                           std::string(help_end) + key_dir_help();
  return run_command(args, rules, "keygen", help, keygen);
}

}  // namespace vorlan::cli
