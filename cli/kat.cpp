// vorlan kat: the known-answer checker and generator of programs/, run over
// libvorlan's _derand calls with the seeded generator's draws (the first 32
// bytes of a record for key generation, the next 32 for signing), so the tool
// carries one copy of the scheme. kat_generate is this same generate command.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "cli/commands.h"
#include "cli/files.h"
#include "cli/tool.h"
#include "programs/kat_check_impl.h"
#include "programs/kat_write.h"
#include "random/kat_rng.h"
#include "scheme/params_p1.hpp"
#include "scheme/params_p3.hpp"
#include "vorlan/vorlan.h"

namespace vorlan::cli {
namespace {

constexpr std::string_view help =
    "Usage: vorlan kat verify [-p p-I|p-III] FILE\n"
    "       vorlan kat generate [-p p-I|p-III] [-n COUNT] [-o FILE]\n"
    "verify checks a known-answer response file against the scheme and prints\n"
    "\"Known Answer Tests PASSED.\" or the first disagreement, as kat_verify does;\n"
    "without -p the set is the one the file's title line (\"# Vorlan-p-I\") names,\n"
    "else p-III. Exit status: 0 passed, 255 unreadable file, 254 a differing\n"
    "field, 253 an unusable field, 252 the scheme failed.\n"
    "generate writes records 0 .. COUNT-1 (default 100, at most 100000) from the\n"
    "seeded generator started with the bytes 00 01 .. 2F to FILE (written under\n"
    "a temporary name, then moved into place) or, without -o or with -o -,\n"
    "standard output. The program kat_generate is this command. Exit status:\n"
    "0, 2 usage or output failed, 3 the scheme failed.\n"
    "\n"
    "  -p, --set SET     p-III (the default) or p-I\n"
    "  -n, --count N     records to generate\n"
    "  -o, --output FILE where to write them\n"
    "  -h, --help        this text\n";

// One table serves both subcommands, so an option that only one of them takes still parses for the
// other. kat_verify therefore refuses -n and -o itself, and kat_generate refuses a file argument.
constexpr OptionRule rules[] = {
    {"set", 'p', true}, {"count", 'n', true}, {"output", 'o', true}, {"help", 'h', false}};

// Kept apart from the status for usage and output failures, so a script can tell a failing scheme
// from a full disk.
constexpr int generate_scheme_failed = 3;

// libvorlan's calls for a set.
template <class P>
struct library;
// The primary template is declared without a body, so using a set that has no specialization here
// fails to compile.
template <>
struct library<P1> {
  static constexpr auto keypair_derand = vorlan_p1_keypair_derand;
  static constexpr auto signature_derand = vorlan_p1_signature_derand;
  static constexpr auto open = vorlan_p1_open;
};
template <>
struct library<P3> {
  static constexpr auto keypair_derand = vorlan_p3_keypair_derand;
  static constexpr auto signature_derand = vorlan_p3_signature_derand;
  static constexpr auto open = vorlan_p3_open;
};

// The checker's and writer's scheme calls: what crypto_sign_keypair and
// crypto_sign do with the seeded generator as randombytes, through libvorlan.
template <class P>
struct library_ops {
  using set = P;
  // Takes exactly one draw of VORLAN_SEED_BYTES from the generator. The draws must keep their
  // number and order, one here and one in sign, because an extra or missing draw shifts the values
  // that later calls receive.
  static int keypair(uint8_t *pk, uint8_t *sk) {
    uint8_t seed[VORLAN_SEED_BYTES];
    randombytes(seed, sizeof seed);
    return library<P>::keypair_derand(pk, sk, seed);
  }
  // Builds the signed message as signature first, message behind it: a 33-byte message gives
  // *smlen = P::signature_bytes + 33. The caller's sm must have room for that sum. On failure the
  // scheme's code is returned and *smlen is left untouched.
  static int sign(uint8_t *sm, uint64_t *smlen, const uint8_t *m, uint64_t mlen, const uint8_t *sk) {
    uint8_t rnd[VORLAN_SEED_BYTES];
    randombytes(rnd, sizeof rnd);
    const int r = library<P>::signature_derand(sm, m, mlen, sk, rnd);
    if (r != VORLAN_OK) return r;
    // memcpy may not be given a null pointer even for zero bytes, and an empty message may come
    // with one.
    if (mlen != 0) std::memcpy(sm + P::signature_bytes, m, mlen);
    *smlen = mlen + P::signature_bytes;
    return VORLAN_OK;
  }
  static int open(uint8_t *m, uint64_t *mlen, const uint8_t *sm, uint64_t smlen, const uint8_t *pk) {
    return library<P>::open(m, mlen, sm, smlen, pk);
  }
  // The memory comes zeroed and must be released with free; null means the allocation failed.
  static void *allocate(size_t n) { return calloc(n, 1); }
};

// The set a response file's title line names, if it names one.
std::optional<SetId> title_set(const std::string &path) {
  // A file that cannot be opened makes getline fail, so it ends as "no set named" and the checker
  // is left to deal with the path.
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line) || !line.starts_with("# ")) return std::nullopt;
  // The whole rest of the line must equal a set's name: "# Vorlan-p-I" matches, while a trailing
  // space or carriage return does not and leads to the default set.
  for (const SetInfo &s : set_table)
    if (line.substr(2) == s.name) return s.id;
  return std::nullopt;
}

// The checker's result is returned unchanged as the exit status, which is how the codes in the
// help text reach the shell.
int kat_verify(const Args &args) {
  if (args.positional().size() != 1 || args.has("count") || args.has("output"))
    return usage_error("kat verify", "takes [-p SET] and one FILE");
  const std::string &path = args.positional()[0];
  // The title line is read even when -p is given, but it serves only as the fallback value, so -p
  // wins over it.
  Result<SetId> set = set_option(args, title_set(path).value_or(default_set));
  if (!set.ok()) return usage_error("kat verify", set.error().message);
  const int r = *set == SetId::p1 ? detail::check_response_file<library_ops<P1>>(path.c_str(), stdout)
                                  : detail::check_response_file<library_ops<P3>>(path.c_str(), stdout);
  std::fflush(stdout);
  return r;
}

// Turns the run-time set into a template instance; the result is one of the kat_write_ codes.
int write_records(SetId set, FILE *out, int count) {
  return set == SetId::p1 ? kat_write_file<library_ops<P1>>(out, count) : kat_write_file<library_ops<P3>>(out, count);
}

// The records to FILE, staged beside it: a symlink there is replaced, never
// followed, and a failed run leaves no partial file.
Result<void> write_file_staged(SetId set, const std::string &path, int count, int &written) {
  Result<StagedFile> staged = StagedFile::create(path, 0644);
  if (!staged.ok()) return staged.error();
  // fclose closes the descriptor beneath its stream. Giving the stream a duplicate leaves the
  // staged file its own descriptor for close and install.
  const int fd = ::dup(staged->fd());
  FILE *out = fd < 0 ? nullptr : ::fdopen(fd, "w");
  if (out == nullptr) {
    // No stream took over the duplicate, so it has to be closed by hand.
    if (fd >= 0) ::close(fd);
    return trouble(path + ": cannot write: " + std::strerror(errno));
  }
  written = write_records(set, out, count);
  // Buffered output may reach the file only in fclose, so its result must be known before the file
  // is moved into place.
  const bool flushed = std::fclose(out) == 0;
  // A scheme failure is no output error: it goes back through written, and the return comes before
  // install, so the target path is not replaced.
  if (written == kat_write_scheme_failed) return {};
  if (written != kat_write_ok || !flushed) return trouble("writing " + path + " failed");
  // Closing comes before install, so that an error reported on close still stops the replacement.
  if (Result<void> closed = staged->close(); !closed.ok()) return closed;
  return staged->install(true);
}

int kat_generate(const Args &args) {
  if (!args.positional().empty()) return usage_error("kat generate", "takes no FILE argument (use -o FILE)");
  Result<SetId> set = set_option(args);
  if (!set.ok()) return usage_error("kat generate", set.error().message);
  int count = 100;
  if (std::optional<std::string> n = args.get("count")) {
    // Six digits at most keep std::stoi within int, since 999999 fits. Signs and spaces are
    // refused, and so is "0000100" for its seven characters. Zero is accepted.
    const bool digits = !n->empty() && n->size() <= 6 && n->find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::stoi(*n) > kat_max_records) return usage_error("kat generate", "bad number of records " + *n);
    count = std::stoi(*n);
  }
  int written = kat_write_ok;
  if (const std::optional<std::string> path = args.get("output"); path && *path != "-") {
    // Only staging and output errors arrive in done; a scheme failure is still waiting in written
    // and is handled below for both branches.
    if (Result<void> done = write_file_staged(*set, *path, count, written); !done.ok()) return report(done.error());
  } else {
    written = write_records(*set, stdout, count);
    // A failed flush counts as an output failure, but it must not hide a scheme failure already
    // recorded.
    if (std::fflush(stdout) != 0 && written == kat_write_ok) written = kat_write_output_failed;
    if (written == kat_write_output_failed) return report(trouble("writing standard output failed"));
  }
  if (written == kat_write_scheme_failed) {
    std::fputs("vorlan: key generation or signing failed\n", stderr);
    return generate_scheme_failed;
  }
  return exit_ok;
}

}  // namespace

int kat_command(std::span<char *const> args) {
  if (args.empty()) return usage_error("kat", "needs verify or generate");
  const std::string_view what = args[0];
  if (what == "--help" || what == "-h") {
    std::fwrite(help.data(), 1, help.size(), stdout);
    return exit_ok;
  }
  // Checked before the options are parsed, so a misspelt subcommand is reported as such and not as
  // a bad option.
  if (what != "verify" && what != "generate") return usage_error("kat", "needs verify or generate");
  int status = exit_ok;
  // An empty result means the run ends here, with status holding the exit code to return.
  std::optional<Args> parsed = parse_or_exit(args.subspan(1), rules, "kat", help, status);
  if (!parsed) return status;
  return what == "verify" ? kat_verify(*parsed) : kat_generate(*parsed);
}

}  // namespace vorlan::cli
