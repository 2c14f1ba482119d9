#include "platform/mapped_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <thread>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#define TRAZZO_HAS_MMAP 1
#endif

namespace trazzo::platform {
namespace {

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& what) {
  throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

}  // namespace

#ifdef TRAZZO_HAS_MMAP

MappedFile::MappedFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(path, "cannot open");
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    fail(path, "cannot read the status of");
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    throw std::runtime_error(path.string() + " is not a regular file");
  }
  size_ = static_cast<std::size_t>(info.st_size);
  if (size_ > 0) {
    void* address = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (address == MAP_FAILED) {
      const int error = errno;
      ::close(fd);
      errno = error;
      fail(path, "cannot map");
    }
    data_ = static_cast<const std::uint8_t*>(address);
    mapped_ = true;
  }
  ::close(fd);
}

MappedFile::~MappedFile() {
  if (!mapped_) return;
  // Unmapping a large file costs the system milliseconds of page-table work that nobody waits
  // for: a thread of its own does it. Nothing reaches the mapping once this object is gone.
  constexpr std::size_t kUnmapAside = std::size_t{16} << 20;
  auto* const address = const_cast<std::uint8_t*>(data_);
  const std::size_t size = size_;
  if (size >= kUnmapAside) {
    try {
      std::thread([address, size] { ::munmap(address, size); }).detach();
      return;
    } catch (const std::system_error&) {
      // No thread to spare: unmap here.
    }
  }
  ::munmap(address, size);
}

void MappedFile::release(std::size_t begin, std::size_t end) const {
  if (!mapped_) return;
  static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t first = (begin + page - 1) / page * page;
  const std::size_t last = std::min(end, size_) / page * page;
  if (last > first)
    ::madvise(const_cast<std::uint8_t*>(data_) + first, last - first, MADV_DONTNEED);
}

#else

MappedFile::MappedFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(path, "cannot open");
  owned_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  data_ = reinterpret_cast<const std::uint8_t*>(owned_.data());
  size_ = owned_.size();
}

MappedFile::~MappedFile() = default;

void MappedFile::release(std::size_t, std::size_t) const {}

#endif

}  // namespace trazzo::platform
