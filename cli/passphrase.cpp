#include "cli/passphrase.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "cli/files.h"
#include "cli/text.h"

namespace vorlan::cli {
namespace {

// The terminal state to restore if a signal ends the program while echo is
// off; set only between turning echo off and back on.
volatile sig_atomic_t restore_fd = -1;
struct termios saved_termios;

constexpr int fatal_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

extern "C" void restore_and_reraise(int sig) {
  if (restore_fd >= 0) tcsetattr(restore_fd, TCSAFLUSH, &saved_termios);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Echo off for its lifetime, back on afterwards or on a fatal signal.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    if (tcgetattr(fd, &saved_termios) != 0) return;
    struct termios quiet = saved_termios;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    restore_fd = fd;
    for (int sig : fatal_signals) std::signal(sig, restore_and_reraise);
    active_ = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (restore_fd >= 0) tcsetattr(fd_, TCSAFLUSH, &saved_termios);
    restore_fd = -1;
    for (int sig : fatal_signals) std::signal(sig, SIG_DFL);
  }
  bool active() const { return active_; }

 private:
  int fd_;
  bool active_ = false;
};

// One line from fd, one byte at a time so nothing past the line is consumed.
Result<SecretBytes> read_line(int fd) {
  SecretBytes line(max_passphrase_bytes);
  while (true) {
    uint8_t c;
    const ssize_t n = ::read(fd, &c, 1);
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
Result<SecretBytes> prompt_once(int fd, const std::string &prompt) {
  EchoOff echo_off(fd);
  if (!echo_off.active()) return trouble("cannot turn off echo on the terminal; use --passphrase-file");
  if (::write(fd, prompt.data(), prompt.size()) < 0)
    return trouble(std::string("cannot write to the terminal: ") + std::strerror(errno));
  return read_line(fd);
}

}  // namespace

Result<SecretBytes> passphrase_from_file(const std::string &path) {
  Result<SecretBytes> text = read_small_file(path, 4 * max_passphrase_bytes);
  if (!text.ok()) return text.error();
  const std::string_view all = text->view();
  const size_t end = all.find('\n');
  size_t n = end == std::string_view::npos ? all.size() : end;
  if (n > 0 && all[n - 1] == '\r') --n;
  if (n == 0) return trouble(path + ": the first line, the passphrase, is empty");
  if (n > max_passphrase_bytes)
    return trouble(path + ": the passphrase is longer than " + std::to_string(max_passphrase_bytes) + " bytes");
  SecretBytes pass(n);
  (void)pass.append(all.substr(0, n));
  return pass;
}

Result<SecretBytes> passphrase_from_terminal(const std::string &prompt, bool confirm) {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return trouble("no terminal to read a passphrase from: use --passphrase-file FILE (or --no-passphrase at keygen)");
  // The prompt names a file: escaped, so its name cannot drive the terminal.
  Result<SecretBytes> first = prompt_once(fd, escaped(prompt));
  if (first.ok() && confirm) {
    Result<SecretBytes> second = prompt_once(fd, "Same passphrase again: ");
    if (!second.ok()) first = second.error();
    else if (first->size() != second->size() || CRYPTO_memcmp(first->data(), second->data(), first->size()) != 0)
      first = trouble("the two passphrases differ");
  }
  ::close(fd);
  if (first.ok() && first->size() == 0) return trouble("no passphrase entered");
  return first;
}

}  // namespace vorlan::cli
