#include "platform/mapped_file.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/app_context.hpp"
#include "core/logging.hpp"

// The half of the mapped file that both systems share: how a later look at the file is read.

namespace trazzo::platform {
namespace {

// The unit of the content check: a page of the usual size, whatever the system's.
constexpr std::size_t checked_span = 4096;
// Pages checked besides the first and the last: a check reads at most about a megabyte.
constexpr std::size_t max_checked_pages = 256;

std::uint64_t rotate(std::uint64_t value, int bits) {
  return (value << bits) | (value >> (64 - bits));
}

// A checksum of `size` bytes: four lanes of multiply-and-rotate over 8-byte words, then the
// tail. Fast enough to run at every read; any changed byte changes it in all but a vanishing
// share of cases.
std::uint64_t checksum(const std::uint8_t* bytes, std::size_t size) {
  constexpr std::uint64_t mix = 0x9E3779B97F4A7C15ull;
  constexpr std::uint64_t step = 0xC2B2AE3D27D4EB4Full;
  std::array<std::uint64_t, 4> lanes{1, 2, 3, 4};
  std::size_t i = 0;
  for (; i + 32 <= size; i += 32)
    for (std::size_t lane = 0; lane < 4; ++lane) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i + 8 * lane, 8);
      lanes[lane] = rotate(lanes[lane] + word * step, 31) * mix;
    }
  std::uint64_t sum = size;
  for (const std::uint64_t lane : lanes) sum = rotate(sum ^ lane, 27) * mix;
  for (; i < size; ++i) sum = (sum ^ bytes[i]) * mix;
  return sum;
}

}  // namespace

void MappedFile::remember_pages(std::span<const std::uint64_t> offsets) const {
  if (!mapped_) return;
  const auto sum_at = [this](std::size_t begin) {
    return checksum(data_ + begin, std::min(checked_span, size_ - begin));
  };
  std::lock_guard lock(checked_mutex_);
  // The first and the last page are always checked and not counted.
  const std::size_t room = max_checked_pages + 2 - std::min(checked_.size(), max_checked_pages + 2);
  const std::size_t taken = std::min(room, offsets.size());
  for (std::size_t k = 0; k < taken; ++k) {
    const std::uint64_t offset = offsets[k * offsets.size() / taken];
    if (offset >= size_) continue;
    const std::size_t begin = static_cast<std::size_t>(offset) / checked_span * checked_span;
    if (!checked_.contains(begin)) checked_.emplace(begin, sum_at(begin));
  }
}

void MappedFile::remember_ends() const {
  if (size_ == 0) return;
  const std::array<std::uint64_t, 2> ends{0, size_ - 1};
  remember_pages(ends);
}

bool MappedFile::checked_pages_unchanged() const {
  std::lock_guard lock(checked_mutex_);
  return std::all_of(checked_.begin(), checked_.end(), [this](const auto& page) {
    return checksum(data_ + page.first, std::min(checked_span, size_ - page.first)) == page.second;
  });
}

std::optional<std::string> MappedFile::why_not_intact() const {
  if (!mapped_) return std::nullopt;  // bytes held in memory stay what was read
  return why_not_intact(open_file_stamp());
}

std::optional<std::string> MappedFile::why_not_intact(const std::optional<Stamp>& now) const {
  // First: a checked page that the file no longer has reads as zeros and is then missing.
  const bool same_bytes = checked_pages_unchanged();
  if (pages_missing()) return changed_message("cut short");
  if (!now || now->size < opened_.size) return changed_message("cut short");
  if (!same_bytes) return changed_message("changed");
  return std::nullopt;
}

MappedFile::DiskNote MappedFile::disk_change() const {
  if (!mapped_) return DiskNote::none;
  return disk_change(open_file_stamp());
}

MappedFile::DiskNote MappedFile::disk_change(const std::optional<Stamp>& now) const {
  const std::optional<Stamp> named = path_stamp();
  if (!named) return DiskNote::removed;
  if (named->device != opened_.device || named->file != opened_.file) return DiskNote::replaced;
  if (now && now->size > opened_.size) return DiskNote::grew;
  return DiskNote::none;
}

std::optional<std::string> MappedFile::disk_note() const { return note_of(disk_change()); }

std::optional<std::string> MappedFile::note_of(DiskNote change) const {
  const std::string file = "the file " + path_.string();
  switch (change) {
    case DiskNote::grew:
      return file +
             " grew on disk while it was open: the rows it held when opened are read; reload it "
             "to read the rows added since";
    case DiskNote::replaced:
      return file +
             " on disk is newer than the one open: the one open is read as it was; reload it to "
             "read the new one";
    case DiskNote::removed:
      return file + " was removed from disk while it was open: the one open is read as it was";
    case DiskNote::none:
      break;
  }
  return std::nullopt;
}

std::optional<std::string> MappedFile::untold_disk_note() const {
  return untold_note_of(disk_change());
}

MappedFile::AfterRead MappedFile::after_read() const {
  if (!mapped_) return {};
  const std::optional<Stamp> now = open_file_stamp();
  if (auto why = why_not_intact(now)) return {std::move(why), std::nullopt};
  return {std::nullopt, untold_note_of(disk_change(now))};
}

std::optional<std::string> MappedFile::untold_note_of(DiskNote change) const {
  if (change == DiskNote::none) return std::nullopt;
  if (told_.exchange(static_cast<int>(change)) == static_cast<int>(change)) return std::nullopt;
  return note_of(change);
}

std::string MappedFile::changed_message(const char* how) const {
  return "the file " + path_.string() + " was " + how +
         " on disk while it was open: open it again to read it";
}

void tell_disk_note(const std::string& note) {
  if (const auto& tell = core::app().services<MappedFileServices>().tell)
    tell(note);
  else
    core::debug_logger().warning(note);
}

}  // namespace trazzo::platform
