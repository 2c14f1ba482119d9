#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/hooks.hpp"

namespace trazzo::platform {

// The bytes of a whole file, mapped read-only where the system allows it (read into
// memory otherwise). Throws std::runtime_error naming the file when it cannot be read. A small
// file is read into memory in one read, which costs less than mapping it, and is checked as a
// mapped one: the file is kept open, and the pages its reader checks are read from it again.
//
// Another program may change the file while it is mapped (a logger appending to it, a recorder
// rewriting or replacing its export, a tool writing through a mapping of its own). What matters
// to a reader is whether the bytes it reads are still those it found: a file cut short, or
// written over where the reader looks, is no longer intact(), and the bytes read since may mix
// the old file and the new one. Reading the pages a file cut short no longer has does not end
// the process: they read as zeros. Where the reader looks is checked by content, page by page,
// whatever the file's times say (a write through a mapping sets none, a network mount may report
// any): a reader records the pages it makes its index from before it reads them (record_pages),
// and a read checks each page it takes against that record once it has read it
// (why_pages_differ); the first and the last page are checked at every look. Other changes
// leave every byte read as it was: a file touched, one that grew past its mapped end (a
// logger), one replaced under its name or removed (the mapping keeps the old file whole).
// Those are no refusal; disk_note() says what the file on disk has become.
//
// The record outlives the mapping (record()): a reader that keeps no file open between its
// reads maps the file again for each and checks the bytes each read takes, and the file's
// identity, against the record (read_as_found). A reader checks intact() after it has read, and
// reports what it made of the bytes only when the file was unchanged throughout (read_intact).
class MappedFile {
 public:
  // A state of a file on disk; a later look tells whether the file is still the one mapped.
  struct Stamp {
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // in the system's own units
    std::uint64_t device = 0;
    std::uint64_t file = 0;  // the file's number on its device
    // The last change to the file's data or status (which no program sets at will, unlike the
    // modification time), in the system's own units; 0 where the system does not tell.
    std::int64_t changed = 0;
    bool operator==(const Stamp&) const = default;
  };
  // The file as a reader first found it: its state then and the checksum of each page the
  // reader took, as first taken.
  class Record;

  // How a reader reads the mapping: in order, the system reading ahead of each page touched, or
  // only where it asks, each part asked for with will_need before it is read (a page touched
  // alone is read alone: no more of a large file is read than its reader takes).
  enum class Reads { in_order, where_asked };

  explicit MappedFile(const std::filesystem::path& path, Reads reads = Reads::in_order);
  // The file mapped again, checked against what an earlier mapping of it found: its pages
  // against `found`'s checksums, its size against the size found, and its identity: another
  // file put in its place since (a rename over it) is not intact(). A file grown since is mapped
  // to the size found: the bytes added are no part of the file as found.
  explicit MappedFile(std::shared_ptr<const Record> found, Reads reads = Reads::in_order);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  std::string_view text() const { return {reinterpret_cast<const char*>(data_), size_}; }

  // False once the file was cut short, a page of it could not be read, or a checked page
  // holds other bytes than it did: the bytes read since may not be the file's.
  bool intact() const { return !why_not_intact(); }
  // What a reader reports when the file is not intact(), naming the file; none while it is.
  std::optional<std::string> why_not_intact() const;
  // What the file on disk has become while the mapped bytes stayed whole, naming the file:
  // it grew (rows added past the mapped end), another file took its name, or it was removed.
  // None while it is the file mapped, or when it is not intact().
  std::optional<std::string> disk_note() const;
  // disk_note() the first time it says a thing, none after: a note is told once per mapping.
  std::optional<std::string> untold_disk_note() const;
  // Whether the open file now holds more bytes than those mapped: a logger appends to it, or was
  // writing it as it was mapped.
  bool grew() const;
  // What a reader looks at once it has read, with one look at the open file: why_not_intact(),
  // else untold_disk_note().
  struct AfterRead {
    std::optional<std::string> why_not_intact;
    std::optional<std::string> untold_disk_note;
  };
  AfterRead after_read() const;

  // Takes the pages holding [begin, end) into the content check, as they are now; a page
  // already taken keeps its first checksum. A reader calls it before it reads the bytes it
  // makes its index from, and checks them with why_pages_differ once it has read them.
  void record_pages(std::size_t begin, std::size_t end) const;
  // Why the pages holding [begin, end) may not hold the bytes they held when recorded, naming
  // the file; none when each holds them. A reader asks after it has read them. A page not
  // recorded yet is recorded now while the open file keeps the size and the times it had when
  // first mapped; once one differs, such a page cannot be told from another file's and is
  // refused. A page found changed leaves the file not intact() from then on.
  std::optional<std::string> why_pages_differ(std::size_t begin, std::size_t end) const;
  // why_pages_differ of pages that no read of this mapping takes, each read from the open file,
  // not through the mapping: a look at pages scattered over a large file costs a read of each,
  // not the mapping of each and of its neighbours.
  std::optional<std::string> why_unread_pages_differ(std::size_t begin, std::size_t end) const;
  // The unit of the content check: a page of the usual size, whatever the system's.
  static constexpr std::size_t checked_span = 4096;
  // A file smaller than this is read into memory rather than mapped: here a read costs a third
  // to a half of the mapping and unmapping of up to 256 KiB, about as much from a megabyte on.
  static constexpr std::size_t read_below = std::size_t{256} << 10;
  // Reads the open file's bytes from `begin` into `into`, not through the mapping, up to the
  // size first found; how many it read, fewer where the file was cut short.
  std::size_t read_from_file(std::size_t begin, std::span<std::uint8_t> into) const;
  // Takes the page into the content check as `held` holds it, read from the file by
  // read_from_file: recorded where it is not recorded yet; where it was recorded with other
  // bytes, the file is not intact() from then on. A page cut short is left to the check.
  void take_read_page(std::size_t page, std::span<const std::uint8_t> held) const;
  // record_pages over the whole file, spread over the cores; a large file's pages are given
  // back to the system as they are done.
  void record_every_page() const;
  // What the pages are checked against; none for an empty file, or bytes read into memory
  // with the file let go.
  std::shared_ptr<const Record> record() const { return record_; }
  // True once a read met a page that the file no longer has: a cheap test for loops that
  // would otherwise run on over the zeros in its place. intact() tells more.
  bool pages_missing() const;

  // Asks the system to read the pages holding [begin, end) from the file ahead of their use.
  void will_need(std::size_t begin, std::size_t end) const;

  // Lets the system drop the mapped pages lying wholly inside [begin, end) from this
  // process's memory; they are read back from the file when touched again. Keeps the
  // resident size of a long sequential read near the size of what it produces.
  void release(std::size_t begin, std::size_t end) const;

 private:
  // Maps the file at `path`, checked against `found`, or against a record of its own (none).
  MappedFile(const std::filesystem::path& path, std::shared_ptr<const Record> found, Reads reads);
  // The open file as it is now; none when the system cannot tell.
  std::optional<Stamp> open_file_stamp() const;
  // The file now under the path the mapping was opened from; none when there is none or the
  // system cannot tell.
  std::optional<Stamp> path_stamp() const;
  // The reader's note for a file that was `how` ("cut short", "changed") on disk.
  std::string changed_message(const char* how) const;
  // The checksum of the page that starts at checked_span * page, over the size first found,
  // as the bytes read hold it; never 0, which marks a page not recorded.
  std::uint64_t held_page_sum(std::size_t page) const;
  // held_page_sum as the file holds the page now: through the mapping, or read from the open
  // file for bytes read into memory.
  std::uint64_t page_sum(std::size_t page) const;
  // Whether the open file is kept to look at later: a mapped file, or one read into memory
  // below read_below or where it could not be guarded.
  bool file_kept() const { return file_ != -1; }
  // Reads the open file's first size_ bytes into memory in place of a mapping; size_ becomes
  // what it read, fewer where the file was cut short meanwhile.
  void read_into_memory();
  // Reads the open file's bytes from `offset` into `into`; how many it read, fewer at its end
  // or where the system could not read them.
  std::size_t read_at(std::size_t offset, std::span<std::uint8_t> into) const;
  // why_pages_differ with each page's checksum now given by `sum`.
  template <class Sum>
  std::optional<std::string> why_differ(std::size_t begin, std::size_t end, Sum&& sum) const;
  // Whether the first and the last page still hold the bytes they held when first mapped.
  bool ends_unchanged() const;
  // Whether the open file is the one the record was made of, not another put in its place.
  bool is_file_found() const;
  // why_not_intact() of a mapped file, given the open file as it is `now`.
  std::optional<std::string> why_not_intact(const std::optional<Stamp>& now) const;

  // What disk_note() found, for untold_disk_note().
  enum class DiskNote : int { none, grew, replaced, removed };
  DiskNote disk_change() const;
  // disk_change() of a mapped file, given the open file as it is `now`.
  DiskNote disk_change(const std::optional<Stamp>& now) const;
  std::optional<std::string> note_of(DiskNote change) const;
  // note_of(change) unless it is the note told last.
  std::optional<std::string> untold_note_of(DiskNote change) const;
  // Takes `found` as the record of the content check, or when none makes one that holds the
  // first and the last page; the constructors call it.
  void start_content_check(std::shared_ptr<const Record> found);

  std::filesystem::path path_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
  // The open file (a descriptor, a handle on Windows), kept to look at it later (file_kept).
  std::intptr_t file_ = -1;
  Stamp opened_;           // the file when mapped
  std::size_t guard_ = 0;  // the mapping's entry among the guarded ones
  std::string owned_;      // the bytes, where the file is read into memory

  std::shared_ptr<const Record> record_;  // none for bytes read into memory, the file let go
  mutable std::atomic<int> told_{0};      // the DiskNote last told
};

class MappedFile::Record {
 public:
  Record(std::filesystem::path path, const Stamp& found);
  const std::filesystem::path path;
  const Stamp found;  // the file when first mapped
  // The checksum of a page as recorded, 0 for one not recorded yet.
  std::atomic_ref<std::uint64_t> recorded_sum(std::size_t page) const {
    return std::atomic_ref(page_sums_[page]);
  }
  mutable std::atomic<bool> page_changed{false};  // a read found a page changed

 private:
  struct Free {
    void operator()(std::uint64_t* sums) const { std::free(sums); }
  };
  // Zeroed by the system as its pages are first touched: a large file's record costs what the
  // reads of it take, not a write of its whole table.
  const std::unique_ptr<std::uint64_t[], Free> page_sums_;
};

// While it lives, keeps the record that the last first mapping of the file at `path` made in
// this process, on any thread (a mapping of the path as given, not one mapped again against
// an earlier record): a caller that has the file read by readers of its own learns what their
// reads found without reading it again.
class LastRecord {
 public:
  explicit LastRecord(std::filesystem::path path);
  ~LastRecord();
  LastRecord(const LastRecord&) = delete;
  LastRecord& operator=(const LastRecord&) = delete;

  // None while no mapping of the path was made.
  std::shared_ptr<const MappedFile::Record> get() const;

 private:
  friend class MappedFile;
  // Keeps `record` where it is of the path kept.
  void made(const std::shared_ptr<const MappedFile::Record>& record);

  const std::filesystem::path path_;
  mutable std::mutex lock_;
  std::shared_ptr<const MappedFile::Record> last_;
};

// Where disk notes go (untold_disk_note of a read that succeeded). The shell shows them as
// warnings; unset, they go to the log.
struct MappedFileServices {
  std::function<void(const std::string& note)> tell{};
  // What the system's look at a file reports, before anything reads it; unset, the look as it
  // is. A test stands in for a file system that reports other times (a network mount that
  // gives the modification time as the change time).
  std::function<void(MappedFile::Stamp& stamp)> reported{};
};
constexpr auto hooks_of(std::type_identity<MappedFileServices>) {
  return std::tuple{core::hook("tell", &MappedFileServices::tell),
                    core::hook("reported", &MappedFileServices::reported)};
}
// A look at a file as MappedFileServices::reported makes it.
MappedFile::Stamp reported(MappedFile::Stamp stamp);
// Hands a disk note to MappedFileServices::tell.
void tell_disk_note(const std::string& note);

namespace detail {
// The file whose read_intact encloses the code running on this thread, if any.
inline thread_local const MappedFile* enclosing_intact_read = nullptr;
}  // namespace detail

// Runs `read`, a read of the bytes of `file` (none: bytes held in memory), and returns what it
// returns. When the file was cut short or changed on disk meanwhile, whatever the read returned
// or threw gives way to an Error that names the file. A read that stands is followed by the
// file's untold disk note, if any (tell_disk_note). `file` must outlive the call, also when
// `read` throws. A read_intact of the same file inside `read`, on the same thread, leaves the
// check to this one: a step of many small reads (a loader's look at the start of a file, its
// set-up) looks at the file once, when the step ends, not after each read.
template <class Error, class Read>
decltype(auto) read_intact(const MappedFile* file, Read&& read) {
  if (file && file == detail::enclosing_intact_read) return std::forward<Read>(read)();
  const MappedFile* const enclosing = std::exchange(detail::enclosing_intact_read, file);
  const struct Restore {
    const MappedFile* enclosing;
    ~Restore() { detail::enclosing_intact_read = enclosing; }
  } restore{enclosing};
  const auto check = [file] {
    if (!file) return;
    if (auto why = file->why_not_intact()) throw Error(*why);
  };
  try {
    decltype(auto) result = std::forward<Read>(read)();
    if (file) {
      auto after = file->after_read();
      if (after.why_not_intact) throw Error(*after.why_not_intact);
      if (after.untold_disk_note) tell_disk_note(*after.untold_disk_note);
    }
    return result;
  } catch (...) {
    check();
    throw;
  }
}

// The bytes that one read of a file as first found takes (read_as_found): each page recorded as
// it is first taken by any read of the file, so that the file's other pages are never read,
// and all of them checked once the read has ended. Used by one thread at a time.
class TakenBytes {
 public:
  explicit TakenBytes(const MappedFile& file) : file_(file) {}
  TakenBytes(const TakenBytes&) = delete;
  TakenBytes& operator=(const TakenBytes&) = delete;

  std::size_t size() const { return file_.bytes().size(); }
  // The bytes [begin, end) of the file, cut to its end, taken into the check.
  std::span<const std::uint8_t> take(std::size_t begin, std::size_t end);
  std::string_view take_text(std::size_t begin, std::size_t end);
  // Copies the bytes [begin, end) of the file, cut to its end, into `into`, taking them into
  // the check as take does; how many it copied. The bytes are read from the open file, not
  // through the mapping, in blocks that grow along a run of copies in order (the system reads
  // ahead of such reads itself): no page faults, and no more mapped than the check needs. Each
  // page is recorded as it is copied, from the bytes copied.
  std::size_t copy(std::size_t begin, std::size_t end, std::uint8_t* into);
  // The byte ranges taken or copied so far; a later read may check them too (check_unread).
  using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
  Ranges ranges() const;
  // Why a page taken may not hold the bytes it held when recorded, naming the file; none when
  // each holds them.
  std::optional<std::string> why_taken_differ() const;
  // Takes the bytes [begin, end), which an earlier read of the file took, into the check
  // without reading them: what this read stands on that it does not read again.
  void check_unread(std::size_t begin, std::size_t end) { add(from_file_, begin, end); }
  // Gives the pages wholly inside [begin, end), taken and read, back to the system until the
  // check reads them again (MappedFile::release): a long read in order keeps its resident size.
  void release(std::size_t begin, std::size_t end) const { file_.release(begin, end); }

 private:
  // Adds [begin, end) to `ranges`, joined with the last where they overlap or meet.
  static void add(Ranges& ranges, std::size_t begin, std::size_t end);
  // Asks for the bytes a take needs before it reads them, and for more ahead of a run of
  // takes in order, as the system reads ahead of a file read in order.
  void read_ahead(std::size_t begin, std::size_t end);
  // The page as read from the file for copy, from the block read last or, outside it, from a
  // block read now that holds the pages up to `end` (more ahead of a run of copies in order).
  std::span<const std::uint8_t> copied_page(std::size_t page, std::size_t end, bool in_order);

  const MappedFile& file_;
  Ranges taken_;           // adjacent ones joined
  Ranges copied_;          // those copy read from the file
  Ranges from_file_;       // those copied and those of check_unread: checked by reading the file
  std::size_t next_ = 0;   // where a take in order begins: the end of the last one
  std::size_t asked_ = 0;  // the end of the bytes asked for ahead of the takes in order
  std::size_t ahead_ = 0;  // how far the takes in order are read ahead
  // The bytes that copy read from the file last: from block_begin_, block_size_ of them.
  std::unique_ptr<std::uint8_t[]> block_;
  std::size_t block_capacity_ = 0;
  std::size_t block_begin_ = 0;
  std::size_t block_size_ = 0;
  std::size_t copied_to_ = 0;    // where a copy in order begins: the end of the last one
  std::size_t block_ahead_ = 0;  // how far a run of copies in order is read ahead
};

// The one read of a file by a reader that keeps no file open between its reads (a result file
// that its simulation tool must stay free to write over, a set of tables read one at a time):
// the file opened and mapped anew, once, and `read` given the bytes it may take through that
// mapping alone (a library of the reader's own reads through it too). What `read` made of the
// file is of the file as first found (`found`, set by the first read): the file must be the one
// found, not another put in its place, neither cut short nor changed where any read looked
// before (each page a read takes is recorded when first taken, by any read), and the pages this
// read took must hold, once it has run, the bytes they held when it took them. Where one of
// these fails, whatever `read` returned or threw gives way to an Error that names the file, as
// with read_intact, which encloses it. The pages no read has taken are neither read nor
// checked: a read costs what it takes, and a page first taken is taken as it is then, whatever
// the file's times say (a write in place that left every page read before as it was is read
// as written). A file that cannot be mapped is given to `read` as none, to say in its own
// words why it cannot be read; the Error then says why it could not be mapped.
template <class Error, class Read>
decltype(auto) read_as_found(const std::filesystem::path& path,
                             std::shared_ptr<const MappedFile::Record>& found, Read&& read) {
  std::unique_ptr<MappedFile> file;
  try {
    constexpr auto reads = MappedFile::Reads::where_asked;
    file = found ? std::make_unique<MappedFile>(found, reads)
                 : std::make_unique<MappedFile>(path, reads);
  } catch (const std::runtime_error& e) {
    std::forward<Read>(read)(static_cast<TakenBytes*>(nullptr));
    throw Error(e.what());
  }
  if (auto why = file->why_not_intact()) throw Error(*why);
  TakenBytes taken(*file);
  const auto check = [&taken] {
    if (auto why = taken.why_taken_differ()) throw Error(*why);
  };
  decltype(auto) result = read_intact<Error>(file.get(), [&]() -> decltype(auto) {
    try {
      decltype(auto) made = std::forward<Read>(read)(&taken);
      check();
      return made;
    } catch (...) {
      check();
      throw;
    }
  });
  if (!found) found = file->record();
  return result;
}

// Why the file cannot be opened for reading, as the system says; on Windows a file that
// another program holds open without sharing it says so, and that closing it there lets it
// load. Empty when it can be opened.
std::string why_unopenable(const std::filesystem::path& path);

// Puts the guard of mapped reads back in front of the process's handling of bus errors. The
// fatal error handler calls it after installing itself; a mapping installs it on first use.
void install_mapped_read_guard();

}  // namespace trazzo::platform
