// The operating-system source with its system calls replaced by scripted
// fakes: fallback to the device, short and interrupted calls, the give-up
// path, concurrent first use, and descriptors that stop being the device. The
// last tests run the real calls, one with a file of zeros planted on the
// library's descriptor number.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <deque>
#include <latch>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <map>

#include "random/os_random.h"

namespace {

using namespace vorlan;
using detail::GIVE_UP_AFTER_TRIES;
using bytes = std::vector<uint8_t>;

// One scripted answer: deliver up to result bytes (or return result as a
// descriptor), or fail with -1 and errno = error.
struct step {
  long result;
  int error;
};

constexpr long ALL = LONG_MAX;
constexpr int DEVICE_FD = 42;
constexpr step deliver(long n) { return {n, 0}; }
constexpr step fail(int error) { return {-1, error}; }

std::deque<step> repeated(step s, int times) { return std::deque<step>(static_cast<size_t>(times), s); }

// A scripted system call: answers from its script, then its default for ever.
struct scripted_call {
  std::deque<step> script;
  step otherwise{ALL, 0};
  std::vector<size_t> requests;
  std::vector<long> results;

  step next(size_t request) {
    requests.push_back(request);
    step s = otherwise;
    if (!script.empty()) {
      s = script.front();
      script.pop_front();
    }
    return s;
  }
};

scripted_call kernel;  // getrandom
scripted_call opener;  // open; requests record nothing useful
scripted_call reader;  // read
std::vector<int> read_fds;
int sleeps = 0;
uint8_t next_byte = 0;  // every delivered byte is the next of one running count

long answer(scripted_call &call, void *buf, size_t len) {
  const step s = call.next(len);
  if (s.result < 0) {
    errno = s.error;
    call.results.push_back(-1);
    return -1;
  }
  const size_t n = std::min(static_cast<size_t>(s.result), len);
  auto *out = static_cast<uint8_t *>(buf);
  for (size_t i = 0; i < n; i++) {
    out[i] = next_byte++;
  }
  call.results.push_back(static_cast<long>(n));
  return static_cast<long>(n);
}

long fake_getrandom(void *buf, size_t len, unsigned /*flags*/) { return answer(kernel, buf, len); }

int fake_open(const char *path, int /*flags*/) {
  EXPECT_STREQ(path, "/dev/urandom");
  const step s = opener.next(0);
  if (s.result < 0) {
    errno = s.error;
    return -1;
  }
  return static_cast<int>(s.result);
}

ssize_t fake_read(int fd, void *buf, size_t len) {
  read_fds.push_back(fd);
  return answer(reader, buf, len);
}

unsigned fake_sleep(unsigned seconds) {
  EXPECT_EQ(seconds, 1u);
  sleeps++;
  return 0;
}

// What each fake descriptor is open on; fstat of any other fails with EBADF.
// Only read while threads run.
struct fake_file {
  mode_t type;
  dev_t rdev;
  ino_t ino;
};
fake_file random_node(ino_t ino) { return {S_IFCHR, makedev(1, 9), ino}; }
const fake_file regular_file{S_IFREG, 0, 777};
const fake_file zero_device{S_IFCHR, makedev(1, 5), 5};
std::map<int, fake_file> files;
std::vector<int> closed_fds;

int fake_fstat(int fd, struct stat *st) {
  const auto it = files.find(fd);
  if (it == files.end()) {
    errno = EBADF;
    return -1;
  }
  *st = {};
  st->st_mode = it->second.type | 0644;
  st->st_rdev = it->second.rdev;
  st->st_dev = makedev(0, 6);
  st->st_ino = it->second.ino;
  return 0;
}

int fake_close(int fd) {
  closed_fds.push_back(fd);
  return 0;
}

// Test cases of the tables below print as their names.
template <typename Case>
requires requires(const Case &c) { c.name; }
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// Instances of those tables are named after their cases.
constexpr auto case_name = [](const auto &info) { return std::string(info.param.name); };

// Bytes first, first+1, ... as the fakes deliver them.
bool counts_up(const uint8_t *x, size_t n, uint8_t first = 0) {
  for (size_t i = 0; i < n; i++) {
    if (x[i] != static_cast<uint8_t>(first + i)) {
      return false;
    }
  }
  return true;
}

// Each read asks for what is still missing after the reads before it.
void expect_reads_ask_for_the_rest(const scripted_call &call, size_t n) {
  size_t missing = n;
  for (size_t i = 0; i < call.requests.size(); i++) {
    EXPECT_EQ(call.requests[i], missing) << "request " << i;
    missing -= static_cast<size_t>(std::max(call.results[i], 0L));
  }
  EXPECT_EQ(missing, 0u);
}

class OsRandom : public testing::Test {
 protected:
  void SetUp() override {
    kernel = scripted_call{};
    opener = scripted_call{};
    opener.otherwise = deliver(DEVICE_FD);
    reader = scripted_call{};
    read_fds.clear();
    sleeps = 0;
    next_byte = 0;
    files = {{DEVICE_FD, random_node(6)}, {DEVICE_FD + 1, random_node(6)}};
    closed_fds.clear();
    detail::forget_descriptors();
    detail::os = {fake_getrandom, fake_open, fake_read, fake_sleep, fake_fstat, fake_close};
  }

  void TearDown() override {
    detail::os = detail::real_os_calls();
    detail::forget_descriptors();
  }

  static void kernel_lacks_getrandom() { kernel.otherwise = fail(ENOSYS); }
};

// ---- randombytes: the system call ----

TEST_F(OsRandom, ZeroLengthAsksTheKernelOnceAndWritesNothing) {
  uint8_t untouched = 0x5C;
  EXPECT_EQ(randombytes(&untouched, 0), 0);
  EXPECT_EQ(untouched, 0x5C);
  EXPECT_EQ(kernel.requests, std::vector<size_t>{0});
  EXPECT_TRUE(opener.requests.empty());
}

TEST_F(OsRandom, WorkingSystemCallNeverOpensTheDevice) {
  uint8_t x[59];
  for (int call = 0; call < 3; call++) {
    randombytes(x, sizeof x);
  }
  EXPECT_EQ(kernel.requests, std::vector<size_t>(3, 59));
  EXPECT_TRUE(opener.requests.empty());
  EXPECT_EQ(detail::lock_descriptor(), -1);
}

struct kernel_case {
  const char *name;
  std::deque<step> script;
};

class OsRandomKernel : public OsRandom, public testing::WithParamInterface<kernel_case> {};

// Short counts and interruptions are carried on to a full buffer without
// touching the device.
TEST_P(OsRandomKernel, FillsTheWholeBuffer) {
  kernel.script = GetParam().script;
  uint8_t x[59];
  randombytes(x, sizeof x);
  EXPECT_TRUE(counts_up(x, sizeof x));
  expect_reads_ask_for_the_rest(kernel, sizeof x);
  EXPECT_TRUE(opener.requests.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, OsRandomKernel,
    testing::Values(kernel_case{"Whole", {}}, kernel_case{"ShortCounts", {deliver(5), deliver(20), deliver(1)}},
                    kernel_case{"Interrupted", {fail(EINTR), deliver(3), fail(EINTR), fail(EINTR)}}),
    case_name);

// ---- randombytes: the device ----

TEST_F(OsRandom, FailedSystemCallSendsTheRestOfThatRequestToTheDevice) {
  kernel.script = {deliver(10), fail(ENOSYS)};
  uint8_t x[59];
  randombytes(x, sizeof x);
  EXPECT_TRUE(counts_up(x, sizeof x));
  EXPECT_EQ(reader.requests, std::vector<size_t>{49});
  EXPECT_EQ(read_fds, std::vector<int>{DEVICE_FD});
  EXPECT_EQ(detail::lock_descriptor(), DEVICE_FD);

  // The next request tries the kernel again first.
  randombytes(x, sizeof x);
  EXPECT_EQ(kernel.requests, (std::vector<size_t>{59, 49, 59}));
  EXPECT_EQ(reader.requests.size(), 1u);
}

TEST_F(OsRandom, FallbackOpensTheDeviceOnceAndReusesTheDescriptor) {
  kernel_lacks_getrandom();
  uint8_t x[32];
  for (int call = 0; call < 3; call++) {
    randombytes(x, sizeof x);
  }
  EXPECT_EQ(kernel.requests.size(), 3u);
  EXPECT_EQ(opener.requests.size(), 1u);
  EXPECT_EQ(read_fds, std::vector<int>(3, DEVICE_FD));
  EXPECT_EQ(detail::lock_descriptor(), DEVICE_FD);
}

TEST_F(OsRandom, ZeroLengthFallbackOpensTheDeviceButReadsNothing) {
  kernel_lacks_getrandom();
  uint8_t untouched = 0x5C;
  randombytes(&untouched, 0);
  EXPECT_EQ(untouched, 0x5C);
  EXPECT_EQ(opener.requests.size(), 1u);
  EXPECT_TRUE(reader.requests.empty());
}

struct device_case {
  const char *name;
  std::deque<step> opens;
  std::deque<step> reads;
};

class OsRandomDevice : public OsRandom, public testing::WithParamInterface<device_case> {};

// Short reads continue at the next offset; interruptions never count towards
// giving up, and other failures only while nothing arrives in between.
TEST_P(OsRandomDevice, FillsTheWholeBuffer) {
  kernel_lacks_getrandom();
  opener.script = GetParam().opens;
  reader.script = GetParam().reads;
  uint8_t x[59];
  randombytes(x, sizeof x);
  EXPECT_TRUE(counts_up(x, sizeof x));
  expect_reads_ask_for_the_rest(reader, sizeof x);
  EXPECT_EQ(detail::lock_descriptor(), DEVICE_FD);
}

std::deque<step> operator+(std::deque<step> a, const std::deque<step> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, OsRandomDevice,
    testing::Values(device_case{"ShortReads", {}, {deliver(3), deliver(3), deliver(3), deliver(1)}},
                    device_case{"InterruptedReads", {}, {fail(EINTR), deliver(7), fail(EINTR)}},
                    device_case{"MoreInterruptionsThanTheBound", repeated(fail(EINTR), 2 * GIVE_UP_AFTER_TRIES),
                                repeated(fail(EINTR), 2 * GIVE_UP_AFTER_TRIES)},
                    device_case{"FailedOpensJustBelowTheBound", repeated(fail(EMFILE), GIVE_UP_AFTER_TRIES - 1), {}},
                    device_case{"FailedReadsJustBelowTheBound",
                                {},
                                repeated(fail(EIO), GIVE_UP_AFTER_TRIES - 1) + std::deque<step>{deliver(2)} +
                                    repeated(deliver(0), GIVE_UP_AFTER_TRIES - 1)},
                    device_case{"InterruptedReadsBetweenFailures",
                                {},
                                repeated(fail(EIO), GIVE_UP_AFTER_TRIES - 1) + repeated(fail(EINTR), 3)}),
    case_name);

struct give_up_case {
  const char *name;
  step open_answer;
  step read_answer;
  const char *reason;
};

class OsRandomDeathTest : public OsRandom, public testing::WithParamInterface<give_up_case> {};

// Under an emulator (a cross build's tests), qemu adds a line of its own when
// the process dies of a signal ("qemu: uncaught target signal 6 ..."). Only
// such lines are set aside, and only there; what is left must match whole.
class stderr_matches : public testing::MatcherInterface<const std::string &> {
 public:
  explicit stderr_matches(std::string pattern) : pattern_(std::move(pattern)) {}
  bool MatchAndExplain(const std::string &err, testing::MatchResultListener *listener) const override {
    const std::string own = own_lines(err);
    if (own != err) *listener << "without the emulator's lines: \"" << own << "\"";
    return std::regex_search(own, std::regex(pattern_));
  }
  void DescribeTo(std::ostream *os) const override { *os << "matches " << pattern_; }

  static std::string own_lines(const std::string &err) {
#if defined(VORLAN_TEST_EMULATOR)
    std::string own;
    for (size_t from = 0; from < err.size();) {
      const size_t end = std::min(err.find('\n', from), err.size() - 1) + 1;  // each line with its newline
      if (err.compare(from, 6, "qemu: ") != 0) own.append(err, from, end - from);
      from = end;
    }
    return own;
#else
    return err;
#endif
  }

 private:
  std::string pattern_;
};

// Where neither the kernel nor the device delivers, one line on standard
// error says why, and the process aborts.
TEST_P(OsRandomDeathTest, GivesUpWithOneLineAndAborts) {
  kernel_lacks_getrandom();
  opener.otherwise = GetParam().open_answer;
  reader.otherwise = GetParam().read_answer;
  uint8_t x[32];
  const std::string one_line = std::string("^randombytes: [^\n]*/dev/urandom[^\n]*") + GetParam().reason + "\n$";
  EXPECT_EXIT(randombytes(x, sizeof x), testing::KilledBySignal(SIGABRT),
              testing::MakeMatcher(new stderr_matches(one_line)));
}

// The matcher sets aside the emulator's lines and nothing else: a second line
// of our own, or a missing newline, still fails.
TEST(StderrMatches, SetsAsideOnlyTheEmulatorsLines) {
  const testing::Matcher<const std::string &> one_line = testing::MakeMatcher(new stderr_matches("^x: why\n$"));
  EXPECT_TRUE(one_line.Matches("x: why\n"));
  EXPECT_FALSE(one_line.Matches("x: why"));
  EXPECT_FALSE(one_line.Matches("x: why\nx: again\n"));
  EXPECT_FALSE(one_line.Matches("other: qemu: x: why\n"));
  const std::string emulated = "x: why\nqemu: uncaught target signal 6 (Aborted) - core dumped\n";
#if defined(VORLAN_TEST_EMULATOR)
  EXPECT_TRUE(one_line.Matches(emulated));
#else
  EXPECT_FALSE(one_line.Matches(emulated));
#endif
}

INSTANTIATE_TEST_SUITE_P(Failures, OsRandomDeathTest,
                         testing::Values(give_up_case{"OpenFails", fail(EACCES), deliver(ALL), "Permission denied"},
                                         give_up_case{"ReadFails", deliver(DEVICE_FD), fail(EIO), "Input/output error"},
                                         give_up_case{"ReadEnds", deliver(DEVICE_FD), deliver(0), "end of file"}),
                         case_name);

// The bound is exact: the GIVE_UP_AFTER_TRIES-th failure in a row ends the
// process even when the next answer would have succeeded (one fewer, above,
// does not).
struct bound_case {
  const char *name;
  bool reads;  // the reads fail, else the opens
  step failure;
  const char *reason;
};

class OsRandomBoundDeathTest : public OsRandom, public testing::WithParamInterface<bound_case> {};

TEST_P(OsRandomBoundDeathTest, GivesUpAtTheBoundNotAfter) {
  kernel_lacks_getrandom();
  const bound_case &c = GetParam();
  scripted_call &failing = c.reads ? reader : opener;
  failing.script = repeated(c.failure, GIVE_UP_AFTER_TRIES);
  if (c.reads) opener.otherwise = deliver(DEVICE_FD);
  uint8_t x[32];
  const std::string one_line = std::string("^randombytes: [^\n]*/dev/urandom[^\n]*") + c.reason + "\n$";
  EXPECT_EXIT(randombytes(x, sizeof x), testing::KilledBySignal(SIGABRT),
              testing::MakeMatcher(new stderr_matches(one_line)));
}

INSTANTIATE_TEST_SUITE_P(Failures, OsRandomBoundDeathTest,
                         testing::Values(bound_case{"Opens", false, fail(EMFILE), "Too many open files"},
                                         bound_case{"Reads", true, fail(EIO), "Input/output error"},
                                         bound_case{"EmptyReads", true, deliver(0), "end of file"}),
                         case_name);

// Several threads meeting an unopened device at once open it once. The fakes
// here are their own, as the scripted ones are not meant for threads.
TEST_F(OsRandom, ConcurrentFirstUseOpensTheDeviceOnce) {
  static std::atomic<int> opens;
  opens = 0;
  detail::os.getrandom = [](void *, size_t, unsigned) -> long {
    errno = ENOSYS;
    return -1;
  };
  detail::os.open = [](const char *, int) {
    opens++;
    // Widen the window in which a second opener could slip in.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return DEVICE_FD;
  };
  detail::os.read = [](int, void *buf, size_t len) -> ssize_t {
    memset(buf, 0xAB, len);
    return static_cast<ssize_t>(len);
  };

  constexpr int THREADS = 8;
  std::latch start(THREADS);
  std::vector<bytes> out(THREADS, bytes(32, 0));
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; t++) {
    threads.emplace_back([&start, &out, t] {
      start.arrive_and_wait();
      randombytes(out[static_cast<size_t>(t)].data(), 32);
    });
  }
  for (auto &th : threads) {
    th.join();
  }
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(detail::lock_descriptor(), DEVICE_FD);
  for (const bytes &b : out) {
    EXPECT_EQ(b, bytes(32, 0xAB));
  }
}

// ---- randombytes: a descriptor that is no longer the device ----

struct replaced_case {
  const char *name;
  bool closed;       // the number is free again
  fake_file now_on;  // else: what it is open on now
};

class OsRandomReplaced : public OsRandom, public testing::WithParamInterface<replaced_case> {};

// Someone else closed the library's descriptor, and its number may now belong
// to another file: the next draw opens the device afresh, never reads the old
// number and never closes it (it is not the library's any more).
TEST_P(OsRandomReplaced, NextDrawReopensTheDevice) {
  kernel_lacks_getrandom();
  opener.script = {deliver(DEVICE_FD), deliver(DEVICE_FD + 1)};
  uint8_t x[32];
  randombytes(x, sizeof x);
  ASSERT_EQ(read_fds, std::vector<int>{DEVICE_FD});

  if (GetParam().closed) {
    files.erase(DEVICE_FD);
  } else {
    files[DEVICE_FD] = GetParam().now_on;
  }
  next_byte = 0;
  randombytes(x, sizeof x);
  EXPECT_TRUE(counts_up(x, sizeof x));
  EXPECT_EQ(read_fds, (std::vector<int>{DEVICE_FD, DEVICE_FD + 1}));
  EXPECT_EQ(opener.requests.size(), 2u);
  EXPECT_EQ(detail::lock_descriptor(), DEVICE_FD + 1);
  EXPECT_TRUE(closed_fds.empty());
}

INSTANTIATE_TEST_SUITE_P(Descriptors, OsRandomReplaced,
                         testing::Values(replaced_case{"Closed", true, {}},
                                         replaced_case{"RegularFile", false, regular_file},
                                         replaced_case{"ZeroDevice", false, zero_device},
                                         replaced_case{"OtherNodeOfTheDevice", false, random_node(99)}),
                         case_name);

// A short read, then the descriptor changes hands: the rest of the same
// request comes from the reopened device.
TEST_F(OsRandom, DescriptorIsCheckedBeforeEveryRead) {
  kernel_lacks_getrandom();
  opener.script = {deliver(DEVICE_FD), deliver(DEVICE_FD + 1)};
  detail::os.read = [](int fd, void *buf, size_t len) -> ssize_t {
    read_fds.push_back(fd);
    const ssize_t r = answer(reader, buf, std::min<size_t>(len, 5));
    files[DEVICE_FD] = regular_file;
    return r;
  };
  uint8_t x[12];
  randombytes(x, sizeof x);
  EXPECT_TRUE(counts_up(x, sizeof x));
  EXPECT_EQ(read_fds, (std::vector<int>{DEVICE_FD, DEVICE_FD + 1, DEVICE_FD + 1}));
}

struct not_device_case {
  const char *name;
  bool fstat_fails;
  fake_file file;
};

class OsRandomNotDeviceDeathTest : public OsRandom, public testing::WithParamInterface<not_device_case> {};

// What opens as /dev/urandom must be the kernel's device, at the first open
// and at a reopen alike; anything else ends the process with one line.
TEST_P(OsRandomNotDeviceDeathTest, GivesUpWithOneLineAndAborts) {
  kernel_lacks_getrandom();
  const auto opened_as_device = [] {
    if (GetParam().fstat_fails) {
      files.erase(DEVICE_FD);
    } else {
      files[DEVICE_FD] = GetParam().file;
    }
  };
  uint8_t x[32];
  const testing::Matcher<const std::string &> one_line = testing::MakeMatcher(
      new stderr_matches("^randombytes: [^\n]*/dev/urandom[^\n]*not the kernel's random device\n$"));
  EXPECT_EXIT((opened_as_device(), randombytes(x, sizeof x)), testing::KilledBySignal(SIGABRT), one_line);

  // The same after a good first open, when the descriptor went stale.
  opener.script = {deliver(DEVICE_FD + 1), deliver(DEVICE_FD)};
  randombytes(x, sizeof x);
  files.erase(DEVICE_FD + 1);
  EXPECT_EXIT((opened_as_device(), randombytes(x, sizeof x)), testing::KilledBySignal(SIGABRT), one_line);
}

INSTANTIATE_TEST_SUITE_P(Files, OsRandomNotDeviceDeathTest,
                         testing::Values(not_device_case{"RegularFile", false, regular_file},
                                         not_device_case{"ZeroDevice", false, zero_device},
                                         not_device_case{"FstatFails", true, {}}),
                         case_name);

// ---- rndbytes ----

TEST_F(OsRandom, RndbytesReadsAtMostOneMebibyteAtATime) {
  constexpr size_t N = 3 * 1048576 + 5;
  bytes x(N);
  rndbytes(x.data(), N);
  EXPECT_GE(reader.requests.size(), 3u);
  for (const size_t r : reader.requests) {
    EXPECT_LE(r, detail::RNDBYTES_MAX_READ);
  }
  EXPECT_TRUE(counts_up(x.data(), N));
}

// rndbytes keeps a descriptor of its own and pauses a second before each retry.
TEST_F(OsRandom, RndbytesRetriesAfterAPauseWithItsOwnDescriptor) {
  kernel_lacks_getrandom();
  uint8_t x[20];
  randombytes(x, sizeof x);

  next_byte = 0;
  opener.script = {fail(EACCES), fail(EINTR), deliver(DEVICE_FD + 1)};
  reader.script = {deliver(0), fail(EIO), deliver(7), fail(EINTR), deliver(ALL)};
  rndbytes(x, sizeof x);
  EXPECT_TRUE(counts_up(x, sizeof x));
  EXPECT_EQ(sleeps, 5);
  EXPECT_EQ(detail::fd_descriptor(), DEVICE_FD + 1);
  EXPECT_EQ(detail::lock_descriptor(), DEVICE_FD);

  rndbytes(x, 0);
  EXPECT_EQ(opener.requests.size(), 4u);
  EXPECT_EQ(read_fds.back(), DEVICE_FD + 1);
}

TEST_F(OsRandom, RndbytesOpensTheDeviceEvenForZeroBytes) {
  rndbytes(nullptr, 0);
  EXPECT_EQ(opener.requests.size(), 1u);
  EXPECT_TRUE(reader.requests.empty());
  EXPECT_EQ(detail::fd_descriptor(), DEVICE_FD);
}

// rndbytes checks its own descriptor the same way; what opens but is not the
// device it closes (it is its own), and it tries again after a pause.
TEST_F(OsRandom, RndbytesReopensAStaleDescriptorAndSkipsWhatIsNotTheDevice) {
  files[DEVICE_FD + 2] = regular_file;
  opener.script = {deliver(DEVICE_FD), deliver(DEVICE_FD + 2), deliver(DEVICE_FD + 1)};
  uint8_t x[8];
  rndbytes(x, sizeof x);
  files[DEVICE_FD] = zero_device;
  next_byte = 0;
  rndbytes(x, sizeof x);
  EXPECT_TRUE(counts_up(x, sizeof x));
  EXPECT_EQ(read_fds, (std::vector<int>{DEVICE_FD, DEVICE_FD + 1}));
  EXPECT_EQ(closed_fds, std::vector<int>{DEVICE_FD + 2});
  EXPECT_EQ(sleeps, 1);
  EXPECT_EQ(detail::fd_descriptor(), DEVICE_FD + 1);
}

// ---- The real system ----

TEST(OsRandomReal, RandombytesDrawsFreshBytesFromTheKernel) {
  bytes a(64, 0);
  bytes b(64, 0);
  EXPECT_EQ(randombytes(a.data(), a.size()), 0);
  EXPECT_EQ(randombytes(b.data(), b.size()), 0);
  EXPECT_NE(a, b);
  EXPECT_NE(a, bytes(64, 0));
  EXPECT_EQ(detail::lock_descriptor(), -1);
}

TEST(OsRandomReal, RndbytesReadsTheDevice) {
  bytes a(64, 0);
  rndbytes(a.data(), a.size());
  EXPECT_NE(a, bytes(64, 0));
  EXPECT_NE(detail::fd_descriptor(), -1);
}

// A daemon closes the library's descriptor and opens a file of zeros, which
// gets the same number; the next draw must not be that file's bytes. With the
// check fooled (fstat reporting the device for every descriptor), the same
// setup does hand out the zeros: the planted file really sits on the number.
class OsRandomPlanted : public testing::Test {
 protected:
  void SetUp() override {
    detail::forget_descriptors();
    detail::os = detail::real_os_calls();
    detail::os.getrandom = [](void *, size_t, unsigned) -> long {
      errno = ENOSYS;
      return -1;
    };
    const std::string path = testing::TempDir() + "osrandom_zeros";
    const int z = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_NE(z, -1);
    ASSERT_EQ(ftruncate(z, 4096), 0);
    ::unlink(path.c_str());

    uint8_t first[32];
    randombytes(first, sizeof first);
    planted = detail::lock_descriptor();
    ASSERT_NE(planted, -1);
    ASSERT_EQ(::close(planted), 0);
    ASSERT_EQ(dup2(z, planted), planted);
    ::close(z);
  }
  void TearDown() override {
    if (detail::lock_descriptor() != planted) ::close(detail::lock_descriptor());
    ::close(planted);
    detail::os = detail::real_os_calls();
    detail::forget_descriptors();
  }
  // What the planted file gave away: its offset.
  off_t planted_read() const { return lseek(planted, 0, SEEK_CUR); }

  int planted = -1;
};

TEST_F(OsRandomPlanted, DrawDoesNotReadTheFileOnTheOldNumber) {
  bytes x(64, 0);
  randombytes(x.data(), x.size());
  EXPECT_NE(x, bytes(64, 0));
  EXPECT_EQ(planted_read(), 0);
  EXPECT_NE(detail::lock_descriptor(), planted);
}

TEST_F(OsRandomPlanted, FooledCheckReadsThePlantedZeros) {
  detail::os.fstat = [](int, struct stat *st) { return ::stat("/dev/urandom", st); };
  bytes x(64, 0xFF);
  randombytes(x.data(), x.size());
  EXPECT_EQ(x, bytes(64, 0));
  EXPECT_EQ(planted_read(), 64);
}

}  // namespace
