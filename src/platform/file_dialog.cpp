#include "platform/file_dialog.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "core/logging.hpp"
#include "core/strings.hpp"
#include "platform/portal_file_dialog.hpp"
#include "platform/thread.hpp"

extern char** environ;

namespace trazzo::platform {

namespace {

const core::Logger& logger() {
  static const core::Logger instance = core::get_logger("PLATFORM");
  return instance;
}

// zenity's answer is a list of paths: more than this is no answer a dialog gives.
constexpr std::size_t max_output_bytes = 64 << 20;

// "CSV files | *.csv *.CSV"
std::string zenity_filter(const FileFilter& filter) {
  std::string patterns;
  for (const auto& pattern : glob_patterns(filter)) {
    if (!patterns.empty()) patterns += ' ';
    patterns += pattern;
  }
  return filter.label + " | " + patterns;
}

// The folder with a trailing slash, which makes zenity open it rather than preselect a file of
// that name.
std::string zenity_folder(const std::string& location) {
  std::string folder = expand_home(location).string();
  if (!folder.ends_with('/')) folder += '/';
  return folder;
}

void add_zenity_filters(std::vector<std::string>& args, const std::vector<FileFilter>& filters) {
  for (const auto& filter : filters) args.push_back("--file-filter=" + zenity_filter(filter));
}

}  // namespace

std::vector<std::string> glob_patterns(const FileFilter& filter) {
  std::vector<std::string> patterns;
  for (const auto& extension : filter.extensions) {
    if (extension == "*") {
      patterns.push_back("*");
      continue;
    }
    patterns.push_back("*." + extension);
    if (core::to_upper(extension) != extension)
      patterns.push_back("*." + core::to_upper(extension));
  }
  return patterns;
}

std::vector<std::string> zenity_arguments(const std::filesystem::path& zenity,
                                          const OpenFilesRequest& request) {
  std::vector<std::string> args{zenity.string(), "--file-selection", "--title=" + request.title};
  if (request.folders) args.push_back("--directory");
  if (request.allow_multiple_files) {
    args.push_back("--multiple");
    args.push_back("--separator=" + std::string(zenity_separator));
  }
  if (!request.default_location.empty())
    args.push_back("--filename=" + zenity_folder(request.default_location));
  if (!request.folders) add_zenity_filters(args, request.filters);
  return args;
}

std::vector<std::string> zenity_arguments(const std::filesystem::path& zenity,
                                          const SaveFileRequest& request) {
  std::vector<std::string> args{zenity.string(), "--file-selection", "--save",
                                "--confirm-overwrite", "--title=" + request.title};
  const std::string folder =
      request.default_location.empty() ? "" : zenity_folder(request.default_location);
  if (!folder.empty() || !request.current_name.empty())
    args.push_back("--filename=" + folder + request.current_name);
  add_zenity_filters(args, request.filters);
  return args;
}

std::vector<std::filesystem::path> parse_zenity_output(std::string_view output, int exit_status) {
  if (exit_status != 0) return {};
  if (output.ends_with('\n')) output.remove_suffix(1);  // zenity ends its answer with one newline
  std::vector<std::filesystem::path> paths;
  while (!output.empty()) {
    const auto cut = output.find(zenity_separator);
    const std::string_view path = output.substr(0, cut);
    if (!path.empty()) paths.emplace_back(std::string(path));
    if (cut == std::string_view::npos) break;
    output.remove_prefix(cut + zenity_separator.size());
  }
  return paths;
}

std::optional<std::filesystem::path> find_zenity() {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!(display && *display) && !(wayland && *wayland)) return std::nullopt;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "";
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    if (!dir.empty()) {
      const std::filesystem::path candidate = std::filesystem::path(std::string(dir)) / "zenity";
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

// One open dialog: the child process and the worker that waits for it. The worker marks the
// child finished before reaping it, so the owner never signals a process id that was reused.
struct ZenityDialog::Child {
  std::mutex mutex;
  pid_t pid = -1;
  bool finished = false;

  void terminate() {
    std::lock_guard lock(mutex);
    if (!finished) ::kill(-pid, SIGTERM);  // its whole process group
  }
  bool has_finished() {
    std::lock_guard lock(mutex);
    return finished;
  }
};

namespace {

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
      throw std::system_error(errno, std::generic_category(), "pipe");
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void close_read() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// Starts the argument vector with its standard output on the pipe and no standard input, in a
// process group of its own so that ending it also ends whatever it started.
pid_t spawn(const std::vector<std::string>& args, const Pipe& out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0)
    throw std::system_error(error, std::generic_category(), "cannot start " + args.front());
  return pid;
}

// Everything the child writes; none when it writes more than an answer can be.
std::optional<std::string> read_all(int fd) {
  std::string output;
  bool too_long = false;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    too_long = too_long || output.size() + std::size_t(n) > max_output_bytes;
    if (!too_long) output.append(buffer, std::size_t(n));
  }
  if (too_long) return std::nullopt;
  return output;
}

}  // namespace

ZenityDialog::~ZenityDialog() {
  std::vector<Run> runs;
  {
    std::lock_guard lock(mutex_);
    runs.swap(runs_);
  }
  for (auto& run : runs) run.child->terminate();
  // The workers are joined as `runs` goes.
}

void ZenityDialog::open_files(const OpenFilesRequest& request, FilesChosen done) {
  run(zenity_arguments(zenity_, request), std::move(done));
}

void ZenityDialog::save_file(const SaveFileRequest& request, FilesChosen done) {
  run(zenity_arguments(zenity_, request), std::move(done));
}

void ZenityDialog::run(const std::vector<std::string>& arguments, FilesChosen done) {
  auto child = std::make_shared<Child>();
  auto out = std::make_shared<Pipe>();
  try {
    child->pid = spawn(arguments, *out);
  } catch (const std::exception& error) {
    logger().error("Failed to open the file dialog: {}", error.what());
    if (done) done({});
    return;
  }
  out->close_write();
  auto worker = start_thread("file_dialog", [child, out, done = std::move(done)](std::stop_token) {
    const std::optional<std::string> output = read_all(out->read);
    siginfo_t info{};
    while (::waitid(P_PID, id_t(child->pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    {
      std::lock_guard lock(child->mutex);
      child->finished = true;
    }
    int status = 0;
    while (::waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
    }
    const int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (!output) logger().error("The file dialog gave an answer too long to be a list of files");
    if (done)
      done(output ? parse_zenity_output(*output, exit_status)
                  : std::vector<std::filesystem::path>{});
  });
  std::vector<Run> ended;  // joined outside the lock
  std::lock_guard lock(mutex_);
  for (auto it = runs_.begin(); it != runs_.end();) {
    if (it->child->has_finished()) {
      ended.push_back(std::move(*it));
      it = runs_.erase(it);
    } else {
      ++it;
    }
  }
  runs_.push_back(Run{std::move(child), std::move(worker)});
}

std::unique_ptr<FileDialog> make_native_file_dialog() {
  if (auto address = session_bus_address(); address && portal_available(*address))
    return std::make_unique<PortalDialog>(*address);
  if (auto zenity = find_zenity()) return std::make_unique<ZenityDialog>(*zenity);
  return nullptr;
}

}  // namespace trazzo::platform
