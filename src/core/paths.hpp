#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace trazzo::core {

// The user's home folder as the platform reports it ($HOME; the user profile on Windows).
// Tests point it elsewhere with set_home_folder_override.
std::filesystem::path home_folder();

// Replaces the home folder for this process; an empty path restores the real one.
void set_home_folder_override(const std::filesystem::path& folder);

// ~/.trazzo, the per-user folder of the program.
std::filesystem::path user_folder();
// ~/.trazzo/logs
std::filesystem::path logs_folder();
// ~/.trazzo/preferences.json
std::filesystem::path preferences_path();
// ~/.trazzo/logs/faulthandler.log
std::filesystem::path crash_log_path();

// Replaces `target` with the file that `write` makes at the temporary path it is given, which
// is then renamed over the target, so a failed or killed write never leaves a truncated file.
// A symbolic link is written through: the file it leads to is replaced and the link stays.
// The new file keeps the permissions of the one it replaces. Removes the temporaries that
// writes of the same file left when their program was killed.
// Throws std::filesystem::filesystem_error or std::system_error on failure, and whatever
// `write` throws; the temporary is removed then.
void replace_file_atomically(const std::filesystem::path& target,
                             const std::function<void(const std::filesystem::path&)>& write);

// Writes `bytes` to `target` as replace_file_atomically does, creating missing parent folders.
void write_file_atomically(const std::filesystem::path& target, std::string_view bytes);
// The same with what `write` puts into the stream, for a file written as it is made.
void write_file_atomically(const std::filesystem::path& target,
                           const std::function<void(std::ostream&)>& write);

// Removes the temporaries that writes of `target` (or of the file its links lead to) left when
// their program was killed (those of a write still running in another program stay).
void remove_stale_temporaries(const std::filesystem::path& target);

// The bytes of a small file such as a settings file, or nothing when there is no file. Reads
// without waiting on what is not a regular file (a FIFO, a device) and refuses it, and refuses
// a file larger than `max_bytes`: both throw std::runtime_error naming the file, as does a
// file that cannot be read.
std::optional<std::string> read_small_file(const std::filesystem::path& path,
                                           std::size_t max_bytes);

// Which file a path leads to and what it holds: the file itself (its volume and its number
// there) and a hash of every byte in it. Equal prints are the same file with the same bytes.
struct FilePrint {
  std::uint64_t volume = 0;
  std::uint64_t number = 0;
  std::uint64_t size = 0;
  std::uint64_t bytes_hash = 0;
  bool operator==(const FilePrint&) const = default;
};

// The print of the regular file at `path`, read whole; none when there is no regular file there.
// A file this program may not read is printed by its place and size alone (a hash of 0).
std::optional<FilePrint> file_print(const std::filesystem::path& path);

// Why files cannot be written in `folder` (the reason alone, as "Read-only file system"), or
// nothing when they can: the folder is made with its missing parents, and a file is made in it
// and removed again.
std::optional<std::string> why_folder_cannot_be_written(const std::filesystem::path& folder);

// Renames `from` to `to` when nothing is at `to`: false, leaving both as they were, when
// something is. Throws std::filesystem::filesystem_error on any other failure.
bool rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace trazzo::core
