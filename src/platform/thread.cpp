#include "platform/thread.hpp"

#include "core/thread_guard.hpp"
#include "core/utf8.hpp"

#ifdef _WIN32
#include <windows.h>
// After windows.h: the thread list of the Tool Help library.
#include <tlhelp32.h>
#ifdef __MINGW32__
#include <pthread.h>  // a std::thread of MinGW is a winpthreads thread
#endif
#include <string>
#else
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#endif

namespace trazzo::platform {
namespace {

#ifdef _WIN32
// Thread descriptions came with Windows 10 (1607) and are missing from MinGW's headers: looked
// up at run time, so that the program also starts where they are not.
template <typename Function>
Function kernel32_function(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}
using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);

std::optional<std::chrono::nanoseconds> cpu_time_of(HANDLE thread) {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return std::nullopt;
  const auto ticks = [](FILETIME t) {
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return std::chrono::nanoseconds((ticks(kernel) + ticks(user)) * 100);
}
#else
std::optional<std::chrono::nanoseconds> cpu_time_of(pthread_t thread) {
  clockid_t clock;
  if (pthread_getcpuclockid(thread, &clock) != 0) return std::nullopt;
  timespec ts{};
  if (clock_gettime(clock, &ts) != 0) return std::nullopt;
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}
#endif

}  // namespace

void set_current_thread_name(std::string_view name) {
#ifdef _WIN32
  std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(
                        CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0)),
                    L'\0');
  MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(),
                      static_cast<int>(wide.size()));
  static const auto set = kernel32_function<SetDescription>("SetThreadDescription");
  if (set) set(GetCurrentThread(), wide.c_str());
#ifdef __MINGW32__
  // winpthreads keeps a name of its own, which pthread_getname_np and debuggers read.
  pthread_setname_np(pthread_self(), std::string(name).c_str());
#endif
#else
  // Linux keeps 15 bytes: a name cut there loses whole characters only.
  const std::string truncated(core::utf8_prefix(name, 15));
  pthread_setname_np(pthread_self(), truncated.c_str());
#endif
}

std::jthread start_thread(std::string name, std::function<void(std::stop_token)> body) {
  return std::jthread([name = std::move(name), body = std::move(body)](std::stop_token stop) {
    set_current_thread_name(name);
    core::run_thread_body(name, [&] { body(stop); });
  });
}

std::chrono::nanoseconds current_thread_cpu_time() {
#ifdef _WIN32
  return cpu_time_of(GetCurrentThread()).value_or(std::chrono::nanoseconds(0));
#else
  return cpu_time_of(pthread_self()).value_or(std::chrono::nanoseconds(0));
#endif
}

std::optional<std::chrono::nanoseconds> thread_cpu_time(std::thread::native_handle_type thread) {
#ifdef __MINGW32__
  return cpu_time_of(pthread_gethandle(thread));
#else
  return cpu_time_of(thread);
#endif
}

double thread_cpu_seconds() {
  return std::chrono::duration<double>(current_thread_cpu_time()).count();
}

std::vector<LiveThread> live_threads() {
  std::vector<LiveThread> threads;
#ifdef __linux__
  // Thread ids mostly grow as threads start, but they wrap around at the system's largest id,
  // so a worker may have a smaller id than the main thread: the main thread goes first, the
  // others follow in id order.
  std::vector<long> ids;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
    const std::string name = entry.path().filename().string();
    char* end = nullptr;
    const long id = std::strtol(name.c_str(), &end, 10);
    if (end && *end == '\0') ids.push_back(id);
  }
  const long main_id = static_cast<long>(getpid());
  std::sort(ids.begin(), ids.end(), [main_id](long a, long b) {
    return (a == main_id) != (b == main_id) ? a == main_id : a < b;
  });
  for (const long id : ids) {
    std::ifstream comm("/proc/self/task/" + std::to_string(id) + "/comm");
    std::string name;
    if (!comm || !std::getline(comm, name)) continue;  // ended meanwhile
    threads.push_back({std::move(name), id == main_id});
  }
#elif defined(_WIN32)
  // Thread ids do not grow on Windows: the list comes in the system's order, the first
  // thread of the process being the main one.
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return threads;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  const DWORD process = GetCurrentProcessId();
  static const auto get = kernel32_function<GetDescription>("GetThreadDescription");
  bool first = true;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != process) continue;
    std::string name;
    if (HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID)) {
      PWSTR description = nullptr;
      if (get && SUCCEEDED(get(thread, &description)) && description) {
        const int n =
            WideCharToMultiByte(CP_UTF8, 0, description, -1, nullptr, 0, nullptr, nullptr);
        if (n > 1) {
          name.resize(static_cast<std::size_t>(n - 1));
          WideCharToMultiByte(CP_UTF8, 0, description, -1, name.data(), n, nullptr, nullptr);
        }
        LocalFree(description);
      }
      CloseHandle(thread);
    }
    threads.push_back({std::move(name), first});
    first = false;
  }
  CloseHandle(snapshot);
#endif
  return threads;
}

}  // namespace trazzo::platform
