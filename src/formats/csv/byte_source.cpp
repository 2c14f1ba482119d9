#include "formats/csv/byte_source.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "formats/csv/csv_error.hpp"

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#define TRAZZO_CSV_MMAP 1
#endif

namespace trazzo::formats::csv {

std::shared_ptr<const ByteSource> ByteSource::from_bytes(std::string bytes) {
  std::shared_ptr<ByteSource> source(new ByteSource());
  source->owned_ = std::move(bytes);
  source->data_ = source->owned_.data();
  source->size_ = source->owned_.size();
  return source;
}

#ifdef TRAZZO_CSV_MMAP

namespace {

std::string system_error_text(const std::filesystem::path& path, const char* what) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::shared_ptr<const ByteSource> ByteSource::map_file(const std::filesystem::path& path) {
  FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) throw CsvError(system_error_text(path, "cannot open"));
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) throw CsvError(system_error_text(path, "cannot read the status of"));
  if (!S_ISREG(info.st_mode)) throw CsvError(path.string() + " is not a regular file");
  std::shared_ptr<ByteSource> source(new ByteSource());
  source->size_ = static_cast<std::size_t>(info.st_size);
  if (source->size_ == 0) return source;
  void* address = ::mmap(nullptr, source->size_, PROT_READ, MAP_PRIVATE, file.fd, 0);
  if (address == MAP_FAILED) throw CsvError(system_error_text(path, "cannot map"));
  source->data_ = static_cast<const char*>(address);
  source->mapped_ = true;
  return source;
}

ByteSource::~ByteSource() {
  if (mapped_) ::munmap(const_cast<char*>(data_), size_);
}

void ByteSource::release(std::size_t begin, std::size_t end) const {
  if (!mapped_) return;
  static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t first = (begin + page - 1) / page * page;
  const std::size_t last = std::min(end, size_) / page * page;
  if (last > first) ::madvise(const_cast<char*>(data_) + first, last - first, MADV_DONTNEED);
}

#else

std::shared_ptr<const ByteSource> ByteSource::map_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CsvError("cannot open " + path.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return from_bytes(std::move(bytes));
}

ByteSource::~ByteSource() = default;

void ByteSource::release(std::size_t, std::size_t) const {}

#endif

}  // namespace trazzo::formats::csv
