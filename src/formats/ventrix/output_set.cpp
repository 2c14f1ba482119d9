#include "formats/ventrix/output_set.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "core/logging.hpp"
#include "core/natural_sort.hpp"
#include "core/strings.hpp"
#include "core/thread_pool.hpp"
#include "core/unique_names.hpp"
#include "core/utf8.hpp"
#include "core/utf8_path.hpp"

namespace trazzo::formats::ventrix {
namespace fs = std::filesystem;
namespace {

const core::Logger& logger() {
  static const core::Logger log = core::get_logger("Ventrix");
  return log;
}

// White space as Python counts it, among ASCII bytes only.
bool is_space(char c) {
  return static_cast<unsigned char>(c) < 0x80 && core::is_unicode_space(static_cast<char32_t>(c));
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Splits at runs of white space; no field is empty.
template <class Visit>
void for_each_field(std::string_view line, Visit&& visit) {
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_space(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    if (i > start && !visit(line.substr(start, i - start))) return;
  }
}

// Reads raw lines with any of the line ends LF, CR LF and CR: a file through one buffer, a
// text in place, or the bytes of a read as found window by window, as far as the lines asked
// for reach.
class LineReader {
 public:
  explicit LineReader(const fs::path& path) : file_(path, std::ios::binary) {
    if (!file_) throw VentrixError(fmt::format("Cannot open {}", path.string()));
  }
  explicit LineReader(std::string_view text) : window_(text) {}
  explicit LineReader(platform::TakenBytes& taken) : taken_(&taken) {}

  bool next(std::string& line) {
    line.clear();
    while (true) {
      if (pos_ == window_.size() && !refill()) return !line.empty();
      const char* begin = window_.data() + pos_;
      const char* end = window_.data() + window_.size();
      if (skip_lf_) {
        skip_lf_ = false;
        if (*begin == '\n') {
          ++pos_;
          continue;
        }
      }
      const char* stop = std::find_if(begin, end, [](char c) { return c == '\n' || c == '\r'; });
      line.append(begin, stop);
      pos_ += stop - begin;
      if (stop != end) {
        skip_lf_ = *stop == '\r';
        ++pos_;
        return true;
      }
    }
  }

 private:
  // The bytes taken at once from a read as found: a preview's rows lie in the first window.
  static constexpr std::size_t taken_window = std::size_t{64} << 10;

  bool refill() {
    if (taken_) {
      taken_->release(taken_end_ - window_.size(), taken_end_);
      window_ = taken_->take_text(taken_end_, taken_end_ + taken_window);
      taken_end_ += window_.size();
    } else if (file_.is_open()) {
      buffer_.resize(1 << 20);
      file_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
      if (file_.bad()) throw VentrixError("Read error");
      buffer_.resize(static_cast<std::size_t>(file_.gcount()));
      window_ = buffer_;
    } else {
      return false;
    }
    pos_ = 0;
    return !window_.empty();
  }

  std::ifstream file_;
  std::string buffer_;
  platform::TakenBytes* taken_ = nullptr;
  std::size_t taken_end_ = 0;  // the end of the bytes taken so far
  std::string_view window_;    // the bytes being read: the buffer's, the text's, or taken
  std::size_t pos_ = 0;
  bool skip_lf_ = false;
};

// The stem of an .out name "<stem>_<digits>.out", when the name has that form.
std::optional<std::string> out_base_name(const std::string& name) {
  constexpr std::string_view suffix = ".out";
  if (name.size() < suffix.size() ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return std::nullopt;
  }
  std::size_t end = name.size() - suffix.size();
  const std::size_t digits_end = end;
  while (end > 0 && is_digit(name[end - 1])) --end;
  if (end == digits_end || end < 2 || name[end - 1] != '_') return std::nullopt;
  return name.substr(0, end - 1);
}

std::string py_bool(bool value) { return value ? "True" : "False"; }

// Lines read between two looks at the read stop: some hundreds of kilobytes.
constexpr std::size_t lines_per_stop_check = 4096;

OutTable read_out_lines(LineReader& reader, const std::vector<std::string>& channel_names,
                        int skip_rows, std::optional<std::size_t> max_rows,
                        const core::ReadStop* stop = nullptr) {
  OutTable table;
  table.channel_names = channel_names;
  const std::size_t width = channel_names.size();
  table.channels.resize(width);
  table.validity.resize(width);

  std::string raw;
  for (int i = 0; i < skip_rows && reader.next(raw); ++i) {
  }
  std::vector<std::string_view> fields;
  std::size_t line_number = static_cast<std::size_t>(std::max(skip_rows, 0));
  while ((!max_rows || table.row_count() < *max_rows) && reader.next(raw)) {
    if (++line_number % lines_per_stop_check == 0) core::check_read_stop(stop);
    fields.clear();
    for_each_field(raw, [&](std::string_view field) {
      fields.push_back(field);
      return fields.size() <= width + 1;
    });
    if (fields.empty()) continue;
    const auto time = core::parse_decimal<double>(fields[0]);
    if (!time) continue;  // a title, a repeated header or any other text line
    if (fields.size() > width + 1) {
      throw VentrixError(fmt::format("line {} has more than the {} fields of time and channels",
                                     line_number, width + 1));
    }
    const std::size_t row = table.time.size();
    table.time.push_back(*time);
    for (std::size_t c = 0; c < width; ++c) {
      if (c + 1 >= fields.size()) {
        auto& valid = table.validity[c];
        if (valid.empty()) valid.assign(row, 1);
        valid.push_back(0);
        table.channels[c].push_back(std::numeric_limits<float>::quiet_NaN());
        continue;
      }
      const auto value = core::parse_decimal<float>(fields[c + 1]);
      if (!value) {
        throw VentrixError(fmt::format("line {}: '{}' is not a number", line_number,
                                       core::valid_utf8(fields[c + 1])));
      }
      table.channels[c].push_back(*value);
      if (!table.validity[c].empty()) table.validity[c].push_back(1);
    }
  }
  if (table.time.empty()) throw VentrixError("no data lines");
  return table;
}

std::vector<std::string> parse_inf_lines(LineReader& reader) {
  std::vector<std::string> descriptions;
  constexpr std::string_view key = "Desc=\"";
  for (std::string raw; reader.next(raw);) {
    const std::string_view line = core::trim_if(raw, is_space);
    if (line.empty() || line.find("Desc=") == std::string_view::npos) continue;
    const std::size_t start = line.find(key);
    if (start == std::string_view::npos) continue;
    const std::size_t end = line.find('"', start + key.size());
    if (end == std::string_view::npos) continue;
    descriptions.push_back(
        core::valid_utf8(line.substr(start + key.size(), end - start - key.size())));
  }
  return add_suffixes(descriptions);
}

}  // namespace

bool is_ventrix_file(const fs::path& path) {
  const std::string suffix = core::to_lower(path.extension().string());
  const std::string name = path.filename().string();
  if (suffix == ".inf") {
    const std::size_t count = get_ventrix_out_files(path).size();
    logger().debug(".inf file: {} -> Found {} .out files -> {}", name, count, py_bool(count > 0));
    return count > 0;
  }
  if (suffix != ".out") return false;
  const bool underscore_digits = name.size() > 4 && name.ends_with(".out") && [&] {
    std::size_t end = name.size() - 4, i = end;
    while (i > 0 && is_digit(name[i - 1])) --i;
    return i < end && i > 0 && name[i - 1] == '_';
  }();
  if (!underscore_digits) {
    logger().debug(".out file: {} -> Does not match Ventrix pattern", name);
    return false;
  }
  const auto base = out_base_name(name);
  if (!base) return false;
  std::error_code ec;
  const bool found = fs::exists(path.parent_path() / core::path_from_utf8(*base + ".inf"), ec);
  logger().debug(".out file: {} -> Looking for: {}.inf -> {}", name, *base, py_bool(found));
  return found;
}

fs::path inf_path_for(const fs::path& opened) {
  const std::string suffix = core::to_lower(opened.extension().string());
  if (suffix == ".inf") return opened;
  if (suffix == ".out") {
    if (const auto base = out_base_name(opened.filename().string()))
      return opened.parent_path() / core::path_from_utf8(*base + ".inf");
  }
  throw VentrixError("Cannot determine .inf file for " + opened.string());
}

std::vector<std::string> add_suffixes(const std::vector<std::string>& names) {
  core::UniqueNames unique;
  std::vector<std::string> result;
  result.reserve(names.size());
  for (const std::string& name : names) result.push_back(unique.next(name));
  return result;
}

std::vector<std::string> parse_inf_file(const fs::path& inf_path) {
  LineReader reader(inf_path);
  return parse_inf_lines(reader);
}

std::vector<fs::path> get_ventrix_out_files(const fs::path& inf_path) {
  // The stem is a plain prefix here: brackets or stars in it match only themselves.
  const std::string prefix = inf_path.stem().string() + "_";
  fs::path folder = inf_path.parent_path();
  if (folder.empty()) folder = ".";
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() >= prefix.size() + 4 && name.starts_with(prefix) && name.ends_with(".out") &&
        !it->is_directory(ec)) {
      found.push_back((inf_path.parent_path() / core::path_from_utf8(name)).string());
    }
  }
  core::natural_sort(found);
  std::vector<fs::path> files;
  files.reserve(found.size());
  for (const std::string& file : found) files.push_back(core::path_from_utf8(file));
  return files;
}

std::optional<double> total_size_mb(const fs::path& inf_path) {
  std::uint64_t bytes = 0;
  for (const fs::path& file : get_ventrix_out_files(inf_path)) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec) return std::nullopt;
    bytes += size;
  }
  return static_cast<double>(bytes) / 1048576.0;
}

bool validate_first_line(const fs::path& path) {
  LineReader reader(path);
  std::string raw;
  reader.next(raw);
  const std::string_view line = core::trim_if(raw, is_space);
  if (line.empty()) return false;
  const std::vector<char32_t> code_points = core::decode_utf8(line);
  return std::none_of(code_points.begin(), code_points.end(), [](char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0;
  });
}

bool holds_number_table(const fs::path& path) {
  constexpr std::size_t lines_looked_at = 20;
  const auto is_number = [](std::string_view field) {
    if (field.starts_with('+')) field.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    return error == std::errc() && end == field.data() + field.size();
  };
  LineReader reader(path);
  std::string line;
  std::size_t lines = 0, number_lines = 0;
  while (lines < lines_looked_at && reader.next(line)) {
    if (core::trim_if(line, is_space).empty()) continue;
    bool numbers = true;
    for_each_field(line, [&](std::string_view field) { return numbers = is_number(field); });
    if (!numbers && lines > 0) return false;
    ++lines;
    number_lines += numbers ? 1 : 0;
  }
  return number_lines > 0;
}

OutputSet parse_inf(const fs::path& inf_path) {
  OutputSet set;
  set.columns = parse_inf_file(inf_path);
  logger().debug("Found {} columns in .inf file", set.columns.size());
  set.out_files = get_ventrix_out_files(inf_path);
  logger().debug("Found {} .out files", set.out_files.size());
  if (set.out_files.empty()) throw VentrixError("No .out files found for " + inf_path.string());
  set.skip_rows = validate_first_line(inf_path) ? 0 : 1;
  logger().debug("skip_rows={}", set.skip_rows);
  for (std::size_t i = 0; i < set.columns.size(); i += channels_per_file) {
    const auto first = set.columns.begin() + static_cast<std::ptrdiff_t>(i);
    set.nested_columns.emplace_back(first, first + static_cast<std::ptrdiff_t>(std::min(
                                                       channels_per_file, set.columns.size() - i)));
  }
  return set;
}

OutTable read_out_file(const fs::path& path, const std::vector<std::string>& channel_names,
                       int skip_rows, std::optional<std::size_t> max_rows,
                       const core::ReadStop* stop) {
  LineReader reader(path);
  return read_out_lines(reader, channel_names, skip_rows, max_rows, stop);
}

OutTable read_out_text(std::string_view text, const std::vector<std::string>& channel_names,
                       int skip_rows, std::optional<std::size_t> max_rows) {
  LineReader reader(text);
  return read_out_lines(reader, channel_names, skip_rows, max_rows);
}

std::vector<std::string> parse_inf_text(std::string_view text) {
  LineReader reader(text);
  return parse_inf_lines(reader);
}

SetTable read_output_set(const OutputSet& set) {
  const std::size_t files = set.out_files.size();
  const std::size_t tasks = std::min(files, set.nested_columns.size());
  logger().debug("Loading {} files in parallel...", files);
  std::vector<std::optional<OutTable>> tables(tasks);
  std::vector<std::string> errors(tasks);
  // The pool's threads have no read stop of their own: each file's read checks this one.
  const core::ReadStop* stop = core::current_read_stop();
  {
    core::ThreadPool pool(
        "ventrix-read",
        std::max<std::size_t>(1, std::min(tasks, core::ThreadPool::default_thread_count())));
    for (std::size_t i = 0; i < tasks; ++i) {
      pool.submit([&, i] {
        const std::string name = set.out_files[i].filename().string();
        logger().debug("Loading file {}/{}: {}", i + 1, files, name);
        try {
          tables[i] = read_out_file(set.out_files[i], set.nested_columns[i], set.skip_rows,
                                    std::nullopt, stop);
        } catch (const core::ReadStopped&) {
          // Passed on below, once every file's read has ended.
        } catch (const std::exception& e) {
          errors[i] = e.what();
          logger().warning("Failed to load {}: {} - skipping", name, e.what());
        }
      });
    }
    pool.wait_idle();
  }
  core::check_read_stop(stop);
  if (tasks == 0) throw VentrixError("No .out files could be loaded successfully");
  if (!tables[0]) {
    throw VentrixError(fmt::format("{} carries the time column and could not be read: {}",
                                   set.out_files[0].filename().string(), errors[0]));
  }
  SetTable result;
  result.table = std::move(*tables[0]);
  OutTable& combined = result.table;
  for (std::size_t i = 1; i < tasks; ++i) {
    const std::string name = set.out_files[i].filename().string();
    if (!tables[i]) {
      result.skipped.push_back(name + ": " + errors[i]);
      continue;
    }
    OutTable& part = *tables[i];
    if (part.row_count() != combined.row_count()) {
      throw VentrixError(fmt::format("{} has {} rows but {} has {}", name, part.row_count(),
                                     set.out_files[0].filename().string(), combined.row_count()));
    }
    for (std::size_t c = 0; c < part.channels.size(); ++c) {
      combined.channel_names.push_back(std::move(part.channel_names[c]));
      combined.channels.push_back(std::move(part.channels[c]));
      combined.validity.push_back(std::move(part.validity[c]));
    }
  }
  for (std::size_t i = tasks; i < files; ++i) {
    result.skipped.push_back(set.out_files[i].filename().string() +
                             ": the .inf file lists no channels for it");
  }
  logger().debug("Combined: {} rows, {} columns", combined.row_count(),
                 combined.channels.size() + 1);
  return result;
}

OutTable OutFileCache::preview(std::size_t rows) {
  const OutputSet& set = set_;
  const std::size_t tasks = std::min(set.out_files.size(), set.nested_columns.size());
  if (tasks == 0) throw VentrixError("The .inf file names no channels");
  std::vector<std::optional<OutTable>> tables(tasks);
  std::vector<std::string> errors(tasks);
  {
    core::ThreadPool pool("ventrix-preview",
                          std::min(tasks, core::ThreadPool::default_thread_count()));
    for (std::size_t i = 0; i < tasks; ++i) {
      pool.submit([&, i] {
        try {
          std::lock_guard reading(slots_[i]->reading);
          tables[i] = read(i, rows);
        } catch (const std::exception& e) {
          errors[i] = set.out_files[i].filename().string() + ": " + e.what();
        }
      });
    }
    pool.wait_idle();
  }
  for (std::size_t i = 0; i < tasks; ++i) {
    if (!tables[i]) throw VentrixError(errors[i]);
  }
  std::size_t min_rows = tables[0]->row_count();
  for (const auto& t : tables) min_rows = std::min(min_rows, t->row_count());

  auto cut = [min_rows](auto& values) {
    if (values.size() > min_rows) values.resize(min_rows);
  };
  OutTable preview = std::move(*tables[0]);
  cut(preview.time);
  for (std::size_t i = 1; i < tasks; ++i) {
    for (std::size_t c = 0; c < tables[i]->channels.size(); ++c) {
      preview.channel_names.push_back(std::move(tables[i]->channel_names[c]));
      preview.channels.push_back(std::move(tables[i]->channels[c]));
      preview.validity.push_back(std::move(tables[i]->validity[c]));
    }
  }
  for (auto& values : preview.channels) cut(values);
  for (auto& valid : preview.validity) cut(valid);
  return preview;
}

std::int64_t estimated_row_count(const OutputSet& set) {
  std::uint64_t bytes = 0;
  for (const fs::path& file : set.out_files) bytes += fs::file_size(file);
  return std::max<std::int64_t>(1000, static_cast<std::int64_t>(bytes / 120));
}

OutFileCache::OutFileCache(OutputSet set) : set_(std::move(set)) {
  for (std::size_t i = 0; i < set_.nested_columns.size(); ++i) {
    for (const std::string& name : set_.nested_columns[i]) channel_file_.emplace(name, i);
  }
  for (std::size_t i = 0; i < set_.out_files.size(); ++i)
    slots_.push_back(std::make_unique<Slot>());
}

std::optional<std::size_t> OutFileCache::file_of(std::string_view channel) const {
  const auto it = channel_file_.find(std::string(channel));
  if (it == channel_file_.end()) return std::nullopt;
  return it->second;
}

OutTable OutFileCache::read(std::size_t index, std::optional<std::size_t> max_rows) {
  return platform::read_as_found<VentrixError>(
      set_.out_files[index], slots_[index]->found, [&](platform::TakenBytes* taken) {
        if (!taken)
          throw VentrixError(fmt::format("Cannot open {}", set_.out_files[index].string()));
        LineReader reader(*taken);
        return read_out_lines(reader, set_.nested_columns[index], set_.skip_rows, max_rows);
      });
}

bool OutFileCache::is_cached(std::size_t index) const {
  std::lock_guard lock(mutex_);
  return index < slots_.size() && slots_[index]->table != nullptr;
}

std::shared_ptr<const OutTable> OutFileCache::file(std::size_t index) {
  if (index >= set_.out_files.size() || index >= set_.nested_columns.size()) {
    throw std::out_of_range(
        fmt::format("Output set has no .out file with channels at position {}", index + 1));
  }
  Slot& slot = *slots_[index];
  {
    std::lock_guard lock(mutex_);
    if (slot.table) return slot.table;
  }
  std::lock_guard reading(slot.reading);
  {
    std::lock_guard lock(mutex_);
    if (slot.table) return slot.table;
  }
  logger().debug("Lazy-loading file {}/{}: {}", index + 1, set_.out_files.size(),
                 set_.out_files[index].filename().string());
  auto table = std::make_shared<const OutTable>(read(index, std::nullopt));
  logger().debug("Cached file {}: {} rows", index, table->row_count());
  std::lock_guard lock(mutex_);
  slot.table = table;
  return table;
}

}  // namespace trazzo::formats::ventrix
