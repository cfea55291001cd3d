#include "run_tool.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vorlan::cli::testing {
namespace {

// In the child: the environment of RunOptions::env.
void set_environment(const std::vector<std::string> &env) {
  ::setenv("HOME", "/nonexistent/vorlan-test-home", 1);
  ::unsetenv("VORLAN_KEY_DIR");
  for (const std::string &e : env) {
    const size_t eq = e.find('=');
    ::setenv(e.substr(0, eq).c_str(), eq == std::string::npos ? "" : e.c_str() + eq + 1, 1);
  }
}

[[noreturn]] void exec_program(const std::string &program, const std::vector<std::string> &args,
                               const std::string &cwd) {
  if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
  std::vector<char *> argv;
#if defined(VORLAN_TEST_EMULATOR)
  // A cross build's program runs under the emulator: sh puts it in front,
  // keeping the program's arguments as they are.
  static char sh[] = "sh", dash_c[] = "-c", script[] = "exec " VORLAN_TEST_EMULATOR " \"$0\" \"$@\"";
  argv.push_back(sh);
  argv.push_back(dash_c);
  argv.push_back(script);
#endif
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
#if defined(VORLAN_TEST_EMULATOR)
  ::execv("/bin/sh", argv.data());
#else
  ::execv(program.c_str(), argv.data());
#endif
  ::_exit(127);
}

void wait_for(pid_t pid, Outcome &o) {
  int st = 0;
  struct rusage usage {};
  while (::wait4(pid, &st, 0, &usage) < 0 && errno == EINTR) {
  }
  o.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  o.max_rss_kib = usage.ru_maxrss;
}

// Appends what fd has to out; false at end of file or error.
bool drain(int fd, std::string &out) {
  char buf[65536];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) return false;
  out.append(buf, static_cast<size_t>(n));
  return true;
}

}  // namespace

Outcome run_tool(const std::vector<std::string> &args, const RunOptions &options) {
  return run_program(VORLAN_TOOL, args, options);
}

Outcome run_program(const std::string &program, const std::vector<std::string> &args, const RunOptions &options) {
  int in[2], out[2], err[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    int input = in[0];
    if (options.stdin_file) input = ::open(options.stdin_file->c_str(), O_RDONLY);
    ::dup2(input, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    set_environment(options.env);
    if (options.uid && (::setgroups(0, nullptr) != 0 || ::setgid(*options.uid) != 0 || ::setuid(*options.uid) != 0))
      ::_exit(127);
    exec_program(program, args, options.cwd);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  Outcome o;
  size_t written = 0;
  int to_child = in[1];
  if (options.stdin_file || options.stdin_text.empty()) {
    ::close(to_child);
    to_child = -1;
  }
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {to_child, POLLOUT, 0}};
    if (::poll(fds, to_child >= 0 ? 3 : 2, -1) < 0) continue;
    if (fds[0].revents) out_open = drain(out[0], o.out);
    if (fds[1].revents) err_open = drain(err[0], o.err);
    if (to_child >= 0 && fds[2].revents) {
      const size_t total = options.stdin_text.size() * options.stdin_repeat;
      const size_t at = written % options.stdin_text.size();
      const ssize_t n = ::write(to_child, options.stdin_text.data() + at, options.stdin_text.size() - at);
      if (n > 0) written += static_cast<size_t>(n);
      if (n < 0 || written == total) {
        ::close(to_child);
        to_child = -1;
      }
    }
  }
  if (to_child >= 0) ::close(to_child);
  ::close(out[0]);
  ::close(err[0]);
  wait_for(pid, o);
  return o;
}

Outcome run_on_terminal(const std::vector<std::string> &args, const std::vector<std::string> &lines,
                        std::string &screen, const std::string &cwd) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) std::abort();
  const std::string slave_name = ::ptsname(master);
  // Held open here too, so the terminal does not hang up before the child
  // has opened it or after it has exited.
  const int held = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
  if (held < 0) std::abort();
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    // After setsid, the first terminal the child opens becomes its controlling one.
    const int slave = ::open(slave_name.c_str(), O_RDWR);
    const int null = ::open("/dev/null", O_RDONLY);
    if (slave < 0 || null < 0) ::_exit(127);
    ::dup2(null, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : {master, held, slave, null, out[0], out[1], err[0], err[1]}) ::close(fd);
    set_environment({});
    exec_program(VORLAN_TOOL, args, cwd);
  }
  ::close(out[1]);
  ::close(err[1]);
  Outcome o;
  size_t typed = 0;
  bool out_open = true, err_open = true, term_open = true;
  while (out_open || err_open) {
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {master, POLLIN, 0}};
    if (::poll(fds, term_open ? 3 : 2, -1) < 0) continue;
    if (fds[0].revents) out_open = drain(out[0], o.out);
    if (fds[1].revents) err_open = drain(err[0], o.err);
    if (term_open && fds[2].revents) {
      term_open = drain(master, screen);
      // Each prompt ends with ": "; answer the prompts in order.
      size_t prompts = 0;
      for (size_t at = screen.find(": "); at != std::string::npos; at = screen.find(": ", at + 2)) ++prompts;
      for (; typed < prompts; ++typed) {
        // Past the prepared lines, end of input (^D) rather than a hang.
        const std::string line = typed < lines.size() ? lines[typed] + "\n" : std::string("\x04");
        if (::write(master, line.data(), line.size()) < 0) std::abort();
      }
    }
  }
  ::close(held);
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  while (drain(master, screen)) {
  }
  ::close(out[0]);
  ::close(err[0]);
  wait_for(pid, o);
  ::close(master);
  return o;
}

}  // namespace vorlan::cli::testing
