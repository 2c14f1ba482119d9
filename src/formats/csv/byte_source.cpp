#include "formats/csv/byte_source.hpp"

#include <algorithm>
#include <vector>

#include "formats/csv/csv_error.hpp"
#include "platform/mapped_file.hpp"

namespace trazzo::formats::csv {
namespace {

// The lines above the last one that its shape is measured against.
constexpr std::size_t lines_compared = 16;

// The fields of `line` split at `separator` outside double quotes (the whole line where
// `separator` is none).
std::vector<std::string_view> fields_of(std::string_view line, char separator) {
  std::vector<std::string_view> fields;
  bool quoted = false;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (separator && line[i] == separator && !quoted) {
      fields.push_back(line.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  fields.push_back(line.substr(begin));
  return fields;
}

// Whether `last`, a last line found without its line end, is shorter than the whole lines
// `above` it (nearest first; the file's first line, a header, last where they reach it): it
// has fewer fields than each, or its last field is narrower than that field of every one of at
// least two lines below the file's first. Fields are split at the one of , ; tab | that splits
// every line above into as many fields (of those, the one that splits them into most); where
// none does, a line is one field. Lines above that differ in their fields decide nothing, and
// a line whose values are as wide as theirs is whole: the last row of a file whose writer left
// out its last line end.
bool shorter_than_lines_above(std::string_view last, const std::vector<std::string_view>& above,
                              bool reaches_first_line) {
  if (above.empty()) return false;
  char separator = 0;
  std::size_t width = 1;  // fields of every line above
  for (const char candidate : {',', ';', '\t', '|'}) {
    const std::size_t fields = fields_of(above.front(), candidate).size();
    if (fields <= width) continue;
    if (std::all_of(above.begin(), above.end(), [&](std::string_view line) {
          return fields_of(line, candidate).size() == fields;
        })) {
      separator = candidate;
      width = fields;
    }
  }
  if (!separator && std::any_of(above.begin(), above.end(), [](std::string_view line) {
        return line.find_first_of(",;\t|") != std::string_view::npos;
      }))
    return false;
  const std::vector<std::string_view> fields = fields_of(last, separator);
  if (fields.size() != width) return fields.size() < width;
  const std::size_t data_lines = above.size() - (reaches_first_line ? 1 : 0);
  if (data_lines < 2) return false;
  return std::all_of(above.begin(), above.begin() + static_cast<std::ptrdiff_t>(data_lines),
                     [&](std::string_view line) {
                       return fields.back().size() < fields_of(line, separator).back().size();
                     });
}

// Whether the last line of `text`, from `last_begin` on, which has no line end, was cut while
// it was written (shorter_than_lines_above). A comment line (a recorder's "# end of tape") is
// no row, cut or not.
bool cut_short(std::string_view text, std::size_t last_begin) {
  const std::size_t first = text.find_first_not_of(" \t", last_begin);
  if (first != std::string_view::npos && text[first] == '#') return false;
  std::vector<std::string_view> above;
  std::size_t end = last_begin;  // where the line below the next one above begins
  while (above.size() < lines_compared && end > 0) {
    const std::size_t line_end = text.rfind('\n', end - 1);
    if (line_end == std::string_view::npos) break;
    const std::size_t newline =
        line_end == 0 ? std::string_view::npos : text.rfind('\n', line_end - 1);
    const std::size_t begin = newline == std::string_view::npos ? 0 : newline + 1;
    std::string_view line = text.substr(begin, line_end - begin);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) above.push_back(line);
    end = begin;
  }
  return shorter_than_lines_above(text.substr(last_begin), above, end == 0);
}

}  // namespace

std::shared_ptr<const ByteSource> ByteSource::from_bytes(
    std::string bytes, std::shared_ptr<const ByteSource> made_from) {
  std::shared_ptr<ByteSource> source(new ByteSource());
  source->owned_ = std::move(bytes);
  source->made_from_ = std::move(made_from);
  source->data_ = source->owned_.data();
  source->size_ = source->owned_.size();
  return source;
}

std::shared_ptr<const ByteSource> ByteSource::map_file(const std::filesystem::path& path) {
  std::shared_ptr<ByteSource> source(new ByteSource());
  try {
    source->mapped_ = std::make_unique<platform::MappedFile>(path);
  } catch (const std::exception& e) {
    throw CsvError(e.what());
  }
  const std::string_view text = source->mapped_->text();
  source->data_ = text.data();
  source->size_ = text.size();
  // Every read of the file reads these bytes: the line is cut here, once.
  const std::size_t last_end = text.find_last_of("\r\n");
  if (last_end == std::string_view::npos) return source;
  std::size_t whole = last_end + 1;
  // The line end of little-endian UTF-16 or UTF-32 text ends in its zero bytes.
  while (whole < text.size() && whole - last_end < 4 && text[whole] == '\0') ++whole;
  if (whole >= text.size()) return source;
  const bool growing = source->mapped_->grew();
  // A logger that writes in blocks leaves its file ending in a cut line for as long as it
  // fills its next block, without growing.
  source->cut_short_ = !growing && cut_short(text, whole);
  if (growing || source->cut_short_) {
    source->size_ = whole;
    source->unended_ = text.size() - whole;
  }
  return source;
}

ByteSource::~ByteSource() = default;

const platform::MappedFile* ByteSource::mapped() const {
  if (made_from_) return made_from_->mapped();
  return mapped_.get();
}

void ByteSource::release(std::size_t begin, std::size_t end) const {
  if (mapped_) mapped_->release(begin, end);
}

}  // namespace trazzo::formats::csv
