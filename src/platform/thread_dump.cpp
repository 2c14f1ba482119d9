#include "platform/thread_dump.hpp"

#include "platform/crash_log.hpp"
#include "platform/mapped_file.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace trazzo::platform {
namespace {

// Everything below runs inside signal handlers too: no allocation, no locks, no stdio.

constexpr int max_frames = 64;
constexpr long answer_timeout_ms = 500;
// A dying process asks the other threads for their stacks for a second at most: then it ends.
constexpr long fatal_dump_budget_ms = 1000;
constexpr long freeze_dump_budget_ms = 30'000;

std::atomic<int> dump_fd{-1};
std::atomic<pid_t> dump_target{0};
std::atomic<pid_t> dump_answered{0};
std::atomic<int> fatal_fd{-1};

int stack_request_signal() { return SIGRTMIN + 4; }

pid_t current_tid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

void write_number(int fd, long value) {
  char digits[24];
  int n = 0;
  unsigned long v =
      value < 0 ? static_cast<unsigned long>(-value) : static_cast<unsigned long>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (value < 0) write_fd(fd, "-");
  char out[24];
  for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  write_fd(fd, std::string_view(out, static_cast<std::size_t>(n)));
}

void write_own_stack(int fd) {
  void* frames[max_frames];
  const int n = ::backtrace(frames, max_frames);
  ::backtrace_symbols_fd(frames, n, fd);
}

// "/proc/self/task/<tid>/<leaf>" into `path` (64 bytes; `leaf` at most 16).
void task_file(char* path, pid_t tid, const char* leaf) {
  std::memcpy(path, "/proc/self/task/", 17);
  std::size_t len = std::strlen(path);
  char digits[16];
  int n = 0;
  for (long v = tid; v != 0 && n < 15; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
  while (n > 0) path[len++] = digits[--n];
  path[len++] = '/';
  std::memcpy(path + len, leaf, std::strlen(leaf) + 1);
}

// Whether thread `tid` blocks the stack request, so that asking it would only wait (graphics
// drivers start threads that block every signal).
bool blocks_stack_request(pid_t tid) {
  char path[64];
  task_file(path, tid, "status");
  const int status = ::open(path, O_RDONLY | O_CLOEXEC);
  if (status < 0) return false;
  char text[4096];
  const ssize_t size = ::read(status, text, sizeof text - 1);
  ::close(status);
  if (size <= 0) return false;
  text[size] = '\0';
  const char* field = std::strstr(text, "SigBlk:");
  if (!field) return false;
  unsigned long long mask = 0;
  for (const char* c = field + 7; *c != '\n' && *c != '\0'; ++c) {
    if (*c >= '0' && *c <= '9') mask = mask << 4 | static_cast<unsigned>(*c - '0');
    if (*c >= 'a' && *c <= 'f') mask = mask << 4 | static_cast<unsigned>(*c - 'a' + 10);
  }
  return (mask >> (stack_request_signal() - 1) & 1) != 0;
}

long now_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000 + now.tv_nsec / 1'000'000;
}

void write_thread_heading(int fd, pid_t tid, bool current) {
  char path[64];
  task_file(path, tid, "comm");

  char name[32] = {};
  ssize_t name_len = 0;
  if (const int comm = ::open(path, O_RDONLY | O_CLOEXEC); comm >= 0) {
    name_len = ::read(comm, name, sizeof name - 1);
    ::close(comm);
  }
  while (name_len > 0 && (name[name_len - 1] == '\n' || name[name_len - 1] == '\0')) --name_len;

  write_fd(fd, "\nThread ");
  write_number(fd, tid);
  write_fd(fd, " \"");
  if (name_len > 0) write_fd(fd, std::string_view(name, static_cast<std::size_t>(name_len)));
  write_fd(fd, current ? "\" (current thread):\n" : "\":\n");
}

void on_stack_request(int) {
  const int saved_errno = errno;
  const pid_t tid = current_tid();
  if (dump_target.load() == tid) {
    write_own_stack(dump_fd.load());
    dump_answered.store(tid);
  }
  errno = saved_errno;
}

bool wait_for_answer(pid_t tid, long limit_ms) {
  const timespec pause{0, 1'000'000};
  for (long waited = 0; waited < limit_ms; ++waited) {
    if (dump_answered.load() == tid) return true;
    ::nanosleep(&pause, nullptr);
  }
  return dump_answered.load() == tid;
}

// Asks thread `tid` for its stack, waiting no later than `deadline_ms` (of now_ms).
void write_other_thread(int fd, pid_t tid, long deadline_ms) {
  write_thread_heading(fd, tid, false);
  if (blocks_stack_request(tid)) {
    write_fd(fd, "  (no stack: the thread blocks signals)\n");
    return;
  }
  const long limit_ms = std::min(answer_timeout_ms, deadline_ms - now_ms());
  if (limit_ms <= 0) {
    write_fd(fd, "  (no stack: no time left)\n");
    return;
  }
  dump_fd.store(fd);
  dump_answered.store(0);
  dump_target.store(tid);
  if (::syscall(SYS_tgkill, ::getpid(), tid, stack_request_signal()) != 0 ||
      !wait_for_answer(tid, limit_ms))
    write_fd(fd, "  (no stack: the thread did not answer)\n");
  dump_target.store(0);
}

// Struct of getdents64; glibc does not declare it.
struct LinuxDirent64 {
  unsigned long long d_ino;
  long long d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

// The other threads are asked for no longer than `budget_ms` in all.
void write_all_stacks(int fd, long budget_ms) {
  const long deadline_ms = now_ms() + budget_ms;
  const pid_t self = current_tid();
  write_thread_heading(fd, self, true);
  write_own_stack(fd);

  const int tasks = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (tasks < 0) return;
  alignas(8) char buffer[4096];
  for (;;) {
    const long bytes = ::syscall(SYS_getdents64, tasks, buffer, sizeof buffer);
    if (bytes <= 0) break;
    for (long offset = 0; offset < bytes;) {
      const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + offset);
      offset += entry->d_reclen;
      long tid = 0;
      for (const char* c = entry->d_name; *c >= '0' && *c <= '9'; ++c) tid = tid * 10 + (*c - '0');
      if (tid > 0 && tid != self) write_other_thread(fd, static_cast<pid_t>(tid), deadline_ms);
    }
  }
  ::close(tasks);
}

void install_stack_request_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    void* frames[1];
    ::backtrace(frames, 1);  // loads the unwinder now, not inside a signal handler
    struct sigaction action {};
    action.sa_handler = on_stack_request;
    action.sa_flags = SA_RESTART | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(stack_request_signal(), &action, nullptr);
  });
}

const char* fatal_signal_name(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "Segmentation fault";
    case SIGBUS:
      return "Bus error";
    case SIGILL:
      return "Illegal instruction";
    case SIGFPE:
      return "Floating-point exception";
    case SIGABRT:
      return "Aborted";
    default:
      return "Fatal signal";
  }
}

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void on_fatal_signal(int sig, siginfo_t*, void*) {
  const int fd = fatal_fd.load();
  write_fd(fd, "\nFatal error: ");
  write_fd(fd, fatal_signal_name(sig));
  write_fd(fd, "\n");
  write_crash_notes(fd);
  write_all_stacks(fd, fatal_dump_budget_ms);
  write_fd(fd, "\n");
  // The handler was reset on entry: raising again ends the process the default way.
  ::raise(sig);
}

}  // namespace

void dump_all_thread_stacks(int fd) {
  install_stack_request_handler();
  static std::mutex one_dump_at_a_time;
  std::lock_guard lock(one_dump_at_a_time);
  write_all_stacks(fd, freeze_dump_budget_ms);
}

void install_fatal_error_handler(int fd) {
  install_stack_request_handler();
  fatal_fd.store(fd);

  // A stack of its own, so that a stack overflow can still be reported.
  static char alternate_stack[64 * 1024];
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  ::sigaltstack(&stack, nullptr);

  struct sigaction action {};
  action.sa_sigaction = on_fatal_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int sig : fatal_signals) ::sigaction(sig, &action, nullptr);
  // A read of a mapped file that was cut short is no crash: the guard sees such faults first.
  install_mapped_read_guard();
}

}  // namespace trazzo::platform
