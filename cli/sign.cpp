// vorlan sign: detached signatures of files, prehashed (the default) or over
// the raw bytes, and signed checksum lists.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

#include "cli/checksums.h"
#include "cli/commands.h"
#include "cli/digest.h"
#include "cli/files.h"
#include "cli/statement.h"
#include "cli/text.h"
#include "cli/tool.h"

namespace vorlan::cli {
namespace {

// The options listed here and the rules table below describe the same set, so a change to one
// needs the other. The 1024 MiB named for --whole is max_whole_message_bytes, 1 << 30 bytes.
constexpr std::string_view help_text =
    "Usage: vorlan sign [-s NAME.sec] [-o FILE.vsig] [-t TRUSTED] [-c COMMENT] [--whole]\n"
    "                   [--passphrase-file F] [-f] [--] FILE|- [FILE...]\n"
    "       vorlan sign [-s NAME.sec] --checksums LIST [--allow-outside] [options]\n"
    "                   [--] FILE...\n"
    "Signs each FILE (or standard input, for -) and writes its detached\n"
    "signature to FILE.vsig. The signature covers a statement of the file's\n"
    "SHAKE256 digest, the parameter set and the trusted comment, so the file is\n"
    "read once, in bounded memory, whatever its size. With --checksums, writes\n"
    "LIST, one line per FILE with its SHAKE256 digest, and signs LIST into\n"
    "LIST.vsig (check with vorlan verify --checksums LIST).\n"
    "With several FILEs (or --checksums), prints one line per signed file.\n"
    "An existing output is replaced if it is a vorlan signature (or checksum\n"
    "list); anything else only with --force. The output is never an input, the\n"
    "secret key or the passphrase file, under whatever name. A signature of\n"
    "standard input goes to standard output unless -o says otherwise.\n"
    "\n"
    "  -s, --secret-key FILE     the secret key\n"
    "  -o, --output FILE         where the signature goes (one FILE only); - for\n"
    "                            standard output\n"
    "  -t, --trusted-comment TEXT  signed with the file and shown by verify\n"
    "                            (default: \"signed <UTC time>, file <name>\")\n"
    "  -c, --comment TEXT        a comment line for the signature file; it is not\n"
    "                            signed and anyone can change it\n"
    "      --whole               sign the file's raw bytes, as the tool's first\n"
    "                            signatures did: no trusted comment, and the file\n"
    "                            must fit in memory (at most 1024 MiB)\n"
    "      --checksums LIST      write and sign a checksum list of the FILEs, which\n"
    "                            must be regular files\n"
    "      --allow-outside       let the list name absolute paths and paths with a\n"
    "                            .. component, which reach outside the directory\n"
    "                            the list is checked in\n"
    "      --passphrase-file FILE  read the key's passphrase from the first line of\n"
    "                            FILE instead of the terminal\n"
    "  -f, --force               replace an existing output that is not a vorlan\n"
    "                            signature\n"
    "  -h, --help                this text; only alone\n"
    "  --                        ends the options: the next argument is FILE even\n"
    "                            if it starts with -\n"
    "Comments are UTF-8 text of at most 1024 bytes without control characters.\n";

constexpr OptionRule rules[] = {
    {"secret-key", 's', true},   {"output", 'o', true},  {"comment", 'c', true},       {"trusted-comment", 't', true},
    {"whole", 0, false},         {"checksums", 0, true}, {"passphrase-file", 0, true}, {"force", 'f', false},
    {"allow-outside", 0, false}, {"help", 'h', false},
};

// The raw-message signature hashes the message on every signing attempt, so
// it is held in memory, up to this size.
constexpr uint64_t max_whole_message_bytes = uint64_t{1} << 30;

// Whether output may be written: never onto a file read (check_not_read),
// and over an existing file only if is_replaceable says so, or with force.
Result<void> check_output(const std::string &output, const std::vector<ReadFile> &read, bool force,
                          bool (*is_replaceable)(std::string_view), std::string_view what) {
  // Standard output, or a name nothing exists under, has no old content to lose, so the checks
  // below do not apply.
  if (output == "-" || !entry_id(output)) return {};
  // Comes before the force test, so --force cannot make the tool write over an input, the key or
  // the passphrase file.
  if (Result<void> ok = check_not_read(output, read); !ok.ok()) return ok;
  if (force) return {};
  // An output that cannot be read as a regular file gives no content to judge, and is refused just
  // as foreign content is.
  const std::optional<SecretBytes> existing = read_regular_file(output);
  if (!existing || !is_replaceable(existing->view()))
    return trouble(output + ": exists and is not " + std::string(what) + " (use --force to replace it)");
  return {};
}

// The whole text has to parse, and as a signature: a public or secret key file parses too, but its
// kind keeps it from being replaced without --force.
bool is_signature(std::string_view text) {
  Result<KeyFile> file = parse_keyfile(text);
  return file.ok() && file->header.kind == Kind::signature;
}

bool is_list(std::string_view text) { return is_vorlan_checksums(text); }

// "signed 2025-01-31 12:00:00 UTC, file rel.tar"
std::string default_trusted_comment(const std::string &input) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &utc);
  // Only the last path component goes in: /tmp/build/rel.tar gives "file rel.tar", and the
  // signer's directories stay out of the signature file.
  const std::string name = input == "-" ? "standard input"
                                        : "file " + printable(std::filesystem::path(input).filename().string());
  std::string c = std::string("signed ") + when + " UTC, " + name;
  if (c.size() > max_comment_bytes) c.resize(max_comment_bytes);  // a name cut short; a whole character or '?'
  // This second pass repairs a character the cut has split. It puts one '?' for one or more bytes,
  // so the text cannot grow past the limit again.
  return printable(c);
}

// What stays the same for every job of one run. args and sk are references, so sign's Args and the
// opened key must outlive the Signer.
struct Signer {
  const Args &args;
  SetId set;
  KeyId id;
  const SecretBytes &sk;
  std::optional<std::string> comment;
  std::optional<std::string> trusted;  // -t
  bool whole;

  // Signs one input and writes its signature file. The write comes last, so a failed read or
  // signing leaves an existing output as it was.
  Result<void> sign_file(const std::string &input, const std::string &output) const {
    std::vector<uint8_t> sig(set_info(set).signature_bytes);
    std::optional<std::string> tc;
    if (whole) {
      Result<std::vector<uint8_t>> m = read_whole_message(input, max_whole_message_bytes);
      if (!m.ok()) return m.error();
      const int r = scheme_calls(set).signature(sig.data(), m->data(), m->size(), sk.data());
      if (r == VORLAN_ERR_RESERVED_PREFIX)
        return trouble((input == "-" ? "standard input" : input) +
                       ": begins like a vorlan statement; a whole-message signature of it would pass for a "
                       "prehashed one, so it is signed only without --whole");
      if (r != VORLAN_OK) return trouble("signing failed");
    } else {
      Result<FileDigest> d = digest_file(input);
      if (!d.ok()) return d.error();
      // The default is built for each file as it is signed, so in a run over many files the times
      // may differ from one signature to the next.
      tc = trusted.value_or(default_trusted_comment(input));
      if (scheme_calls(set).statement_signature(sig.data(), d->data(), tc->data(), tc->size(), sk.data()) != VORLAN_OK)
        return trouble("signing failed");
    }
    // A signature file is not encrypted, hence the false. The last flag is true for a signature
    // over the statement, which is also when tc holds a comment.
    const Header h{Kind::signature, set, id, false, !whole};
    return write_output(output, format_keyfile(h, sig, comment, tc).span());
  }
};

// Checks -c and -t before the key is touched. A -t with --whole is refused and not dropped, since
// a signature of the raw bytes would not cover it.
Result<void> check_texts(const Args &args) {
  if (std::optional<std::string> c = args.get("comment"))
    if (Result<void> ok = check_comment(*c); !ok.ok()) return ok.error();
  if (std::optional<std::string> t = args.get("trusted-comment")) {
    if (args.has("whole")) return trouble("--whole signs only the file's bytes: it has no trusted comment (-t)");
    if (Result<void> ok = check_trusted_comment(*t); !ok.ok()) return ok.error();
  }
  return {};
}

// Works in three stages: the argument checks, then the key file and the inputs and outputs, then
// the passphrase and the signing. Only the last stage writes files, so a refusal before it leaves
// the disk unchanged.
int sign(const Args &args) {
  const std::vector<std::string> &files = args.positional();
  const std::optional<std::string> list = args.get("checksums");
  if (files.empty()) return report(trouble("sign needs a FILE (or - for standard input)"));
  const bool has_stdin = std::find(files.begin(), files.end(), "-") != files.end();
  if (has_stdin && (files.size() > 1 || list))
    return report(trouble("standard input (-) is signed alone, and not into a checksum list"));
  if (args.has("output") && (files.size() > 1 || list))
    return report(trouble("-o names the signature of one FILE; with several, each goes to FILE.vsig"));
  if (list && args.has("whole")) return report(trouble("a checksum list is signed prehashed: no --whole"));
  if (!list && args.has("allow-outside")) return report(trouble("--allow-outside is for the names of --checksums"));
  if (Result<void> ok = check_texts(args); !ok.ok()) return report(ok.error());
  Result<std::string> key_path = key_path_option(args, "secret-key", ".sec");
  if (!key_path.ok()) return report(key_path.error());

  // No set is asked for: the key file's header decides which set signs.
  Result<KeyFile> key = load_keyfile(*key_path, Kind::secret_key, std::nullopt);
  if (!key.ok()) return report(key.error());
  // Nothing below should cost a passphrase: files that cannot be read,
  // outputs that would be refused.
  const bool force = args.has("force");
  std::vector<ReadFile> read = {{*key_path, "the secret key " + *key_path}};
  for (const std::string &f : files) read.push_back({f, "the file being signed"});
  for (ReadFile &p : passphrase_files(args)) read.push_back(std::move(p));
  std::vector<std::pair<std::string, std::string>> jobs;  // input, output
  if (list) {
    // The list is the only job: the FILEs are digested into it, and the one signature made is over
    // LIST, in LIST.vsig.
    jobs.emplace_back(*list, *list + std::string(signature_extension));
    if (Result<void> ok = check_output(*list, read, force, is_list, "a vorlan checksum list"); !ok.ok())
      return report(ok.error());
    for (const std::string &f : files)
      if (Result<void> ok = check_listed_file(f, args.has("allow-outside")); !ok.ok()) return report(ok.error());
  } else {
    for (const std::string &f : files)
      jobs.emplace_back(f, args.get("output").value_or(f == "-" ? "-" : f + std::string(signature_extension)));
  }
  for (const auto &[input, output] : jobs) {
    // LIST is not opened here because this run has yet to write it. Without --checksums, list is
    // empty and compares unequal to every input.
    if (input != "-" && input != list)
      if (Result<InputStream> in = InputStream::open(input); !in.ok()) return report(in.error());
    if (Result<void> ok = check_output(output, read, force, is_signature, "a vorlan signature"); !ok.ok())
      return report(ok.error());
  }

  // For an unencrypted key this moves the payload out of key, so only its header may be used from
  // here on.
  Result<SecretBytes> sk = open_secret_key(args, *key_path, *key);
  if (!sk.ok()) return report(sk.error());
  const Header &kh = key->header;
  const Signer signer{args, kh.set, kh.id, *sk, args.get("comment"), args.get("trusted-comment"), args.has("whole")};

  // LIST has to be written before the loop, since sign_file reads it back by name to digest it.
  if (list) {
    Result<std::string> text = make_checksums(files, args.has("allow-outside"));
    if (!text.ok()) return report(text.error());
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t *>(text->data()), text->size());
    if (Result<void> ok = write_output(*list, bytes); !ok.ok()) return report(ok.error());
  }
  // A failed file does not stop the others, and the highest status is returned: if the second of
  // three fails with 2, the statuses 0, 2, 0 give 2.
  int worst = exit_ok;
  for (const auto &[input, output] : jobs) {
    Result<void> done = signer.sign_file(input, output);
    // A single FILE without a list succeeds silently, which keeps standard output free for a
    // signature sent there.
    if (!done.ok())
      worst = std::max(worst, report(done.error()));
    else if (jobs.size() > 1 || list)
      std::printf("%s: signed, %s\n", escaped(input).c_str(), escaped(output).c_str());
  }
  return worst;
}

}  // namespace

// The key directory text is added at run time because it depends on the environment. sign returns
// an int, which picks the run_command overload that passes the status through.
int sign_command(std::span<char *const> args) {
  return run_command(args, rules, "sign", std::string(help_text) + key_dir_help(), sign);
}

}  // namespace vorlan::cli
