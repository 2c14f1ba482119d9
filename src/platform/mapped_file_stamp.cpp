#include "platform/mapped_file.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include <tbb/parallel_for.h>

#include "core/app_context.hpp"
#include "core/byte_hash.hpp"
#include "core/logging.hpp"

// The half of the mapped file that both systems share: how a later look at the file is read.

namespace trazzo::platform {
namespace {

// The LastRecord objects alive; a mapping that makes a record hands it to each.
std::mutex last_records_lock;
std::vector<LastRecord*> last_records;

constexpr std::size_t checked_span = MappedFile::checked_span;
// A check of more bytes than this gives the pages it has read back to the system as it goes,
// so that its resident size stays that of what its reader reads; a smaller one leaves them to
// the unmapping, which costs less than a release of each.
constexpr std::size_t released_from = std::size_t{64} << 20;

// A page's checksum; never 0, which marks a page not recorded.
std::uint64_t sum_of(std::span<const std::uint8_t> page) {
  return core::byte_hash(std::as_bytes(page)) | 1;
}

}  // namespace

MappedFile::Record::Record(std::filesystem::path path, const Stamp& found)
    : path(std::move(path)),
      found(found),
      page_sums_(static_cast<std::uint64_t*>(
          std::calloc(std::max<std::size_t>(1, (found.size + checked_span - 1) / checked_span),
                      sizeof(std::uint64_t)))) {
  if (!page_sums_) throw std::bad_alloc();
}

MappedFile::MappedFile(const std::filesystem::path& path, Reads reads)
    : MappedFile(path, nullptr, reads) {}

MappedFile::MappedFile(std::shared_ptr<const Record> found, Reads reads)
    : MappedFile(found->path, found, reads) {}

std::uint64_t MappedFile::held_page_sum(std::size_t page) const {
  const std::size_t begin = page * checked_span;
  const std::size_t end = std::min<std::size_t>(begin + checked_span, record_->found.size);
  // A mapping of the file since cut short holds a part of the page at most: it differs.
  if (end > size_) return 2;
  return sum_of(bytes().subspan(begin, end - begin));
}

std::uint64_t MappedFile::page_sum(std::size_t page) const {
  if (mapped_ || !file_kept()) return held_page_sum(page);
  const std::size_t begin = page * checked_span;
  const std::size_t size = std::min<std::size_t>(checked_span, record_->found.size - begin);
  std::array<std::uint8_t, checked_span> now;
  // A file since cut short holds a part of the page at most: it differs.
  if (read_at(begin, std::span(now).first(size)) < size) return 2;
  return sum_of(std::span(now).first(size));
}

void MappedFile::read_into_memory() {
  owned_.resize(size_);
  size_ = read_at(0, {reinterpret_cast<std::uint8_t*>(owned_.data()), owned_.size()});
  owned_.resize(size_);
  data_ = reinterpret_cast<const std::uint8_t*>(owned_.data());
}

std::size_t MappedFile::read_from_file(std::size_t begin, std::span<std::uint8_t> into) const {
  const std::size_t found_size = record_ ? record_->found.size : size_;
  if (begin >= found_size) return 0;
  into = into.first(std::min(into.size(), found_size - begin));
  if (file_kept()) return read_at(begin, into);
  // Bytes read into memory with the file let go are the file's.
  const std::size_t held = begin < size_ ? std::min(into.size(), size_ - begin) : 0;
  std::memcpy(into.data(), data_ + begin, held);
  return held;
}

void MappedFile::take_read_page(std::size_t page, std::span<const std::uint8_t> held) const {
  if (!record_) return;
  const std::size_t begin = page * checked_span;
  if (begin >= record_->found.size ||
      held.size() != std::min(checked_span, record_->found.size - begin))
    return;
  const std::atomic_ref<std::uint64_t> recorded = record_->recorded_sum(page);
  const std::uint64_t sum = sum_of(held);
  std::uint64_t was = 0;
  if (!recorded.compare_exchange_strong(was, sum, std::memory_order_relaxed) && was != sum)
    record_->page_changed.store(true, std::memory_order_relaxed);
}

void MappedFile::start_content_check(std::shared_ptr<const Record> found) {
  if (found) {
    record_ = std::move(found);
    return;
  }
  if (!file_kept()) return;  // bytes read into memory with the file let go stay what was read
  record_ = std::make_shared<const Record>(path_, opened_);
  record_pages(0, 1);
  record_pages(size_ - 1, size_);
  const std::lock_guard lock(last_records_lock);
  for (LastRecord* kept : last_records) kept->made(record_);
}

LastRecord::LastRecord(std::filesystem::path path) : path_(std::move(path)) {
  const std::lock_guard lock(last_records_lock);
  last_records.push_back(this);
}

LastRecord::~LastRecord() {
  const std::lock_guard lock(last_records_lock);
  std::erase(last_records, this);
}

std::shared_ptr<const MappedFile::Record> LastRecord::get() const {
  const std::lock_guard lock(lock_);
  return last_;
}

void LastRecord::made(const std::shared_ptr<const MappedFile::Record>& record) {
  if (record->path != path_) return;
  const std::lock_guard lock(lock_);
  last_ = record;
}

void MappedFile::record_pages(std::size_t begin, std::size_t end) const {
  if (!record_) return;
  end = std::min<std::size_t>(end, record_->found.size);
  for (std::size_t page = begin / checked_span; page * checked_span < end; ++page) {
    const std::atomic_ref<std::uint64_t> recorded = record_->recorded_sum(page);
    std::uint64_t none = 0;
    if (recorded.load(std::memory_order_relaxed) == 0)
      recorded.compare_exchange_strong(none, held_page_sum(page), std::memory_order_relaxed);
  }
}

template <class Sum>
std::optional<std::string> MappedFile::why_differ(std::size_t begin, std::size_t end,
                                                  Sum&& sum) const {
  if (!record_) return std::nullopt;
  const Stamp& found = record_->found;
  end = std::min<std::size_t>(end, found.size);
  std::optional<bool> as_found;  // whether the open file keeps its size and times; asked once
  for (std::size_t page = begin / checked_span; page * checked_span < end; ++page) {
    const std::atomic_ref<std::uint64_t> recorded = record_->recorded_sum(page);
    std::uint64_t was = recorded.load(std::memory_order_relaxed);
    if (was == 0) {
      if (!as_found) {
        const std::optional<Stamp> now = open_file_stamp();
        as_found = now && now->size == found.size && now->modified == found.modified &&
                   now->changed == found.changed;
      }
      if (!*as_found)
        return "the file " + path_.string() +
               " was modified on disk while it was open, and this read needs a part of it that "
               "was not read before, which can no longer be checked: open it again to read it";
      if (recorded.compare_exchange_strong(was, sum(page), std::memory_order_relaxed))
        continue;  // else `was` is the checksum another read recorded meanwhile
    }
    if (sum(page) != was) {
      record_->page_changed.store(true, std::memory_order_relaxed);
      return changed_message("changed");
    }
  }
  return std::nullopt;
}

std::optional<std::string> MappedFile::why_pages_differ(std::size_t begin, std::size_t end) const {
  // Bytes held in memory are checked against the file as it is now, read in blocks.
  if (!mapped_ && file_kept()) return why_unread_pages_differ(begin, end);
  return why_differ(begin, end, [this](std::size_t page) { return page_sum(page); });
}

std::optional<std::string> MappedFile::why_unread_pages_differ(std::size_t begin,
                                                               std::size_t end) const {
  if (!record_) return std::nullopt;
  end = std::min<std::size_t>(end, record_->found.size);
  // Read in blocks of pages, each with one read of the file.
  constexpr std::size_t block_pages = 16;
  std::array<std::uint8_t, block_pages * checked_span> block;
  for (std::size_t first = begin / checked_span; first * checked_span < end; first += block_pages) {
    const std::size_t at = first * checked_span;
    const std::size_t pages_end = (end + checked_span - 1) / checked_span * checked_span;
    const std::size_t held =
        read_from_file(at, std::span(block).first(std::min(block.size(), pages_end - at)));
    const auto sum = [&](std::size_t page) -> std::uint64_t {
      const std::size_t from = (page - first) * checked_span;
      const std::size_t size = std::min(checked_span, record_->found.size - page * checked_span);
      // A file since cut short holds a part of the page at most: it differs.
      if (from + size > held) return 2;
      return sum_of(std::span(block).subspan(from, size));
    };
    if (auto why = why_differ(std::max(begin, at), std::min(end, at + block.size()), sum))
      return why;
  }
  return std::nullopt;
}

void MappedFile::record_every_page() const {
  if (!record_) return;
  // In spans on every core.
  constexpr std::size_t span = std::size_t{16} << 20;
  const std::size_t size = record_->found.size;
  tbb::parallel_for(std::size_t{0}, (size + span - 1) / span, [&](std::size_t s) {
    const std::size_t begin = s * span, end = std::min(size, begin + span);
    record_pages(begin, end);
    if (size >= released_from) release(begin, end);
  });
}

bool MappedFile::is_file_found() const {
  return !record_ ||
         (opened_.device == record_->found.device && opened_.file == record_->found.file);
}

bool MappedFile::ends_unchanged() const {
  if (record_->found.size == 0) return true;
  const std::size_t last = (record_->found.size - 1) / checked_span;
  const auto unchanged = [this](std::size_t page) {
    return page_sum(page) == record_->recorded_sum(page).load(std::memory_order_relaxed);
  };
  // A file of one page has it checked once.
  return unchanged(0) && (last == 0 || unchanged(last));
}

std::optional<std::string> MappedFile::why_not_intact() const {
  // Bytes held with the file let go stay what was read; a file mapped again may have been cut
  // short to none.
  if (!is_file_found()) return changed_message("changed");
  if (!file_kept())
    return record_ && size_ < record_->found.size ? std::optional(changed_message("cut short"))
                                                  : std::nullopt;
  return why_not_intact(open_file_stamp());
}

std::optional<std::string> MappedFile::why_not_intact(const std::optional<Stamp>& now) const {
  if (!is_file_found()) return changed_message("changed");
  // First: a checked page that the file no longer has reads as zeros and is then missing.
  const bool same_bytes =
      ends_unchanged() && !record_->page_changed.load(std::memory_order_relaxed);
  if (pages_missing()) return changed_message("cut short");
  if (!now || now->size < opened_.size || size_ < record_->found.size)
    return changed_message("cut short");
  if (!same_bytes) return changed_message("changed");
  return std::nullopt;
}

MappedFile::DiskNote MappedFile::disk_change() const {
  if (!file_kept()) return DiskNote::none;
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

bool MappedFile::grew() const {
  if (!file_kept()) return false;
  const std::optional<Stamp> now = open_file_stamp();
  return now && now->size > size_;
}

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
  if (!file_kept()) return {};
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

void TakenBytes::read_ahead(std::size_t begin, std::size_t end) {
  constexpr std::size_t most_ahead = std::size_t{4} << 20;
  const bool in_order = begin == next_ && begin != 0;
  next_ = end;
  if (!in_order) {
    ahead_ = 0;
    asked_ = end;
    // A take within one page is read at its first touch as the ask would read it.
    if (begin / checked_span != (end - 1) / checked_span) file_.will_need(begin, end);
    return;
  }
  ahead_ = std::min(most_ahead, std::max(2 * ahead_, end - begin));
  // Asked for in steps of half the distance ahead at least, not a page at a time.
  const std::size_t to = std::min(size(), end + ahead_);
  if (end <= asked_ && to < asked_ + ahead_ / 2) return;
  file_.will_need(std::max(begin, asked_), to);
  asked_ = to;
}

std::span<const std::uint8_t> TakenBytes::take(std::size_t begin, std::size_t end) {
  end = std::min(end, size());
  if (begin >= end) return {};
  read_ahead(begin, end);
  file_.record_pages(begin, end);
  add(taken_, begin, end);
  return file_.bytes().subspan(begin, end - begin);
}

std::string_view TakenBytes::take_text(std::size_t begin, std::size_t end) {
  const std::span<const std::uint8_t> bytes = take(begin, end);
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void TakenBytes::add(Ranges& ranges, std::size_t begin, std::size_t end) {
  if (!ranges.empty() && begin <= ranges.back().second && end >= ranges.back().first) {
    ranges.back() = {std::min(begin, ranges.back().first), std::max(end, ranges.back().second)};
  } else {
    ranges.emplace_back(begin, end);
  }
}

std::span<const std::uint8_t> TakenBytes::copied_page(std::size_t page, std::size_t end,
                                                      bool in_order) {
  const std::size_t at = page * checked_span;
  if (at < block_begin_ || at >= block_begin_ + block_size_) {
    constexpr std::size_t most_ahead = std::size_t{256} << 10;
    const std::size_t needed = (end - at + checked_span - 1) / checked_span * checked_span;
    block_ahead_ = in_order ? std::min(most_ahead, std::max(2 * block_ahead_, needed)) : 0;
    const std::size_t length = std::max(needed, block_ahead_);
    if (length > block_capacity_) {
      block_ = std::make_unique_for_overwrite<std::uint8_t[]>(length);
      block_capacity_ = length;
    }
    block_begin_ = at;
    block_size_ = file_.read_from_file(at, {block_.get(), length});
    if (block_size_ == 0) return {};
  }
  const std::size_t from = at - block_begin_;
  const std::span<const std::uint8_t> held{block_.get() + from,
                                           std::min(checked_span, block_size_ - from)};
  file_.take_read_page(page, held);
  return held;
}

std::size_t TakenBytes::copy(std::size_t begin, std::size_t end, std::uint8_t* into) {
  end = std::min(end, size());
  if (begin >= end) return 0;
  const bool in_order = begin == copied_to_ && begin != 0;
  copied_to_ = end;
  std::size_t at = begin;
  while (at < end) {
    const std::size_t page = at / checked_span;
    const std::span<const std::uint8_t> held = copied_page(page, end, in_order);
    const std::size_t from = at - page * checked_span;
    if (held.size() <= from) break;  // the file was cut short here
    const std::size_t count = std::min(end - at, held.size() - from);
    std::memcpy(into + (at - begin), held.data() + from, count);
    at += count;
  }
  add(copied_, begin, end);
  add(from_file_, begin, end);
  return at - begin;
}

TakenBytes::Ranges TakenBytes::ranges() const {
  Ranges all = taken_;
  all.insert(all.end(), copied_.begin(), copied_.end());
  return all;
}

std::optional<std::string> TakenBytes::why_taken_differ() const {
  // In pieces of a megabyte at most on every core (a read's scattered pages each cost a look of
  // their own); the first piece in the order taken that differs tells why.
  constexpr std::size_t piece = std::size_t{1} << 20;
  Ranges pieces;
  std::size_t bytes = 0;
  for (const auto& [begin, end] : taken_) {
    bytes += end - begin;
    for (std::size_t at = begin; at < end; at += piece)
      pieces.emplace_back(at, std::min(end, at + piece));
  }
  const std::size_t taken_pieces = pieces.size();
  for (const auto& [begin, end] : from_file_)
    for (std::size_t at = begin; at < end; at += piece)
      pieces.emplace_back(at, std::min(end, at + piece));
  std::vector<std::optional<std::string>> why(pieces.size());
  tbb::parallel_for(std::size_t{0}, pieces.size(), [&](std::size_t p) {
    const auto [begin, end] = pieces[p];
    if (p >= taken_pieces) {
      why[p] = file_.why_unread_pages_differ(begin, end);
      return;
    }
    why[p] = file_.why_pages_differ(begin, end);
    if (!why[p] && bytes >= released_from) file_.release(begin, end);
  });
  for (auto& differ : why)
    if (differ) return std::move(differ);
  return std::nullopt;
}

MappedFile::Stamp reported(MappedFile::Stamp stamp) {
  if (const auto& report = core::app().services<MappedFileServices>().reported) report(stamp);
  return stamp;
}

void tell_disk_note(const std::string& note) {
  if (const auto& tell = core::app().services<MappedFileServices>().tell)
    tell(note);
  else
    core::debug_logger().warning(note);
}

}  // namespace trazzo::platform
