#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace trazzo::formats::blackbox {

// Recordings of Blackbox RTS recorders: back-to-back records of one second (200 samples per
// channel, 5 ms apart) in one of two layouts, with no file header.
inline constexpr std::array<std::string_view, 2> BLACKBOX_EXTENSIONS{".dat", ".bin"};
inline constexpr std::int64_t SAMPLES_PER_RECORD = 200;
inline constexpr std::int64_t SAMPLE_INTERVAL_US = 5000;
inline constexpr int TZ_OFFSET_HOURS = 10;
inline constexpr std::int64_t TZ_OFFSET_US = std::int64_t{TZ_OFFSET_HOURS} * 3600 * 1000000;
inline constexpr std::uint64_t EPOCH_US_MIN = 946684800000000;   // 2000-01-01 UTC
inline constexpr std::uint64_t EPOCH_US_MAX = 4102444800000000;  // 2100-01-01 UTC
inline constexpr std::size_t DT_TEXT_LEN = 22;
// PQV: 8-byte clock, DT# text, V, I, P, Q; 6-channel: DT# text, Vab, Vbc, Vca, P, Q, f.
inline constexpr std::size_t PQV_RECORD_LEN = 8 + DT_TEXT_LEN + 4 * 4 * SAMPLES_PER_RECORD;  // 3230
inline constexpr std::size_t SIXCH_RECORD_LEN = DT_TEXT_LEN + 6 * 4 * SAMPLES_PER_RECORD;    // 4822

struct BlackboxError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One recording as a table: "Time" in seconds from the first sample, then the channels, with
// the facts that describe its time base.
struct Recording {
  std::vector<std::string> names;  // "Time", then the channel names
  std::vector<double> time;
  std::vector<std::vector<float>> channels;  // parallel to names[1..]

  double start_time = 0.0;  // Unix seconds of the first sample when is_datetime
  bool is_datetime = false;
  std::optional<std::string> original_timestamp;
  std::string format;
  std::string time_source;
  // The zone the recorder's clock times are taken to be in ("UTC+10:00"); the times themselves
  // are that local wall-clock time stored as if it were UTC. None for relative times.
  std::optional<std::string> time_zone;
};

// The DT# text ("DT#2024-03-15-09:30:00", NULs and blanks around allowed) as wall-clock
// microseconds since 1970 counted as if UTC; none when the bytes are not such a text.
std::optional<std::int64_t> decode_dt_string(std::span<const std::byte> raw);

// The record clocks as signed microseconds when they form a usable clock: all within
// 2000..2100, never going back, moving somewhere. None otherwise.
std::optional<std::vector<std::int64_t>> epoch_clock(std::span<const std::uint64_t> epoch_us);

// Content test on the first bytes of a file (at most four PQV records are looked at).
bool looks_like_recording(std::span<const std::byte> head);
// Extension and content test; false for a missing file. Errors opening an existing file throw.
bool is_blackbox_rts_file(const std::filesystem::path& path);

// The PQV layout, either byte order; none when the bytes are not PQV records.
std::optional<Recording> try_read_pqv(std::span<const std::byte> data);
// The 6-channel layout, always little-endian. Throws BlackboxError.
Recording read_six_channel(std::span<const std::byte> data);
// PQV first, then the 6-channel layout. Throws BlackboxError ("File is empty", ...), and
// core::ReadStopped between blocks of records once the calling thread's read stop is asked for.
Recording read_recording(std::span<const std::byte> data);
// The whole file into memory, in blocks between which the read stop is checked, then
// read_recording.
Recording read_recording_file(const std::filesystem::path& path);

}  // namespace trazzo::formats::blackbox
