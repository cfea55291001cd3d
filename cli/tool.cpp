/*
 * Holds what the commands share: turning arguments into an exit status, finding and opening key
 * files, storing new key pairs and choosing the parameter set. A command enters through
 * run_command, which parses the options, answers --help and calls the command's body. The body
 * takes a path from key_path_option, the parsed file from load_keyfile and the usable secret key
 * from open_secret_key, in that order, since each step needs the result before it. Failures travel
 * up as Error values and are printed by report or usage_error.
 */
#include "cli/tool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "cli/files.h"
#include "cli/keyseal.h"
#include "cli/passphrase.h"
#include "cli/platform.h"
#include "cli/text.h"

namespace vorlan::cli {

const char *const set_help =
    "  -S, --set SET             p-III (Vorlan-p-III, the default) or p-I\n"
    "                            (Vorlan-p-I), in any case; -p SET, the old\n"
    "                            spelling, is still taken.\n"
    "                            p-III is the default because a key is kept for\n"
    "                            years: its larger security margin is worth public\n"
    "                            keys and signatures 2.7 and 2.2 times the size of\n"
    "                            p-I's (39712 and 6176 bytes, against 14880 and\n"
    "                            2848).\n";

// Returns the status so a caller can print and leave in one statement. Escaping keeps a file name
// with a line feed in it on the one line.
int report(const Error &e) {
  std::fprintf(stderr, "vorlan: %s\n", escaped(e.message).c_str());
  return e.status;
}

int usage_error(std::string_view command, const std::string &message) {
  std::fprintf(stderr, "vorlan %.*s: %s\nTry 'vorlan %.*s --help'.\n", static_cast<int>(command.size()), command.data(),
               escaped(message).c_str(), static_cast<int>(command.size()), command.data());
  return exit_trouble;
}

// Gives the parsed Args, or nothing when the command is already over; status is set only in that
// second case.
std::optional<Args> parse_or_exit(std::span<char *const> args, std::span<const OptionRule> rules,
                                  std::string_view command, std::string_view help, int &status) {
  Result<Args> parsed = Args::parse(args, rules);
  if (!parsed.ok()) {
    status = usage_error(command, parsed.error().message);
    return std::nullopt;
  }
  // Help only when asked for alone: among other arguments it may be a file
  // name, and a help text with status 0 must never stand in for a check.
  if (parsed->has("help")) {
    if (args.size() != 1) {
      status = usage_error(command, "--help takes no other arguments (a file named -h goes after --)");
      return std::nullopt;
    }
    std::fwrite(help.data(), 1, help.size(), stdout);
    status = exit_ok;
    return std::nullopt;
  }
  return std::move(parsed.value());
}

// For a body that can only succeed or fail. The other overload is for one that works out its own
// status, as sign does over several files.
int run_command(std::span<char *const> args, std::span<const OptionRule> rules, std::string_view command,
                std::string_view help, Result<void> (*body)(const Args &)) {
  int status = exit_ok;
  std::optional<Args> parsed = parse_or_exit(args, rules, command, help, status);
  if (!parsed) return status;
  Result<void> done = body(*parsed);
  return done.ok() ? exit_ok : report(done.error());
}

int run_command(std::span<char *const> args, std::span<const OptionRule> rules, std::string_view command,
                std::string_view help, int (*body)(const Args &)) {
  int status = exit_ok;
  std::optional<Args> parsed = parse_or_exit(args, rules, command, help, status);
  return parsed ? body(*parsed) : status;
}

// An empty set accepts a key of either set. The text is held as SecretBytes because the file may
// contain a secret key, and is wiped on return; the parsed KeyFile goes to the caller.
Result<KeyFile> load_keyfile(const std::string &path, Kind kind, std::optional<SetId> set) {
  Result<SecretBytes> text = read_small_file(path);
  if (!text.ok()) return text.error();
  Result<KeyFile> file = parse_keyfile(text->view());
  if (!file.ok()) return about(path, file.error());
  if (Result<void> ok = expect_kind(*file, kind, set); !ok.ok()) return about(path, ok.error());
  return file;
}

std::vector<ReadFile> passphrase_files(const Args &args) {
  std::vector<ReadFile> files;
  for (const char *option : {"passphrase-file", "new-passphrase-file"})
    if (std::optional<std::string> path = args.get(option)) files.push_back({*path, "the passphrase file " + *path});
  return files;
}

Result<SecretBytes> get_passphrase(const Args &args, const std::string &prompt, bool confirm) {
  if (std::optional<std::string> path = args.get("passphrase-file")) return passphrase_from_file(*path);
  return passphrase_from_terminal(prompt, confirm);
}

// key is not const because an unencrypted payload is moved out, not copied: afterwards key holds
// no payload, so a second call would return an empty one. The header stays valid.
Result<SecretBytes> open_secret_key(const Args &args, const std::string &path, KeyFile &key) {
  const Header &kh = key.header;
  if (!kh.encrypted) return std::move(key.payload);
  Result<SecretBytes> pass = get_passphrase(args, "Passphrase for " + path + ": ", false);
  if (!pass.ok()) return pass.error();
  Result<SecretBytes> opened = unseal_secret_key(key.payload.span(), pass->view(), header_line(kh));
  if (!opened.ok()) return about(path, opened.error());
  return opened;
}

// The range comes from the limits on reading, so keygen writes nothing the
// tool would refuse to read.
std::string scrypt_help() {
  return "      --scrypt-log2n N      scrypt cost 2^N (default " + std::to_string(default_scrypt.log2_n) + "; " +
         std::to_string(min_log2_n) + " to " + std::to_string(max_log2_n) + "). Below 15\n" +
         "                            a stolen key file is cheaper to attack.\n";
}

Result<ScryptParams> scrypt_option(const Args &args) {
  ScryptParams params = default_scrypt;
  if (std::optional<std::string> v = args.get("scrypt-log2n")) {
    const Error wrong = trouble("--scrypt-log2n wants a number from " + std::to_string(min_log2_n) + " to " +
                                std::to_string(max_log2_n));
    // At most two digits reach std::stoul, so it cannot throw or overflow. A sign, a space or
    // "100" is refused here; the range of a number such as "99" is left to check_scrypt_params.
    const bool digits = !v->empty() && v->size() <= 2 && v->find_first_not_of("0123456789") == std::string::npos;
    if (!digits) return wrong;
    params.log2_n = static_cast<unsigned>(std::stoul(*v));
    if (Result<void> ok = check_scrypt_params(params); !ok.ok()) return wrong;
  }
  return params;
}

// A variable set to the empty string counts as unset; taken as it is, it would make the default
// key path start at "/".
std::optional<std::string> key_directory() {
  const char *dir = std::getenv(key_dir_variable);
  if (dir != nullptr && *dir != 0) return std::string(dir);
  return home_key_directory();
}

Result<void> check_key_directory(const std::string &dir, std::string_view fix) {
  return check_owner_and_mode(dir, "the key directory", 022, fix);
}

namespace {

// A default key that is not there: what to do instead, which a newcomer
// without keys needs more than the errno.
Error missing_default_key(const std::string &path, bool secret) {
  if (secret)
    return trouble("no secret key: " + path + " does not exist; make a key pair with 'vorlan keygen', or name " +
                   "the secret key with -s FILE");
  return trouble("no public key: " + path + " does not exist; name the signer's public key with -p FILE, or " +
                 "make a key pair of your own with 'vorlan keygen'");
}

}  // namespace

// A path given by option is returned at once; the directory and file checks apply to the default
// key alone.
Result<std::string> key_path_option(const Args &args, std::string_view option, std::string_view suffix) {
  if (std::optional<std::string> path = args.get(option)) return *path;
  const std::optional<std::string> dir = key_directory();
  if (!dir)
    return trouble("no --" + std::string(option) + " given, and no key directory: set " + key_dir_variable + " or " +
                   home_variable);
  const std::string fix = "name the key with --" + std::string(option);
  if (Result<void> ok = check_key_directory(*dir, fix); !ok.ok()) return ok.error();
  const std::string path = *dir + "/" + default_key_name + std::string(suffix);
  const bool secret = option == "secret-key";
  // 066 covers reading as well as writing by group and others, 022 writing only, because a public
  // key may be read by anyone: 0644 & 022 is 0, but 0644 & 066 is 044.
  if (Result<void> ok = check_owner_and_mode(path, secret ? "the default secret key" : "the default public key",
                                             secret ? 066 : 022, fix);
      !ok.ok())
    return ok.error();
  struct stat st {};
  // Only a missing path gets the advice on making or naming a key. If stat fails in another way
  // the path is returned, and the problem is left to whoever reads the file.
  if (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return missing_default_key(path, secret);
  return path;
}

std::string key_dir_help() {
  const std::optional<std::string> dir = key_directory();
  return std::string("Default keys: vorlan.sec and vorlan.pub in $") + key_dir_variable + ", else in " +
         home_key_directory_text + "\n(here: " + (dir ? escaped(*dir) : std::string("neither is set")) + ").\n" +
         key_check_help;
}

// Both texts are staged before either is installed, so a failure to write one is found before the
// first install begins. The public key is installed last.
Result<void> install_key_pair(const std::string &pub_path, const SecretBytes &pub_text, const std::string &sec_path,
                              const SecretBytes &sec_text, bool force) {
  Result<StagedFile> sec = StagedFile::write(sec_path, sec_text.span(), 0600);
  if (!sec.ok()) return sec.error();
  Result<StagedFile> pub = StagedFile::write(pub_path, pub_text.span(), 0644);
  if (!pub.ok()) return pub.error();
  if (Result<void> ok = sec->install(force); !ok.ok()) return ok.error();
  if (Result<void> ok = pub->install(force); !ok.ok()) {
    // Leave no secret key without its public key.
    remove_file(sec_path);
    return ok.error();
  }
  return {};
}

namespace {

// A path as one word of a shell command, to be pasted: as it is when it
// holds only characters no shell treats specially, else in single quotes.
// A path that needs escaping to be shown at all (text.h) is shown escaped.
std::string shell_word(const std::string &path) {
  const std::string shown = escaped(path);
  if (shown != path) return shown;
  const bool plain = !path.empty() && path.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789_@%+=:,./-") == std::string::npos;
  if (plain) return path;
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so the string is closed, an escaped quote
  // added and the string reopened: it's becomes 'it'\''s'.
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

Result<void> store_key_pair(const std::string &name, SetId set, std::span<const uint8_t> pk, SecretBytes &sk,
                            const SecretBytes *passphrase, const ScryptParams &scrypt,
                            const std::optional<std::string> &comment, bool force) {
  return store_key_pair(name + ".pub", name + ".sec", set, pk, sk, passphrase, scrypt, comment, force);
}

// Builds both files in memory, installs them and only then prints the paths. A null passphrase
// stores the secret key unencrypted, and sk is then moved from and left empty; with a passphrase
// the caller's sk keeps its bytes.
Result<void> store_key_pair(const std::string &pub_path, const std::string &sec_path, SetId set,
                            std::span<const uint8_t> pk, SecretBytes &sk, const SecretBytes *passphrase,
                            const ScryptParams &scrypt, const std::optional<std::string> &comment, bool force) {
  // One id, computed from the public key, goes into both headers, so the id a signature takes from
  // the secret key file matches the public key's.
  const KeyId id = key_id_of(pk);
  const Header pub_header{Kind::public_key, set, id, false};
  const Header sec_header{Kind::secret_key, set, id, passphrase != nullptr};
  // The size has to be given as well as the capacity: span covers size() bytes, and with size 0
  // the sealing would get no room to write into.
  SecretBytes sec_payload(payload_bytes(sec_header), payload_bytes(sec_header));
  if (passphrase != nullptr) {
    Result<void> sealed =
        seal_secret_key(sk.span(), passphrase->view(), scrypt, header_line(sec_header), sec_payload.span());
    if (!sealed.ok()) return sealed.error();
  } else {
    sec_payload = std::move(sk);
  }
  const SecretBytes sec_text = format_keyfile(sec_header, sec_payload.span(), comment);
  const SecretBytes pub_text = format_keyfile(pub_header, pk, comment);
  if (Result<void> ok = install_key_pair(pub_path, pub_text, sec_path, sec_text, force); !ok.ok()) return ok.error();
  std::printf("%s key pair, key id %s\npublic key: %s\nsecret key: %s (%s)\n", std::string(set_info(set).name).c_str(),
              id.hex().c_str(), escaped(pub_path).c_str(), escaped(sec_path).c_str(),
              passphrase != nullptr ? "encrypted" : "NOT encrypted");
  std::printf("sign with:   vorlan sign -s %s FILE\nverify with: vorlan verify -p %s FILE\n",
              shell_word(sec_path).c_str(), shell_word(pub_path).c_str());
  return {};
}

// p1 takes entry 0 and any other id entry 1, so this depends on the order of lib::api_sets.
const SchemeCalls &scheme_calls(SetId set) { return lib::api_sets[set == SetId::p1 ? 0 : 1]; }

bool p_names_a_set(const Args &args) {
  const std::optional<std::string> p = args.get("public-key");
  return p && parse_set(*p);
}

namespace {

// A value that was meant as a set (p-II, vorlan-p-V) and would otherwise
// quietly name a public key file: refused, ./NAME names such a file.
bool looks_like_a_set(std::string_view value) {
  // Case is ignored and only the start counts: P-V and p-key.pub match, while ./p-key.pub and
  // vorlan.pub do not.
  for (std::string_view prefix : {"p-", "vorlan-"})
    if (value.size() >= prefix.size() && same_ignoring_case(value.substr(0, prefix.size()), prefix)) return true;
  return false;
}

}  // namespace

// An ok Result with an empty optional means that no set was named, which leaves the choice to the
// caller. p_names_a_file says whether the command takes a public key file with -p; if not, a -p
// value that is no set is an error.
Result<std::optional<SetId>> set_choice(const Args &args, bool p_names_a_file) {
  const std::optional<std::string> set = args.get("set");
  const std::optional<std::string> p = args.get("public-key");
  const bool old_spelling = p_names_a_set(args);
  if (set && old_spelling) return trouble("-S and -p both name the set (-p SET is the old spelling of -S SET)");
  if (p && !old_spelling && !p_names_a_file)
    return trouble("unknown parameter set '" + *p + "' (use p-I or p-III; -p SET is the old spelling of -S SET)");
  if (p && !old_spelling && looks_like_a_set(*p))
    return trouble("unknown parameter set '" + *p + "' (use p-I or p-III; a public key file of that name is -p ./" +
                   *p + ")");
  // p counts only when it names a set, so the name of a public key file is not parsed as one. For
  // -p p-i, set is empty and name becomes "p-i", which gives p-I.
  const std::optional<std::string> name = set ? set : old_spelling ? p : std::nullopt;
  if (!name) return std::optional<SetId>();
  if (std::optional<SetId> id = parse_set(*name)) return std::optional<SetId>(*id);
  return trouble("unknown parameter set '" + *name + "' (use p-I or p-III)");
}

// fallback stands in for a missing choice, not for a wrong one: -S p-II is still an error.
Result<SetId> set_option(const Args &args, bool p_names_a_file, SetId fallback) {
  Result<std::optional<SetId>> set = set_choice(args, p_names_a_file);
  if (!set.ok()) return set.error();
  return set->value_or(fallback);
}

}  // namespace vorlan::cli
