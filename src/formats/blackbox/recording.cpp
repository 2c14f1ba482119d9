#include "formats/blackbox/recording.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "core/logging.hpp"
#include "core/read_stop.hpp"
#include "core/strings.hpp"

namespace trazzo::formats::blackbox {
namespace {

constexpr std::string_view zone_label = "UTC+10:00";
constexpr std::size_t channel_bytes = 4 * SAMPLES_PER_RECORD;
constexpr std::size_t pqv_channels_offset = 8 + DT_TEXT_LEN;

enum class ByteOrder { little, big };

template <class T>
T load(const std::byte* p, ByteOrder order) {
  T value;
  std::memcpy(&value, p, sizeof value);
  const bool swap = (order == ByteOrder::little) != (std::endian::native == std::endian::little);
  if (swap) {
    if constexpr (sizeof(T) == 8)
      value = std::bit_cast<T>(__builtin_bswap64(std::bit_cast<std::uint64_t>(value)));
    else
      value = std::bit_cast<T>(__builtin_bswap32(std::bit_cast<std::uint32_t>(value)));
  }
  return value;
}

// Reads 1..max_digits digits at `pos`.
std::optional<int> take_number(std::string_view s, std::size_t& pos, std::size_t min_digits,
                               std::size_t max_digits) {
  std::size_t n = 0;
  int value = 0;
  while (pos < s.size() && n < max_digits && s[pos] >= '0' && s[pos] <= '9') {
    value = value * 10 + (s[pos++] - '0');
    ++n;
  }
  if (n < min_digits) return std::nullopt;
  return value;
}

bool take(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

std::string iso_timestamp(std::int64_t micros) {
  using namespace std::chrono;
  const sys_time<microseconds> t{microseconds{micros}};
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<microseconds> hms{t - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     hms.hours().count(), hms.minutes().count(), hms.seconds().count(),
                     hms.subseconds().count());
}

std::span<const std::byte> dt_text_at(std::span<const std::byte> data, std::size_t offset) {
  return data.subspan(offset, DT_TEXT_LEN);
}

std::vector<std::uint64_t> pqv_clocks(std::span<const std::byte> data, std::size_t records,
                                      ByteOrder order) {
  std::vector<std::uint64_t> clocks(records);
  for (std::size_t i = 0; i < records; ++i)
    clocks[i] = load<std::uint64_t>(data.data() + i * PQV_RECORD_LEN, order);
  return clocks;
}

// Per-sample times in seconds from the first sample: record i's samples start at base[i].
std::vector<double> sample_seconds(const std::vector<std::int64_t>& base) {
  std::vector<double> time(base.size() * SAMPLES_PER_RECORD);
  const std::int64_t first = base.empty() ? 0 : base.front();
  for (std::size_t i = 0; i < base.size(); ++i) {
    for (std::int64_t k = 0; k < SAMPLES_PER_RECORD; ++k) {
      const std::int64_t us = base[i] + k * SAMPLE_INTERVAL_US - first;
      time[i * SAMPLES_PER_RECORD + k] = static_cast<double>(us) / 1e6;
    }
  }
  return time;
}

// Records gathered, and bytes read from the file, between two looks at the read stop.
constexpr std::size_t records_per_stop_check = 4096;
constexpr std::size_t bytes_per_stop_check = std::size_t{16} << 20;

// Gathers one channel block of every record into one native-order array.
std::vector<float> gather_channel(std::span<const std::byte> data, std::size_t records,
                                  std::size_t record_len, std::size_t offset, ByteOrder order) {
  std::vector<float> values(records * SAMPLES_PER_RECORD);
  const core::ReadStop* stop = core::current_read_stop();
  for (std::size_t i = 0; i < records; ++i) {
    if (i % records_per_stop_check == 0) core::check_read_stop(stop);
    const std::byte* block = data.data() + i * record_len + offset;
    for (std::int64_t k = 0; k < SAMPLES_PER_RECORD; ++k) {
      values[i * SAMPLES_PER_RECORD + k] = load<float>(block + 4 * k, order);
    }
  }
  return values;
}

void warn_if_clock_disagrees(std::span<const std::byte> raw, std::int64_t local_us) {
  const auto text_us = decode_dt_string(raw);
  if (!text_us) return;
  const double gap = static_cast<double>(local_us - *text_us) / 1e6;
  if (std::abs(gap) >= 1.0) {
    // The offset under which clock and text agree: the assumed one less the gap.
    const double implied = TZ_OFFSET_HOURS - gap / 3600.0;
    core::get_logger("DEBUG").warning(
        "[Blackbox PQV Loader] Clock and DT# text disagree by {:.3f}s (assumed UTC+{}); implied "
        "offset is UTC+{:.1f}",
        gap, TZ_OFFSET_HOURS, implied);
  }
}

}  // namespace

std::optional<std::int64_t> decode_dt_string(std::span<const std::byte> raw) {
  std::string text;
  for (std::byte b : raw) {
    if (static_cast<unsigned char>(b) >= 0x80) return std::nullopt;
    text += static_cast<char>(b);
  }
  while (!text.empty() && text.back() == '\0') text.pop_back();
  const std::string_view s = core::trim_unicode(text);

  if (s.size() < 3 || (s[0] != 'D' && s[0] != 'd') || (s[1] != 'T' && s[1] != 't') || s[2] != '#')
    return std::nullopt;
  std::size_t pos = 3;
  const auto year = take_number(s, pos, 4, 4);
  if (!year || !take(s, pos, '-')) return std::nullopt;
  const auto month = take_number(s, pos, 1, 2);
  if (!month || !take(s, pos, '-')) return std::nullopt;
  const auto day = take_number(s, pos, 1, 2);
  if (!day || !take(s, pos, '-')) return std::nullopt;
  const auto hour = take_number(s, pos, 1, 2);
  if (!hour || !take(s, pos, ':')) return std::nullopt;
  const auto minute = take_number(s, pos, 1, 2);
  if (!minute || !take(s, pos, ':')) return std::nullopt;
  const auto second = take_number(s, pos, 1, 2);
  if (!second || pos != s.size()) return std::nullopt;
  if (*year < 1 || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;

  using namespace std::chrono;
  const year_month_day date{std::chrono::year{*year},
                            std::chrono::month{static_cast<unsigned>(*month)},
                            std::chrono::day{static_cast<unsigned>(*day)}};
  if (!date.ok()) return std::nullopt;
  const auto micros =
      sys_days{date}.time_since_epoch() + hours{*hour} + minutes{*minute} + seconds{*second};
  return duration_cast<microseconds>(micros).count();
}

std::optional<std::vector<std::int64_t>> epoch_clock(std::span<const std::uint64_t> epoch_us) {
  if (epoch_us.empty()) return std::nullopt;
  const auto [lo, hi] = std::minmax_element(epoch_us.begin(), epoch_us.end());
  if (*lo < EPOCH_US_MIN || *hi > EPOCH_US_MAX) return std::nullopt;
  std::vector<std::int64_t> clock(epoch_us.begin(), epoch_us.end());
  bool moves = clock.size() == 1;
  for (std::size_t i = 1; i < clock.size(); ++i) {
    if (clock[i] < clock[i - 1]) return std::nullopt;
    moves = moves || clock[i] > clock[i - 1];
  }
  if (!moves) return std::nullopt;
  return clock;
}

bool looks_like_recording(std::span<const std::byte> head) {
  head = head.first(std::min(head.size(), 4 * PQV_RECORD_LEN));
  const std::size_t n = head.size() / PQV_RECORD_LEN;
  if (n >= 1) {
    if (decode_dt_string(dt_text_at(head, 8))) return true;
    for (ByteOrder order : {ByteOrder::little, ByteOrder::big}) {
      if (epoch_clock(pqv_clocks(head, n, order))) return true;
    }
  }
  return head.size() >= SIXCH_RECORD_LEN && decode_dt_string(dt_text_at(head, 0)).has_value();
}

bool is_blackbox_rts_file(const std::filesystem::path& path) {
  const std::string extension = core::to_lower(path.extension().string());
  if (std::find(BLACKBOX_EXTENSIONS.begin(), BLACKBOX_EXTENSIONS.end(), extension) ==
          BLACKBOX_EXTENSIONS.end() ||
      !std::filesystem::exists(path)) {
    return false;
  }
  if (std::filesystem::is_directory(path)) {
    throw std::filesystem::filesystem_error("Is a directory", path,
                                            std::make_error_code(std::errc::is_a_directory));
  }
  std::ifstream file(path, std::ios::binary);
  if (!file)
    throw std::filesystem::filesystem_error("Cannot open file", path,
                                            std::make_error_code(std::errc::permission_denied));
  std::vector<std::byte> head(4 * PQV_RECORD_LEN);
  file.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(file.gcount()));
  return looks_like_recording(head);
}

std::optional<Recording> try_read_pqv(std::span<const std::byte> data) {
  const core::Logger log = core::get_logger("PERF");
  const std::size_t n = data.size() / PQV_RECORD_LEN;
  if (n == 0) return std::nullopt;

  ByteOrder order = ByteOrder::little;
  std::string label = "3350";
  std::optional<std::vector<std::int64_t>> clock;
  for (auto [candidate, candidate_label] :
       {std::pair{ByteOrder::little, "3350"}, std::pair{ByteOrder::big, "other"}}) {
    clock = epoch_clock(pqv_clocks(data, n, candidate));
    if (clock) {
      order = candidate;
      label = candidate_label;
      break;
    }
  }
  if (!clock && !decode_dt_string(dt_text_at(data, 8))) return std::nullopt;
  if (!clock) {
    core::get_logger("DEBUG").warning(
        "[Blackbox PQV Loader] No microsecond clock in record header; plotting relative time from "
        "0");
  }
  log.debug("[Blackbox PQV Loader] {} records, {} byte order", n, label);

  Recording recording;
  std::vector<std::int64_t> base(n);
  if (clock) {
    for (std::size_t i = 0; i < n; ++i) base[i] = (*clock)[i] + TZ_OFFSET_US;
    recording.time_source = fmt::format("microsecond clock (UTC+{})", TZ_OFFSET_HOURS);
    warn_if_clock_disagrees(dt_text_at(data, 8), base[0]);
    recording.start_time = static_cast<double>(base[0]) / 1e6;
    recording.is_datetime = true;
    recording.original_timestamp = iso_timestamp(base[0]);
    recording.time_zone = std::string(zone_label);
  } else {
    for (std::size_t i = 0; i < n; ++i)
      base[i] = static_cast<std::int64_t>(i) * SAMPLES_PER_RECORD * SAMPLE_INTERVAL_US;
    recording.time_source = "relative (no microsecond clock; time from 0)";
  }
  recording.format = "Blackbox PQV (" + label + ")";
  log.debug("[Blackbox PQV Loader] Parsed {} samples via {}", n * SAMPLES_PER_RECORD,
            recording.time_source);

  recording.time = sample_seconds(base);
  recording.names = {"Time", "V", "I", "P", "Q"};
  for (std::size_t c = 0; c < 4; ++c) {
    recording.channels.push_back(
        gather_channel(data, n, PQV_RECORD_LEN, pqv_channels_offset + c * channel_bytes, order));
  }
  return recording;
}

Recording read_six_channel(std::span<const std::byte> data) {
  const core::Logger log = core::get_logger("PERF");
  const std::size_t n = data.size() / SIXCH_RECORD_LEN;
  if (n == 0) throw BlackboxError("File is empty or has invalid format");
  log.debug("[Blackbox RTS Loader] Found {} records", n);

  std::vector<std::int64_t> base(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto stamp = decode_dt_string(dt_text_at(data, i * SIXCH_RECORD_LEN));
    if (!stamp) throw BlackboxError(fmt::format("Record {} has no readable DT# timestamp", i));
    base[i] = *stamp;
  }
  Recording recording;
  recording.names = {"Time", "Vab", "Vbc", "Vca", "P", "Q", "f"};
  for (std::size_t c = 0; c < 6; ++c) {
    recording.channels.push_back(gather_channel(
        data, n, SIXCH_RECORD_LEN, DT_TEXT_LEN + c * channel_bytes, ByteOrder::little));
  }
  recording.time = sample_seconds(base);
  log.debug("[Blackbox RTS Loader] Parsed {} total samples", recording.time.size());
  recording.start_time = static_cast<double>(base[0]) / 1e6;
  recording.is_datetime = true;
  recording.original_timestamp = iso_timestamp(base[0]);
  recording.format = "Blackbox RTS (6-channel)";
  recording.time_source = "DT# text (whole seconds)";
  recording.time_zone = std::string(zone_label);
  return recording;
}

Recording read_recording(std::span<const std::byte> data) {
  const core::Logger log = core::get_logger("PERF");
  if (data.empty()) throw BlackboxError("File is empty");
  log.debug("[Blackbox RTS Loader] Trying PQV format first...");
  if (auto pqv = try_read_pqv(data)) {
    log.debug("[Blackbox RTS Loader] Successfully loaded using PQV format");
    return std::move(*pqv);
  }
  log.debug("[Blackbox RTS Loader] PQV format failed, trying original 6-channel format...");
  return read_six_channel(data);
}

Recording read_recording_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw BlackboxError("Cannot open file: " + path.string());
  const auto size = std::filesystem::file_size(path);
  std::vector<std::byte> data(size);
  const core::ReadStop* stop = core::current_read_stop();
  for (std::size_t done = 0; done < size; done += bytes_per_stop_check) {
    core::check_read_stop(stop);
    const std::size_t count = std::min<std::size_t>(bytes_per_stop_check, size - done);
    file.read(reinterpret_cast<char*>(data.data() + done), static_cast<std::streamsize>(count));
    if (file.gcount() != static_cast<std::streamsize>(count))
      throw BlackboxError("Read error: " + path.string());
  }
  return read_recording(data);
}

}  // namespace trazzo::formats::blackbox
