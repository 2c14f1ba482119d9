#include "platform/mapped_file.hpp"

#include <algorithm>

#include "core/app_context.hpp"
#include "core/byte_hash.hpp"
#include "core/logging.hpp"

// The half of the mapped file that both systems share: how a later look at the file is read.

namespace trazzo::platform {
namespace {

// The unit of the content check: a page of the usual size, whatever the system's.
constexpr std::size_t checked_span = 4096;

}  // namespace

std::uint64_t MappedFile::page_sum(std::size_t page) const {
  const std::size_t begin = page * checked_span;
  return core::byte_hash(
             std::as_bytes(std::span(data_ + begin, std::min(checked_span, size_ - begin)))) |
         1;
}

void MappedFile::start_content_check() {
  page_sums_ =
      std::make_unique<std::atomic<std::uint64_t>[]>((size_ + checked_span - 1) / checked_span);
  record_pages(0, 1);
  record_pages((size_ - 1) / checked_span * checked_span, size_);
}

void MappedFile::record_pages(std::size_t begin, std::size_t end) const {
  if (!mapped_) return;
  end = std::min(end, size_);
  for (std::size_t page = (begin + checked_span - 1) / checked_span; page * checked_span < end;
       ++page) {
    std::atomic<std::uint64_t>& recorded = page_sums_[page];
    std::uint64_t none = 0;
    if (recorded.load(std::memory_order_relaxed) == 0)
      recorded.compare_exchange_strong(none, page_sum(page), std::memory_order_relaxed);
  }
}

std::optional<std::string> MappedFile::why_pages_differ(std::size_t begin, std::size_t end) const {
  if (!mapped_) return std::nullopt;
  end = std::min(end, size_);
  std::optional<bool> as_mapped;  // whether the open file keeps its size and time; asked once
  for (std::size_t page = begin / checked_span; page * checked_span < end; ++page) {
    std::atomic<std::uint64_t>& recorded = page_sums_[page];
    std::uint64_t was = recorded.load(std::memory_order_relaxed);
    if (was == 0) {
      if (!as_mapped) {
        const std::optional<Stamp> now = open_file_stamp();
        as_mapped = now && now->size == opened_.size && now->modified == opened_.modified &&
                    now->changed == opened_.changed;
      }
      if (!*as_mapped)
        return "the file " + path_.string() +
               " was modified on disk while it was open, and this read needs a part of it that "
               "was not read before, which can no longer be checked: open it again to read it";
      if (recorded.compare_exchange_strong(was, page_sum(page), std::memory_order_relaxed))
        continue;  // else `was` is the checksum another read recorded meanwhile
    }
    if (page_sum(page) != was) {
      page_changed_.store(true, std::memory_order_relaxed);
      return changed_message("changed");
    }
  }
  return std::nullopt;
}

bool MappedFile::unwritten_since_mapped() const {
  if (!mapped_ || opened_.changed == 0) return false;
  // A file system whose clock steps by up to two seconds keeps the old change time for a write
  // within the step in which the file last changed.
  if (mapped_at_ - opened_.changed < 3 * stamp_units_per_second) return false;
  const std::optional<Stamp> now = open_file_stamp();
  return now && now->changed == opened_.changed && now->modified == opened_.modified &&
         now->size == opened_.size;
}

bool MappedFile::ends_unchanged() const {
  const std::size_t last = (size_ - 1) / checked_span;
  return page_sum(0) == page_sums_[0].load(std::memory_order_relaxed) &&
         page_sum(last) == page_sums_[last].load(std::memory_order_relaxed);
}

std::optional<std::string> MappedFile::why_not_intact() const {
  if (!mapped_) return std::nullopt;  // bytes held in memory stay what was read
  return why_not_intact(open_file_stamp());
}

std::optional<std::string> MappedFile::why_not_intact(const std::optional<Stamp>& now) const {
  // First: a checked page that the file no longer has reads as zeros and is then missing.
  const bool same_bytes = ends_unchanged() && !page_changed_.load(std::memory_order_relaxed);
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
