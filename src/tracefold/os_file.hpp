#pragma once
// The system calls under a data file, the same on every system: a file descriptor (the C
// runtime's on Windows, opened with a UTF-16 path), an exclusive lock, reads at an offset and
// mappings of the file or of private memory.

#include <cstdint>
#include <optional>
#include <string>

namespace trazzo::tracefold::os {

enum class Access { read, write, create };

// A descriptor of the file at the UTF-8 `path`, or -1. `create` truncates or makes the file.
int open(const std::string& path, Access access);
void close(int fd);
// Takes the file for this descriptor alone, failing at once when another holds it.
bool lock_exclusive(int fd);
// The size of a regular file; none for anything else.
std::optional<std::uint64_t> regular_file_size(int fd);
bool resize(int fd, std::uint64_t size);
void sync(int fd);
// Up to `length` bytes at `offset`; fewer at the end of the file, negative on error.
std::int64_t read_at(int fd, void* out, std::uint64_t length, std::uint64_t offset);

// The whole file mapped shared and writable (nullptr on failure), and that mapping grown
// with the file to `new_size`. The address may move; when growing fails, `base` still maps
// the old size.
void* map_file(int fd, std::uint64_t size);
bool grow_file_mapping(int fd, void*& base, std::uint64_t old_size, std::uint64_t new_size);
// Zeroed private memory, committed only where touched.
void* map_private(std::uint64_t size);
void unmap(void* base, std::uint64_t size);

}  // namespace trazzo::tracefold::os
