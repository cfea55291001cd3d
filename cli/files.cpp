/*
 * Opens, reads and writes the tool's files through raw descriptors, which the objects holding them
 * close on every return. Inputs are read either by read_all, which gathers a bounded amount, or by
 * InputStream, whose next() refills one buffer per call. Outputs go to a temporary file beside the
 * target: StagedFile::create, the writes, close(), then install(), in that order, and the
 * destructor unlinks what was not installed. Helpers leave the cause of a failure in errno, which
 * system_error turns into text, so nothing may disturb errno in between.
 */
#include "cli/files.h"

#include <fcntl.h>
#include <openssl/crypto.h>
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
  // The moved-from guard gives up ownership; otherwise both would close the descriptor.
  Fd(Fd &&other) noexcept : fd(other.fd), owned(other.owned) { other.owned = false; }
  Fd &operator=(Fd &&) = delete;
  ~Fd() {
    if (owned) ::close(fd);
  }
};

Result<Fd> open_input(const std::string &path, OpenFor how = OpenFor::any) {
  if (path == "-") return Fd{STDIN_FILENO, false};
  const int fd = open_for_reading(path, how);
  if (fd < 0) return system_error(path, "");
  return Fd{fd, true};
}

Error not_regular(const std::string &path) { return trouble(path + ": not a regular file"); }

bool write_all(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // An interrupted write has written nothing and is retried; a short one, say 4096 of 10000
    // bytes, leaves the last 5904 for the next round.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return true;
}

// Hands everything up to end of file to append, chunk by chunk; false (errno
// EFBIG) past `limit` bytes or when append refuses. The chunk may hold a
// secret, so it is wiped on the way out.
template <class Append>
bool read_all(int fd, size_t limit, Append append) {
  uint8_t chunk[65536];
  size_t total = 0;
  bool ok = true;
  while (true) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    total += static_cast<size_t>(n);
    // The limit is tested before append runs, so append is never handed a chunk that takes the
    // total past it; exactly limit bytes still pass.
    if (total > limit || !append(std::span<const uint8_t>(chunk, static_cast<size_t>(n)))) {
      errno = EFBIG;
      ok = false;
      break;
    }
  }
  // Callers tell an oversized file (EFBIG) from a failed read by errno, so it is kept across the
  // wipe.
  const int saved = errno;
  OPENSSL_cleanse(chunk, sizeof chunk);
  errno = saved;
  return ok;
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

InputStream::InputStream(int fd, bool owned, std::string name)
    : fd_(fd), owned_(owned), name_(std::move(name)), buffer_(std::make_unique<uint8_t[]>(chunk_bytes)) {}

Result<InputStream> InputStream::open(const std::string &path) { return open_checked(path, false); }

Result<InputStream> InputStream::open_regular(const std::string &path) {
  // Looked at before it is opened: opening a device may do something.
  struct stat st {};
  // A failed stat is let through, as the open then reports the reason; standard input is judged by
  // the fstat in open_checked.
  if (path != "-" && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return not_regular(path);
  return open_checked(path, true);
}

Result<InputStream> InputStream::open_checked(const std::string &path, bool regular_only) {
  // A FIFO put in place after the look is not waited on (OpenFor::regular).
  Result<Fd> fd = open_input(path, regular_only ? OpenFor::regular : OpenFor::any);
  if (!fd.ok()) return fd.error();
  // The Fd stays the owner until the stream exists: if allocating the 1 MiB buffer threw, the
  // stream's destructor would not run, and the Fd would still close the descriptor.
  InputStream in(fd->fd, fd->owned, path == "-" ? "standard input" : path);
  fd->owned = false;  // now the stream's
  struct stat st {};
  if (::fstat(in.fd_, &st) != 0) return system_error(in.name_, "cannot read: ");
  if (regular_only && !S_ISREG(st.st_mode)) return not_regular(in.name_);
  if (S_ISDIR(st.st_mode)) return trouble(in.name_ + ": is a directory");
  // Only a regular file has a size to hold next() to; for a pipe or terminal expected_ stays empty
  // and a read of 0 is simply the end.
  if (S_ISREG(st.st_mode)) {
    // Standard input redirected from a file may start past its beginning.
    const off_t at = ::lseek(in.fd_, 0, SEEK_CUR);
    // With 1000 bytes and an offset of 200, next() must deliver 800. A failed lseek (-1) or an
    // offset past the end counts as 0.
    in.expected_ = static_cast<uint64_t>(st.st_size) - static_cast<uint64_t>(at > 0 && at <= st.st_size ? at : 0);
    advise_sequential(in.fd_);
  }
  return in;
}

InputStream::InputStream(InputStream &&other) noexcept
    : fd_(other.fd_), owned_(other.owned_), name_(std::move(other.name_)), buffer_(std::move(other.buffer_)),
      expected_(other.expected_), total_(other.total_) {
  other.owned_ = false;
}

InputStream::~InputStream() {
  if (owned_) ::close(fd_);
}

// The span points into buffer_, so it holds only until the next call or the end of the stream
// object.
Result<std::span<const uint8_t>> InputStream::next() {
  ssize_t n;
  do {
    n = ::read(fd_, buffer_.get(), chunk_bytes);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return system_error(name_, "cannot read: ");
  total_ += static_cast<uint64_t>(n);
  // For 3000 bytes expected, end of file after 2000 is an error, and so is the read that brings
  // the total to 3001; a normal end needs exactly 3000.
  if (expected_ && (n == 0 ? total_ < *expected_ : total_ > *expected_))
    return trouble(name_ + ": changed size while it was read (" + std::to_string(*expected_) + " bytes when opened, " +
                   (n == 0 ? "only " : "more than ") + std::to_string(total_) + " read)");
  return std::span<const uint8_t>(buffer_.get(), static_cast<size_t>(n));
}

Result<std::vector<uint8_t>> read_whole_message(const std::string &path, uint64_t max_bytes) {
  Result<InputStream> in = InputStream::open(path);
  if (!in.ok()) return in.error();
  std::vector<uint8_t> all;
  while (true) {
    Result<std::span<const uint8_t>> chunk = in->next();
    if (!chunk.ok()) return chunk.error();
    if (chunk->empty()) return all;
    if (all.size() + chunk->size() > max_bytes)
      return trouble(in->name() + ": longer than " + std::to_string(max_bytes >> 20) +
                     " MiB, the limit of a whole-message signature, which needs all of it in memory; "
                     "sign it without --whole");
    all.insert(all.end(), chunk->begin(), chunk->end());
  }
}

Result<void> check_not_read(const std::string &output, const std::vector<ReadFile> &read) {
  if (output == "-") return {};
  const std::optional<FileId> entry = entry_id(output);
  if (!entry) return {};
  const std::optional<FileId> target = file_id(output);
  for (const ReadFile &r : read) {
    const std::optional<FileId> other = file_id(r.path);
    // Both comparisons matter: target is what a link at output leads to, entry the link itself. An
    // input without an id is passed over.
    if (other && ((target && *target == *other) || *entry == *other))
      return trouble(output + ": is " + r.what + "; not replacing it");
  }
  return {};
}

std::optional<SecretBytes> read_regular_file(const std::string &path, size_t max_bytes) {
  // A symbolic link is refused, a FIFO does not hang the open; fstat then
  // says what was opened.
  const int raw = open_for_reading(path, OpenFor::regular_no_link);
  if (raw < 0) return std::nullopt;
  const Fd fd{raw, true};
  struct stat st {};
  // The size is judged before the buffer is set up; read_all still enforces the limit, as the file
  // may grow after fstat.
  if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > max_bytes)
    return std::nullopt;
  SecretBytes out(max_bytes);
  if (!read_all(fd.fd, max_bytes, [&](std::span<const uint8_t> b) { return out.append(b); })) return std::nullopt;
  return out;
}

Result<StagedFile> StagedFile::create(const std::string &path, mode_t mode) {
  std::string temp = path + ".XXXXXX";
  // Created exclusively and private, so a secret is private from the start.
  const int fd = create_unique(temp);
  if (fd < 0) return system_error(path, "cannot create: ");
  StagedFile staged(path, temp, fd);
  if (!set_file_mode(fd, mode)) return system_error(path, "cannot write: ");
  return staged;
}

Result<void> StagedFile::close() {
  bool ok = sync_file(fd_);
  int saved = errno;
  // The descriptor is closed even when the sync failed, and the first failure's errno is the one
  // reported.
  if (::close(fd_) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  // Cleared on failure too, so the destructor does not close the same number a second time.
  fd_ = -1;
  if (!ok) {
    errno = saved;
    return system_error(path_, "cannot write: ");
  }
  return {};
}

Result<StagedFile> StagedFile::write(const std::string &path, std::span<const uint8_t> bytes, mode_t mode) {
  Result<StagedFile> staged = create(path, mode);
  if (!staged.ok()) return staged.error();
  if (!write_all(staged->fd(), bytes)) return system_error(path, "cannot write: ");
  if (Result<void> closed = staged->close(); !closed.ok()) return closed.error();
  return staged;
}

StagedFile::StagedFile(StagedFile &&other) noexcept
    : path_(std::move(other.path_)), temp_(std::move(other.temp_)), fd_(other.fd_) {
  // A moved-from string may keep its text, and the old object would then unlink the file the new
  // one holds.
  other.temp_.clear();
  other.fd_ = -1;
}

StagedFile::~StagedFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

Result<void> StagedFile::install(bool replace) {
  // On failure temp_ keeps its name, so the destructor still removes the temporary file.
  if (move_into_place(temp_, path_, replace) != 0) {
    if (replace) return system_error(path_, "cannot replace: ");
    if (errno == EEXIST) return trouble(path_ + ": already exists (use --force to replace it)");
    return system_error(path_, "cannot create: ");
  }
  temp_.clear();
  sync_directory_of(path_);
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
