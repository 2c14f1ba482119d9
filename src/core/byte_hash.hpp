#pragma once
// A fast 64-bit hash of a run of bytes (XXH64, seed 0): four independent lanes of 8-byte words,
// several times the throughput of std::hash over strings, for prints of buffers of megabytes
// taken every frame. Not for anything an adversary chooses.

#include <cstddef>
#include <cstdint>
#include <span>

namespace trazzo::core {

std::uint64_t byte_hash(std::span<const std::byte> bytes);

}  // namespace trazzo::core
