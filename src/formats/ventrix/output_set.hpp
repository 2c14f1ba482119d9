#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/read_stop.hpp"
#include "platform/mapped_file.hpp"

namespace trazzo::formats::ventrix {

// A Ventrix output set: the channel list "<stem>.inf" and the numbered text tables
// "<stem>_<n>.out" beside it. Each .out file holds the time and up to ten channels per line.

struct VentrixError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr std::size_t channels_per_file = 10;
inline constexpr std::size_t preview_rows = 200;

// Whether the file belongs to an output set, judged from names in its folder alone.
bool is_ventrix_file(const std::filesystem::path& path);
// The set's .inf file for an opened .inf or .out file. Throws VentrixError.
std::filesystem::path inf_path_for(const std::filesystem::path& opened);
// Names made distinct: a repeat of "A" becomes the first free one of "A_1", "A_2", ...
std::vector<std::string> add_suffixes(const std::vector<std::string>& names);
// The channel names of the .inf file (Desc="..." of each line), made distinct.
std::vector<std::string> parse_inf_file(const std::filesystem::path& inf_path);
std::vector<std::string> parse_inf_text(std::string_view text);
// "<stem>_*.out" beside the .inf file, in natural order.
std::vector<std::filesystem::path> get_ventrix_out_files(const std::filesystem::path& inf_path);
// The summed size of the set's .out files in MB; none when a size cannot be read.
std::optional<double> total_size_mb(const std::filesystem::path& inf_path);
// True when the file's first line, trimmed, is not empty and holds no letter.
bool validate_first_line(const std::filesystem::path& path);
// True when the file reads as a text table of numbers, as a Ventrix .out file: its first
// lines, blank ones passed over and a first line of names allowed, hold numbers only.
bool holds_number_table(const std::filesystem::path& path);

struct OutputSet {
  std::vector<std::string> columns;                      // every channel, in .inf order
  std::vector<std::filesystem::path> out_files;          // never empty
  std::vector<std::vector<std::string>> nested_columns;  // channel group i belongs to file i
  int skip_rows = 0;                                     // raw lines to discard atop each .out file
};

// Reads the .inf file and lists the folder afresh. Throws VentrixError (no .out files) or the
// file system's error.
OutputSet parse_inf(const std::filesystem::path& inf_path);

// A parsed table of time and channels. A value missing at the end of a short line is NaN with
// its validity byte 0; `validity[c]` stays empty for a channel with every value present.
struct OutTable {
  std::vector<std::string> channel_names;
  std::vector<double> time;
  std::vector<std::vector<float>> channels;
  std::vector<std::vector<std::uint8_t>> validity;

  std::size_t row_count() const { return time.size(); }
};

// Reads one .out file: its first `skip_rows` raw lines are dropped, then every data line up to
// `max_rows` of them. Fields are separated by runs of white space; a blank line, or one whose
// first field is not a number (a title or a repeated header), is no data line. Throws VentrixError
// for a file without data lines, a field that is not a number or a line with more fields than
// names, and the file system's error for a file that cannot be read. Between blocks of lines it
// checks `stop` (core::ReadStopped once the read was asked to stop).
OutTable read_out_file(const std::filesystem::path& path,
                       const std::vector<std::string>& channel_names, int skip_rows,
                       std::optional<std::size_t> max_rows = std::nullopt,
                       const core::ReadStop* stop = nullptr);
// The same over the text of an .out file held in memory.
OutTable read_out_text(std::string_view text, const std::vector<std::string>& channel_names,
                       int skip_rows, std::optional<std::size_t> max_rows = std::nullopt);

// A whole set side by side: the time of the first file, then the channels of every file read.
struct SetTable {
  OutTable table;
  std::vector<std::string> skipped;  // "<file name>: <reason>" of every .out file left out
};

// Reads every paired .out file in parallel. A file other than the first that fails is skipped
// and named in `skipped`, like a file beyond the channel groups; the first file carries the
// time, so its failure fails the read, as do row counts that differ between files. The calling
// thread's read stop ends every file's read.
SetTable read_output_set(const OutputSet& set);
// The row count reported for a lazily opened set: the .out sizes over 120 bytes, at least 1000.
std::int64_t estimated_row_count(const OutputSet& set);

// The set's files read on demand and kept: what a lazy table over the set reads from. Safe to
// use from several threads; a file is read at most once at a time and stays cached once read.
// Each file is read as the set's first read of it found it (platform::read_as_found), so that
// the files read at different times are of one run: a file written over since where a read
// looked, or replaced, is refused with VentrixError saying so. A read takes the file's text
// only as far as the lines it reads reach: a preview its first rows.
class OutFileCache {
 public:
  explicit OutFileCache(OutputSet set);

  const OutputSet& set() const { return set_; }
  // The first `rows` data lines of every paired file, cut to the shortest; any failure throws.
  // The set's first read: what it finds of each file is what the later reads check against.
  OutTable preview(std::size_t rows = preview_rows);
  // Index of the file holding the channel, if any.
  std::optional<std::size_t> file_of(std::string_view channel) const;
  // The whole table of file `index` (time and its channels). Throws std::out_of_range for a
  // file without a channel group or a group without a file, and the read's error otherwise.
  std::shared_ptr<const OutTable> file(std::size_t index);
  // Whether file `index` has been read (for tests and diagnostics).
  bool is_cached(std::size_t index) const;

 private:
  struct Slot {
    std::mutex reading;
    std::shared_ptr<const OutTable> table;
    // The file as the set's first read of it found it; guarded by `reading`.
    std::shared_ptr<const platform::MappedFile::Record> found;
  };

  // Up to `max_rows` data lines of file `index`, as first found; the caller holds its slot's
  // `reading`.
  OutTable read(std::size_t index, std::optional<std::size_t> max_rows);

  OutputSet set_;
  std::unordered_map<std::string, std::size_t> channel_file_;
  std::vector<std::unique_ptr<Slot>> slots_;
  mutable std::mutex mutex_;
};

}  // namespace trazzo::formats::ventrix
