// Files as the tool reads and writes them: small key files read whole,
// messages streamed in chunks, outputs staged under a temporary name and
// moved into place in one step.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/platform.h"
#include "cli/result.h"
#include "cli/secret.h"

namespace vorlan::cli {

// Key and signature files are far smaller than this; anything larger is not one.
inline constexpr size_t max_key_file_bytes = 1 << 20;

// The whole file, in memory that is wiped afterwards; "-" is standard input.
Result<SecretBytes> read_small_file(const std::string &path, size_t max_bytes = max_key_file_bytes);

// A message read once, front to back, in chunks with read(2): memory stays
// bounded whatever its size, and a file truncated under the tool is an error,
// not a fault. "-" is standard input.
class InputStream {
 public:
  static constexpr size_t chunk_bytes = size_t{1} << 20;
  static Result<InputStream> open(const std::string &path);
  // The same for a regular file only: anything else is refused before it is
  // opened for reading, so a FIFO cannot block the tool nor a device feed it
  // without end.
  static Result<InputStream> open_regular(const std::string &path);
  InputStream(InputStream &&other) noexcept;
  InputStream &operator=(InputStream &&) = delete;
  InputStream(const InputStream &) = delete;
  ~InputStream();
  // The next chunk; empty at the end. A read error, or a regular file that
  // ends before or goes on past the size it had when opened, is an error.
  Result<std::span<const uint8_t>> next();
  // The path, or "standard input".
  const std::string &name() const { return name_; }

 private:
  InputStream(int fd, bool owned, std::string name);
  static Result<InputStream> open_checked(const std::string &path, bool regular_only);
  int fd_;
  bool owned_;
  std::string name_;
  std::unique_ptr<uint8_t[]> buffer_;
  std::optional<uint64_t> expected_;  // the size of a regular file when opened
  uint64_t total_ = 0;
};

// The whole message in memory, for signatures over the raw bytes, which hash
// them on every signing attempt; an error past max_bytes.
Result<std::vector<uint8_t>> read_whole_message(const std::string &path, uint64_t max_bytes);

// file_exists, FileId, file_id and entry_id: platform.h.

// A file the command reads, which it never writes over.
struct ReadFile {
  std::string path;  // "-" is standard input
  std::string what;  // "the secret key k.sec", for the refusal
};

// Fails if output is one of the files read, compared by identity (FileId,
// through a symbolic link at output, and the entry itself), so that no other
// name of them gets through; --force does not change that. Every command
// that writes a file asks this before it asks for a passphrase.
Result<void> check_not_read(const std::string &output, const std::vector<ReadFile> &read);

// The contents of a regular file of at most max_bytes; nullopt for anything
// else (a symbolic link, a device, a directory, a larger or unreadable file),
// which is then not opened for reading at all or not read past max_bytes.
std::optional<SecretBytes> read_regular_file(const std::string &path, size_t max_bytes = max_key_file_bytes);

// A file written under a temporary name beside its final path, created with
// O_EXCL and the given mode (Windows: the directory's access list), so it is
// never readable by anyone else while it is written. install() moves it into place; a staged file not installed is
// removed.
class StagedFile {
 public:
  static Result<StagedFile> write(const std::string &path, std::span<const uint8_t> bytes, mode_t mode);
  // The same, empty and left open for a writer that streams: it writes
  // through fd(), then close() makes the content durable before install().
  static Result<StagedFile> create(const std::string &path, mode_t mode);
  int fd() const { return fd_; }
  Result<void> close();
  StagedFile(StagedFile &&other) noexcept;
  StagedFile &operator=(StagedFile &&) = delete;
  StagedFile(const StagedFile &) = delete;
  ~StagedFile();
  // Without replace, fails if the path exists (atomically: link, then unlink).
  Result<void> install(bool replace);

 private:
  StagedFile(std::string path, std::string temp, int fd) : path_(std::move(path)), temp_(std::move(temp)), fd_(fd) {}
  std::string path_;
  std::string temp_;  // empty once installed
  int fd_;            // -1 once closed
};

// Writes to standard output when path is "-", else replaces the file.
Result<void> write_output(const std::string &path, std::span<const uint8_t> bytes, mode_t mode = 0644);

// Removes a file this run installed.
void remove_file(const std::string &path);

}  // namespace vorlan::cli
