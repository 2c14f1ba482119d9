#include "platform/thread_dump.hpp"

#include <csignal>
#include <cstdarg>
#include <mutex>
#include <string>

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include "platform/crash_log.hpp"

namespace trazzo::platform {
namespace {

constexpr int max_frames = 64;
int fatal_fd = -1;

void write_text(int fd, const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  const int n = wvsprintfA(text, format, arguments);
  va_end(arguments);
  if (n > 0) write_fd(fd, std::string_view(text, static_cast<std::size_t>(n)));
}

// "  module+0xOFFSET [0xADDRESS]": MinGW writes no symbol files, so the module and offset are
// what finds the function (addr2line -e module).
void write_frame(int fd, DWORD64 address) {
  HMODULE module = nullptr;
  char name[MAX_PATH] = "?";
  if (GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(address), &module)) {
    char path[MAX_PATH];
    if (GetModuleFileNameA(module, path, MAX_PATH)) {
      const char* base = path;
      for (const char* c = path; *c; ++c)
        if (*c == '\\' || *c == '/') base = c + 1;
      lstrcpynA(name, base, MAX_PATH);
    }
  }
  const auto offset = module ? address - reinterpret_cast<DWORD64>(module) : address;
  write_text(fd, "  %s+0x%I64x [0x%016I64x]\n", name, offset, address);
}

// The return addresses of a stack, walked from a captured context with the unwind tables of
// x64 code. Touches no lock (no allocation, no loader): the thread may be suspended inside one.
int walk_stack(CONTEXT context, DWORD64 (&frames)[max_frames]) {
  int n = 0;
  while (n < max_frames && context.Rip) {
    frames[n++] = context.Rip;
    DWORD64 image_base = 0;
    PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &image_base, nullptr);
    if (!function) {  // a leaf function: the return address is on top of the stack
      context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
      context.Rsp += 8;
      continue;
    }
    void* handler_data = nullptr;
    DWORD64 frame = 0;
    RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, context.Rip, function, &context, &handler_data,
                     &frame, nullptr);
  }
  return n;
}

void write_stack(int fd, const DWORD64 (&frames)[max_frames], int n) {
  for (int i = 0; i < n; ++i) write_frame(fd, frames[i]);
}

void write_heading(int fd, DWORD id, bool current) {
  std::string name;
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  static const auto get = reinterpret_cast<GetDescription>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, id)) {
    PWSTR description = nullptr;
    if (get && SUCCEEDED(get(thread, &description)) && description) {
      char text[128] = {};
      WideCharToMultiByte(CP_UTF8, 0, description, -1, text, sizeof text - 1, nullptr, nullptr);
      name = text;
      LocalFree(description);
    }
    CloseHandle(thread);
  }
  write_text(fd, "\nThread %lu \"%s\"%s:\n", id, name.c_str(), current ? " (current thread)" : "");
}

void write_all_stacks(int fd, const CONTEXT* current_context) {
  const DWORD self = GetCurrentThreadId();
  write_heading(fd, self, true);
  CONTEXT context{};
  if (current_context) {
    context = *current_context;
  } else {
    RtlCaptureContext(&context);
  }
  DWORD64 frames[max_frames];
  write_stack(fd, frames, walk_stack(context, frames));

  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  const DWORD process = GetCurrentProcessId();
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != process || entry.th32ThreadID == self) continue;
    write_heading(fd, entry.th32ThreadID, false);
    HANDLE thread =
        OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_LIMITED_INFORMATION,
                   FALSE, entry.th32ThreadID);
    if (!thread) {
      write_fd(fd, "  (the thread cannot be opened)\n");
      continue;
    }
    // Stopped while its registers are read and its stack is walked.
    if (SuspendThread(thread) != static_cast<DWORD>(-1)) {
      CONTEXT other{};
      other.ContextFlags = CONTEXT_FULL;
      const bool read = GetThreadContext(thread, &other);
      const int n = read ? walk_stack(other, frames) : 0;
      ResumeThread(thread);
      if (read) {
        write_stack(fd, frames, n);
      } else {
        write_fd(fd, "  (the thread did not answer)\n");
      }
    }
    CloseHandle(thread);
  }
  CloseHandle(snapshot);
}

const char* exception_name(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
      return "Segmentation fault";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      return "Illegal instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
      return "Floating-point exception";
    case EXCEPTION_STACK_OVERFLOW:
      return "Stack overflow";
    default:
      return "Fatal exception";
  }
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
  write_text(fatal_fd, "\nFatal error: %s (exception 0x%08lX)\n",
             exception_name(info->ExceptionRecord->ExceptionCode),
             info->ExceptionRecord->ExceptionCode);
  write_crash_notes(fatal_fd);
  write_all_stacks(fatal_fd, info->ContextRecord);
  write_fd(fatal_fd, "\n");
  return EXCEPTION_CONTINUE_SEARCH;  // the process dies as it would have
}

// raise() and abort() go through the C runtime's signals, not through an exception.
void on_fatal_signal(int sig) {
  const char* name = sig == SIGSEGV   ? "Segmentation fault"
                     : sig == SIGILL  ? "Illegal instruction"
                     : sig == SIGFPE  ? "Floating-point exception"
                     : sig == SIGABRT ? "Aborted"
                                      : "Fatal signal";
  write_text(fatal_fd, "\nFatal error: %s\n", name);
  write_crash_notes(fatal_fd);
  write_all_stacks(fatal_fd, nullptr);
  write_fd(fatal_fd, "\n");
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

void dump_all_thread_stacks(int fd) {
  static std::mutex one_dump_at_a_time;
  std::lock_guard lock(one_dump_at_a_time);
  write_all_stacks(fd, nullptr);
}

void install_fatal_error_handler(int fd) {
  fatal_fd = fd;
  SetUnhandledExceptionFilter(on_unhandled_exception);
  for (int sig : {SIGSEGV, SIGILL, SIGFPE, SIGABRT}) std::signal(sig, on_fatal_signal);
}

}  // namespace trazzo::platform
