#include "formats/csv/byte_source.hpp"

#include "formats/csv/csv_error.hpp"
#include "platform/mapped_file.hpp"

namespace trazzo::formats::csv {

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
  if (whole < text.size() && source->mapped_->grew()) {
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
