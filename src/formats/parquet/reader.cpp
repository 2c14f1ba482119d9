#include "formats/parquet/reader.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <numeric>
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
#include "formats/parquet/page_values.hpp"
#include "formats/parquet/parallel.hpp"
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
constexpr uint64_t kMinMemoryLimit = uint64_t{1} << 30;
constexpr uint64_t kMemoryLimitPerFileByte = 64;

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

// Bytes that one value takes in memory, for the memory bound of a read.
size_t memory_width(PhysicalType type) {
  switch (type) {
    case PhysicalType::Boolean:
      return 1;
    case PhysicalType::Int32:
    case PhysicalType::Float:
      return 4;
    case PhysicalType::Int96:
      return 12;
    default:
      return 8;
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

struct RowSelection {
  int64_t rows = 0;  // rows read, counted over the chosen row groups one after the other
  int64_t step = 1;  // every n-th row
  int64_t output_rows() const { return rows == 0 ? 0 : (rows - 1) / step + 1; }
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
    const std::span<const uint8_t> bytes =
        file_.subspan(static_cast<size_t>(start), static_cast<size_t>(size));
    taken_ = bytes;
    const int64_t needed = std::min(chunk_rows_, selection_.rows - first_row_);
    if (sink_.codes != nullptr && selection_.step == 1 &&
        static_cast<uint64_t>(std::max<int64_t>(0, needed)) <= memory_limit_ / sizeof(uint32_t))
      sink_.codes->reserve(static_cast<size_t>(std::max<int64_t>(0, needed)));
    size_t pos = 0;
    while (rows_done_ < needed) {
      if (pos >= bytes.size())
        fail("column chunk of '" + info_.name + "' ends before all its rows");
      size_t header_size = 0;
      const PageHeader header = decode_page_header(bytes.subspan(pos), header_size);
      pos += header_size;
      if (header.compressed_page_size < 0 || header.uncompressed_page_size < 0 ||
          static_cast<size_t>(header.compressed_page_size) > bytes.size() - pos) {
        fail("page of '" + info_.name + "' has a bad size");
      }
      if (static_cast<uint64_t>(header.uncompressed_page_size) > memory_limit_)
        fail("page larger than the memory limit");
      const std::span<const uint8_t> body =
          bytes.subspan(pos, static_cast<size_t>(header.compressed_page_size));
      pos += body.size();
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

 private:
  static constexpr bool kStrings = std::is_same_v<T, std::string_view>;
  static constexpr bool kConverted = !std::is_same_v<T, Out>;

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

  void read_dictionary(const PageHeader& header, std::span<const uint8_t> body) {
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
    const auto count = static_cast<size_t>(d.num_values);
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
        store_codes(encoding, data, present);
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
        page_strings(encoding, data, present);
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
      // Values past the last row read are left undecoded (a head read needs few of a long
      // page), except where the encoding spreads each value over the whole page.
      const auto rows = static_cast<std::ptrdiff_t>(std::min<int64_t>(
          static_cast<int64_t>(count), selection_.rows - first_row_ - rows_done_));
      const size_t wanted =
          encoding == Encoding::ByteStreamSplit
              ? present
              : static_cast<size_t>(std::count(scratch_.levels.begin(),
                                               scratch_.levels.begin() + rows, uint8_t{1}));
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

template <class Visit>
void with_storage_type(PhysicalType type, Visit&& visit) {
  switch (type) {
    case PhysicalType::Boolean:
      visit(uint8_t{});
      return;
    case PhysicalType::Int32:
      visit(int32_t{});
      return;
    case PhysicalType::Int64:
      visit(int64_t{});
      return;
    case PhysicalType::Int96:
      visit(Int96{});
      return;
    case PhysicalType::Float:
      visit(float{});
      return;
    case PhysicalType::Double:
      visit(double{});
      return;
    case PhysicalType::ByteArray:
    case PhysicalType::FixedLenByteArray:
      visit(std::string_view{});
      return;
  }
}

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
  auto metadata = std::make_shared<FileMetaData>(
      decode_file_metadata(file.subspan(file.size() - kMagicSize - 4 - footer_size, footer_size)));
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
  mark_arrow_durations();
}

void ParquetFile::mark_arrow_durations() {
  for (const KeyValue& entry : metadata_->key_value_metadata) {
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
  const platform::MappedFile* mapped = source_->mapped.get();
  if (!mapped) return;
  // In spans on every core; a large file gives each span's pages back to the system once they
  // are recorded, so that its resident size stays that of what it reads.
  constexpr size_t kSpan = size_t{16} << 20;
  constexpr size_t kReleasedFrom = size_t{64} << 20;
  const size_t size = source_->bytes.size();
  const size_t spans = (size + kSpan - 1) / kSpan;
  parallel_for(spans, read_threads(size, 0), [&](size_t span, size_t) {
    const size_t begin = span * kSpan, end = std::min(size, begin + kSpan);
    mapped->record_pages(begin, end);
    if (size >= kReleasedFrom) mapped->release(begin, end);
  });
}

Table ParquetFile::read(const ReadOptions& options) const {
  try {
    return platform::read_intact<ParquetError>(source_->mapped.get(),
                                               [&] { return read_checked(options); });
  } catch (const std::bad_alloc&) {
    throw ParquetError("not enough memory to read the file");
  }
}

Table ParquetFile::read_checked(const ReadOptions& options) const {
  if (options.every_nth < 1) fail("every_nth must be at least 1");
  if (options.limit && *options.limit < 0) fail("row limit must not be negative");

  std::vector<size_t> selected;
  if (options.columns.empty()) {
    for (size_t i = 0; i < columns_.size(); ++i) selected.push_back(i);
  } else {
    for (const std::string& name : options.columns) {
      const auto it = column_index_.find(name);
      if (it == column_index_.end()) fail("no column named '" + name + "'");
      selected.push_back(it->second);
    }
  }

  // The row groups read, in order; the rows read are theirs, one after the other.
  std::vector<size_t> groups = options.row_groups;
  if (groups.empty()) {
    for (size_t g = 0; g < metadata_->row_groups.size(); ++g) groups.push_back(g);
  }
  int64_t group_rows = 0;
  for (size_t g : groups) {
    if (g >= metadata_->row_groups.size()) fail("no row group " + std::to_string(g));
    group_rows += metadata_->row_groups[g].num_rows;
  }
  const RowSelection selection{.rows = std::min(group_rows, options.limit.value_or(group_rows)),
                               .step = options.every_nth};
  const auto output_rows = static_cast<size_t>(selection.output_rows());
  // Capped so that sizes computed under it cannot overflow.
  constexpr uint64_t kMaxMemoryLimit = uint64_t{1} << 48;
  const uint64_t memory_limit =
      options.memory_limit != 0
          ? std::min(options.memory_limit, kMaxMemoryLimit)
          : std::max(kMinMemoryLimit, source_->bytes.size() * kMemoryLimitPerFileByte);
  uint64_t needed_memory = 0;
  for (size_t c : selected) {
    if (output_rows > memory_limit) break;
    needed_memory += output_rows * (memory_width(columns_[c].physical_type) + 1);
    if (needed_memory > memory_limit) break;
  }
  if (output_rows > memory_limit || needed_memory > memory_limit) {
    fail("the file's row count needs more memory than allowed (" + std::to_string(output_rows) +
         " rows)");
  }

  // One task per column chunk that holds a selected row.
  struct Task {
    size_t row_group;
    size_t column;  // index into `selected`
    int64_t first_row;
  };
  std::vector<Task> tasks;
  int64_t first_row = 0;
  for (size_t g : groups) {
    const int64_t rows = metadata_->row_groups[g].num_rows;
    const int64_t to_first_selected =
        (selection.step - first_row % selection.step) % selection.step;
    if (to_first_selected < std::min(first_row + rows, selection.rows) - first_row) {
      for (size_t c = 0; c < selected.size(); ++c) tasks.push_back({g, c, first_row});
    }
    first_row += rows;
  }
  uint64_t work_bytes = 0;
  for (const Task& task : tasks) {
    const auto& meta = metadata_->row_groups[task.row_group]
                           .columns[columns_[selected[task.column]].chunk]
                           .meta_data;
    if (meta)
      work_bytes += static_cast<uint64_t>(std::max<int64_t>(0, meta->total_compressed_size));
  }
  const unsigned threads = read_threads(work_bytes, options.threads);

  std::vector<bool> narrowed(selected.size()), as_codes(selected.size());
  std::vector<std::optional<data::Instant>> as_seconds(selected.size());
  for (size_t c = 0; c < selected.size(); ++c) {
    const ColumnInfo& info = columns_[selected[c]];
    as_codes[c] = c < options.texts_as_codes.size() && options.texts_as_codes[c];
    if (as_codes[c] && info.physical_type != PhysicalType::ByteArray &&
        info.physical_type != PhysicalType::FixedLenByteArray)
      fail("column '" + info.name + "' holds no text");
    narrowed[c] = info.physical_type == PhysicalType::Double &&
                  c < options.doubles_as_floats.size() && options.doubles_as_floats[c];
    if (c < options.instants_as_seconds.size() && options.instants_as_seconds[c]) {
      if (value_kind(info.physical_type, info.logical_type) != ValueKind::Instant)
        fail("column '" + info.name + "' holds no instants");
      if (info.physical_type == PhysicalType::Int32 &&
          info.logical_type.kind != LogicalType::Kind::Date) {
        fail("column '" + info.name + "' holds no dates");
      }
      as_seconds[c] = options.instants_as_seconds[c];
    }
  }

  Table table;
  table.num_rows = static_cast<int64_t>(output_rows);
  table.columns.resize(selected.size());
  for (size_t c = 0; c < selected.size(); ++c) {
    const ColumnInfo& info = columns_[selected[c]];
    Column& column = table.columns[c];
    column.name = info.name;
    column.physical_type = narrowed[c]     ? PhysicalType::Float
                           : as_seconds[c] ? PhysicalType::Double
                                           : info.physical_type;
    column.logical_type = as_seconds[c] ? LogicalType{} : info.logical_type;
    column.type_length = info.type_length;
  }

  // Clearing the fresh memory of the columns is a large share of a load, and the system clears
  // it slower on all threads at once than on a few, which then contend for its lists of free
  // pages. So the columns decode one after the other, each made resident while the columns a few
  // places before it decode: a few threads clear memory while the others decode. A column's
  // memory comes before its chunks in the order that the threads take the work, and a chunk
  // whose column is not resident yet helps with it, a stripe at a time, before it is put aside
  // (below). The widest go first: the last columns' memory, which the end of the read may wait
  // for, is then the least.
  std::vector<size_t> width(selected.size());  // bytes per row
  for (size_t c = 0; c < selected.size(); ++c)
    width[c] = memory_width(table.columns[c].physical_type);
  std::vector<size_t> decode_order(selected.size());
  std::iota(decode_order.begin(), decode_order.end(), size_t{0});
  std::stable_sort(decode_order.begin(), decode_order.end(),
                   [&](size_t a, size_t b) { return width[a] > width[b]; });
  std::vector<size_t> place(selected.size());  // in decode_order
  for (size_t p = 0; p < decode_order.size(); ++p) place[decode_order[p]] = p;
  // Stable: a column's chunks stay in row order, as the joining of their texts below needs.
  std::stable_sort(tasks.begin(), tasks.end(),
                   [&](const Task& a, const Task& b) { return place[a.column] < place[b.column]; });
  struct Work {
    bool memory;
    size_t index;  // of the column made resident, else of the task
  };
  constexpr size_t kColumnsAhead = 8;
  const size_t ahead = std::min(kColumnsAhead, decode_order.size());
  // A column's memory is taken up by a thread for every few MiB of it, spread over the chunks
  // decoded meanwhile: one thread alone, descheduled now and then under load, was at times
  // still at it when the column's chunks came.
  constexpr size_t kMemoryPerThread = size_t{4} << 20;
  const auto memory_work = [&](size_t c) {
    return std::max<size_t>(1, output_rows * width[c] / kMemoryPerThread);
  };
  std::vector<Work> schedule;
  for (size_t p = 0; p < ahead; ++p)
    schedule.insert(schedule.end(), memory_work(decode_order[p]), {true, decode_order[p]});
  for (size_t p = 0, t = 0; p < decode_order.size(); ++p) {
    const size_t first = t;
    while (t < tasks.size() && tasks[t].column == decode_order[p]) ++t;
    const size_t later = p + ahead < decode_order.size() ? decode_order[p + ahead] : 0;
    const size_t memory = p + ahead < decode_order.size() ? memory_work(later) : 0;
    // Memory item m goes before the chunk at m / memory of the way through this column's.
    for (size_t m = 0, k = first; m < memory || k < t;) {
      if (m < memory && (k == t || (k - first) * memory >= m * (t - first))) {
        schedule.push_back({true, later});
        ++m;
      } else {
        schedule.push_back({false, k++});
      }
    }
  }

  // The room of each column of values, taken here and made resident by the threads: stripes
  // aligned to their size, so that no page is split between two.
  constexpr uintptr_t kStripeBytes = uintptr_t{1} << 20;
  struct Room {
    uintptr_t first = 0, end = 0;  // addresses
    size_t stripes = 0;
    std::atomic<size_t> taken{0}, resident{0};
  };
  std::vector<Room> rooms(selected.size());
  for (size_t c = 0; c < selected.size(); ++c) {
    Column& column = table.columns[c];
    with_storage_type(column.physical_type, [&](auto tag) {
      using T = decltype(tag);
      if constexpr (std::is_same_v<T, std::string_view>) {
        column.data = Strings{};
      } else {
        // Every row is written below, so the values of a kept array may stay as they are.
        std::vector<T> values;
        if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>)
          values = data::kept_values_or_room<T>(output_rows);
        else
          values.reserve(output_rows);
        if (values.size() != output_rows) {
          Room& room = rooms[c];
          room.first = reinterpret_cast<uintptr_t>(values.data());
          room.end = room.first + output_rows * sizeof(T);
          room.stripes =
              (room.end - (room.first & ~(kStripeBytes - 1)) + kStripeBytes - 1) / kStripeBytes;
        }
        column.data = std::move(values);
      }
    });
  }
  // A mutex and a condition variable, not an atomic's own wait: under MinGW's GCC 12 that wait
  // now and then misses its wake-up and sleeps for good.
  std::vector<bool> resident(selected.size());
  for (size_t c = 0; c < selected.size(); ++c) resident[c] = rooms[c].stripes == 0;
  std::mutex resident_mutex;
  std::condition_variable made_resident;
  // Makes one more stripe of column c's room resident; false when none is left to take. The
  // thread that ends the last one sizes the column, which clears memory already resident.
  const auto make_stripe_resident = [&](size_t c) {
    Room& room = rooms[c];
    if (room.taken.load(std::memory_order_relaxed) >= room.stripes) return false;
    const size_t stripe = room.taken.fetch_add(1);
    if (stripe >= room.stripes) return false;
    const uintptr_t base = (room.first & ~(kStripeBytes - 1)) + stripe * kStripeBytes;
    const uintptr_t first = std::max(base, room.first);
    platform::fault_in_fresh(reinterpret_cast<char*>(first),
                             std::min(base + kStripeBytes, room.end) - first);
    if (room.resident.fetch_add(1) + 1 == room.stripes) {
      std::visit(
          [&](auto& values) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(values)>, Strings>)
              values.resize(output_rows);  // within its capacity: nothing moves
          },
          table.columns[c].data);
      {
        std::lock_guard lock(resident_mutex);
        resident[c] = true;
      }
      made_resident.notify_all();
    }
    return true;
  };

  std::deque<NullMask> null_masks;
  for (Column& column : table.columns) null_masks.emplace_back(column.validity, output_rows);

  // Byte arrays (or their codes) are decoded per chunk and joined in row order afterwards.
  std::vector<Strings> chunk_strings(tasks.size());
  std::vector<std::vector<uint32_t>> chunk_codes(tasks.size());

  std::vector<Scratch> scratch = scratch_pool().take(threads);
  const core::AtExit keep_scratch([&] { scratch_pool().give_back(scratch); });
  const core::ReadStop* stop = core::current_read_stop();
  const platform::MappedFile* mapped = source_->mapped.get();
  const auto read_task = [&](size_t t, size_t worker) {
    core::check_read_stop(stop);
    const Task& task = tasks[t];
    const ColumnInfo& info = columns_[selected[task.column]];
    const RowGroup& group = metadata_->row_groups[task.row_group];
    Column& column = table.columns[task.column];
    const auto read_chunk = [&]<class T, class Out, class Convert = Cast<Out>>(
        T, Out, Convert convert = {}) {
      ChunkReader<T, Out, Convert> reader(source_->bytes, group.columns[info.chunk], info,
                                          task.first_row, group.num_rows, selection, memory_limit,
                                          scratch[worker], convert);
      Sink<Out> sink;
      sink.nulls = info.nullable ? &null_masks[task.column] : nullptr;
      if constexpr (std::is_same_v<T, std::string_view>) {
        sink.strings = &chunk_strings[t];
        if (as_codes[task.column]) sink.codes = &chunk_codes[t];
      } else {
        sink.values = std::get<std::vector<Out>>(column.data).data();
      }
      // The bytes taken are checked against the file as recorded (when opened on demand, else
      // when first read), once read, unless nothing can have written to the file since it was
      // mapped: a chunk rewritten in place is refused, and a fault met in it is the change.
      const auto check_taken = [&] {
        if (!mapped || reader.taken().empty() || mapped->unwritten_since_mapped()) return;
        const auto begin = static_cast<size_t>(reader.taken().data() - source_->bytes.data());
        if (auto why = mapped->why_pages_differ(begin, begin + reader.taken().size())) fail(*why);
      };
      try {
        reader.read(sink);
      } catch (const ParquetError&) {
        check_taken();
        throw;
      }
      check_taken();
    };
    if (narrowed[task.column]) {
      read_chunk(double{}, float{});
    } else if (const auto& origin = as_seconds[task.column]) {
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
  };

  // A chunk whose column is not resident once no stripe of it is left to take is put aside, and
  // the thread goes on with the work after it: the threads with the column's last stripes in
  // hand are, under load, now and then descheduled for milliseconds, and every thread waiting
  // for them sat idle. The chunks put aside are taken up again, by whichever thread comes first,
  // once their column is resident; only those left at the end are waited for.
  std::deque<size_t> put_aside;  // tasks; guarded by resident_mutex
  bool failed = false;           // likewise: the others stop taking work
  std::atomic<size_t> next{0};
  // A task put aside whose column is resident now (with `wait`, once one is, while any is left),
  // else none.
  const auto take_put_aside = [&](bool wait) -> std::optional<size_t> {
    std::unique_lock lock(resident_mutex);
    const auto ready = [&] {
      return std::find_if(put_aside.begin(), put_aside.end(),
                          [&](size_t t) { return resident[tasks[t].column]; });
    };
    if (wait) {
      made_resident.wait(lock,
                         [&] { return failed || put_aside.empty() || ready() != put_aside.end(); });
    }
    const auto found = ready();
    if (failed || found == put_aside.end()) return std::nullopt;
    const size_t t = *found;
    put_aside.erase(found);
    return t;
  };
  const auto work = [&](size_t worker) {
    for (;;) {
      if (const std::optional<size_t> t = take_put_aside(false)) {
        read_task(*t, worker);
        continue;
      }
      const size_t i = next.fetch_add(1);
      if (i >= schedule.size()) break;
      if (schedule[i].memory) {
        while (make_stripe_resident(schedule[i].index)) {
        }
        continue;
      }
      const size_t t = schedule[i].index;
      while (make_stripe_resident(tasks[t].column)) {
      }
      {
        const std::lock_guard lock(resident_mutex);
        if (failed) return;
        if (!resident[tasks[t].column]) {
          put_aside.push_back(t);
          continue;
        }
      }
      read_task(t, worker);
    }
    while (const std::optional<size_t> t = take_put_aside(true)) read_task(*t, worker);
  };
  parallel_for(threads, threads, [&](size_t, size_t worker) {
    try {
      work(worker);
    } catch (...) {
      {
        const std::lock_guard lock(resident_mutex);
        failed = true;
      }
      next = schedule.size();
      made_resident.notify_all();
      throw;
    }
  });

  // Each column's buffers are taken whole first, so that joining the chunks copies them once;
  // a column of one chunk takes that chunk's.
  struct Joined {
    size_t chunks = 0, values = 0, bytes = 0;
  };
  std::vector<Joined> joined(table.columns.size());
  for (size_t t = 0; t < tasks.size(); ++t) {
    Joined& column = joined[tasks[t].column];
    ++column.chunks;
    column.values += chunk_strings[t].size();
    column.bytes += chunk_strings[t].bytes.size();
  }
  for (size_t c = 0; c < table.columns.size(); ++c)
    if (auto* strings = std::get_if<Strings>(&table.columns[c].data);
        strings && joined[c].chunks > 1)
      strings->reserve(joined[c].values, joined[c].bytes);
  for (size_t t = 0; t < tasks.size(); ++t) {
    auto* strings = std::get_if<Strings>(&table.columns[tasks[t].column].data);
    if (strings == nullptr) continue;
    Strings& part = chunk_strings[t];
    Column& column = table.columns[tasks[t].column];
    if (joined[tasks[t].column].chunks == 1) {
      *strings = std::move(part);
      column.codes = std::move(chunk_codes[t]);
      continue;
    }
    if (as_codes[tasks[t].column]) {
      // Each chunk's codes count from its texts' place after those of the chunks before.
      if (strings->size() + part.size() > std::numeric_limits<uint32_t>::max())
        fail("column '" + column.name + "' holds too many texts");
      const auto base = static_cast<uint32_t>(strings->size());
      for (const uint32_t code : chunk_codes[t]) column.codes.push_back(base + code);
      chunk_codes[t] = {};
    }
    const uint64_t base = strings->bytes.size();
    strings->bytes.append(part.bytes);
    for (size_t i = 1; i < part.offsets.size(); ++i)
      strings->offsets.push_back(base + part.offsets[i]);
    part = Strings{};  // memory holds each chunk's text once
  }
  return table;
}

}  // namespace trazzo::formats::parquet
