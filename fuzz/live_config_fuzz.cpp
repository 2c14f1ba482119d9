// The path from a peer's configuration to the live buffers: every frame the input splits into
// is read; a configuration makes one buffer per device, sized from what it claims (channels,
// rate), and data frames are appended as they would be. Buffers must stay within their budget
// whatever the claims say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "live/c37118/stream.hpp"
#include "live/live_buffer.hpp"

using namespace trazzo::live;
using namespace trazzo::live::c37118;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t budget = 1u << 20;
  FrameReader reader;
  std::optional<StreamConfig> cfg;
  std::vector<std::unique_ptr<LiveBuffer>> buffers;
  // Many rows at once, as a flood would bring them: the same times and values for each frame,
  // made once for each buffer.
  const std::vector<double> frac(64, 0.5);
  std::vector<std::vector<double>> floods;
  const std::size_t chunk = size ? 1 + data[0] % 64 : 1;
  const ByteView input(data, size);
  for (std::size_t at = 0; at < size; at += chunk) {
    for (const Bytes& frame : reader.feed(input.subspan(at, std::min(chunk, size - at)))) {
      try {
        const int type = frame_type(frame);
        if (type == FRAME_CFG1 || type == FRAME_CFG2) {
          cfg = parse_config(frame);
          buffers.clear();
          floods.clear();
          for (const auto& pmu : cfg->pmus) {
            buffers.push_back(
                std::make_unique<LiveBuffer>(pmu.columns(), 600.0, cfg->frame_period(), budget));
            floods.emplace_back(frac.size() * buffers.back()->columns().size(), 1.0);
          }
        } else if (type == FRAME_DATA && cfg) {
          const DataFrameValues values = parse_data(frame, *cfg);
          for (std::size_t i = 0; i < values.rows.size() && i < buffers.size(); ++i) {
            buffers[i]->append(values.timestamp, values.rows[i]);
            buffers[i]->append_block(static_cast<std::int64_t>(values.timestamp) + 1, frac,
                                     floods[i]);
          }
        }
      } catch (const C37118Error&) {
      } catch (const std::invalid_argument&) {  // a row that does not fit its buffer
      }
      for (const auto& b : buffers)
        if (b->capacity() > 1 &&
            b->capacity() * (b->columns().size() + 1) * sizeof(double) > budget)
          std::abort();
    }
  }
  return 0;
}
