// vorlan export and vorlan import: the tool's key files to and from the key
// forms OpenSSL reads and writes with the vorlan provider, SubjectPublicKeyInfo
// and PKCS#8, in PEM or DER. The forms are the library's (vorlan.h); the
// encryption of PKCS#8 is OpenSSL's (pkcs8.h), and only where a passphrase
// is involved.
#include <openssl/bio.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/files.h"
#include "cli/passphrase.h"
#include "cli/pkcs8.h"
#include "cli/text.h"
#include "cli/tool.h"
#include "vorlan/vorlan_oids.h"

namespace vorlan::cli {
namespace {

constexpr std::string_view export_help =
    "Usage: vorlan export (-s NAME.sec | -p NAME.pub) -o FILE [--der] [-f]\n"
    "                     [--passphrase-file F] [--new-passphrase-file F | --no-passphrase]\n"
    "Writes a key in the forms OpenSSL reads with the vorlan provider: a public\n"
    "key as SubjectPublicKeyInfo (PEM \"PUBLIC KEY\"), a secret key as PKCS#8,\n"
    "encrypted under a new passphrase asked for twice (PEM \"ENCRYPTED PRIVATE\n"
    "KEY\": PBES2, scrypt N=2^14 r=8 p=1, AES-256-CBC), or with --no-passphrase\n"
    "in the clear (PEM \"PRIVATE KEY\"). A secret output is created mode 0600.\n"
    "An existing file is replaced only with --force, and never an input.\n"
    "\n"
    "  -s, --secret-key FILE       the tool's secret key to export\n"
    "  -p, --public-key FILE       the tool's public key to export\n"
    "  -o, --output FILE           where it goes (- for standard output)\n"
    "      --der                   DER instead of PEM\n"
    "  -f, --force                 replace an existing output\n"
    "      --passphrase-file FILE  the secret key's passphrase, from the first\n"
    "                              line of FILE instead of the terminal\n"
    "      --new-passphrase-file FILE  the PKCS#8 passphrase, likewise\n"
    "      --no-passphrase         write the secret key unencrypted\n"
    "  -h, --help                  this text; only alone\n";

constexpr OptionRule export_rules[] = {
    {"secret-key", 's', true},
    {"public-key", 'p', true},
    {"output", 'o', true},
    {"der", 0, false},
    {"force", 'f', false},
    {"passphrase-file", 0, true},
    {"new-passphrase-file", 0, true},
    {"no-passphrase", 0, false},
    {"help", 'h', false},
};

constexpr std::string_view import_help =
    "Usage: vorlan import -o NAME [-S p-I|p-III] [-c COMMENT] [-f]\n"
    "                     [--passphrase-file F] [--new-passphrase-file F | --no-passphrase]\n"
    "                     [--scrypt-log2n N] FILE\n"
    "Reads a Vorlan key as OpenSSL writes it with the vorlan provider, PEM or DER\n"
    "(- for standard input): a SubjectPublicKeyInfo becomes NAME.pub; a PKCS#8\n"
    "private key, in the clear or encrypted (PBES2 with scrypt or PBKDF2, as\n"
    "openssl pkcs8 -topk8 writes it), holding the key's seed (the provider's\n"
    "default) or the secret key, becomes NAME.sec and NAME.pub, the secret\n"
    "key encrypted under a new passphrase asked for twice, as keygen does.\n"
    "An existing file is replaced only with --force, and never the input.\n"
    "\n"
    "  -o, --output NAME           write NAME.pub (and NAME.sec)\n"
    "  -S, --set SET               refuse a key of any other set (p-I or p-III, in\n"
    "                              any case; -p SET, the old spelling, is taken)\n"
    "  -c, --comment TEXT          a comment line for the files; it is not signed\n"
    "  -f, --force                 replace existing files\n"
    "      --passphrase-file FILE  the passphrase of an encrypted FILE, from the\n"
    "                              first line of FILE instead of the terminal\n"
    "      --new-passphrase-file FILE  the new NAME.sec's passphrase, likewise\n"
    "      --no-passphrase         store NAME.sec unencrypted\n";
constexpr std::string_view import_help_end = "  -h, --help                  this text; only alone\n";

constexpr OptionRule import_rules[] = {
    {"output", 'o', true},
    {"set", 'S', true},
    {"public-key", 'p', true},
    {"comment", 'c', true},
    {"force", 'f', false},
    {"passphrase-file", 0, true},
    {"new-passphrase-file", 0, true},
    {"no-passphrase", 0, false},
    {"scrypt-log2n", 0, true},
    {"help", 'h', false},
};

// Any id but p-I's becomes p-III, so pass only an id the library set on success; from_library
// looks at the result code first.
SetId set_of_id(int id) { return id == VORLAN_ID_P1 ? SetId::p1 : SetId::p3; }

// The new passphrase of an output: --new-passphrase-file, else asked twice.
Result<SecretBytes> new_passphrase(const Args &args, const std::string &what) {
  if (std::optional<std::string> path = args.get("new-passphrase-file")) return passphrase_from_file(*path);
  return passphrase_from_terminal("New passphrase for " + what + ": ", true);
}

// A file the command writes: "-" is standard output; anything else staged
// and moved into place, a secret created mode 0600.
Result<void> write_form(const std::string &path, std::span<const uint8_t> bytes, bool secret, bool force) {
  if (path == "-") return write_output(path, bytes);
  Result<StagedFile> staged = StagedFile::write(path, bytes, secret ? 0600 : 0644);
  if (!staged.ok()) return staged.error();
  // Without force this fails if the path has come into being since the caller's file_exists check;
  // staged then removes its temporary file.
  return staged->install(force);
}

Error altered(const std::string &path) {
  return rejected(path + ": the key id in the header is not that of the key (the file was altered)");
}

Result<void> export_public(const std::string &path, const std::string &output, bool der, bool force) {
  Result<KeyFile> key = load_keyfile(path, Kind::public_key, std::nullopt);
  if (!key.ok()) return key.error();
  // The id is worked out again from the payload, so a header that names another key is caught
  // before anything is written.
  if (key_id_of(key->payload.span()) != key->header.id) return altered(path);
  const SchemeCalls &calls = scheme_calls(key->header.set);
  // DER has a fixed length, PEM only a maximum; len tells how much was written, and the buffer is
  // cut to it below.
  std::vector<uint8_t> out(der ? calls.public_key_der_bytes : calls.public_key_pem_max_bytes);
  size_t len = 0;
  const int r =
      der ? calls.public_key_to_der(out.data(), out.size(), &len, key->payload.data())
          : calls.public_key_to_pem(reinterpret_cast<char *>(out.data()), out.size(), &len, key->payload.data());
  // Only this code speaks about the key itself and is reported as rejected; any other failure
  // counts as an internal error.
  if (r == VORLAN_ERR_PUBLIC_KEY)
    return rejected(path + ": the public key is not in its one valid form (a coefficient not below q)");
  if (r != VORLAN_OK) return trouble("internal error: writing the public key failed (" + std::to_string(r) + ")");
  out.resize(len);
  return write_form(output, out, false, force);
}

// Opens the tool's key, checks that it matches its header, then writes it as PKCS#8: in the clear
// with --no-passphrase, otherwise sealed by encrypt_private_key. The id check comes before the new
// passphrase is asked for, so an altered file fails without that prompt.
Result<void> export_secret(const Args &args, const std::string &path, const std::string &output, bool der, bool force) {
  Result<KeyFile> key = load_keyfile(path, Kind::secret_key, std::nullopt);
  if (!key.ok()) return key.error();
  // Copied first, so the set and id used below are those read from the file, whatever
  // open_secret_key does with key.
  const Header kh = key->header;
  Result<SecretBytes> sk = open_secret_key(args, path, *key);
  if (!sk.ok()) return sk.error();
  const SchemeCalls &calls = scheme_calls(kh.set);
  // Sized to the exact DER length, because the id check below takes the public key from the last
  // public_key_bytes bytes.
  SecretBytes info(calls.secret_key_der_bytes, calls.secret_key_der_bytes);
  size_t len = 0;
  if (calls.secret_key_to_der(info.data(), info.size(), &len, sk->data()) != VORLAN_OK)
    return trouble("internal error: writing the private key failed");
  // The public key it carries, rebuilt from the secret key, is the key the header names.
  if (key_id_of(info.span().last(calls.public_key_bytes)) != kh.id) return altered(path);

  if (args.has("no-passphrase")) {
    if (der) return write_form(output, info.span(), true, force);
    // PEM is made from the secret key itself, not from info, again in a secret buffer; the maximum
    // size is then cut to the length written.
    SecretBytes pem(calls.secret_key_pem_max_bytes, calls.secret_key_pem_max_bytes);
    if (calls.secret_key_to_pem(reinterpret_cast<char *>(pem.data()), pem.size(), &len, sk->data()) != VORLAN_OK)
      return trouble("internal error: writing the private key failed");
    pem.resize(len);
    return write_form(output, pem.span(), true, force);
  }
  Result<SecretBytes> pass = new_passphrase(args, output == "-" ? std::string("the exported key") : output);
  if (!pass.ok()) return pass.error();
  // info is DER in both cases, and !der picks the PEM wrapping. The result is ciphertext, so a
  // plain vector can hold it.
  Result<std::vector<uint8_t>> sealed = encrypt_private_key(info.span(), pass->view(), !der);
  if (!sealed.ok()) return sealed.error();
  return write_form(output, *sealed, true, force);
}

// Settles the options and the output path before a key is loaded or a passphrase asked for, then
// hands over to export_secret or export_public. A refusal up to that point leaves no file touched.
Result<void> export_key(const Args &args) {
  if (!args.positional().empty()) return trouble("export takes no file arguments (use -s NAME.sec or -p NAME.pub)");
  const std::optional<std::string> sec = args.get("secret-key"), pub = args.get("public-key");
  // Equal means both or neither was given. Past this line exactly one is set, which the choice of
  // path below relies on when it dereferences pub.
  if (sec.has_value() == pub.has_value()) return trouble("export takes one key: -s NAME.sec or -p NAME.pub");
  const std::optional<std::string> output = args.get("output");
  if (!output) return trouble("export needs -o FILE (- for standard output)");
  if (pub && (args.has("passphrase-file") || args.has("new-passphrase-file") || args.has("no-passphrase")))
    return trouble("a public key is written as it is: it takes no passphrase options");
  if (args.has("no-passphrase") && args.has("new-passphrase-file"))
    return trouble("--no-passphrase and --new-passphrase-file exclude each other");
  const bool force = args.has("force");
  const std::string path = sec ? *sec : *pub;
  // Passphrase files count as inputs too: export -s k.sec -o pw --passphrase-file pw is refused,
  // with --force as well.
  std::vector<ReadFile> read = passphrase_files(args);
  read.insert(read.begin(), {path, (sec ? "the secret key " : "the public key ") + path});
  if (Result<void> ok = check_not_read(*output, read); !ok.ok()) return ok.error();
  // An early refusal, before any passphrase prompt; install() in write_form tests again when the
  // file is moved into place.
  if (*output != "-" && !force && file_exists(*output))
    return trouble(*output + ": already exists (use --force to replace it)");
  Result<void> done = sec ? export_secret(args, path, *output, args.has("der"), force)
                          : export_public(path, *output, args.has("der"), force);
  // No report when the key itself went to standard output, where the line would be mixed into it.
  if (done.ok() && *output != "-")
    std::printf("%s: %s%s\n", escaped(*output).c_str(),
                pub                         ? "SubjectPublicKeyInfo"
                : args.has("no-passphrase") ? "PKCS#8 private key, NOT encrypted"
                                            : "PKCS#8 private key, encrypted",
                args.has("der") ? " (DER)" : " (PEM)");
  return done;
}

// The label of a PEM block the text begins with (after white space), or
// nullopt for anything else (then taken for DER).
std::optional<std::string> pem_label(std::string_view text) {
  // For "\n-----BEGIN PUBLIC KEY-----" one character of white space goes, then the 11 of the
  // prefix; the next dashes are found at 10, which gives "PUBLIC KEY".
  const size_t from = text.find_first_not_of(" \t\r\n");
  // Empty or blank input has no label; read_input then refuses it, as it does not start with the
  // byte of a DER sequence.
  if (from == std::string_view::npos) return std::nullopt;
  text.remove_prefix(from);
  constexpr std::string_view begin = "-----BEGIN ";
  if (!text.starts_with(begin)) return std::nullopt;
  text.remove_prefix(begin.size());
  const size_t end = text.find("-----");
  // The closing dashes must be on the same line, so a cut-off BEGIN line is not paired with the
  // dashes of the END line.
  if (end == std::string_view::npos || text.substr(0, end).find('\n') != std::string_view::npos) return std::nullopt;
  return std::string(text.substr(0, end));
}

// The name of a key's algorithm, for a message: one of ours, else the OID.
std::string algorithm_name(const ASN1_OBJECT *obj) {
  char dotted[128];
  // The last argument, 1, asks for the dotted number even where OpenSSL knows a name, so the
  // comparisons below do not depend on which names are registered.
  if (OBJ_obj2txt(dotted, sizeof dotted, obj, 1) <= 0) return "an unreadable algorithm";
  if (std::string_view(dotted) == VORLAN_P1_OID) return VORLAN_P1_LONG_NAME;
  if (std::string_view(dotted) == VORLAN_P3_OID) return VORLAN_P3_LONG_NAME;
  const int nid = OBJ_obj2nid(obj);
  return nid != NID_undef ? std::string(OBJ_nid2ln(nid)) + " (" + dotted + ")" : std::string(dotted);
}

// Why the library refused a structure, for the message only: the library's
// checks decide, this reads the structure with libcrypto's generic ASN.1 to
// say which of its parts is wrong.
std::string why_refused(std::span<const uint8_t> der, bool secret) {
  // The d2i functions move p past what they read, so p at the end of the input shows that nothing
  // trails the structure.
  const unsigned char *p = der.data();
  const long len = static_cast<long>(der.size());
  const ASN1_OBJECT *obj = nullptr;
  if (secret) {
    PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, len);
    const unsigned char *key = nullptr;
    int key_len = 0;
    const bool whole = p8 != nullptr && p == der.data() + der.size() &&
                       PKCS8_pkey_get0(&obj, &key, &key_len, nullptr, p8) == 1;
    std::string why = "not a PKCS#8 PrivateKeyInfo (damaged or truncated)";
    if (whole) {
      const std::string name = algorithm_name(obj);
      const bool ours = name == VORLAN_P1_LONG_NAME || name == VORLAN_P3_LONG_NAME;
      // For a foreign algorithm s falls to p-III but goes unread, since !ours is tested first in
      // the choice below.
      const SetInfo &s = set_info(name == VORLAN_P1_LONG_NAME ? SetId::p1 : SetId::p3);
      // A key of exactly the secret plus public length has the right shape, so the refusal is put
      // down to halves that do not match; any other length is called damaged.
      why = !ours ? "a private key of another algorithm, " + name
            : static_cast<size_t>(key_len) == s.secret_key_bytes + s.public_key_bytes
                ? "a " + name + " private key whose public half is not the one its secret half makes"
                : "a damaged " + name + " private key";
    }
    // obj and key point into p8, so it is freed only after why has been built from them; a null p8
    // is fine here.
    PKCS8_PRIV_KEY_INFO_free(p8);
    return why;
  }
  X509_PUBKEY *pub = d2i_X509_PUBKEY(nullptr, &p, len);
  std::string why = "not a SubjectPublicKeyInfo (damaged or truncated)";
  if (pub != nullptr && p == der.data() + der.size() &&
      X509_PUBKEY_get0_param(const_cast<ASN1_OBJECT **>(&obj), nullptr, nullptr, nullptr, pub) == 1) {
    const std::string name = algorithm_name(obj);
    why = name == VORLAN_P1_LONG_NAME || name == VORLAN_P3_LONG_NAME ? "a damaged " + name + " public key"
                                                                     : "a public key of another algorithm, " + name;
  }
  X509_PUBKEY_free(pub);
  return why;
}

// The DER of a PEM block, for why_refused.
std::vector<uint8_t> pem_der(std::span<const uint8_t> text) {
  // The BIO reads text in place, without a copy. The cast to int holds because import_key reads at
  // most max_key_file_bytes, 1048576.
  BIO *bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  char *name = nullptr, *header = nullptr;
  unsigned char *data = nullptr;
  long len = 0;
  std::vector<uint8_t> der;
  // A block that cannot be read leaves der empty, which why_refused then reports as damaged or
  // truncated.
  if (bio != nullptr && PEM_read_bio(bio, &name, &header, &data, &len) == 1) der.assign(data, data + len);
  // data may be a private key in the clear, so it is wiped as it is freed; the copy in der is the
  // caller's to wipe.
  if (data != nullptr) OPENSSL_clear_free(data, static_cast<size_t>(len));
  OPENSSL_free(name);
  OPENSSL_free(header);
  BIO_free(bio);
  return der;
}

// A key read from the input: a public key, a secret key (its set known), or
// one still encrypted.
struct InputKey {
  // form says which members count: public_key fills set and pk, secret_key fills set and sk with
  // pk still empty, encrypted fills only sealed and leaves set at its default until decrypt_input
  // replaces the whole object.
  enum class Form { public_key, secret_key, encrypted } form = Form::public_key;
  SetId set = default_set;
  std::vector<uint8_t> pk;
  SecretBytes sk;
  EncryptedKey sealed;
};

// The set is unknown until the library has read the input, so both readers allocate this much and
// cut the buffer to the length reported.
constexpr size_t most_key_bytes = VORLAN_P3_PUBLICKEY_BYTES + VORLAN_P3_SECRETKEY_BYTES;

// The library's reading of a key form, to a key or the reason for the message.
Result<InputKey> from_library(int r, bool secret, std::vector<uint8_t> pk, SecretBytes sk, int set,
                              const std::string &path, const std::string &why) {
  // This one error becomes rejected, a status read_input relies on to stop trying other forms; the
  // rest are trouble.
  if (r == VORLAN_ERR_PUBLIC_KEY)
    return rejected(path + ": the public key is not in its one valid form (a coefficient not below q)");
  if (r != VORLAN_OK) return trouble(path + ": " + why);
  InputKey key;
  key.form = secret ? InputKey::Form::secret_key : InputKey::Form::public_key;
  key.set = set_of_id(set);
  key.pk = std::move(pk);
  key.sk = std::move(sk);
  return key;
}

Result<InputKey> read_public(std::span<const uint8_t> in, bool pem, const std::string &path) {
  std::vector<uint8_t> pk(most_key_bytes);
  size_t len = 0;
  int set = 0;
  const int r = pem ? vorlan_public_key_from_pem(reinterpret_cast<const char *>(in.data()), in.size(), pk.data(),
                                                 pk.size(), &len, &set)
                    : vorlan_public_key_from_der(in.data(), in.size(), pk.data(), pk.size(), &len, &set);
  // len is used only after VORLAN_OK; on any other result the buffer is emptied.
  pk.resize(r == VORLAN_OK ? len : 0);
  // The second reading is made just for a format error, and on DER, so a PEM block is decoded
  // first.
  const std::string why =
      r != VORLAN_ERR_FORMAT ? "" : why_refused(pem ? pem_der(in) : std::vector<uint8_t>(in.begin(), in.end()), false);
  return from_library(r, false, std::move(pk), {}, set, path, why);
}

Result<InputKey> read_secret(std::span<const uint8_t> in, bool pem, const std::string &path) {
  SecretBytes sk(most_key_bytes, most_key_bytes);
  size_t len = 0;
  int set = 0;
  const int r = pem ? vorlan_secret_key_from_pem(reinterpret_cast<const char *>(in.data()), in.size(), sk.data(),
                                                 sk.size(), &len, &set)
                    : vorlan_secret_key_from_der(in.data(), in.size(), sk.data(), sk.size(), &len, &set);
  sk.resize(r == VORLAN_OK ? len : 0);
  std::string why;
  if (r == VORLAN_ERR_FORMAT) {
    if (pem) {
      std::vector<uint8_t> der = pem_der(in);
      why = why_refused(der, true);
      // pem_der returns the decoded private key in a plain vector, which does not wipe itself, so
      // it is wiped here once the reason is known.
      OPENSSL_cleanse(der.data(), der.size());
    } else {
      why = why_refused(in, true);
    }
  }
  return from_library(r, true, {}, std::move(sk), set, path, why);
}

// The key a file holds, in any of the forms import reads. An encrypted one
// is only recognised here: its passphrase is asked for once the outputs are
// known to be writable.
Result<InputKey> read_input(std::span<const uint8_t> in, const std::string &path) {
  const std::string_view text(reinterpret_cast<const char *>(in.data()), in.size());
  // A label decides the form at once, and a damaged block is reported as such instead of being
  // tried as DER.
  if (const std::optional<std::string> label = pem_label(text)) {
    if (*label == "PUBLIC KEY") return read_public(in, true, path);
    if (*label == "PRIVATE KEY") return read_secret(in, true, path);
    if (*label == "ENCRYPTED PRIVATE KEY") {
      InputKey key;
      key.form = InputKey::Form::encrypted;
      key.sealed = read_encrypted_key(in, true);
      if (!key.sealed) return trouble(path + ": the ENCRYPTED PRIVATE KEY block is damaged or truncated");
      return key;
    }
    // The label is text from the input file, so it is escaped before it goes into the message.
    return trouble(path + ": a " + escaped(*label) +
                   " block, not a key (import reads PUBLIC KEY, PRIVATE KEY and ENCRYPTED PRIVATE KEY)");
  }
  // DER: the library tells its own structures apart; what neither of its
  // readers takes may be encrypted.
  if (in.empty() || in[0] != 0x30)
    return trouble(path + ": neither PEM nor DER of a key (import reads SubjectPublicKeyInfo and PKCS#8)");
  Result<InputKey> pub = read_public(in, false, path);
  // A rejected public key was recognised as one but holds a bad coefficient, so that answer
  // stands; other failures let the private and encrypted readings have their turn.
  if (pub.ok() || pub.error().status == exit_rejected) return pub;
  Result<InputKey> sec = read_secret(in, false, path);
  if (sec.ok()) return sec;
  InputKey key;
  key.sealed = read_encrypted_key(in, false);
  if (key.sealed) {
    key.form = InputKey::Form::encrypted;
    return key;
  }
  // Which structure it resembles decides which reason is given.
  const unsigned char *p = in.data();
  PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(in.size()));
  const bool private_key = p8 != nullptr;
  PKCS8_PRIV_KEY_INFO_free(p8);
  if (private_key) return sec;
  return pub;
}

// Opens an encrypted input in place: gets the passphrase, decrypts, and reads the plain structure
// with read_secret. On any failure key is left as it was.
Result<void> decrypt_input(const Args &args, InputKey &key, const std::string &path) {
  Result<SecretBytes> pass = get_passphrase(args, "Passphrase for " + path + ": ", false);
  if (!pass.ok()) return pass.error();
  Result<SecretBytes> der = decrypt_private_key(key.sealed, pass->view());
  if (!der.ok()) return about(path, der.error());
  // The decrypted structure is read as DER even if the input was PEM, hence the false.
  Result<InputKey> plain = read_secret(der->span(), false, path);
  if (!plain.ok()) return plain.error();
  // Replacing the whole object turns form into secret_key and puts the key's real set in place of
  // the default.
  key = std::move(plain.value());
  return {};
}

// Works in an order that fails early: options, then the input and its form, then the outputs, then
// the input's passphrase, then the set, and the new passphrase last. A key is stored only when all
// of that has passed.
Result<void> import_key(const Args &args) {
  if (args.positional().size() != 1) return trouble("import takes one file, the key (- for standard input)");
  const std::string input = args.positional()[0];
  const std::optional<std::string> name = args.get("output");
  if (!name) return trouble("import needs -o NAME (it writes NAME.pub, and NAME.sec for a private key)");
  const std::optional<std::string> comment = args.get("comment");
  // Checked here because format_keyfile takes the comment as already checked.
  if (comment)
    if (Result<void> ok = check_comment(*comment); !ok.ok()) return ok.error();
  Result<std::optional<SetId>> chosen = set_choice(args, false);
  if (!chosen.ok()) return chosen.error();
  const std::optional<SetId> wanted = *chosen;
  const bool encrypt = !args.has("no-passphrase");
  if (!encrypt && (args.has("new-passphrase-file") || args.has("scrypt-log2n")))
    return trouble("--no-passphrase excludes a new passphrase and its scrypt cost");
  Result<ScryptParams> scrypt = scrypt_option(args);
  if (!scrypt.ok()) return scrypt.error();
  const bool force = args.has("force");
  const std::string pub_path = *name + ".pub", sec_path = *name + ".sec";

  std::vector<ReadFile> read = passphrase_files(args);
  read.insert(read.begin(), {input, input == "-" ? std::string("the standard input") : "the key " + input});
  Result<SecretBytes> bytes = read_small_file(input);
  if (!bytes.ok()) return bytes.error();
  Result<InputKey> key = read_input(bytes->span(), input);
  if (!key.ok()) return key.error();
  // An encrypted input counts as secret: decrypt_input accepts only a private key, so NAME.sec is
  // among the outputs checked before the passphrase is asked for.
  const bool secret = key->form != InputKey::Form::public_key;
  // Refuse before asking for a passphrase; install() checks again atomically.
  for (const std::string &path : secret ? std::vector{sec_path, pub_path} : std::vector{pub_path}) {
    // Importing k.pub with -o k would write k.pub over its own input, and is refused here even
    // with --force.
    if (Result<void> ok = check_not_read(path, read); !ok.ok()) return ok.error();
    if (!force && file_exists(path)) return trouble(path + ": already exists (use --force to replace it)");
  }
  if (key->form == InputKey::Form::encrypted)
    if (Result<void> ok = decrypt_input(args, *key, input); !ok.ok()) return ok.error();
  // Looked up only now, since an encrypted key carries the default set until decrypt_input has
  // replaced it.
  const SetInfo &info = set_info(key->set);
  if (wanted && *wanted != key->set)
    return trouble(input + ": a " + std::string(info.name) + " key, where --set asks for " +
                   std::string(set_info(*wanted).name));
  if (secret) {
    // read_secret leaves pk empty, so it is sized for the set and rebuilt from the secret key;
    // store_key_pair is given both halves.
    key->pk.resize(info.public_key_bytes);
    if (scheme_calls(key->set).public_key_from_secret(key->pk.data(), key->sk.data()) != VORLAN_OK)
      return trouble("rebuilding the public key failed");
  }
  if (!secret) {
    // The id is computed from the key itself, the same way export_public later checks it against
    // the header.
    const KeyId id = key_id_of(key->pk);
    const SecretBytes pub_text = format_keyfile(Header{Kind::public_key, key->set, id, false}, key->pk, comment);
    Result<StagedFile> staged = StagedFile::write(pub_path, pub_text.span(), 0644);
    if (!staged.ok()) return staged.error();
    if (Result<void> ok = staged->install(force); !ok.ok()) return ok.error();
    std::printf("%s public key, key id %s\npublic key: %s\n", std::string(info.name).c_str(), id.hex().c_str(),
                escaped(pub_path).c_str());
    return {};
  }
  // A null passphrase stands for storing NAME.sec in the clear.
  if (!encrypt) return store_key_pair(*name, key->set, key->pk, key->sk, nullptr, *scrypt, comment, force);
  Result<SecretBytes> pass = new_passphrase(args, sec_path);
  if (!pass.ok()) return pass.error();
  return store_key_pair(*name, key->set, key->pk, key->sk, &pass.value(), *scrypt, comment, force);
}

}  // namespace

int export_command(std::span<char *const> args) {
  return run_command(args, export_rules, "export", export_help, export_key);
}

int import_command(std::span<char *const> args) {
  // The help is put together at run time because scrypt_help() belongs between the two constants.
  const std::string help = std::string(import_help) + scrypt_help() + std::string(import_help_end);
  return run_command(args, import_rules, "import", help, import_key);
}

}  // namespace vorlan::cli
