// What the subcommands share: reporting, loading key files, passphrases and
// the scheme's calls for a set.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/args.h"
#include "cli/files.h"
#include "cli/keyfile.h"
#include "cli/keyseal.h"
#include "cli/result.h"
#include "cli/secret.h"
#include "cli/sets.h"

namespace vorlan::cli {

// Prints "vorlan: MESSAGE" on standard error, the message escaped (text.h)
// so that a file name in it cannot start a line of its own; returns the
// error's status.
int report(const Error &e);

// A usage error of a subcommand: the message and a pointer to --help.
int usage_error(std::string_view command, const std::string &message);

// Parses the subcommand's options, handling --help, which must be the only
// argument. Returns the Args, or the status to exit with (0 after --help).
std::optional<Args> parse_or_exit(std::span<char *const> args, std::span<const OptionRule> rules,
                                  std::string_view command, std::string_view help, int &status);

// A subcommand: parses its options, answers --help, runs body; an error is
// reported and its status returned.
int run_command(std::span<char *const> args, std::span<const OptionRule> rules, std::string_view command,
                std::string_view help, Result<void> (*body)(const Args &));
// The same for a body that returns the exit status and reports its own errors.
int run_command(std::span<char *const> args, std::span<const OptionRule> rules, std::string_view command,
                std::string_view help, int (*body)(const Args &));

// Reads and parses a key or signature file of this kind (and set, if given).
// Every error names the file.
Result<KeyFile> load_keyfile(const std::string &path, Kind kind, std::optional<SetId> set);

// --passphrase-file and --new-passphrase-file, the files no output may be.
std::vector<ReadFile> passphrase_files(const Args &args);

// The passphrase from --passphrase-file if given, else from the terminal.
Result<SecretBytes> get_passphrase(const Args &args, const std::string &prompt, bool confirm);

// The scheme's secret key of a loaded secret key file, asking for its
// passphrase if it is encrypted.
Result<SecretBytes> open_secret_key(const Args &args, const std::string &path, KeyFile &key);

// Where keys live when -s and -p are not given: $VORLAN_KEY_DIR, else
// $HOME/.vorlan (Windows: %USERPROFILE%\.vorlan, platform.h); nullopt if
// neither variable is set.
//
// The key directory and the default keys in it are used only if nobody but
// this user or root can change them: owned by one of the two and writable by
// neither group nor others, as ssh wants its files. Whoever else could
// write there could put their own public key where the signer's was, or
// their own secret key where the user's was. A default secret key must not
// be readable by group or others either. Keys named by -s or -p are the
// user's choice and are not checked: they may well be someone else's file.
// Windows has no owner and mode bits, and the check passes there (platform.h).
inline constexpr const char *key_dir_variable = "VORLAN_KEY_DIR";
inline constexpr const char *default_key_name = "vorlan";
std::optional<std::string> key_directory();

// The key directory, if nobody else can change it (above); fix names the
// option that does without it.
Result<void> check_key_directory(const std::string &dir, std::string_view fix);

// The value of the option (e.g. "secret-key"), else the default key file
// NAME + suffix in the key directory, once it and the directory pass the
// checks above. A default key that is not there is an error that says how
// to make one or name another.
Result<std::string> key_path_option(const Args &args, std::string_view option, std::string_view suffix);

// The help text's lines on the default key directory, with the path it
// stands for in this environment.
std::string key_dir_help();

// A key pair's two files: both staged first, then moved into place, the
// secret key (mode 0600) first; a secret key whose public key cannot be
// installed is removed again.
Result<void> install_key_pair(const std::string &pub_path, const SecretBytes &pub_text, const std::string &sec_path,
                              const SecretBytes &sec_text, bool force);

// A new key pair's files pub_path and sec_path: the secret key sealed under
// the passphrase (null: stored unencrypted), both installed as above, and
// the lines that name them printed, with the commands that sign and verify
// with them.
Result<void> store_key_pair(const std::string &pub_path, const std::string &sec_path, SetId set,
                            std::span<const uint8_t> pk, SecretBytes &sk, const SecretBytes *passphrase,
                            const ScryptParams &scrypt, const std::optional<std::string> &comment, bool force);
// The same for NAME.pub and NAME.sec.
Result<void> store_key_pair(const std::string &name, SetId set, std::span<const uint8_t> pk, SecretBytes &sk,
                            const SecretBytes *passphrase, const ScryptParams &scrypt,
                            const std::optional<std::string> &comment, bool force);

// The library's calls for a set: its row of the table of the two sets.
using SchemeCalls = lib::api_set;
const SchemeCalls &scheme_calls(SetId set);

// -S/--set of keygen, import and kat: a set name in any case (parse_set),
// nullopt when none is given. -p (--public-key) is the public key in every
// command; -p with a set name is the old spelling of -S, kept where no
// public key file can be meant by a set name. keygen, where -p names the
// public key file it writes (p_names_a_file), takes any other value as that
// file, except one that begins like a set name ("p-II"), which is taken for
// a mistyped set; import and kat, which take no public key, refuse it.
Result<std::optional<SetId>> set_choice(const Args &args, bool p_names_a_file);
// The same with a default.
Result<SetId> set_option(const Args &args, bool p_names_a_file, SetId fallback = default_set);
// Whether -p holds a set name, the old spelling of -S.
bool p_names_a_set(const Args &args);

// --scrypt-log2n of keygen and passphrase: the cost of a new encryption,
// and its line of help.
Result<ScryptParams> scrypt_option(const Args &args);
std::string scrypt_help();

// The help text's paragraph on the default set.
extern const char *const set_help;

}  // namespace vorlan::cli
