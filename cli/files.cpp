#include "cli/files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vorlan::cli {
namespace {

Error system_error(const std::string &path, const char *what) {
  return trouble(path + ": " + what + std::strerror(errno));
}

// Closes a descriptor it owns on every path out.
struct Fd {
  int fd;
  bool owned;
  Fd(int f, bool o) : fd(f), owned(o) {}
  Fd(Fd &&other) noexcept : fd(other.fd), owned(other.owned) { other.owned = false; }
  Fd &operator=(Fd &&) = delete;
  ~Fd() {
    if (owned) ::close(fd);
  }
};

Result<Fd> open_input(const std::string &path) {
  if (path == "-") return Fd{STDIN_FILENO, false};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return system_error(path, "");
  return Fd{fd, true};
}

bool write_all(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return true;
}

// Reads until end of file or `limit` bytes into out, from its current size on.
template <class Append>
bool read_all(int fd, size_t limit, Append append) {
  uint8_t chunk[65536];
  size_t total = 0;
  while (true) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    total += static_cast<size_t>(n);
    if (total > limit || !append(std::span<const uint8_t>(chunk, static_cast<size_t>(n)))) {
      OPENSSL_cleanse(chunk, sizeof chunk);
      errno = EFBIG;
      return false;
    }
  }
}

mode_t current_umask() {
  const mode_t m = ::umask(077);
  ::umask(m);
  return m;
}

}  // namespace

Result<SecretBytes> read_small_file(const std::string &path, size_t max_bytes) {
  Result<Fd> fd = open_input(path);
  if (!fd.ok()) return fd.error();
  SecretBytes out(max_bytes);
  if (!read_all(fd->fd, max_bytes, [&](std::span<const uint8_t> b) { return out.append(b); })) {
    if (errno == EFBIG)
      return trouble(path + ": larger than " + std::to_string(max_bytes) + " bytes, not a vorlan key or signature");
    return system_error(path, "cannot read: ");
  }
  return out;
}

Result<Message> Message::open(const std::string &path) {
  Result<Fd> fd = open_input(path);
  if (!fd.ok()) return fd.error();
  Message m;
  struct stat st{};
  if (::fstat(fd->fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      ::lseek(fd->fd, 0, SEEK_CUR) == 0) {
    void *p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd->fd, 0);
    if (p != MAP_FAILED) {
      ::madvise(p, static_cast<size_t>(st.st_size), MADV_SEQUENTIAL);
      m.data_ = static_cast<const uint8_t *>(p);
      m.size_ = static_cast<size_t>(st.st_size);
      m.mapped_ = true;
      return m;
    }
  }
  const std::string name = path == "-" ? "standard input" : path;
  if (!read_all(fd->fd, SIZE_MAX, [&](std::span<const uint8_t> b) {
        m.buffer_.insert(m.buffer_.end(), b.begin(), b.end());
        return true;
      }))
    return system_error(name, "cannot read: ");
  m.data_ = m.buffer_.data();
  m.size_ = m.buffer_.size();
  return m;
}

Message::Message(Message &&other) noexcept
    : data_(other.data_), size_(other.size_), mapped_(other.mapped_), buffer_(std::move(other.buffer_)) {
  if (!mapped_) data_ = buffer_.data();
  other.data_ = nullptr;
  other.size_ = 0;
  other.mapped_ = false;
}

Message::~Message() {
  if (mapped_) ::munmap(const_cast<uint8_t *>(data_), size_);
}

bool file_exists(const std::string &path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

Result<StagedFile> StagedFile::write(const std::string &path, std::span<const uint8_t> bytes, mode_t mode) {
  std::string temp = path + ".XXXXXX";
  // mkstemp: O_CREAT | O_EXCL, mode 0600, so a secret is private from the start.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return system_error(path, "cannot create: ");
  StagedFile staged(path, temp);
  bool ok = ::fchmod(fd, mode & ~current_umask()) == 0 && write_all(fd, bytes) && ::fsync(fd) == 0;
  int saved = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    errno = saved;
    return system_error(path, "cannot write: ");
  }
  return staged;
}

StagedFile::StagedFile(StagedFile &&other) noexcept : path_(std::move(other.path_)), temp_(std::move(other.temp_)) {
  other.temp_.clear();
}

StagedFile::~StagedFile() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

Result<void> StagedFile::install(bool replace) {
  if (replace) {
    if (::rename(temp_.c_str(), path_.c_str()) != 0) return system_error(path_, "cannot replace: ");
  } else {
    if (::link(temp_.c_str(), path_.c_str()) != 0) {
      if (errno == EEXIST) return trouble(path_ + ": already exists (use --force to replace it)");
      return system_error(path_, "cannot create: ");
    }
    ::unlink(temp_.c_str());
  }
  temp_.clear();
  return {};
}

Result<void> write_output(const std::string &path, std::span<const uint8_t> bytes, mode_t mode) {
  if (path == "-") {
    if (!write_all(STDOUT_FILENO, bytes)) return system_error("standard output", "cannot write: ");
    return {};
  }
  Result<StagedFile> staged = StagedFile::write(path, bytes, mode);
  if (!staged.ok()) return staged.error();
  return staged->install(true);
}

void remove_file(const std::string &path) { ::unlink(path.c_str()); }

}  // namespace vorlan::cli
