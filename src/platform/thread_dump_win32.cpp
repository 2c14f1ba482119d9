#include "platform/thread_dump.hpp"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <mutex>

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include "core/version.hpp"
#include "platform/crash_log.hpp"

namespace trazzo::platform {
namespace {

constexpr int max_frames = 64;
int fatal_fd = -1;

void write_text(int fd, const char* format, ...) {
  char text[1025];  // the most wvsprintfA writes
  va_list arguments;
  va_start(arguments, format);
  const int n = wvsprintfA(text, format, arguments);
  va_end(arguments);
  if (n > 0) write_fd(fd, std::string_view(text, static_cast<std::size_t>(n)));
}

const IMAGE_NT_HEADERS64* image_headers(const unsigned char* base) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  return nt->Signature == IMAGE_NT_SIGNATURE ? nt : nullptr;
}

// The function a frame's address falls in: its name as the module keeps it (C++ names mangled,
// for c++filt) and the address's distance from its start.
struct FunctionName {
  char text[200] = {};
  DWORD64 offset = 0;
};

void set_name(FunctionName& function, const char* name, std::size_t length, DWORD64 offset) {
  length = std::min(length, sizeof function.text - 1);
  std::memcpy(function.text, name, length);
  function.text[length] = '\0';
  function.offset = offset;
}

// Whether two addresses of a module lie in the same section of it.
bool same_section(const IMAGE_NT_HEADERS64& nt, DWORD a, DWORD b) {
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(&nt);
  for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i, ++section) {
    const DWORD begin = section->VirtualAddress, end = begin + section->Misc.VirtualSize;
    if (a >= begin && a < end) return b >= begin && b < end;
  }
  return false;
}

// The symbol table MinGW's linker leaves in a program that is not stripped: the loader does not
// map it, so the program's own file is mapped once, before any dump needs it. Looked up
// without a lock or an allocation.
class ProgramSymbols {
 public:
  static ProgramSymbols& instance() {
    static ProgramSymbols symbols;
    return symbols;
  }

  void load() {
    if (loaded_.exchange(true)) return;
    base_ = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (!base_ || n == 0 || n == MAX_PATH) return;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER size{};
    HANDLE mapping = GetFileSizeEx(file, &size)
                         ? CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr)
                         : nullptr;
    CloseHandle(file);
    if (!mapping) return;
    const auto* view =
        static_cast<const unsigned char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    CloseHandle(mapping);  // the view keeps the mapping
    if (!view) return;
    const auto file_size = static_cast<std::uint64_t>(size.QuadPart);
    const IMAGE_NT_HEADERS64* nt = image_headers(base_);
    const std::uint64_t table = nt ? nt->FileHeader.PointerToSymbolTable : 0;
    const std::uint64_t count = nt ? nt->FileHeader.NumberOfSymbols : 0;
    const std::uint64_t strings = table + count * IMAGE_SIZEOF_SYMBOL;
    if (!table || strings + 4 > file_size) {
      UnmapViewOfFile(view);
      return;
    }
    DWORD strings_size = 0;
    std::memcpy(&strings_size, view + strings, 4);
    if (strings + strings_size > file_size) {
      UnmapViewOfFile(view);
      return;
    }
    nt_ = nt;
    symbols_ = view + table;
    count_ = static_cast<DWORD>(count);
    strings_ = reinterpret_cast<const char*>(view + strings);
    strings_size_ = strings_size;
    ready_.store(true, std::memory_order_release);
  }

  bool find(const unsigned char* module, DWORD rva, FunctionName& function) const {
    if (!ready_.load(std::memory_order_acquire) || module != base_) return false;
    const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(nt_);
    const IMAGE_SYMBOL* best = nullptr;
    DWORD best_rva = 0;
    for (DWORD i = 0; i < count_; ++i) {
      IMAGE_SYMBOL symbol;
      std::memcpy(&symbol, symbols_ + std::size_t{i} * IMAGE_SIZEOF_SYMBOL, sizeof symbol);
      const int section = symbol.SectionNumber;
      const bool code = section > 0 && section <= nt_->FileHeader.NumberOfSections &&
                        (sections[section - 1].Characteristics & IMAGE_SCN_CNT_CODE);
      const bool named = symbol.StorageClass == IMAGE_SYM_CLASS_EXTERNAL ||
                         symbol.StorageClass == IMAGE_SYM_CLASS_STATIC;
      if (code && named && symbol.N.ShortName[0] != '.') {
        const DWORD start = sections[section - 1].VirtualAddress + symbol.Value;
        if (start <= rva && (!best || start > best_rva)) {
          best = reinterpret_cast<const IMAGE_SYMBOL*>(symbols_ +
                                                       std::size_t{i} * IMAGE_SIZEOF_SYMBOL);
          best_rva = start;
        }
      }
      i += symbol.NumberOfAuxSymbols;
    }
    if (!best || !same_section(*nt_, best_rva, rva)) return false;
    IMAGE_SYMBOL symbol;
    std::memcpy(&symbol, best, sizeof symbol);
    if (symbol.N.Name.Short != 0) {
      const auto* name = reinterpret_cast<const char*>(best->N.ShortName);
      set_name(function, name, strnlen(name, 8), rva - best_rva);
    } else if (symbol.N.Name.Long >= 4 && symbol.N.Name.Long < strings_size_) {
      const char* name = strings_ + symbol.N.Name.Long;
      set_name(function, name, strnlen(name, strings_size_ - symbol.N.Name.Long), rva - best_rva);
    } else {
      return false;
    }
    return true;
  }

 private:
  std::atomic<bool> loaded_{false};
  std::atomic<bool> ready_{false};  // the table below is there to read
  const unsigned char* base_ = nullptr;
  const IMAGE_NT_HEADERS64* nt_ = nullptr;
  const unsigned char* symbols_ = nullptr;
  DWORD count_ = 0;
  const char* strings_ = nullptr;
  DWORD strings_size_ = 0;
};

// Where the function holding `address` begins, from the unwind tables of x64 code (following a
// function's chained parts to its first); 0 for a leaf function, which has none.
DWORD function_start(DWORD64 address) {
  DWORD64 image_base = 0;
  PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(address, &image_base, nullptr);
  const auto* image = reinterpret_cast<const unsigned char*>(image_base);
  for (int part = 0; function && part < 32; ++part) {
    if (function->UnwindData & 1) {  // points at the part it continues
      function = reinterpret_cast<PRUNTIME_FUNCTION>(
          const_cast<unsigned char*>(image + (function->UnwindData & ~DWORD{1})));
      continue;
    }
    // UNWIND_INFO: version and flags, the prologue's size, the count of unwind codes; a chained
    // part names the part it continues after its codes, which take an even number of slots.
    const unsigned char* info = image + function->UnwindData;
    if (!((info[0] >> 3) & UNW_FLAG_CHAININFO)) return function->BeginAddress;
    const unsigned codes = info[2];
    function = reinterpret_cast<PRUNTIME_FUNCTION>(
        const_cast<unsigned char*>(info + 4 + ((codes + 1) & ~1u) * 2));
  }
  return 0;
}

// The exported function of a module (a DLL's, the system's) that begins where the function
// holding the address begins: a function the module does not export is left unnamed rather
// than named after the export before it.
bool find_export(const unsigned char* module, DWORD64 address, FunctionName& function) {
  const IMAGE_NT_HEADERS64* nt = image_headers(module);
  if (!nt) return false;
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  const DWORD start = function_start(address);
  if (!directory.VirtualAddress || !directory.Size || !start) return false;
  const auto* exports =
      reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(module + directory.VirtualAddress);
  const auto* functions = reinterpret_cast<const DWORD*>(module + exports->AddressOfFunctions);
  const auto* names = reinterpret_cast<const DWORD*>(module + exports->AddressOfNames);
  const auto* ordinals = reinterpret_cast<const WORD*>(module + exports->AddressOfNameOrdinals);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    if (ordinals[i] < exports->NumberOfFunctions && functions[ordinals[i]] == start) {
      const char* name = reinterpret_cast<const char*>(module + names[i]);
      set_name(function, name, std::strlen(name),
               address - reinterpret_cast<DWORD64>(module) - start);
      return true;
    }
  }
  return false;
}

// "  module+0xOFFSET function+0xOFFSET [0xADDRESS]", the function named from the program's
// symbol table or the module's exports where they name it, else left out (addr2line -e module,
// with a build made with -g, finds it from the module's offset).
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
  if (!module) {
    write_text(fd, "  %s+0x%I64x [0x%016I64x]\n", name, address, address);
    return;
  }
  const auto offset = address - reinterpret_cast<DWORD64>(module);
  const auto* image = reinterpret_cast<const unsigned char*>(module);
  FunctionName function;
  const auto rva = static_cast<DWORD>(offset);
  if (ProgramSymbols::instance().find(image, rva, function) ||
      find_export(image, address, function)) {
    write_text(fd, "  %s+0x%I64x %s+0x%I64x [0x%016I64x]\n", name, offset, function.text,
               function.offset, address);
  } else {
    write_text(fd, "  %s+0x%I64x [0x%016I64x]\n", name, offset, address);
  }
}

// The bytes of another thread's stack, from its stack pointer upwards (at most `capacity`),
// copied while the thread was stopped. `start` is where the bytes sit in the thread's own stack.
struct StackCopy {
  unsigned char* bytes = nullptr;
  std::size_t capacity = 0;
  std::size_t size = 0;
  DWORD64 start = 0;

  // A stack address of the thread, moved onto the copy; other values are left as they are.
  DWORD64 onto_copy(DWORD64 value) const {
    return value >= start && value - start < size ? value - start + reinterpret_cast<DWORD64>(bytes)
                                                  : value;
  }
  // Whether a return address can be read at `address` of the copy.
  bool holds(DWORD64 address) const {
    const auto base = reinterpret_cast<DWORD64>(bytes);
    return address >= base && address + 8 <= base + size;
  }
};

// Copies the stack of a stopped thread whose registers are `context`: from the stack pointer to
// the top of the committed stack. Takes no lock and allocates nothing.
void copy_stack(const CONTEXT& context, StackCopy& copy) {
  copy.size = 0;
  copy.start = context.Rsp;
  MEMORY_BASIC_INFORMATION region{};
  if (!copy.bytes || !VirtualQuery(reinterpret_cast<void*>(context.Rsp), &region, sizeof region) ||
      region.State != MEM_COMMIT)
    return;
  const auto top = reinterpret_cast<DWORD64>(region.BaseAddress) + region.RegionSize;
  copy.size = static_cast<std::size_t>(std::min<DWORD64>(top - context.Rsp, copy.capacity));
  std::memcpy(copy.bytes, reinterpret_cast<const void*>(context.Rsp), copy.size);
}

// The return addresses of a stack, walked from a captured context with the unwind tables of
// x64 code: the live stack of the calling thread, or a copy of another thread's (`copy`), which
// the walk then reads instead, its registers that point into the stack moved onto the copy.
// Looking up unwind tables can take the loader's locks, so another thread's stack is walked
// only once that thread runs again.
int walk_stack(CONTEXT context, DWORD64 (&frames)[max_frames], const StackCopy* copy) {
  const auto onto_copy = [&] {
    if (!copy) return;
    for (DWORD64* reg : {&context.Rsp, &context.Rbp, &context.Rbx, &context.Rsi, &context.Rdi,
                         &context.R12, &context.R13, &context.R14, &context.R15})
      *reg = copy->onto_copy(*reg);
  };
  onto_copy();
  int n = 0;
  while (n < max_frames && context.Rip) {
    if (copy && !copy->holds(context.Rsp)) break;  // the frames beyond the copied part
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
    onto_copy();  // registers restored from the copy hold the thread's own stack addresses
  }
  return n;
}

void write_stack(int fd, const DWORD64 (&frames)[max_frames], int n) {
  for (int i = 0; i < n; ++i) write_frame(fd, frames[i]);
}

void write_heading(int fd, DWORD id, bool current) {
  char name[128] = {};
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  static const auto get = reinterpret_cast<GetDescription>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, id)) {
    PWSTR description = nullptr;
    if (get && SUCCEEDED(get(thread, &description)) && description) {
      WideCharToMultiByte(CP_UTF8, 0, description, -1, name, sizeof name - 1, nullptr, nullptr);
      LocalFree(description);
    }
    CloseHandle(thread);
  }
  write_text(fd, "\nThread %lu \"%s\"%s:\n", id, name, current ? " (current thread)" : "");
}

// At most this much of another thread's stack is walked: its innermost frames.
constexpr std::size_t stack_copy_capacity = 1 << 20;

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
  write_stack(fd, frames, walk_stack(context, frames, nullptr));

  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  // Pages of their own, not the heap, whose lock another thread may hold.
  StackCopy copy;
  copy.bytes = static_cast<unsigned char*>(
      VirtualAlloc(nullptr, stack_copy_capacity, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  copy.capacity = copy.bytes ? stack_copy_capacity : 0;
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
    // Stopped only while its registers are read and its stack is copied: nothing in between
    // takes a lock or allocates, which would wait forever for a lock the thread holds.
    if (SuspendThread(thread) != static_cast<DWORD>(-1)) {
      CONTEXT other{};
      other.ContextFlags = CONTEXT_FULL;
      const bool read = GetThreadContext(thread, &other);
      if (read) copy_stack(other, copy);
      ResumeThread(thread);
      if (read) {
        write_stack(fd, frames, walk_stack(other, frames, &copy));
      } else {
        write_fd(fd, "  (the thread did not answer)\n");
      }
    }
    CloseHandle(thread);
  }
  if (copy.bytes) VirtualFree(copy.bytes, 0, MEM_RELEASE);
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

// The line an entry of a fatal error starts with: when, and which version of the program.
void write_fatal_error_heading(int fd) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  write_text(fd, "\n=== crash %04u-%02u-%02u %02u:%02u:%02u: ", now.wYear, now.wMonth, now.wDay,
             now.wHour, now.wMinute, now.wSecond);
  write_fd(fd, core::app_name);
  write_fd(fd, " ");
  write_fd(fd, core::app_version);
  write_fd(fd, " ===\n");
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
  write_fatal_error_heading(fatal_fd);
  write_text(fatal_fd, "Fatal error: %s (exception 0x%08lX)\n",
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
  write_fatal_error_heading(fatal_fd);
  write_text(fatal_fd, "Fatal error: %s\n", name);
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
  ProgramSymbols::instance().load();
  write_all_stacks(fd, nullptr);
}

void install_fatal_error_handler(int fd) {
  ProgramSymbols::instance().load();  // now: a fatal error must not open files
  fatal_fd = fd;
  SetUnhandledExceptionFilter(on_unhandled_exception);
  for (int sig : {SIGSEGV, SIGILL, SIGFPE, SIGABRT}) std::signal(sig, on_fatal_signal);
}

}  // namespace trazzo::platform
