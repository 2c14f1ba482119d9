#include "formats/parquet/join_texts.hpp"

#include <limits>
#include <string>

#include "formats/parquet/error.hpp"

namespace trazzo::formats::parquet {

void join_chunk_texts(std::vector<Column>& columns, std::span<const ChunkTask> tasks,
                      std::vector<Strings>& chunk_strings,
                      std::vector<std::vector<uint32_t>>& chunk_codes,
                      const std::vector<bool>& as_codes) {
  // Each column's buffers are taken whole first, so that joining the chunks copies them once;
  // a column of one chunk takes that chunk's.
  struct Joined {
    size_t chunks = 0, values = 0, bytes = 0;
  };
  std::vector<Joined> joined(columns.size());
  for (size_t t = 0; t < tasks.size(); ++t) {
    Joined& column = joined[tasks[t].column];
    ++column.chunks;
    column.values += chunk_strings[t].size();
    column.bytes += chunk_strings[t].bytes.size();
  }
  for (size_t c = 0; c < columns.size(); ++c)
    if (auto* strings = std::get_if<Strings>(&columns[c].data); strings && joined[c].chunks > 1)
      strings->reserve(joined[c].values, joined[c].bytes);
  for (size_t t = 0; t < tasks.size(); ++t) {
    auto* strings = std::get_if<Strings>(&columns[tasks[t].column].data);
    if (strings == nullptr) continue;
    Strings& part = chunk_strings[t];
    Column& column = columns[tasks[t].column];
    if (joined[tasks[t].column].chunks == 1) {
      *strings = std::move(part);
      column.codes = std::move(chunk_codes[t]);
      continue;
    }
    if (as_codes[tasks[t].column]) {
      // Each chunk's codes count from its texts' place after those of the chunks before.
      if (strings->size() + part.size() > std::numeric_limits<uint32_t>::max())
        throw ParquetError("column '" + column.name + "' holds too many texts");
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
}

}  // namespace trazzo::formats::parquet
