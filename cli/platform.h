// What the tool does differently on POSIX systems and on Windows, behind
// small calls: platform_posix.cpp and platform_windows.cpp implement them,
// and the build compiles the one for its target. Descriptors are the C
// runtime's (open/read/write) on both; on Windows every file is opened in
// binary mode, so no byte is translated and ^Z does not end a file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/result.h"

namespace vorlan::cli {

// --- the process -------------------------------------------------------

// A core dump would hold whatever secret the process had in memory.
// POSIX: RLIMIT_CORE 0. Windows writes a crash dump only where Windows
// Error Reporting was configured to; nothing to do.
void forbid_core_dumps();

// Standard input, output and error pass bytes as they are. Windows: binary
// mode (the C runtime starts them in text mode); POSIX: nothing to do.
void binary_standard_streams();

// --- files -------------------------------------------------------------

enum class OpenFor {
  any,              // whatever the path names
  regular,          // a FIFO does not block the open, nor a terminal become the controlling one
  regular_no_link,  // the same, and a symbolic link (Windows: any reparse point) is refused
};
// A descriptor reading path; -1 with errno set.
int open_for_reading(const std::string &path, OpenFor how);

// Tells the system that fd is read front to back (POSIX only).
void advise_sequential(int fd);

// Creates a new file under temp, a name ending in "XXXXXX", which is
// replaced by random characters: O_CREAT | O_EXCL, readable and writable;
// mode 0600 where modes exist. -1 with errno set.
int create_unique(std::string &temp);

// Gives a file made by create_unique its mode, less the umask. Windows has
// no modes: the file keeps the access list it inherits from its directory.
bool set_file_mode(int fd, mode_t mode);

// Makes what was written to fd durable.
bool sync_file(int fd);

// Makes a new directory entry beside path durable; best effort, as not
// every file system can sync a directory (Windows: MOVEFILE_WRITE_THROUGH
// already did).
void sync_directory_of(const std::string &path);

// Moves the closed file temp to path in one step. replace: over whatever
// file path names; else fails with EEXIST if path exists, decided
// atomically. -1 with errno set.
int move_into_place(const std::string &temp, const std::string &path, bool replace);

// Whether there is a directory entry (a symbolic link not followed).
bool file_exists(const std::string &path);

// A file's identity, so that every name of it (hard links, symbolic links,
// a standard input redirected from it) compares equal: POSIX device and
// inode; Windows volume serial number and file index
// (GetFileInformationByHandle).
struct FileId {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileId &) const = default;
};

// The file a path names, following symbolic links ("-" is standard input);
// nullopt if there is none.
std::optional<FileId> file_id(const std::string &path);
// The directory entry itself, a symbolic link not followed.
std::optional<FileId> entry_id(const std::string &path);

// --- the terminal ------------------------------------------------------

// The user's terminal, for passphrases: /dev/tty, or on Windows the console
// (CONIN$ and CONOUT$). Between echo_off() and echo_on() what is typed is
// not shown; if a signal (Windows: Ctrl-C, Ctrl-Break, closing the console)
// ends the program meanwhile, echo is turned back on first.
class Terminal {
 public:
  // nullopt when the process has no terminal.
  static std::optional<Terminal> open();
  Terminal(Terminal &&other) noexcept;
  Terminal &operator=(Terminal &&) = delete;
  Terminal(const Terminal &) = delete;
  ~Terminal();
  // Echo off; false if it cannot be turned off. echo_on() restores it
  // (and, as echo was off, moves to the next line).
  bool echo_off();
  void echo_on();
  // false with errno set.
  bool write(std::string_view text);
  // One byte typed: 1, 0 at end of input, -1 with errno set.
  int read_byte(uint8_t &c);

 private:
  Terminal(intptr_t in, intptr_t out) : in_(in), out_(out) {}
  intptr_t in_;   // a descriptor, or on Windows a console handle
  intptr_t out_;  // the same descriptor on POSIX systems
};

// --- the key directory -------------------------------------------------

// The key directory when $VORLAN_KEY_DIR is not set: $HOME/.vorlan, or on
// Windows %USERPROFILE%\.vorlan; nullopt if the variable is not set.
std::optional<std::string> home_key_directory();
// The variable and the path as the messages and help name them.
extern const char *const home_variable;
extern const char *const home_key_directory_text;

// Creates the key directory, private to its owner (mode 0700; on Windows
// the profile's inherited access list). false with errno set; an existing
// directory is EEXIST.
bool make_private_directory(const std::string &dir);

// Nobody but this user or root can change what path names (through a
// symbolic link), nor read it if private: forbidden holds the mode bits of
// group and others that must be clear. Nothing there passes: whoever opens
// it says so. Windows has neither owners in this sense nor mode bits, and
// the tool does not read access lists: the check passes (see key_check_help).
Result<void> check_owner_and_mode(const std::string &path, std::string_view what, mode_t forbidden,
                                  std::string_view fix);
// The help text's lines on that check.
extern const char *const key_check_help;

}  // namespace vorlan::cli
