// platform.h on Windows. Paths are the C runtime's narrow strings (the ANSI
// code page), as the arguments reach main(), so the calls taking names are
// the -A ones.
#include <fcntl.h>
#include <io.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "cli/platform.h"

namespace vorlan::cli {
namespace {

// errno for the last Win32 error, so that messages read as on POSIX systems.
int errno_of_last_error() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    default: return EIO;
  }
}

bool fail_with_last_error() {
  errno = errno_of_last_error();
  return false;
}

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::optional<FileId> id_of_handle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber, uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
}

// Opened for no access at all, which is enough to ask who the file is;
// FILE_FLAG_BACKUP_SEMANTICS lets a directory be opened too.
std::optional<FileId> id_of_path(const std::string &path, DWORD flags) {
  const HANDLE h =
      CreateFileA(path.c_str(), 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<FileId> id = id_of_handle(h);
  CloseHandle(h);
  return id;
}

}  // namespace

void forbid_core_dumps() {}

void binary_standard_streams() {
  for (FILE *f : {stdin, stdout, stderr}) _setmode(_fileno(f), _O_BINARY);
}

int open_for_reading(const std::string &path, OpenFor how) {
  const DWORD flags = how == OpenFor::regular_no_link ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
  const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    const bool directory = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    errno = directory ? EISDIR : errno_of_last_error();
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (how == OpenFor::regular_no_link &&
      (!GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
    CloseHandle(h);
    errno = ELOOP;
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) CloseHandle(h);
  return fd;
}

void advise_sequential(int) {}

int create_unique(std::string &temp) {
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const size_t at = temp.size() - 6;
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint8_t random[6];
    if (RAND_bytes(random, sizeof random) != 1) {
      errno = EIO;
      return -1;
    }
    for (size_t i = 0; i < 6; ++i) temp[at + i] = letters[random[i] % (sizeof letters - 1)];
    const int fd = _open(temp.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool set_file_mode(int, mode_t) { return true; }

bool sync_file(int fd) { return _commit(fd) == 0; }

void sync_directory_of(const std::string &) {}

int move_into_place(const std::string &temp, const std::string &path, bool replace) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails if path exists.
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (MoveFileExA(temp.c_str(), path.c_str(), flags)) return 0;
  fail_with_last_error();
  return -1;
}

bool file_exists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::optional<FileId> file_id(const std::string &path) {
  if (path == "-") return id_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdin))));
  return id_of_path(path, 0);
}

std::optional<FileId> entry_id(const std::string &path) { return id_of_path(path, FILE_FLAG_OPEN_REPARSE_POINT); }

namespace {

// The console's input mode to restore if Ctrl-C, Ctrl-Break or closing the
// console ends the program while echo is off.
HANDLE restore_console = INVALID_HANDLE_VALUE;
DWORD saved_mode = 0;

BOOL WINAPI restore_console_mode(DWORD) {
  if (restore_console != INVALID_HANDLE_VALUE) SetConsoleMode(restore_console, saved_mode);
  return FALSE;  // the next handler, the default one, ends the program
}

HANDLE handle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

std::optional<Terminal> Terminal::open() {
  const HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  const HANDLE out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
  DWORD mode;
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) {
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    return std::nullopt;
  }
  return Terminal(reinterpret_cast<intptr_t>(in), reinterpret_cast<intptr_t>(out));
}

Terminal::Terminal(Terminal &&other) noexcept : in_(other.in_), out_(other.out_) {
  other.in_ = other.out_ = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
}

Terminal::~Terminal() {
  for (intptr_t h : {in_, out_})
    if (handle(h) != INVALID_HANDLE_VALUE) CloseHandle(handle(h));
}

bool Terminal::echo_off() {
  if (!GetConsoleMode(handle(in_), &saved_mode)) return false;
  restore_console = handle(in_);
  SetConsoleCtrlHandler(restore_console_mode, TRUE);
  // Line input, so the console collects the line (with its editing keys)
  // and hands it over at Enter; processed input, so Ctrl-C still ends it.
  const DWORD quiet = (saved_mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT |
                      ENABLE_PROCESSED_INPUT;
  return SetConsoleMode(handle(in_), quiet) != 0;
}

void Terminal::echo_on() {
  if (restore_console == INVALID_HANDLE_VALUE) return;
  SetConsoleMode(restore_console, saved_mode);
  restore_console = INVALID_HANDLE_VALUE;
  SetConsoleCtrlHandler(restore_console_mode, FALSE);
  // The Enter that ended the line was not shown either.
  (void)write("\r\n");
}

bool Terminal::write(std::string_view text) {
  DWORD written;
  return WriteFile(handle(out_), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0 ||
         fail_with_last_error();
}

int Terminal::read_byte(uint8_t &c) {
  DWORD n = 0;
  if (!ReadFile(handle(in_), &c, 1, &n, nullptr)) {
    fail_with_last_error();
    return -1;
  }
  return static_cast<int>(n);
}

// The profile directory, as OpenSSH for Windows keeps ~/.ssh in it: local
// to the machine (%APPDATA% may roam to a server), and its inherited access
// list grants only the user, SYSTEM and the Administrators.
const char *const home_variable = "USERPROFILE";
const char *const home_key_directory_text = "%USERPROFILE%\\.vorlan";

std::optional<std::string> home_key_directory() {
  const char *home = std::getenv("USERPROFILE");
  if (home != nullptr && *home != 0) return std::string(home) + "\\.vorlan";
  return std::nullopt;
}

bool make_private_directory(const std::string &dir) {
  return CreateDirectoryA(dir.c_str(), nullptr) != 0 || fail_with_last_error();
}

Result<void> check_owner_and_mode(const std::string &, std::string_view, mode_t, std::string_view) { return {}; }

const char *const key_check_help =
    "On Windows their access lists are not checked: they are whatever the\n"
    "directory grants (under %USERPROFILE%, only you, SYSTEM and Administrators).\n";

}  // namespace vorlan::cli
