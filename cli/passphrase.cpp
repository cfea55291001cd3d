#include "cli/passphrase.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>

#include "cli/files.h"
#include "cli/platform.h"
#include "cli/text.h"

namespace vorlan::cli {
namespace {

// Echo off for its lifetime, back on afterwards or on a fatal signal.
class EchoOff {
 public:
  explicit EchoOff(Terminal &t) : terminal_(t), active_(t.echo_off()) {}
  ~EchoOff() { terminal_.echo_on(); }
  bool active() const { return active_; }

 private:
  Terminal &terminal_;
  bool active_;
};

// One line typed, one byte at a time so nothing past the line is consumed.
Result<SecretBytes> read_line(Terminal &terminal) {
  SecretBytes line(max_passphrase_bytes);
  while (true) {
    uint8_t c;
    const int n = terminal.read_byte(c);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return trouble(std::string("cannot read the passphrase: ") + std::strerror(errno));
    if (n == 0 || c == '\n') break;
    if (!line.append(std::span<const uint8_t>(&c, 1)))
      return trouble("the passphrase is longer than " + std::to_string(max_passphrase_bytes) + " bytes");
  }
  if (line.size() > 0 && line.data()[line.size() - 1] == '\r') line.resize(line.size() - 1);
  return line;
}

// Echo goes off before the prompt shows, so nothing typed after it is echoed.
Result<SecretBytes> prompt_once(Terminal &terminal, const std::string &prompt) {
  EchoOff echo_off(terminal);
  if (!echo_off.active()) return trouble("cannot turn off echo on the terminal; use --passphrase-file");
  if (!terminal.write(prompt)) return trouble(std::string("cannot write to the terminal: ") + std::strerror(errno));
  return read_line(terminal);
}

}  // namespace

Result<SecretBytes> passphrase_from_file(const std::string &path) {
  Result<SecretBytes> text = read_small_file(path, 4 * max_passphrase_bytes);
  if (!text.ok()) return text.error();
  const std::string_view all = text->view();
  const size_t end = all.find('\n');
  // A file without a newline is one line. For "abc\r\n", end is 4 and n drops to 3.
  size_t n = end == std::string_view::npos ? all.size() : end;
  if (n > 0 && all[n - 1] == '\r') --n;
  if (n == 0) return trouble(path + ": the first line, the passphrase, is empty");
  if (n > max_passphrase_bytes)
    return trouble(path + ": the passphrase is longer than " + std::to_string(max_passphrase_bytes) + " bytes");
  // n is within the capacity by construction, so the append cannot fail and its result is dropped.
  SecretBytes pass(n);
  (void)pass.append(all.substr(0, n));
  return pass;
}

Result<SecretBytes> passphrase_from_terminal(const std::string &prompt, bool confirm) {
  std::optional<Terminal> terminal = Terminal::open();
  if (!terminal)
    return trouble("no terminal to read a passphrase from: use --passphrase-file FILE (or --no-passphrase at keygen)");
  // The prompt names a file: escaped, so its name cannot drive the terminal.
  Result<SecretBytes> first = prompt_once(*terminal, escaped(prompt));
  if (first.ok() && confirm) {
    Result<SecretBytes> second = prompt_once(*terminal, "Same passphrase again: ");
    if (!second.ok())
      first = second.error();
    else if (first->size() != second->size() || CRYPTO_memcmp(first->data(), second->data(), first->size()) != 0)
      first = trouble("the two passphrases differ");
  }
  terminal.reset();
  if (first.ok() && first->size() == 0) return trouble("no passphrase entered");
  return first;
}

}  // namespace vorlan::cli
