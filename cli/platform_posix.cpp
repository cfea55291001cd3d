// platform.h on POSIX systems.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "cli/platform.h"

namespace vorlan::cli {

void forbid_core_dumps() {
  // Soft and hard limit both, so an unprivileged process cannot raise it again later.
  const struct rlimit no_core = {0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
}

void binary_standard_streams() {}

int open_for_reading(const std::string &path, OpenFor how) {
  // O_NOFOLLOW refuses a symbolic link, O_NONBLOCK keeps a FIFO from hanging
  // the open; the flag does nothing to the reads of a regular file.
  const int flags = how == OpenFor::any ? 0 : how == OpenFor::regular ? O_NONBLOCK | O_NOCTTY : O_NOFOLLOW | O_NONBLOCK;
  // The flags only shape the open: whether the descriptor is a regular file is left to the caller.
  // O_NOFOLLOW concerns the last component of the path; links in the directories before it are
  // followed.
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
}

void advise_sequential(int fd) { ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); }

// mkstemp: O_CREAT | O_EXCL, mode 0600, so a secret is private from the start.
int create_unique(std::string &temp) { return ::mkstemp(temp.data()); }

namespace {

mode_t current_umask() {
  // The umask can only be read by setting it, so it is replaced and put straight back. 077 in
  // between means a file created by another thread at that moment comes out more private, not
  // less.
  const mode_t m = ::umask(077);
  ::umask(m);
  return m;
}

}  // namespace

// fchmod ignores the umask, so it is applied by hand: mode 0666 under umask 022 gives 0644.
bool set_file_mode(int fd, mode_t mode) { return ::fchmod(fd, mode & ~current_umask()) == 0; }

bool sync_file(int fd) { return ::fsync(fd) == 0; }

void sync_directory_of(const std::string &path) {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  // A bare file name has an empty parent, which stands for the current directory.
  const char *dir = parent.empty() ? "." : parent.c_str();
  const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

int move_into_place(const std::string &temp, const std::string &path, bool replace) {
  if (replace) return ::rename(temp.c_str(), path.c_str());
  // link fails if path exists; rename would not.
  if (::link(temp.c_str(), path.c_str()) != 0) return -1;
  ::unlink(temp.c_str());
  // The file has its final name once link succeeds, so a failed unlink, which leaves the temporary
  // name behind, does not count as failure.
  return 0;
}

bool file_exists(const std::string &path) {
  struct stat st {};
  // lstat, so a symbolic link whose target is missing still counts as an entry.
  return ::lstat(path.c_str(), &st) == 0;
}

std::optional<FileId> file_id(const std::string &path) {
  struct stat st {};
  const int r = path == "-" ? ::fstat(STDIN_FILENO, &st) : ::stat(path.c_str(), &st);
  if (r != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

std::optional<FileId> entry_id(const std::string &path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

namespace {

// The terminal state to restore if a signal ends the program while echo is
// off; set only between turning echo off and back on.
volatile sig_atomic_t restore_fd = -1;
// One copy for the whole process, shared with the signal handler, so only one Terminal may have
// echo off at a time.
struct termios saved_termios;

constexpr int fatal_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

extern "C" void restore_and_reraise(int sig) {
  if (restore_fd >= 0) tcsetattr(restore_fd, TCSAFLUSH, &saved_termios);
  // With the default action back, raising the signal again lets the parent see the real cause
  // rather than an ordinary exit.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

std::optional<Terminal> Terminal::open() {
  // /dev/tty is the controlling terminal even when standard input and output are redirected.
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return Terminal(fd, fd);
}

Terminal::Terminal(Terminal &&other) noexcept : in_(other.in_), out_(other.out_) { other.in_ = other.out_ = -1; }

Terminal::~Terminal() {
  // in_ and out_ are the same descriptor, so it is closed once; a moved-from object holds -1 and
  // closes nothing.
  if (in_ >= 0) ::close(static_cast<int>(in_));
}

bool Terminal::echo_off() {
  const int fd = static_cast<int>(in_);
  if (tcgetattr(fd, &saved_termios) != 0) return false;
  struct termios quiet = saved_termios;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // ECHONL still shows the newline typed at the end, so the cursor moves to the next line.
  quiet.c_lflag |= ECHONL;
  // The order matters: the saved state is complete before restore_fd announces it, and the
  // handlers are in place before echo goes off, so a signal at no point finds echo off with
  // nothing to restore it.
  restore_fd = fd;
  for (int sig : fatal_signals) std::signal(sig, restore_and_reraise);
  return tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
}

void Terminal::echo_on() {
  // If echo_off could not read the terminal's state, restore_fd is still -1 and nothing is written
  // back. Otherwise the state is restored before restore_fd is cleared, so a signal in between
  // still restores it.
  if (restore_fd >= 0) tcsetattr(static_cast<int>(in_), TCSAFLUSH, &saved_termios);
  restore_fd = -1;
  for (int sig : fatal_signals) std::signal(sig, SIG_DFL);
}

bool Terminal::write(std::string_view text) { return ::write(static_cast<int>(out_), text.data(), text.size()) >= 0; }

int Terminal::read_byte(uint8_t &c) { return static_cast<int>(::read(static_cast<int>(in_), &c, 1)); }

const char *const home_variable = "HOME";
const char *const home_key_directory_text = "$HOME/.vorlan";

std::optional<std::string> home_key_directory() {
  const char *home = std::getenv("HOME");
  // An empty HOME counts as unset; it would otherwise name /.vorlan in the root directory.
  if (home != nullptr && *home != 0) return std::string(home) + "/.vorlan";
  return std::nullopt;
}

bool make_private_directory(const std::string &dir) { return ::mkdir(dir.c_str(), 0700) == 0; }

Result<void> check_owner_and_mode(const std::string &path, std::string_view what, mode_t forbidden,
                                  std::string_view fix) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  const auto refuse = [&](const std::string &problem, const std::string &remedy) {
    return trouble(path + ": " + std::string(what) + " " + problem + "; not using it (" + remedy + std::string(fix) +
                   ")");
  };
  if (st.st_uid != ::geteuid() && st.st_uid != 0)
    return refuse("belongs to another user (uid " + std::to_string(st.st_uid) + "), who could replace it", "");
  // Masking with forbidden lets the caller choose the strictness: mode 0644 passes with forbidden
  // 022, but with 077 the test below refuses it as readable. Writing is tested first, so 0666 is
  // reported as writable.
  if ((st.st_mode & forbidden & 022) != 0)
    return refuse("is writable by its group or others, who could replace it", "chmod go-w it, or ");
  if ((st.st_mode & forbidden & 044) != 0) return refuse("is readable by its group or others", "chmod go-rw it, or ");
  return {};
}

const char *const key_check_help =
    "They and their directory are used only if owned by you or root and not\n"
    "writable by group or others (the secret key not readable by them either).\n";

}  // namespace vorlan::cli
