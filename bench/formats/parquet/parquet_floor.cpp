// The floor of a Parquet read beside the read itself. Each round times, in one process and in
// turn:
//   floor   the bare decompression of every page of every column chunk, on as many threads as
//           the read takes, each page into a buffer its thread reuses;
//   decode  the read of every column into the program's columns as its load asks for them (the
//           first column as doubles, the other numbers as floats);
//   load    the program's whole eager load of the file through its loader.
// Each result is dropped before the next, as a reload drops the file before; so the rounds after
// the first show what a read costs once the process has column memory to reuse. The floor goes
// first in one round and last in the next.
//   usage: parquet_floor FILE [ROUNDS]      (5 rounds unless given)
// Prints each round, then the medians and the ratios decode / floor and load / floor, of wall
// time and of the process's processor time.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "core/preferences.hpp"
#include "formats/parquet/compression.hpp"
#include "formats/parquet/frame.hpp"
#include "formats/parquet/metadata.hpp"
#include "formats/parquet/parallel.hpp"
#include "formats/parquet/reader.hpp"
#include "formats/parquet/values.hpp"
#include "loaders/load_with_time_column.hpp"
#include "loaders/notifications.hpp"
#include "loaders/registry.hpp"
#include "platform/mapped_file.hpp"
#include "platform/memory.hpp"

namespace {

using namespace trazzo;
using namespace trazzo::formats::parquet;

struct Cost {
  double seconds = 0;
  double cpu_seconds = 0;
};

double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

template <class Work>
Cost measure(Work&& work) {
  const double cpu_start = process_cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  work();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return {elapsed.count(), process_cpu_seconds() - cpu_start};
}

struct Chunk {
  Codec codec = Codec::Uncompressed;
  std::span<const uint8_t> bytes;
};

[[noreturn]] void broken() { throw std::runtime_error("the file's chunks lie outside it"); }

// Each column chunk of the file's flat columns.
std::vector<Chunk> chunks_of(const ParquetFile& file, std::span<const uint8_t> bytes) {
  std::vector<Chunk> chunks;
  for (const RowGroup& group : file.metadata().row_groups) {
    for (const ColumnInfo& column : file.columns()) {
      const std::optional<ColumnMetaData>& meta = group.columns.at(column.chunk).meta_data;
      if (!meta) throw std::runtime_error("column chunk without metadata");
      int64_t start = meta->data_page_offset;
      if (meta->dictionary_page_offset && *meta->dictionary_page_offset > 0)
        start = std::min(start, *meta->dictionary_page_offset);
      const int64_t size = meta->total_compressed_size;
      if (start < 0 || size < 0 || static_cast<uint64_t>(start) > bytes.size() ||
          static_cast<uint64_t>(size) > bytes.size() - static_cast<uint64_t>(start))
        broken();
      chunks.push_back(
          {meta->codec, bytes.subspan(static_cast<size_t>(start), static_cast<size_t>(size))});
    }
  }
  return chunks;
}

// Decompresses every page of `chunk` into `page`, which grows to the largest; returns how many
// pages it holds.
size_t decompress_pages(const Chunk& chunk, std::vector<uint8_t>& page) {
  size_t pages = 0;
  for (size_t pos = 0; pos < chunk.bytes.size();) {
    size_t header_size = 0;
    const PageHeader header = decode_page_header(chunk.bytes.subspan(pos), header_size);
    pos += header_size;
    ++pages;
    if (header.compressed_page_size < 0 || header.uncompressed_page_size < 0 ||
        static_cast<size_t>(header.compressed_page_size) > chunk.bytes.size() - pos)
      broken();
    std::span<const uint8_t> body =
        chunk.bytes.subspan(pos, static_cast<size_t>(header.compressed_page_size));
    pos += body.size();
    auto size = static_cast<size_t>(header.uncompressed_page_size);
    if (header.data_page_v2) {
      // The levels lie before the values uncompressed; only the values section is compressed.
      const DataPageHeaderV2& v2 = *header.data_page_v2;
      const auto levels = static_cast<size_t>(v2.definition_levels_byte_length) +
                          static_cast<size_t>(v2.repetition_levels_byte_length);
      if (!v2.is_compressed) continue;
      if (levels > body.size() || levels > size) broken();
      body = body.subspan(levels);
      size -= levels;
    }
    if (chunk.codec == Codec::Uncompressed || size == 0) continue;
    if (page.size() < size) page.resize(size);
    decompress(chunk.codec, body, {page.data(), size});
  }
  return pages;
}

// Every column as the program's load asks for it: the first, which may be the time axis, as
// doubles, the other numbers as floats.
data::LazyQuery as_the_load_asks(const ParquetFile& file) {
  std::vector<data::ColumnExpr> columns;
  for (const ColumnInfo& info : file.columns()) {
    std::optional<data::DataType> cast;
    if (value_kind(info.physical_type, info.logical_type) == ValueKind::Number)
      cast = columns.empty() ? data::DataType::Float64 : data::DataType::Float32;
    columns.push_back(data::col(info.name, cast));
  }
  data::LazyQuery query;
  query.columns = std::move(columns);
  return query;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  platform::return_large_blocks_to_system();
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: parquet_floor FILE [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc == 3 ? std::max(1, std::stoi(argv[2])) : 5;
  core::app().services<loaders::LoaderServices>().notify = [](loaders::NotificationKind,
                                                              const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
  };
  try {
    const platform::MappedFile mapped(argv[1]);
    const ParquetFile file = ParquetFile::open(argv[1]);
    const std::vector<Chunk> chunks = chunks_of(file, mapped.bytes());
    uint64_t work_bytes = 0;
    for (const Chunk& chunk : chunks) work_bytes += chunk.bytes.size();
    const unsigned threads = read_threads(work_bytes, 0);
    std::vector<uint8_t> page;
    size_t pages = 0;
    for (const Chunk& chunk : chunks) pages += decompress_pages(chunk, page);
    std::printf(
        "file %s rows %lld columns %zu chunks %zu pages %zu largest_page_kb %zu codec %s "
        "threads %u\n",
        argv[1], static_cast<long long>(file.num_rows()), file.columns().size(), chunks.size(),
        pages, page.size() >> 10, chunks.empty() ? "none" : codec_name(chunks.front().codec),
        threads);

    const ParquetFrame frame(file);
    const data::LazyQuery query = as_the_load_asks(file);
    std::vector<std::vector<uint8_t>> buffers(threads);
    std::vector<Cost> floors, decodes, loads;
    const auto floor_step = [&] {
      floors.push_back(measure([&] {
        parallel_for(chunks.size(), threads, [&](size_t i, size_t worker) {
          decompress_pages(chunks[i], buffers[worker]);
        });
      }));
    };
    const auto read_steps = [&] {
      decodes.push_back(measure([&] {
        const data::Dataset read = frame.run(query);
        if (read.column_count() != file.columns().size()) throw std::runtime_error("short read");
      }));
      loads.push_back(measure([&] {
        auto loader = loaders::get_loader(argv[1]);
        const data::LoadResult result = loaders::load_with_time_column(*loader);
        if (result.df_list.empty() ||
            !std::holds_alternative<data::EagerDataset>(result.df_list.front()))
          throw std::runtime_error("the load gave no eager dataset");
      }));
    };
    for (int round = 0; round < rounds; ++round) {
      // The floor first in one round, last in the next: neither side always follows the other.
      if (round % 2 == 0) floor_step();
      read_steps();
      if (round % 2 == 1) floor_step();
      std::printf(
          "round %d floor %.4f decode %.4f load %.4f cpu floor %.3f decode %.3f load %.3f\n",
          round + 1, floors.back().seconds, decodes.back().seconds, loads.back().seconds,
          floors.back().cpu_seconds, decodes.back().cpu_seconds, loads.back().cpu_seconds);
    }
    const auto medians = [](const std::vector<Cost>& costs) {
      std::vector<double> wall, cpu;
      for (const Cost& cost : costs) {
        wall.push_back(cost.seconds);
        cpu.push_back(cost.cpu_seconds);
      }
      return Cost{median(wall), median(cpu)};
    };
    const Cost floor = medians(floors), decode = medians(decodes), load = medians(loads);
    std::printf("median floor %.4f decode %.4f load %.4f seconds; cpu %.3f %.3f %.3f\n",
                floor.seconds, decode.seconds, load.seconds, floor.cpu_seconds, decode.cpu_seconds,
                load.cpu_seconds);
    std::printf("ratio decode/floor %.3f load/floor %.3f; cpu %.3f %.3f\n",
                decode.seconds / floor.seconds, load.seconds / floor.seconds,
                decode.cpu_seconds / floor.cpu_seconds, load.cpu_seconds / floor.cpu_seconds);
    std::printf("peak_rss_mb %.1f\n", platform::peak_resident_mb());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "parquet_floor: %s\n", e.what());
    return 1;
  }
}
