#pragma once
// The file a fuzz target writes each input to, for a reader that opens a file by path as the
// program does: on a memory file system where there is one, written over in place. A file made
// anew for each input costs an open, and on a disk file system a flush of its pages at each
// close after a truncation, which took more of a run than the read itself.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

class InputFile {
 public:
  // The file trazzo_<stem>_<process id><extension>.
  InputFile(const std::string& stem, const std::string& extension) {
    const std::filesystem::path folder = std::filesystem::is_directory("/dev/shm")
                                             ? std::filesystem::path("/dev/shm")
                                             : std::filesystem::temp_directory_path();
    path_ = folder / ("trazzo_" + stem + "_" + std::to_string(getpid()) + extension);
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  }
  ~InputFile() {
    if (fd_ >= 0) close(fd_);
    unlink(path_.c_str());
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Whether the file now holds exactly these bytes.
  bool hold(const std::uint8_t* data, std::size_t size) const {
    return fd_ >= 0 && pwrite(fd_, data, size, 0) == static_cast<ssize_t>(size) &&
           ftruncate(fd_, static_cast<off_t>(size)) == 0;
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};
