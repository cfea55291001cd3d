// Files as the tool reads and writes them: small key files read whole,
// messages mapped (or read once from a pipe), outputs staged under a
// temporary name and moved into place in one step.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "cli/result.h"
#include "cli/secret.h"

namespace vorlan::cli {

// Key and signature files are far smaller than this; anything larger is not one.
inline constexpr size_t max_key_file_bytes = 1 << 20;

// The whole file, in memory that is wiped afterwards; "-" is standard input.
Result<SecretBytes> read_small_file(const std::string &path, size_t max_bytes = max_key_file_bytes);

// The bytes of a message: a regular file (or standard input redirected from
// one) is mapped; anything else is read once into anonymous memory that grows
// by remapping, so a stream of several GiB is never copied.
class Message {
 public:
  static Result<Message> open(const std::string &path);
  Message(Message &&other) noexcept;
  Message &operator=(Message &&) = delete;
  Message(const Message &) = delete;
  ~Message();
  // Never a null pointer, even for an empty message.
  std::span<const uint8_t> bytes() const { return {map_ ? map_ : &empty_, size_}; }

 private:
  Message() = default;
  uint8_t *map_ = nullptr;  // munmap'd at the end, map_bytes_ long
  size_t map_bytes_ = 0;
  size_t size_ = 0;
  static constexpr uint8_t empty_ = 0;
};

bool file_exists(const std::string &path);

// A file by device and inode, so that every name of it (hard links, symbolic
// links, a standard input redirected from it) compares equal.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId &) const = default;
};

// The file a path names, following symbolic links ("-" is standard input);
// nullopt if there is none.
std::optional<FileId> file_id(const std::string &path);
// The directory entry itself, a symbolic link not followed.
std::optional<FileId> entry_id(const std::string &path);

// The contents of a regular file of at most max_bytes; nullopt for anything
// else (a symbolic link, a device, a directory, a larger or unreadable file),
// which is then not opened for reading at all or not read past max_bytes.
std::optional<SecretBytes> read_regular_file(const std::string &path, size_t max_bytes = max_key_file_bytes);

// A file written under a temporary name beside its final path, created with
// O_EXCL and the given mode, so it is never readable by anyone else while it
// is written. install() moves it into place; a staged file not installed is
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
