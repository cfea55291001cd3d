// vorlan verify: checks detached signatures of files, many at once on all
// cores, and signed checksum lists.
#include <algorithm>
#include <cstdio>

#include "cli/checksums.h"
#include "cli/commands.h"
#include "cli/digest.h"
#include "cli/files.h"
#include "cli/statement.h"
#include "cli/text.h"
#include "cli/tool.h"
#include "lib/file_verify.hpp"

namespace vorlan::cli {
namespace {

// run_command prints this text with key_dir_help() appended. The exit statuses promised here come
// from Printer, which keeps the largest status it has seen, so changing a status means changing
// this text too.
constexpr std::string_view help_text =
    "Usage: vorlan verify [-p NAME.pub] [-x FILE.vsig] [-H] [-q | -Q] [--json] [-j N]\n"
    "                     [--] FILE|- [FILE...]\n"
    "       vorlan verify [-p NAME.pub] --checksums LIST [-x LIST.vsig] [-H]\n"
    "                     [--allow-outside] [FILE...]\n"
    "Checks the detached signature FILE.vsig of each FILE (or of standard input,\n"
    "for -, which needs -x); where there is no FILE.vsig, a vorlan signature\n"
    "FILE.sig (the tool's first name for them) is used. Prehashed and whole-message signatures are both accepted,\n"
    "as their header says, unless -H. Files are read once, in bounded memory.\n"
    "With --checksums, checks LIST's signature and then every file LIST names (or\n"
    "only the FILEs given) against its digest there. LIST is the tool's own list\n"
    "(vorlan sign --checksums) or what sha256sum or sha512sum wrote, with or\n"
    "without --tag, signed with vorlan sign LIST. A name there must be a\n"
    "regular file, and one that reaches outside the current directory (an\n"
    "absolute path, a .. component) is refused unless --allow-outside.\n"
    "Output: on standard output, \"Signature verified\" and the trusted comment\n"
    "for one FILE, one line per good file for several; the reasons for the\n"
    "others on standard error. In these lines a backslash in a\n"
    "file name shows as \\\\, a tab, line feed or carriage return as \\t, \\n, \\r,\n"
    "and any other control character or byte that is not UTF-8 as \\xHH.\n"
    "Exit status: the worst of the files: 0 all good; 1 a signature or digest\n"
    "that does not match (another key, an altered file, a malformed signature,\n"
    "a whole-message signature under -H); 2 usage errors, unreadable files or\n"
    "an unusable public key.\n"
    "\n"
    "  -p, --public-key FILE  the signer's public key\n"
    "  -x, --signature FILE   the signature (one FILE only; default FILE.vsig)\n"
    "  -H, --prehashed-only   refuse whole-message signatures (made with\n"
    "                         sign --whole, and the tool's first signatures)\n"
    "  -q, --quiet            print nothing for good signatures\n"
    "  -Q, --comment-only     print only the trusted comment of each good\n"
    "                         signature, on standard output\n"
    "      --json             one JSON object per file on standard output:\n"
    "                         file, status (verified, rejected, error), exit,\n"
    "                         key_id, trusted_comment, reason; a byte HH of a name\n"
    "                         that is not UTF-8 as \\udcHH\n"
    "      --checksums LIST   check a signed checksum list\n"
    "      --allow-outside    check its absolute names and those with a ..\n"
    "                         component too\n"
    "  -j, --threads N        verify on N threads (default: one per core)\n"
    "  -h, --help             this text; only alone, anything else with it is a\n"
    "                         usage error\n"
    "  --                     ends the options: the next argument is FILE even if\n"
    "                         it starts with -\n";

// Each rule gives the long name, the short letter (0 when there is only a long form) and whether a
// value follows. The functions below look options up by the long name, so renaming one here means
// renaming it in their args.get and args.has calls.
constexpr OptionRule rules[] = {
    {"public-key", 'p', true},    {"signature", 'x', true},    {"quiet", 'q', false},
    {"comment-only", 'Q', false}, {"json", 0, false},          {"checksums", 0, true},
    {"threads", 'j', true},       {"allow-outside", 0, false}, {"prehashed-only", 'H', false},
    {"help", 'h', false}};

// Files whose signatures are checked in one verify_batch call: enough to keep
// every core busy, few enough that their signatures and statements stay small.
constexpr size_t batch_files = 256;
// A checksum list is held in memory while its signature and entries are checked.
constexpr size_t max_list_bytes = size_t{16} << 20;

// What became of one file.
struct Checked {
  std::string file;                            // as given; "-" is standard input
  Error error{exit_ok, ""};                    // status exit_ok: verified
  std::optional<std::string> trusted_comment;  // of a verified prehashed signature
  std::optional<KeyId> key_id;                 // of the signature, once read
  bool listed = false;                         // an entry of a checksum list: a digest, no signature
};

// The output choices Printer reads. verify refuses quiet together with comment_only, but json may
// be combined with either and then takes precedence.
struct Options {
  bool quiet, comment_only, json;
  unsigned threads;
};

// The public key and what the checks of every file share.
struct Verifier {
  // Kept for the messages, where failure names the public key file beside the signature file.
  std::string key_path;
  KeyFile key;
  // Passed on to verify_batch as it is; 0, from threads_option, stands for the default of one
  // thread per core.
  unsigned threads;
  unsigned flags;  // VORLAN_FILE_PREHASHED_ONLY under -H

  // The public key's set picks the row of calls. That fits every signature that reaches the batch,
  // because load_signature has already turned away those of another set.
  const SchemeCalls &calls() const { return scheme_calls(key.header.set); }

  // A signature file that cannot be used is a bad signature (status 1),
  // unless it could not be read at all.
  Result<KeyFile> load_signature(const std::string &path) const {
    Result<SecretBytes> text = read_small_file(path);
    // A read error keeps its own status, so a missing or unreadable signature file is not reported
    // as a bad signature. Everything refused further down goes through rejected() instead.
    if (!text.ok()) return text.error();
    Result<KeyFile> file = parse_keyfile(text->view());
    if (!file.ok()) return rejected(path + ": malformed signature: " + file.error().message);
    // Settles the kind, the set and the -H rule from the header alone, before the signed file is
    // opened. Callers can therefore pass the payload to the scheme's calls of the key's set
    // without checking again.
    const int r = lib::check_signature_for_key(file->header, key.header.set, flags);
    if (r == VORLAN_ERR_WHOLE_MESSAGE)
      return rejected(path + ": a whole-message signature, and --prehashed-only takes only prehashed ones");
    // expect_kind is called only for its error text. Taking error() from it relies on it refusing
    // whatever check_signature_for_key refused here, so the two must stay in agreement.
    if (r != VORLAN_OK)
      return rejected(path + ": " + expect_kind(*file, Kind::signature, key.header.set).error().message +
                      " (the public key's set)");
    return file;
  }

  // Why a signature that did not verify (the scheme's result r) failed.
  Error failure(const std::string &sig_path, const KeyFile &sig, const std::string &input, int r) const {
    const std::string name = input == "-" ? "standard input" : input;
    // file_verdict weighs the scheme's result together with the two key ids, so that a signature
    // by another key can be told from an altered file. Results without a case of their own fall
    // through to the general "does not match" message.
    switch (lib::file_verdict(r, sig.header.id, key.header.id)) {
      case VORLAN_ERR_PUBLIC_KEY:
        // The one case that is trouble and not rejected: the key itself cannot be used, which says
        // nothing about the signature, so it must not count as a mismatch.
        return trouble(key_path + ": unusable public key (a coefficient is not below q; no key pair writes it)");
      case VORLAN_ERR_OTHER_KEY:
        return rejected(sig_path + ": signature made with another key (key id " + sig.header.id.hex() + ", " +
                        key_path + " has " + key.header.id.hex() + ")");
      case VORLAN_ERR_Z_RANGE: return rejected(sig_path + ": malformed signature (a coefficient out of range)");
      default: break;
    }
    return rejected(sig_path + ": signature does not match " + name +
                    (sig.header.prehashed ? " (the file, its trusted comment or the signature was altered)"
                                          : " (the file or the signature was altered)"));
  }
};

// A file handed to the library's checks chunk by chunk; keeps the error of a
// read that failed.
struct StreamedMessage {
  InputStream *in;
  std::optional<Error> error;

  // Plain function with a context pointer, as the library's callback wants; context must be the
  // StreamedMessage itself. A non-zero return stops the check, and since an int cannot carry the
  // reason, the full error waits in m.error for verify_whole to pick up.
  static int next(void *context, const uint8_t **chunk, size_t *len) {
    StreamedMessage &m = *static_cast<StreamedMessage *>(context);
    Result<std::span<const uint8_t>> c = m.in->next();
    if (!c.ok()) {
      m.error = c.error();
      return 1;
    }
    *chunk = c->data();
    *len = c->size();
    return 0;
  }
};

// Starts with a colon because it is appended straight to a file name. Both verify_whole and
// verify_list_bytes use it, so a list and an ordinary file are refused in the same words.
const char *const statement_refusal =
    ": begins like a vorlan statement, and a whole-message signature of such a file is never accepted";

// A whole-message signature, checked as the file streams past.
Error verify_whole(const Verifier &v, const std::string &sig_path, const KeyFile &sig, const std::string &input) {
  Result<InputStream> in = InputStream::open(input);
  if (!in.ok()) return in.error();
  // m only points at the open stream, so in must stay alive until verify_whole_message has
  // returned.
  StreamedMessage m{&*in, std::nullopt};
  const int r =
      lib::verify_whole_message(v.key.header.set, sig.payload.data(), v.key.payload.data(), StreamedMessage::next, &m);
  // Tested before failure() is reached, so a read that breaks off halfway is reported as a read
  // error and not as a signature that does not match.
  if (r == VORLAN_ERR_SOURCE && m.error) return *m.error;
  if (r == VORLAN_ERR_RESERVED_PREFIX) return rejected(in->name() + statement_refusal);
  if (r != VORLAN_OK) return v.failure(sig_path, sig, input, r);
  return Error{exit_ok, ""};
}

// A signature waiting for the batch: its statement is built.
struct Pending {
  // Position in the current group's checked vector, not in the whole list of files. Files that
  // fail early get no Pending, so the two orders differ: if the second of three files has no
  // signature, the pending entries 0 and 1 have the indexes 0 and 2.
  size_t index;
  std::string sig_path;
  KeyFile sig;
  // Owned here because verify_batch gets only pointers to the statements.
  std::vector<uint8_t> statement;
};

// The signature of input: -x, else FILE.vsig, else a vorlan signature FILE.sig.
std::string signature_path(const std::optional<std::string> &given, const std::string &input) {
  // Returned without looking at the disk. For "-" this is the only way through, since verify
  // insists on -x there.
  if (given) return *given;
  const std::string path = input + std::string(signature_extension);
  const std::string old = input + std::string(old_signature_extension);
  // FILE.vsig wins whenever it exists, even if it later proves malformed; there is no second try
  // with FILE.sig. When neither exists the new name is returned, so the error names FILE.vsig.
  if (file_exists(path) || !file_exists(old)) return path;
  const std::optional<SecretBytes> text = read_regular_file(old);
  if (!text) return path;
  Result<KeyFile> f = parse_keyfile(text->view());
  // FILE.sig is used only if it parses and its kind is a signature. Another program's .sig file,
  // or a key under that name, leads back to FILE.vsig and a plain error about that file.
  return f.ok() && f->header.kind == Kind::signature ? old : path;
}

// Verifies the files in groups: prehashed signatures go through verify_batch
// together, whole-message ones stream one by one.
template <class Emit>
void verify_files(const Verifier &v, const std::vector<std::string> &files,
                  const std::optional<std::string> &sig_option, Emit emit) {
  // With 600 files the groups are 0 to 255, 256 to 511 and 512 to 599. The last is cut short by
  // the min, and signatures and statements are freed between groups.
  for (size_t start = 0; start < files.size(); start += batch_files) {
    const size_t end = std::min(files.size(), start + batch_files);
    std::vector<Checked> checked(end - start);
    std::vector<Pending> pending;
    for (size_t i = start; i < end; ++i) {
      Checked &c = checked[i - start];
      c.file = files[i];
      const std::string sig_path = signature_path(sig_option, files[i]);
      Result<KeyFile> sig = v.load_signature(sig_path);
      if (!sig.ok()) {
        c.error = sig.error();
        continue;
      }
      // Recorded before the signature is checked, so the JSON line of a rejected file can still
      // show which key its signature claims.
      c.key_id = sig->header.id;
      // A whole-message signature is settled here and never joins pending. Its trusted_comment
      // stays empty, as only verified prehashed signatures fill it in.
      if (!sig->header.prehashed) {
        c.error = verify_whole(v, sig_path, *sig, files[i]);
        continue;
      }
      Result<FileDigest> d = digest_file(files[i]);
      if (!d.ok()) {
        c.error = d.error();
        continue;
      }
      // The signature covers a statement built from the set, the file's digest and the trusted
      // comment. Altering the file or the comment gives a different statement, which is why
      // failure() names both as possible causes.
      std::vector<uint8_t> statement = make_statement(v.key.header.set, *d, *sig->trusted_comment);
      pending.push_back(Pending{i - start, sig_path, std::move(sig.value()), std::move(statement)});
    }
    // The pointers are gathered only once pending has stopped growing, because a push_back could
    // move its elements. All four arrays run parallel to pending, and the public key is repeated
    // for each entry.
    std::vector<const uint8_t *> sigs, msgs, pks;
    std::vector<uint64_t> lens;
    for (const Pending &p : pending) {
      sigs.push_back(p.sig.payload.data());
      msgs.push_back(p.statement.data());
      lens.push_back(p.statement.size());
      pks.push_back(v.key.payload.data());
    }
    // Each result starts as an error, so an entry counts as verified only if verify_batch wrote
    // VORLAN_OK for it. That is also why the call's own return value can be dropped.
    std::vector<int> results(pending.size(), VORLAN_ERR_ARGUMENT);
    (void)v.calls().verify_batch(pending.size(), sigs.data(), msgs.data(), lens.data(), pks.data(), results.data(),
                                 v.threads);
    for (size_t k = 0; k < pending.size(); ++k) {
      Checked &c = checked[pending[k].index];
      if (results[k] == VORLAN_OK)
        c.trusted_comment = pending[k].sig.trusted_comment;
      else
        c.error = v.failure(pending[k].sig_path, pending[k].sig, c.file, results[k]);
    }
    // Emitted after the whole group is done, so the output follows the order of the command line
    // although streamed files finish before batched ones.
    for (const Checked &c : checked) emit(c);
  }
}

// One JSON object a line.
void print_json(const Checked &c) {
  const auto or_null = [](const std::optional<std::string> &s) { return s ? json_string(*s) : std::string("null"); };
  const int st = c.error.status;
  // Any status other than exit_ok and exit_rejected becomes "error", so unreadable files and an
  // unusable key share that word.
  const char *status = st == exit_ok ? "verified" : st == exit_rejected ? "rejected" : "error";
  // The strings behind these c_str() calls are temporaries that live until the end of this full
  // expression. Moving one into a pointer variable ahead of the call would leave it dangling.
  std::printf("{\"file\":%s,\"status\":\"%s\",\"exit\":%d,\"key_id\":%s,\"trusted_comment\":%s,\"reason\":%s}\n",
              json_string(c.file == "-" ? "standard input" : c.file).c_str(), status, st,
              c.key_id ? json_string(c.key_id->hex()).c_str() : "null", or_null(c.trusted_comment).c_str(),
              st == exit_ok ? "null" : json_string(c.error.message).c_str());
}

// Prints a file's outcome on standard output, a failure's reason on standard
// error: alone in two lines, else one line.
struct Printer {
  // A reference, so the Options must outlive the Printer; in verify both are locals of the same
  // call.
  const Options &o;
  bool alone;
  int worst = exit_ok;

  void operator()(const Checked &c) {
    // Relies on the statuses growing with severity: 0 for good, 1 for a mismatch, 2 for trouble.
    // One unreadable file among mismatches therefore gives exit status 2. It runs before any early
    // return, so quiet output still counts failures.
    worst = std::max(worst, c.error.status);
    // Comes first, so with --json every outcome gets its object on standard output, failures
    // included, and -q does not suppress it.
    if (o.json) return print_json(c);
    if (c.error.status != exit_ok) {
      // The status report returns is dropped because worst already includes it.
      report(c.error);
      return;
    }
    if (o.quiet) return;
    if (o.comment_only) {
      // Under -Q a good file without a trusted comment prints nothing: whole-message signatures
      // and the entries of a checksum list.
      if (c.trusted_comment)
        std::printf("%s%s\n", alone ? "" : (escaped(c.file) + ": ").c_str(), c.trusted_comment->c_str());
      return;
    }
    if (alone) {
      std::fputs("Signature verified\n", stdout);
      if (c.trusted_comment) std::printf("Trusted comment: %s\n", c.trusted_comment->c_str());
      return;
    }
    if (c.listed) {
      std::printf("%s: OK\n", escaped(c.file).c_str());
      return;
    }
    std::printf("%s: Signature verified%s%s\n", escaped(c.file).c_str(), c.trusted_comment ? "; trusted comment: " : "",
                c.trusted_comment ? c.trusted_comment->c_str() : "");
  }
};

// The list's own signature, over the bytes held in memory, which are then
// the ones parsed: the list cannot change between the two.
Error verify_list_bytes(const Verifier &v, const std::string &sig_path, const KeyFile &sig, const std::string &list,
                        std::span<const uint8_t> bytes) {
  lib::bytes_source source{bytes};
  // Handles both kinds of signature, as the header says, so unlike verify_files there is no branch
  // here. The -H rule was already applied by load_signature.
  const int r = lib::verify_file_signature(sig.header, sig.payload.data(), sig.trusted_comment, v.key.payload.data(),
                                           v.key.header.id, lib::bytes_source::next, &source);
  if (r == VORLAN_ERR_RESERVED_PREFIX) return rejected(list + statement_refusal);
  return r == VORLAN_OK ? Error{exit_ok, ""} : v.failure(sig_path, sig, list, r);
}

// Checks the list first and goes on to its entries only if its signature verified and it parsed.
// The list itself is printed as an outcome of its own, ahead of its files.
int verify_checksums(const Verifier &v, const Args &args, const std::string &list, Printer &print) {
  Checked head{list, Error{exit_ok, ""}, std::nullopt, std::nullopt, false};
  const std::string sig_path = signature_path(args.get("signature"), list);
  Result<KeyFile> sig = v.load_signature(sig_path);
  Result<SecretBytes> text = read_small_file(list, max_list_bytes);
  // If both the signature and the list cannot be used, the signature's error is the one reported.
  if (!sig.ok())
    head.error = sig.error();
  else if (!text.ok())
    head.error = text.error();
  else {
    head.key_id = sig->header.id;
    head.error = verify_list_bytes(v, sig_path, *sig, list, text->span());
  }
  // text may be read here because exit_ok means it was loaded and its signature verified.
  // Otherwise entries just carries head.error, and unverified bytes never reach parse_checksums.
  Result<std::vector<ChecksumEntry>> entries =
      head.error.status == exit_ok ? parse_checksums(text->view()) : Result<std::vector<ChecksumEntry>>(head.error);
  if (head.error.status == exit_ok && !entries.ok()) head.error = about(list, entries.error());
  // Set only after parsing succeeded, so a correctly signed file that is not a checksum list is
  // reported without a trusted comment.
  if (head.error.status == exit_ok) head.trusted_comment = sig->trusted_comment;
  print(head);
  if (head.error.status != exit_ok) return print.worst;

  const std::vector<std::string> &only = args.positional();
  for (const std::string &name : only) {
    // Names are compared byte for byte: "./a" on the command line does not find an entry "a". A
    // name that is not found counts as rejected, so asking for an unlisted file cannot end in
    // status 0.
    const bool listed = std::any_of(entries->begin(), entries->end(), [&](const auto &e) { return e.name == name; });
    if (!listed)
      print(Checked{name, rejected(name + ": not in the checksum list " + list), std::nullopt, std::nullopt, true});
  }
  for (const ChecksumEntry &e : *entries) {
    // With no names given every entry is checked. Otherwise entries that were not asked for are
    // skipped silently, and their files may be missing.
    if (!only.empty() && std::find(only.begin(), only.end(), e.name) == only.end()) continue;
    Checked c{e.name, Error{exit_ok, ""}, std::nullopt, std::nullopt, true};
    // Decided before the file is opened, so a name that reaches outside the directory is not even
    // read unless --allow-outside is given.
    const Result<void> allowed = check_list_name(e.name, args.has("allow-outside"));
    Result<std::vector<uint8_t>> d = allowed.ok() ? digest_listed_file(e.name, e.hash)
                                                  : Result<std::vector<uint8_t>>(allowed.error());
    if (!d.ok())
      c.error = d.error();
    else if (*d != e.digest)
      c.error = rejected(e.name + ": does not match its digest in the checksum list " + list);
    print(c);
  }
  return print.worst;
}

Result<unsigned> threads_option(const Args &args) {
  const std::optional<std::string> n = args.get("threads");
  // 0 means no choice was made, which is why an explicit 0 is refused below.
  if (!n) return 0u;
  // At most three digits and nothing else, so std::stoul can neither throw nor overflow. "16" and
  // "007" pass, "300" passes here but fails the range test, and "1000", "-1" and "" stop here.
  const bool digits = !n->empty() && n->size() <= 3 && n->find_first_not_of("0123456789") == std::string::npos;
  if (!digits || std::stoul(*n) < 1 || std::stoul(*n) > 256) return trouble("--threads wants a number from 1 to 256");
  return static_cast<unsigned>(std::stoul(*n));
}

int verify(const Args &args) {
  const std::vector<std::string> &files = args.positional();
  const std::optional<std::string> list = args.get("checksums");
  // The combinations of options are checked before any key is read, so a usage error does not
  // depend on which files exist. FILE may be left out with --checksums, where it only narrows the
  // list.
  if (files.empty() && !list) return report(trouble("verify needs a FILE (or - for standard input)"));
  const bool has_stdin = std::find(files.begin(), files.end(), "-") != files.end();
  if (has_stdin && (files.size() > 1 || list)) return report(trouble("standard input (-) is verified alone"));
  if (has_stdin && !args.has("signature")) return report(trouble("verifying standard input needs -x FILE.vsig"));
  // With --checksums, -x belongs to the list, so several FILEs are fine beside it.
  if (args.has("signature") && files.size() > 1 && !list)
    return report(trouble("-x names the signature of one FILE; with several, each has its own FILE.vsig"));
  if (args.has("quiet") && args.has("comment-only")) return report(trouble("-q and -Q exclude each other"));
  if (!list && args.has("allow-outside")) return report(trouble("--allow-outside is for the names of --checksums"));
  Result<unsigned> threads = threads_option(args);
  if (!threads.ok()) return report(threads.error());
  Result<std::string> key_path = key_path_option(args, "public-key", ".pub");
  if (!key_path.ok()) return report(key_path.error());
  Result<KeyFile> key = load_keyfile(*key_path, Kind::public_key, std::nullopt);
  if (!key.ok()) return report(key.error());

  const unsigned flags = args.has("prehashed-only") ? VORLAN_FILE_PREHASHED_ONLY : 0u;
  const Verifier v{*key_path, std::move(key.value()), *threads, flags};
  const Options o{args.has("quiet"), args.has("comment-only"), args.has("json"), *threads};
  // A list never counts as alone, even with one FILE named, because the list gets a line of its
  // own.
  Printer print{o, files.size() == 1 && !list};
  if (list) return verify_checksums(v, args, *list, print);
  // verify_files takes emit by value. Passing print itself would update a copy, and print.worst
  // would stay 0 here; the lambda captures it by reference.
  verify_files(v, files, args.get("signature"), [&](const Checked &c) { print(c); });
  return print.worst;
}

}  // namespace

int verify_command(std::span<char *const> args) {
  // verify returns an int, which selects the run_command overload whose body reports its own
  // errors and returns the exit status.
  return run_command(args, rules, "verify", std::string(help_text) + key_dir_help(), verify);
}

}  // namespace vorlan::cli
