#include "platform/thread_dump.hpp"

#include "platform/crash_log.hpp"
#include "platform/mapped_file.hpp"

#ifdef _WIN32

#include <windows.h>

namespace trazzo::platform {
namespace {
int fatal_fd = -1;
LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
  char text[96];
  const int n =
      wsprintfA(text, "Fatal error: exception 0x%08lX\n", info->ExceptionRecord->ExceptionCode);
  write_fd(fatal_fd, std::string_view(text, static_cast<std::size_t>(n)));
  return EXCEPTION_CONTINUE_SEARCH;
}
}  // namespace

void dump_all_thread_stacks(int fd) {
  write_fd(fd, "(thread stacks are not captured on this platform)\n");
}

void install_fatal_error_handler(int fd) {
  fatal_fd = fd;
  SetUnhandledExceptionFilter(on_unhandled_exception);
}

}  // namespace trazzo::platform

#else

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

void write_thread_heading(int fd, pid_t tid, bool current) {
  char path[64] = "/proc/self/task/";
  std::size_t len = std::strlen(path);
  char digits[16];
  int n = 0;
  for (long v = tid; v != 0 && n < 15; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
  while (n > 0) path[len++] = digits[--n];
  std::memcpy(path + len, "/comm", 6);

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

bool wait_for_answer(pid_t tid) {
  const timespec pause{0, 1'000'000};
  for (long waited = 0; waited < answer_timeout_ms; ++waited) {
    if (dump_answered.load() == tid) return true;
    ::nanosleep(&pause, nullptr);
  }
  return dump_answered.load() == tid;
}

void write_other_thread(int fd, pid_t tid) {
  write_thread_heading(fd, tid, false);
  dump_fd.store(fd);
  dump_answered.store(0);
  dump_target.store(tid);
  if (::syscall(SYS_tgkill, ::getpid(), tid, stack_request_signal()) != 0 || !wait_for_answer(tid))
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

void write_all_stacks(int fd) {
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
      if (tid > 0 && tid != self) write_other_thread(fd, static_cast<pid_t>(tid));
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
  write_all_stacks(fd);
  write_fd(fd, "\n");
  // The handler was reset on entry: raising again ends the process the default way.
  ::raise(sig);
}

}  // namespace

void dump_all_thread_stacks(int fd) {
  install_stack_request_handler();
  static std::mutex one_dump_at_a_time;
  std::lock_guard lock(one_dump_at_a_time);
  write_all_stacks(fd);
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

#endif
