#include "formats/parquet/reader.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <tuple>

#include "core/once.hpp"
#include "core/read_stop.hpp"
#include "core/scope_guard.hpp"
#include "data/kept_values.hpp"
#include "formats/parquet/arrow_schema.hpp"
#include "formats/parquet/compression.hpp"
#include "formats/parquet/encoding.hpp"
#include "formats/parquet/error.hpp"
#include "formats/parquet/fresh_columns.hpp"
#include "formats/parquet/join_texts.hpp"
#include "formats/parquet/page_values.hpp"
#include "formats/parquet/parallel.hpp"
#include "formats/parquet/read_plan.hpp"
#include "formats/parquet/seconds_marks.hpp"
#include "formats/parquet/values.hpp"
#include "platform/mapped_file.hpp"
#include "platform/memory.hpp"

namespace trazzo::formats::parquet {

struct ParquetFile::Source {
  std::unique_ptr<platform::MappedFile> mapped;
  std::vector<uint8_t> owned;
  std::span<const uint8_t> bytes;
};

namespace {

constexpr size_t kMagicSize = 4;

[[noreturn]] void fail(const std::string& message) { throw ParquetError(message); }

LogicalType logical_type_of(const SchemaElement& e) {
  using Kind = LogicalType::Kind;
  if (e.type == PhysicalType::Int96) return LogicalType::timestamp(TimeUnit::Nanos, false);
  if (e.logical_type) return *e.logical_type;
  switch (e.converted_type) {
    case ConvertedType::Utf8:
      return LogicalType::string();
    case ConvertedType::Enum:
      return {.kind = Kind::Enum};
    case ConvertedType::Json:
      return {.kind = Kind::Json};
    case ConvertedType::Bson:
      return {.kind = Kind::Bson};
    case ConvertedType::Date:
      return LogicalType::date();
    case ConvertedType::TimeMillis:
      return LogicalType::time(TimeUnit::Millis, true);
    case ConvertedType::TimeMicros:
      return LogicalType::time(TimeUnit::Micros, true);
    case ConvertedType::TimestampMillis:
      return LogicalType::timestamp(TimeUnit::Millis, true);
    case ConvertedType::TimestampMicros:
      return LogicalType::timestamp(TimeUnit::Micros, true);
    case ConvertedType::Interval:
      return {.kind = Kind::Interval};
    case ConvertedType::Decimal:
      return {.kind = Kind::Decimal, .scale = e.scale, .precision = e.precision};
    case ConvertedType::Int8:
      return {.kind = Kind::Integer, .bit_width = 8, .is_signed = true};
    case ConvertedType::Int16:
      return {.kind = Kind::Integer, .bit_width = 16, .is_signed = true};
    case ConvertedType::Int32:
      return {.kind = Kind::Integer, .bit_width = 32, .is_signed = true};
    case ConvertedType::Int64:
      return {.kind = Kind::Integer, .bit_width = 64, .is_signed = true};
    case ConvertedType::Uint8:
      return {.kind = Kind::Integer, .bit_width = 8, .is_signed = false};
    case ConvertedType::Uint16:
      return {.kind = Kind::Integer, .bit_width = 16, .is_signed = false};
    case ConvertedType::Uint32:
      return {.kind = Kind::Integer, .bit_width = 32, .is_signed = false};
    case ConvertedType::Uint64:
      return {.kind = Kind::Integer, .bit_width = 64, .is_signed = false};
    default:
      return {};
  }
}

// The validity mask of a column that may hold nulls, made at its first null: most such columns
// hold none, and their rows need no mask.
class NullMask {
 public:
  NullMask(std::vector<uint8_t>& validity, size_t rows) : validity_(validity), rows_(rows) {}
  // The mask, all ones until rows are marked null; safe to call from several threads.
  uint8_t* get() {
    made_.call([this] { validity_.assign(rows_, 1); });
    return validity_.data();
  }

 private:
  std::vector<uint8_t>& validity_;
  size_t rows_;
  core::OnceFlag made_;
};

// Where the values of one column chunk go: fixed-width values straight into the column's
// storage at their final rows; byte arrays into a buffer of the chunk, joined afterwards.
template <class T>
struct Sink {
  T* values = nullptr;
  Strings* strings = nullptr;
  // Where byte arrays are read as codes: each row's code of a text in `strings`, which starts
  // with the chunk's dictionary.
  std::vector<uint32_t>* codes = nullptr;
  NullMask* nulls = nullptr;  // null when the column cannot hold nulls
};

// Buffers that the column chunks decoded on one thread share, so that a page does not take
// fresh memory.
struct Scratch {
  std::vector<uint8_t> page;    // decompressed
  std::vector<uint8_t> levels;  // definition levels of the page
  std::tuple<std::vector<uint8_t>, std::vector<int32_t>, std::vector<int64_t>, std::vector<Int96>,
             std::vector<float>, std::vector<double>>
      values;  // of the page, decoded
};

// The buffers of a read, kept for a moment after it: a read soon after (a reload, the next
// columns of a load) then decodes into memory already resident instead of faulting in fresh
// pages, which took a tenth of the processor time of a read whose columns reuse kept arrays.
// Buffers grown for an unusually large page go with their read.
class ScratchPool {
 public:
  std::vector<Scratch> take(size_t count) {
    std::vector<Scratch> taken;
    {
      const std::lock_guard lock(mutex_);
      while (!idle_.empty() && taken.size() < count) {
        taken.push_back(std::move(idle_.back()));
        idle_.pop_back();
      }
    }
    taken.resize(count);
    return taken;
  }

  void give_back(std::vector<Scratch>& scratch) noexcept {
    constexpr size_t kLargestKeptPage = size_t{16} << 20;
    try {
      const std::lock_guard lock(mutex_);
      for (Scratch& buffers : scratch)
        if (buffers.page.capacity() <= kLargestKeptPage) idle_.push_back(std::move(buffers));
      given_back_ = std::chrono::steady_clock::now();
    } catch (...) {
      return;  // no room to keep them: they are freed with the read
    }
    cleanup_.schedule();
  }

 private:
  void release_expired() {
    std::vector<Scratch> expired;  // freed after the lock is let go
    const std::lock_guard lock(mutex_);
    if (std::chrono::steady_clock::now() - given_back_ < data::kept_values_time) {
      cleanup_.schedule();
      return;
    }
    expired.swap(idle_);
  }

  std::mutex mutex_;
  std::vector<Scratch> idle_;
  std::chrono::steady_clock::time_point given_back_;
  platform::MemoryCleanup cleanup_{[this] { release_expired(); }, data::kept_values_time};
};

// Never destroyed: a read may run on a thread that outlives the statics at exit.
ScratchPool& scratch_pool() {
  static ScratchPool* const instance = new ScratchPool;
  return *instance;
}

// How a stored value becomes the value kept: as it is, or a double rounded to the nearest float.
template <class Out>
struct Cast {
  template <class T>
  Out operator()(const T& value) const {
    return static_cast<Out>(value);
  }
};

// A stored instant as seconds since `origin`.
struct InstantSeconds {
  data::Instant origin;
  LogicalType logical;

  double operator()(int64_t value) const {
    return data::seconds_between(origin, instant::from_int64(value, logical));
  }
  double operator()(int32_t days) const {
    return data::seconds_between(origin, instant::from_days(days));
  }
  double operator()(const Int96& stamp) const {
    return data::seconds_between(origin, instant::from_int96(stamp));
  }
};

// Decodes the pages of one column chunk whose values are stored as T and kept as Out, each
// turned into Out by `convert`.
template <class T, class Out = T, class Convert = Cast<Out>>
class ChunkReader {
 public:
  ChunkReader(std::span<const uint8_t> file, const ColumnChunk& chunk, const ColumnInfo& info,
              int64_t first_row, int64_t chunk_rows, RowSelection selection, uint64_t memory_limit,
              Scratch& scratch, Convert convert = {})
      : file_(file),
        info_(info),
        first_row_(first_row),
        chunk_rows_(chunk_rows),
        selection_(selection),
        memory_limit_(memory_limit),
        convert_(convert),
        scratch_(scratch) {
    if (!chunk.meta_data) fail("column chunk without metadata in column '" + info.name + "'");
    if (chunk.file_path) fail("column data in another file is not supported");
    meta_ = &*chunk.meta_data;
    if (meta_->type != info.physical_type)
      fail("column chunk type differs from the schema in '" + info.name + "'");
  }

  // The bytes of the chunk that read() took; the whole chunk while it has not ended.
  std::span<const uint8_t> taken() const { return taken_; }

  void read(const Sink<Out>& sink) {
    sink_ = sink;
    const std::span<const uint8_t> bytes = chunk_bytes();
    taken_ = bytes;
    const int64_t needed = std::min(chunk_rows_, selection_.rows - first_row_);
    if (sink_.codes != nullptr && selection_.step == 1 &&
        static_cast<uint64_t>(std::max<int64_t>(0, needed)) <= memory_limit_ / sizeof(uint32_t))
      sink_.codes->reserve(static_cast<size_t>(std::max<int64_t>(0, needed)));
    size_t pos = 0;
    while (rows_done_ < needed) {
      if (pos >= bytes.size())
        fail("column chunk of '" + info_.name + "' ends before all its rows");
      std::span<const uint8_t> body;
      const PageHeader header = next_page(bytes, pos, body);
      switch (header.type) {
        case PageType::DictionaryPage:
          read_dictionary(header, body);
          break;
        case PageType::DataPage:
          read_data_page_v1(header, body);
          break;
        case PageType::DataPageV2:
          read_data_page_v2(header, body);
          break;
        default:
          break;  // index pages carry nothing we need
      }
    }
    taken_ = bytes.first(pos);
  }

  // Whether `wanted` holds for one of the texts of the chunk's dictionary where every value of
  // the chunk is coded in it, its texts looked at in the dictionary page as decompressed, the
  // first that is wanted ending the look: none where it has no dictionary or a data page stores
  // its values otherwise, as a writer does whose dictionary outgrew its limit. The chunk's page
  // encoding statistics tell that where they count its data pages; else each data page's
  // header does, its values left unread. The bytes read are then those of looked_at(); taken()
  // is the whole chunk.
  template <class Wanted>
  std::optional<bool> find_in_dictionary(
      Wanted&& wanted) requires std::is_same_v<T, std::string_view> {
    const std::optional<bool> coded = data_pages_coded_by_statistics();
    if (coded == false) return std::nullopt;
    const std::span<const uint8_t> bytes = chunk_bytes();
    taken_ = bytes;
    size_t pos = 0;
    int64_t values = 0;
    std::optional<DictionaryValues> dictionary;
    while (pos < bytes.size() &&
           (!dictionary || (!coded.has_value() && values < meta_->num_values))) {
      const size_t start = pos;
      std::span<const uint8_t> body;
      const PageHeader header = next_page(bytes, pos, body);
      std::optional<Encoding> encoding;
      if (header.type == PageType::DictionaryPage) {
        if (dictionary) fail("column chunk of '" + info_.name + "' has two dictionaries");
        looked_at_.push_back(bytes.subspan(start, pos - start));
        dictionary = dictionary_values(header, body);
        continue;
      }
      looked_at_.push_back(bytes.subspan(start, pos - body.size() - start));
      if (header.type == PageType::DataPage) {
        if (!header.data_page) fail("data page without its header");
        encoding = header.data_page->encoding;
        values += header.data_page->num_values;
      } else if (header.type == PageType::DataPageV2) {
        if (!header.data_page_v2) fail("data page without its header");
        encoding = header.data_page_v2->encoding;
        values += header.data_page_v2->num_values;
      }
      if (encoding && (!dictionary || !is_dictionary(*encoding))) return std::nullopt;
    }
    if (!dictionary) return std::nullopt;
    return find_plain_text(info_, dictionary->data, dictionary->count, wanted);
  }

  // The bytes that find_in_dictionary() read: its dictionary page and the headers of the pages
  // it looked at.
  const std::vector<std::span<const uint8_t>>& looked_at() const { return looked_at_; }

 private:
  static constexpr bool kStrings = std::is_same_v<T, std::string_view>;
  static constexpr bool kConverted = !std::is_same_v<T, Out>;

  // The bytes of the whole chunk, its dictionary page first.
  std::span<const uint8_t> chunk_bytes() const {
    int64_t start = meta_->data_page_offset;
    if (meta_->dictionary_page_offset && *meta_->dictionary_page_offset > 0 &&
        *meta_->dictionary_page_offset < start) {
      start = *meta_->dictionary_page_offset;
    }
    const int64_t size = meta_->total_compressed_size;
    if (start < static_cast<int64_t>(kMagicSize) || size < 0 ||
        static_cast<uint64_t>(start) > file_.size() ||
        static_cast<uint64_t>(size) > file_.size() - static_cast<uint64_t>(start)) {
      fail("column chunk of '" + info_.name + "' lies outside the file");
    }
    return file_.subspan(static_cast<size_t>(start), static_cast<size_t>(size));
  }

  // The header of the page at `pos` in the chunk's `bytes`, its stored `body` set and `pos`
  // moved past it.
  PageHeader next_page(std::span<const uint8_t> bytes, size_t& pos,
                       std::span<const uint8_t>& body) const {
    size_t header_size = 0;
    PageHeader header = decode_page_header(bytes.subspan(pos), header_size);
    pos += header_size;
    if (header.compressed_page_size < 0 || header.uncompressed_page_size < 0 ||
        static_cast<size_t>(header.compressed_page_size) > bytes.size() - pos) {
      fail("page of '" + info_.name + "' has a bad size");
    }
    if (static_cast<uint64_t>(header.uncompressed_page_size) > memory_limit_)
      fail("page larger than the memory limit");
    body = bytes.subspan(pos, static_cast<size_t>(header.compressed_page_size));
    pos += body.size();
    return header;
  }

  // Whether every data page of the chunk is dictionary-encoded, as its page encoding
  // statistics say: unknown where it has none that count a data page.
  std::optional<bool> data_pages_coded_by_statistics() const {
    if (!meta_->encoding_stats) return std::nullopt;
    std::optional<bool> coded;
    for (const PageEncodingStats& pages : *meta_->encoding_stats)
      if (pages.page_type == PageType::DataPage || pages.page_type == PageType::DataPageV2)
        coded = coded.value_or(true) && (pages.count == 0 || is_dictionary(pages.encoding));
    return coded;
  }

  int max_definition() const { return info_.nullable ? 1 : 0; }

  // Makes room for the definition levels of a page's `count` values: all 1 (present) where the
  // column cannot hold nulls; a nullable column's levels are then decoded over every one.
  void reset_levels(size_t count) {
    if (max_definition() == 0) {
      scratch_.levels.assign(count, 1);
    } else {
      scratch_.levels.resize(count);
    }
  }

  std::vector<T>& page_values() { return std::get<std::vector<T>>(scratch_.values); }

  // The page body of `size` bytes; only its first `prefix` bytes where that is less and the
  // codec can stop early.
  std::span<const uint8_t> decompressed(std::span<const uint8_t> in, size_t size,
                                        size_t prefix = 0) {
    if (meta_->codec == Codec::Uncompressed) {
      if (in.size() != size) fail("page of '" + info_.name + "' has a bad size");
      return in;
    }
    // Nothing to decompress: writers store an empty section as no bytes at all.
    if (size == 0) return {};
    if (prefix != 0 && prefix < size) {
      if (decompress_start(meta_->codec, in, page_buffer(prefix))) return scratch_.page;
    }
    decompress(meta_->codec, in, page_buffer(size));
    return scratch_.page;
  }

  // The page buffer, sized for `size` bytes, what it held lost. One too small is replaced, not
  // grown, so that nothing is copied, and with room to spare: the pages of one column after
  // another differ by a few bytes, and each growth would take fresh memory.
  std::vector<uint8_t>& page_buffer(size_t size) {
    std::vector<uint8_t>& page = scratch_.page;
    if (page.capacity() < size) {
      page = {};
      page.reserve(size + size / 8);
    }
    page.resize(size);
    return page;
  }

  // The bytes at the start of a page that a read of only its first rows needs: `levels`, then
  // the plain values of the rows read. Zero where the whole page is needed.
  size_t plain_prefix(Encoding encoding, size_t count, size_t levels) const {
    if constexpr (kStrings || std::is_same_v<T, uint8_t>) return 0;  // variable width, or bits
    const auto rows = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(count), selection_.rows - first_row_ - rows_done_));
    return encoding == Encoding::Plain && rows < count ? levels + rows * sizeof(T) : 0;
  }

  // The plain values of a dictionary page, decompressed into the page buffer where stored
  // compressed.
  struct DictionaryValues {
    std::span<const uint8_t> data;
    size_t count = 0;
  };
  DictionaryValues dictionary_values(const PageHeader& header, std::span<const uint8_t> body) {
    if (!header.dictionary_page) fail("dictionary page without its header");
    const DictionaryPageHeader& d = *header.dictionary_page;
    if (d.encoding != Encoding::Plain && d.encoding != Encoding::PlainDictionary)
      unsupported(d.encoding, info_);
    const std::span<const uint8_t> data =
        decompressed(body, static_cast<size_t>(header.uncompressed_page_size));
    if (d.num_values < 0 ||
        !plausible_plain_count(info_, static_cast<uint64_t>(d.num_values), data.size())) {
      fail("dictionary page of '" + info_.name + "' has a bad value count");
    }
    return {data, static_cast<size_t>(d.num_values)};
  }

  void read_dictionary(const PageHeader& header, std::span<const uint8_t> body) {
    const auto [data, count] = dictionary_values(header, body);
    if constexpr (kStrings) {
      string_dictionary_ = Strings{};
      decode_strings(info_, Encoding::Plain, data, count, string_dictionary_, nullptr);
      if (sink_.codes != nullptr) {
        // The dictionary's codes are its positions.
        if (sink_.strings->size() != 0 || has_dictionary_)
          fail("dictionary page of '" + info_.name + "' after its values");
        *sink_.strings = string_dictionary_;
      }
      reserve_for_dictionary_values();
    } else {
      dictionary_.assign(count, T{});
      decode_fixed<T>(info_, Encoding::Plain, data, count, dictionary_.data(), nullptr);
    }
    has_dictionary_ = true;
  }

  // Room for every row of the chunk as its longest dictionary value, taken at once: the text
  // then never moves as it grows, and pages are only touched as values are written.
  void reserve_for_dictionary_values() {
    if (sink_.strings == nullptr || sink_.codes != nullptr || sink_.strings->size() != 0 ||
        selection_.step != 1)
      return;
    size_t longest = 0;
    for (size_t i = 0; i < string_dictionary_.size(); ++i)
      longest = std::max(longest, string_dictionary_[i].size());
    const auto rows = static_cast<uint64_t>(
        std::max<int64_t>(0, std::min(chunk_rows_, selection_.rows - first_row_)));
    if (rows * (longest + sizeof(uint64_t)) > memory_limit_) return;
    sink_.strings->reserve(rows, rows * longest);
  }

  size_t checked_value_count(int32_t num_values) const {
    // Flat columns hold one value (or null) per row.
    if (num_values < 0 || num_values > chunk_rows_ - rows_done_ ||
        static_cast<uint64_t>(num_values) > memory_limit_ / 16) {
      fail("page of '" + info_.name + "' holds more values than its row group has rows");
    }
    return static_cast<size_t>(num_values);
  }

  void read_data_page_v1(const PageHeader& header, std::span<const uint8_t> body) {
    if (!header.data_page) fail("data page without its header");
    const DataPageHeader& d = *header.data_page;
    const size_t count = checked_value_count(d.num_values);
    if (count == 0) return;  // an empty page, which may hold no levels either
    const auto size = static_cast<size_t>(header.uncompressed_page_size);
    const bool in_place = d.encoding == Encoding::Plain && selection_.step == 1 &&
                          fits_directly(count) && info_.physical_type != PhysicalType::Boolean;
    // Plain values of a column without nulls, all of them wanted: decompress in place.
    if (in_place && max_definition() == 0 && size == count * sizeof(T)) {
      if constexpr (!kStrings && !kConverted) {
        decompress(meta_->codec, body, {reinterpret_cast<uint8_t*>(out_at_page()), size});
        rows_done_ += static_cast<int64_t>(count);
        return;
      }
    }
    const PresentInPlace present =
        in_place && max_definition() == 1 && d.definition_level_encoding == Encoding::Rle
            ? read_present_in_place(body, size, count)
            : PresentInPlace::NotTried;
    if (present == PresentInPlace::Read) {
      rows_done_ += static_cast<int64_t>(count);
      return;
    }
    std::span<const uint8_t> data = scratch_.page;
    if (present == PresentInPlace::NotTried) {
      // A read of the page's first rows decompresses only what they need. The levels of a page
      // come before its values; run-length encoded they take a few bytes in the files met, and
      // the page is decompressed whole where they take more than the room made for them.
      constexpr size_t kLevelsRoom = 4096;
      const size_t levels_room = max_definition() == 0 ? 0
                                 : d.definition_level_encoding == Encoding::BitPacked
                                     ? (count + 7) / 8
                                     : 4 + kLevelsRoom;
      data = decompressed(body, size, plain_prefix(d.encoding, count, levels_room));
      if (data.size() < size && max_definition() > 0 &&
          d.definition_level_encoding == Encoding::Rle && read_le32(data, 0) > kLevelsRoom) {
        data = decompressed(body, size);
      }
    }
    size_t pos = 0;
    reset_levels(count);
    size_t with_value = count;  // rows that hold a value
    if (max_definition() > 0) {
      if (d.definition_level_encoding == Encoding::Rle) {
        const uint32_t length = read_le32(data, 0);
        RleBitPackedDecoder decoder(subspan_checked(data, 4, length, "definition levels"), 1);
        with_value = decoder.decode(scratch_.levels.data(), count);
        pos = 4 + size_t{length};
      } else if (d.definition_level_encoding == Encoding::BitPacked) {
        // The old encoding: one bit per level, most significant bit first.
        const size_t length = (count + 7) / 8;
        const std::span<const uint8_t> bits = subspan_checked(data, 0, length, "definition levels");
        with_value = 0;
        for (size_t i = 0; i < count; ++i) {
          scratch_.levels[i] = (bits[i / 8] >> (7 - i % 8)) & 1;
          with_value += scratch_.levels[i];
        }
        pos = length;
      } else {
        unsupported(d.definition_level_encoding, info_);
      }
    }
    store(d.encoding,
          subspan_checked(data, pos, data.size() - std::min(pos, data.size()), "values"), count,
          with_value);
  }

  void read_data_page_v2(const PageHeader& header, std::span<const uint8_t> body) {
    if (!header.data_page_v2) fail("data page without its header");
    const DataPageHeaderV2& d = *header.data_page_v2;
    const size_t count = checked_value_count(d.num_values);
    // Repetition levels come first. A flat column has none to tell, but some writers store
    // them anyway (at bit width 0): they are passed over.
    const int64_t repetition_size = d.repetition_levels_byte_length;
    const int64_t definition_size = d.definition_levels_byte_length;
    if (repetition_size < 0 || definition_size < 0 ||
        repetition_size + definition_size > static_cast<int64_t>(body.size()) ||
        repetition_size + definition_size > header.uncompressed_page_size) {
      fail("page of '" + info_.name + "' has bad level lengths");
    }
    const auto levels_size = static_cast<size_t>(repetition_size + definition_size);
    reset_levels(count);
    size_t with_value = count;  // rows that hold a value
    if (max_definition() > 0) {
      RleBitPackedDecoder decoder(
          body.subspan(static_cast<size_t>(repetition_size), static_cast<size_t>(definition_size)),
          1);
      with_value = decoder.decode(scratch_.levels.data(), count);
    }
    const std::span<const uint8_t> values_in = body.subspan(levels_size);
    const size_t values_size = static_cast<size_t>(header.uncompressed_page_size) - levels_size;
    std::span<const uint8_t> values = values_in;
    // A page of nulls, or an empty one, may store no values section whatever its sizes say.
    if (!values_in.empty()) {
      if (d.is_compressed) {
        values = decompressed(values_in, values_size, plain_prefix(d.encoding, count, 0));
      } else if (values_in.size() != values_size) {
        fail("page of '" + info_.name + "' has a bad size");
      }
    }
    store(d.encoding, values, count, with_value);
  }

  Out* out_at_page() const { return sink_.values + first_row_ + rows_done_; }

  enum class PresentInPlace { Read, PageInBuffer, NotTried };

  // A page of a nullable column whose rows all hold a value begins with its definition levels
  // as one run of ones, a few bytes: such a page is decompressed with its values straight into
  // their rows and its levels into the bytes before them, rows that this chunk has written
  // already and that are put back afterwards. A page that turns out to begin otherwise is left
  // whole in the page buffer, its rows to be written again. Not tried where the page's size or
  // place does not allow it.
  PresentInPlace read_present_in_place(std::span<const uint8_t> body, size_t size, size_t count) {
    if constexpr (kStrings || kConverted) {
      return PresentInPlace::NotTried;
    } else {
      // The levels expected: their length, the run's header (its length, shifted) and a 1.
      std::array<uint8_t, 16> levels{};
      size_t n = 4;
      for (uint64_t header = uint64_t{count} << 1;; header >>= 7) {
        levels[n++] = static_cast<uint8_t>((header & 0x7f) | (header >= 0x80 ? 0x80 : 0));
        if (header < 0x80) break;
      }
      levels[n++] = 1;
      const auto length = static_cast<uint32_t>(n - 4);
      std::memcpy(levels.data(), &length, sizeof(length));
      if (size != n + count * sizeof(T) || static_cast<size_t>(rows_done_) * sizeof(T) < n)
        return PresentInPlace::NotTried;
      uint8_t* const start = reinterpret_cast<uint8_t*>(out_at_page()) - n;
      std::array<uint8_t, 16> before{};
      std::memcpy(before.data(), start, n);
      const core::AtExit restore([&] { std::memcpy(start, before.data(), n); });
      decompress(meta_->codec, body, {start, size});
      if (std::memcmp(start, levels.data(), n) == 0) return PresentInPlace::Read;
      scratch_.page.assign(start, start + size);
      return PresentInPlace::PageInBuffer;
    }
  }

  bool fits_directly(size_t count) const {
    return first_row_ + rows_done_ + static_cast<int64_t>(count) <= selection_.rows;
  }

  // Decodes the `present` non-null values of a page of `count` rows, its levels in
  // scratch_.levels, and puts the selected rows in place.
  void store(Encoding encoding, std::span<const uint8_t> data, size_t count, size_t present) {
    if (is_dictionary(encoding) && !has_dictionary_) {
      fail("dictionary-encoded page without a dictionary in column '" + info_.name + "'");
    }
    // A page of nulls only may carry no values section at all.
    if constexpr (kStrings) {
      if (sink_.codes != nullptr) {
        if (present == count && selection_.step == 1 && fits_directly(count) &&
            is_dictionary(encoding) && count > 0) {
          // Every row holds a code and every row is wanted: decode straight into the chunk's.
          const size_t at = sink_.codes->size();
          sink_.codes->resize(at + count);
          decode_indices(data, string_dictionary_.size(), std::span(*sink_.codes).subspan(at));
          rows_done_ += static_cast<int64_t>(count);
          return;
        }
        store_codes(encoding, data, values_of_rows_read(encoding, count, present));
        if (present == count && selection_.step == 1 && fits_directly(count)) {
          sink_.codes->insert(sink_.codes->end(), page_codes_.begin(), page_codes_.end());
          rows_done_ += static_cast<int64_t>(count);
          return;
        }
      } else if (present == count && selection_.step == 1 && fits_directly(count)) {
        // Every row holds a value and every row is wanted: decode straight into the chunk's.
        decode_strings(info_, encoding, data, count, *sink_.strings, &string_dictionary_);
        rows_done_ += static_cast<int64_t>(count);
        return;
      } else {
        page_strings(encoding, data, values_of_rows_read(encoding, count, present));
      }
    } else if (present == 0) {
      page_values().clear();
    } else if (present == count && selection_.step == 1 && fits_directly(count)) {
      // Every row holds a value and every row is wanted: decode in place.
      Out* const out = sink_.values + first_row_ + rows_done_;
      if constexpr (kConverted) {
        decode_converted(encoding, data, count, out);
      } else {
        decode_fixed<T>(info_, encoding, data, count, out, &dictionary_);
      }
      rows_done_ += static_cast<int64_t>(count);
      return;
    } else {
      const size_t wanted = values_of_rows_read(encoding, count, present);
      page_values().resize(wanted);
      decode_fixed<T>(info_, encoding, data, wanted, page_values().data(), &dictionary_);
    }
    size_t next = 0;
    for (size_t i = 0; i < count; ++i) {
      const int64_t row = first_row_ + rows_done_ + static_cast<int64_t>(i);
      if (row >= selection_.rows) break;
      const bool valid = scratch_.levels[i] == 1;
      if (row % selection_.step == 0) {
        const auto out = static_cast<size_t>(row / selection_.step);
        if constexpr (kStrings) {
          if (sink_.codes != nullptr)
            sink_.codes->push_back(valid ? page_codes_[next] : 0);
          else
            sink_.strings->push_back(valid ? page_strings_[next] : std::string_view{});
        } else {
          sink_.values[out] = valid ? convert_(page_values()[next]) : Out{};
        }
        if (!valid && sink_.nulls != nullptr) {
          if (validity_ == nullptr) validity_ = sink_.nulls->get();
          validity_[out] = 0;
        }
      }
      if (valid) ++next;
    }
    rows_done_ += static_cast<int64_t>(count);
  }

  // Of a page of `count` rows, `present` of them holding a value, its levels in
  // scratch_.levels: the values to decode for the rows read. Values past the last row read are
  // left undecoded (a head read needs few of a long page), except where the encoding spreads
  // them over the whole page (a stream split, or text lengths stored apart from the texts).
  size_t values_of_rows_read(Encoding encoding, size_t count, size_t present) const {
    const bool spread = kStrings ? encoding != Encoding::Plain && !is_dictionary(encoding)
                                 : encoding == Encoding::ByteStreamSplit;
    if (spread) return present;
    const auto rows = static_cast<std::ptrdiff_t>(
        std::min<int64_t>(static_cast<int64_t>(count), selection_.rows - first_row_ - rows_done_));
    return static_cast<size_t>(
        std::count(scratch_.levels.begin(), scratch_.levels.begin() + rows, uint8_t{1}));
  }

  // The page's `present` byte arrays into page_strings_.
  void page_strings(Encoding encoding, std::span<const uint8_t> data, size_t present) {
    page_strings_.offsets.assign(1, 0);  // keeps the buffers of the page before
    page_strings_.bytes.clear();
    if (present > 0)
      decode_strings(info_, encoding, data, present, page_strings_, &string_dictionary_);
  }

  // The codes of the page's `present` byte arrays into page_codes_: a dictionary-encoded page's
  // indices; the values of a page stored otherwise are added to the chunk's texts, each with a
  // code of its own.
  void store_codes(Encoding encoding, std::span<const uint8_t> data, size_t present) {
    if (present == 0) return;
    if (is_dictionary(encoding)) {
      decode_indices(data, present, string_dictionary_.size(), page_codes_);
      return;
    }
    page_strings(encoding, data, present);
    page_codes_.resize(present);
    for (size_t i = 0; i < present; ++i) {
      if (sink_.strings->size() >= std::numeric_limits<uint32_t>::max())
        fail("column '" + info_.name + "' holds too many texts in one row group");
      page_codes_[i] = static_cast<uint32_t>(sink_.strings->size());
      sink_.strings->push_back(page_strings_[i]);
    }
  }

  // Decodes `count` values into `out`, converted; plain values go straight from the page.
  void decode_converted(Encoding encoding, std::span<const uint8_t> data, size_t count, Out* out) {
    if (encoding == Encoding::Plain) {
      const uint8_t* bytes = plain_values(data, count, sizeof(T)).data();
      for (size_t i = 0; i < count; ++i) {
        T value;
        std::memcpy(&value, bytes + i * sizeof(T), sizeof(T));
        out[i] = convert_(value);
      }
      return;
    }
    page_values().resize(count);
    decode_fixed<T>(info_, encoding, data, count, page_values().data(), &dictionary_);
    std::transform(page_values().begin(), page_values().end(), out, convert_);
  }

  std::span<const uint8_t> file_;
  std::span<const uint8_t> taken_;
  std::vector<std::span<const uint8_t>> looked_at_;
  const ColumnInfo& info_;
  const ColumnMetaData* meta_ = nullptr;
  int64_t first_row_;
  int64_t chunk_rows_;
  RowSelection selection_;
  uint64_t memory_limit_;
  Convert convert_;
  Sink<Out> sink_;
  uint8_t* validity_ = nullptr;  // the column's mask, once this chunk has met a null
  int64_t rows_done_ = 0;
  bool has_dictionary_ = false;
  std::vector<T> dictionary_;
  Strings string_dictionary_;
  Scratch& scratch_;
  Strings page_strings_;
  std::vector<uint32_t> page_codes_;
};

// The bytes of `file` taken are checked against the file as recorded (when opened on demand,
// else when first read): a chunk rewritten in place is refused, and a fault met in it is the
// change. Bytes held in memory (`mapped` null) need no check.
void check_taken(const platform::MappedFile* mapped, std::span<const uint8_t> file,
                 std::span<const uint8_t> bytes) {
  if (!mapped || bytes.empty()) return;
  const auto begin = static_cast<size_t>(bytes.data() - file.data());
  if (auto why = mapped->why_pages_differ(begin, begin + bytes.size())) fail(*why);
}

// The decode step of a read: each column chunk's pages into its column, fixed-width values
// straight at their rows, byte arrays (or their codes) into a part of the chunk's own.
struct ChunkDecoding {
  std::span<const uint8_t> file;
  const platform::MappedFile* mapped;  // null for bytes held in memory
  const FileMetaData& metadata;
  const std::vector<ColumnInfo>& columns;
  const ReadPlan& plan;
  Table& table;
  std::deque<NullMask>& null_masks;                 // of each column read
  std::vector<Strings>& chunk_strings;              // of each task
  std::vector<std::vector<uint32_t>>& chunk_codes;  // likewise
  std::vector<Scratch>& scratch;                    // of each thread
  const core::ReadStop* stop;

  // Decodes the chunk of task t on thread `worker`.
  void decode(size_t t, size_t worker) const {
    core::check_read_stop(stop);
    const ChunkTask& task = plan.tasks[t];
    const ColumnInfo& info = columns[plan.selected[task.column]];
    const RowGroup& group = metadata.row_groups[task.row_group];
    Column& column = table.columns[task.column];
    const auto read_chunk = [&]<class T, class Out, class Convert = Cast<Out>>(
        T, Out, Convert convert = {}) {
      ChunkReader<T, Out, Convert> reader(file, group.columns[info.chunk], info, task.first_row,
                                          group.num_rows, plan.selection, plan.memory_limit,
                                          scratch[worker], convert);
      Sink<Out> sink;
      sink.nulls = info.nullable ? &null_masks[task.column] : nullptr;
      if constexpr (std::is_same_v<T, std::string_view>) {
        sink.strings = &chunk_strings[t];
        if (plan.as_codes[task.column]) sink.codes = &chunk_codes[t];
      } else {
        sink.values = std::get<std::vector<Out>>(column.data).data();
      }
      // The bytes taken are checked against the file as recorded (when opened on demand, else
      // when first read), once read: a chunk rewritten in place is refused, and a fault met in
      // it (a page header written over) is the change.
      try {
        reader.read(sink);
      } catch (const ParquetError&) {
        check_pages(reader.taken());
        throw;
      }
      check_pages(reader.taken());
    };
    if (plan.narrowed[task.column]) {
      read_chunk(double{}, float{});
    } else if (const auto& origin = plan.as_seconds[task.column]) {
      const InstantSeconds convert{*origin, info.logical_type};
      with_storage_type(info.physical_type, [&](auto tag) {
        using T = decltype(tag);
        if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t> ||
                      std::is_same_v<T, Int96>) {
          read_chunk(tag, double{}, convert);
        }
      });
    } else {
      with_storage_type(info.physical_type, [&](auto tag) { read_chunk(tag, tag); });
    }
  }

  void check_pages(std::span<const uint8_t> bytes) const { check_taken(mapped, file, bytes); }
};

std::optional<double> as_double(const std::optional<std::string>& bytes, PhysicalType type) {
  if (!bytes) return std::nullopt;
  auto load = [&](auto value) -> std::optional<double> {
    if (bytes->size() != sizeof(value)) return std::nullopt;
    std::memcpy(&value, bytes->data(), sizeof(value));
    return static_cast<double>(value);
  };
  switch (type) {
    case PhysicalType::Boolean:
      return load(uint8_t{});
    case PhysicalType::Int32:
      return load(int32_t{});
    case PhysicalType::Int64:
      return load(int64_t{});
    case PhysicalType::Float:
      return load(float{});
    case PhysicalType::Double:
      return load(double{});
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<double> ColumnStatistics::min_as_double(PhysicalType type) const {
  return as_double(min, type);
}
std::optional<double> ColumnStatistics::max_as_double(PhysicalType type) const {
  return as_double(max, type);
}

ParquetFile ParquetFile::open(const std::filesystem::path& path) {
  auto source = std::make_shared<Source>();
  try {
    source->mapped = std::make_unique<platform::MappedFile>(path);
  } catch (const std::runtime_error& e) {
    throw ParquetError(e.what());
  }
  source->bytes = source->mapped->bytes();
  // `source` is kept here, not moved: a failed parse drops its copy, and the check after it
  // still reads the mapping.
  return platform::read_intact<ParquetError>(source->mapped.get(),
                                             [&] { return ParquetFile(source); });
}

ParquetFile ParquetFile::from_bytes(std::vector<uint8_t> bytes) {
  auto source = std::make_shared<Source>();
  source->owned = std::move(bytes);
  source->bytes = source->owned;
  return ParquetFile(std::move(source));
}

ParquetFile::ParquetFile(std::shared_ptr<const Source> source) : source_(std::move(source)) {
  const std::span<const uint8_t> file = source_->bytes;
  constexpr const char* encrypted = "an encrypted Parquet file, which is not read";
  // An encrypted footer starts and ends the file with PARE.
  if (file.size() >= kMagicSize && std::memcmp(file.data(), "PARE", kMagicSize) == 0)
    fail(encrypted);
  if (file.size() < 2 * kMagicSize + 4 || std::memcmp(file.data(), "PAR1", kMagicSize) != 0) {
    fail("not a Parquet file");
  }
  const uint8_t* tail = file.data() + file.size() - kMagicSize;
  if (std::memcmp(tail, "PARE", kMagicSize) == 0) fail(encrypted);
  if (std::memcmp(tail, "PAR1", kMagicSize) != 0) fail("file is truncated (no footer)");
  uint32_t footer_size = 0;
  std::memcpy(&footer_size, tail - 4, 4);
  if (footer_size > file.size() - 2 * kMagicSize - 4) fail("footer length exceeds the file");
  // The footer's pages join the check of the file's content before they are decoded, and are
  // checked once decoded: the chunks are found where the file as recorded puts them, and a
  // fault met in a footer written over is the change.
  const size_t footer = file.size() - kMagicSize - 4 - footer_size;
  const platform::MappedFile* mapped = source_->mapped.get();
  const auto check_footer = [&] {
    if (mapped)
      if (auto why = mapped->why_pages_differ(footer, file.size())) fail(*why);
  };
  if (mapped) mapped->record_pages(footer, file.size());
  std::shared_ptr<FileMetaData> metadata;
  try {
    metadata =
        std::make_shared<FileMetaData>(decode_file_metadata(file.subspan(footer, footer_size)));
  } catch (const ParquetError&) {
    check_footer();
    throw;
  }
  check_footer();
  if (metadata->encrypted) fail(encrypted);

  const std::vector<SchemaElement>& schema = metadata->schema;
  if (schema.empty()) fail("file has no schema");
  if (schema.front().num_children < 0) fail("bad schema");
  // Top-level columns that are flat are read; nested ones (lists, structs, maps, repeated
  // fields) are skipped whole, their leaves' chunks included.
  size_t element = 1;
  size_t leaves = 0;
  for (int32_t child = 0; child < schema.front().num_children; ++child) {
    if (element >= schema.size()) fail("schema ends before its columns");
    const SchemaElement& e = schema[element];
    if (e.num_children == 0 && e.type && e.repetition != Repetition::Repeated) {
      if (e.type == PhysicalType::FixedLenByteArray && e.type_length <= 0)
        fail("bad width of column '" + e.name + "'");
      column_index_.emplace(e.name, columns_.size());  // a repeated name finds its first column
      columns_.push_back({.name = e.name,
                          .physical_type = *e.type,
                          .logical_type = logical_type_of(e),
                          .type_length = e.type_length,
                          .nullable = e.repetition != Repetition::Required,
                          .chunk = leaves});
      ++element;
      ++leaves;
      continue;
    }
    skipped_columns_.push_back(e.name);
    // Walk the subtree: each element with children opens that many more.
    uint64_t open = 1;
    while (open > 0) {
      if (element >= schema.size()) fail("schema ends inside column '" + e.name + "'");
      const SchemaElement& node = schema[element++];
      --open;
      if (node.num_children < 0) fail("bad schema");
      if (node.num_children == 0) {
        if (!node.type) fail("schema leaf without a type in column '" + e.name + "'");
        ++leaves;
      }
      open += static_cast<uint64_t>(node.num_children);
    }
  }
  if (element != schema.size()) fail("schema holds more elements than its columns");
  int64_t rows = 0;
  for (const RowGroup& group : metadata->row_groups) {
    if (group.columns.size() != leaves) fail("row group does not match the schema");
    if (group.num_rows < 0 || group.num_rows > INT64_MAX - rows)
      fail("bad row count in a row group");
    rows += group.num_rows;
  }
  // Only the flat columns are read, so only they depend on the row counts. Beside nested
  // columns, which writers count apart, the flat columns' chunks settle counts that disagree:
  // a row group holds as many rows as each of its flat chunks holds values.
  if (!columns_.empty() && rows != metadata->num_rows) {
    if (skipped_columns_.empty()) fail("row groups disagree with the file's row count");
    rows = 0;
    for (RowGroup& group : metadata->row_groups) {
      std::optional<int64_t> values;
      for (const ColumnInfo& column : columns_) {
        const std::optional<ColumnMetaData>& meta = group.columns[column.chunk].meta_data;
        if (!meta || (values && meta->num_values != *values))
          fail("row groups disagree with the file's row count");
        values = meta->num_values;
      }
      if (*values < 0 || *values > INT64_MAX - rows) fail("bad row count in a row group");
      group.num_rows = *values;
      rows += *values;
    }
    metadata->num_rows = rows;
  }
  metadata_ = std::move(metadata);
  mark_seconds();
}

void ParquetFile::mark_seconds() {
  for (const KeyValue& entry : metadata_->key_value_metadata) {
    if (const auto marked = seconds_marked(entry)) {
      const auto it = column_index_.find(marked->column);
      if (it == column_index_.end()) continue;
      ColumnInfo& column = columns_[it->second];
      if (column.physical_type == PhysicalType::Double &&
          column.logical_type.kind == LogicalType::Kind::None)
        column.logical_type = marked->type;
      continue;
    }
    if (entry.key != arrow_schema_key || !entry.value) continue;
    for (const auto& [name, scale] : arrow_duration_fields(*entry.value)) {
      const auto it = column_index_.find(name);
      if (it == column_index_.end()) continue;
      ColumnInfo& column = columns_[it->second];
      const LogicalType::Kind kind = column.logical_type.kind;
      if (column.physical_type == PhysicalType::Int64 &&
          (kind == LogicalType::Kind::None || kind == LogicalType::Kind::Integer))
        column.logical_type = {.kind = LogicalType::Kind::Duration, .scale = scale};
    }
  }
}

const ColumnInfo* ParquetFile::find_column(const std::string& name) const {
  const auto it = column_index_.find(name);
  return it == column_index_.end() ? nullptr : &columns_[it->second];
}

ColumnStatistics ParquetFile::statistics(size_t row_group, size_t column) const {
  const ColumnChunk& chunk =
      metadata_->row_groups.at(row_group).columns.at(columns_.at(column).chunk);
  ColumnStatistics result;
  if (!chunk.meta_data || !chunk.meta_data->statistics) return result;
  const Statistics& s = *chunk.meta_data->statistics;
  result.null_count = s.null_count;
  result.min = s.min_value;
  result.max = s.max_value;
  // The legacy bounds used signed byte order, which is right for numbers only.
  const PhysicalType type = columns_.at(column).physical_type;
  if (!result.min && !result.max && type != PhysicalType::ByteArray &&
      type != PhysicalType::FixedLenByteArray && type != PhysicalType::Int96) {
    result.min = s.min;
    result.max = s.max;
  }
  return result;
}

void ParquetFile::record_content() const {
  if (const platform::MappedFile* mapped = source_->mapped.get()) mapped->record_every_page();
}

Table ParquetFile::read(const ReadOptions& options) const {
  try {
    return platform::read_intact<ParquetError>(source_->mapped.get(),
                                               [&] { return read_checked(options); });
  } catch (const std::bad_alloc&) {
    throw ParquetError("not enough memory to read the file");
  }
}

bool ParquetFile::find_in_dictionaries(const std::string& column,
                                       const std::function<bool(std::string_view)>& wanted,
                                       std::vector<size_t>& uncoded,
                                       std::vector<size_t>* holding) const {
  uncoded.clear();
  if (holding) holding->clear();
  const ColumnInfo* info = find_column(column);
  if (!info) fail("no column named '" + column + "'");
  if (info->physical_type != PhysicalType::ByteArray) {
    for (size_t group = 0; group < num_row_groups(); ++group) uncoded.push_back(group);
    return false;
  }
  ReadOptions options;
  options.columns = {column};
  options.threads = 1;
  const std::span<const uint8_t> file = source_->bytes;
  const platform::MappedFile* mapped = source_->mapped.get();
  try {
    return platform::read_intact<ParquetError>(mapped, [&] {
      const ReadPlan plan = plan_read(*metadata_, columns_, column_index_, file.size(), options);
      const size_t groups = num_row_groups();
      // Each dictionary page lies before the chunk's first data page.
      uint64_t dictionary_bytes = 0;
      for (const RowGroup& row_group : metadata_->row_groups)
        if (const auto& meta = row_group.columns[info->chunk].meta_data;
            meta && meta->dictionary_page_offset && *meta->dictionary_page_offset >= 0 &&
            *meta->dictionary_page_offset < meta->data_page_offset)
          dictionary_bytes +=
              static_cast<uint64_t>(meta->data_page_offset - *meta->dictionary_page_offset);
      const unsigned threads = read_threads(dictionary_bytes, 0);
      std::vector<Scratch> scratch = scratch_pool().take(threads);
      const core::AtExit keep_scratch([&] { scratch_pool().give_back(scratch); });
      // Of each row group: whether its dictionary codes every value, and holds a wanted text.
      std::vector<uint8_t> coded(groups, 1), holds(groups, 0);
      std::atomic<bool> found = false;
      // Whether the look stops at the first wanted text.
      const auto done = [&] { return found && !holding; };
      parallel_for(groups, threads, [&](size_t group, size_t worker) {
        if (done()) return;
        const RowGroup& row_group = metadata_->row_groups[group];
        ChunkReader<std::string_view, std::string_view> reader(
            file, row_group.columns[info->chunk], *info, 0, row_group.num_rows, plan.selection,
            plan.memory_limit, scratch[worker]);
        std::optional<bool> found_here;
        try {
          found_here = reader.find_in_dictionary(
              [&](std::string_view text) { return done() || wanted(text); });
          for (const std::span<const uint8_t> bytes : reader.looked_at())
            check_taken(mapped, file, bytes);
        } catch (const ParquetError&) {
          check_taken(mapped, file, reader.taken());
          throw;
        }
        if (!found_here) coded[group] = 0;
        if (found_here == true) found = true;
        holds[group] = found_here == true;
      });
      for (size_t group = 0; holding && group < groups; ++group)
        if (holds[group]) holding->push_back(group);
      if (found && !holding) return true;
      for (size_t group = 0; group < groups; ++group)
        if (!coded[group]) uncoded.push_back(group);
      return found.load();
    });
  } catch (const std::bad_alloc&) {
    throw ParquetError("not enough memory to read the file");
  }
}

Table ParquetFile::read_checked(const ReadOptions& options) const {
  ReadPlan plan = plan_read(*metadata_, columns_, column_index_, source_->bytes.size(), options);
  const size_t output_rows = plan.output_rows;
  Table table = planned_table(plan, columns_);

  const std::vector<ScheduledWork> schedule = schedule_work(table.columns, output_rows, plan.tasks);
  FreshColumns fresh(table.columns, output_rows);

  std::deque<NullMask> null_masks;
  for (Column& column : table.columns) null_masks.emplace_back(column.validity, output_rows);

  // Byte arrays (or their codes) are decoded per chunk and joined in row order afterwards.
  std::vector<Strings> chunk_strings(plan.tasks.size());
  std::vector<std::vector<uint32_t>> chunk_codes(plan.tasks.size());

  std::vector<Scratch> scratch = scratch_pool().take(plan.threads);
  const core::AtExit keep_scratch([&] { scratch_pool().give_back(scratch); });
  const ChunkDecoding decoding{.file = source_->bytes,
                               .mapped = source_->mapped.get(),
                               .metadata = *metadata_,
                               .columns = columns_,
                               .plan = plan,
                               .table = table,
                               .null_masks = null_masks,
                               .chunk_strings = chunk_strings,
                               .chunk_codes = chunk_codes,
                               .scratch = scratch,
                               .stop = core::current_read_stop()};
  fresh.run(plan.tasks, schedule, plan.threads,
            [&](size_t t, size_t worker) { decoding.decode(t, worker); });

  join_chunk_texts(table.columns, plan.tasks, chunk_strings, chunk_codes, plan.as_codes);
  return table;
}

}  // namespace trazzo::formats::parquet
