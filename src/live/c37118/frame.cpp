#include "live/c37118/frame.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace trazzo::live::c37118 {
namespace {

std::array<std::uint16_t, 256> make_crc_table() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    table[i] = static_cast<std::uint16_t>(crc & 0xFFFF);
  }
  return table;
}

const std::array<std::uint16_t, 256> crc_table = make_crc_table();

std::uint16_t crc_step(std::uint16_t crc, std::uint8_t byte) {
  return static_cast<std::uint16_t>(((crc << 8) & 0xFFFF) ^ crc_table[(crc >> 8) ^ byte]);
}

// The CRC register is linear over GF(2): running `n` zero bytes through a register
// is a 16x16 bit matrix A^n. shift_matrices[j] holds the columns of A^(2^j), enough
// for any frame length up to 2^17 bytes.
using Matrix = std::array<std::uint16_t, 16>;

std::uint16_t apply(const Matrix& m, std::uint16_t v) {
  std::uint16_t out = 0;
  for (int i = 0; i < 16; ++i) {
    if (v & (1u << i)) out ^= m[static_cast<std::size_t>(i)];
  }
  return out;
}

std::array<Matrix, 17> make_shift_matrices() {
  std::array<Matrix, 17> ms{};
  for (int i = 0; i < 16; ++i)
    ms[0][static_cast<std::size_t>(i)] = crc_step(static_cast<std::uint16_t>(1u << i), 0);
  for (std::size_t j = 1; j < ms.size(); ++j) {
    for (std::size_t i = 0; i < 16; ++i)
      ms[j][i] = apply(ms[j - 1], apply(ms[j - 1], static_cast<std::uint16_t>(1u << i)));
  }
  return ms;
}

const std::array<Matrix, 17> shift_matrices = make_shift_matrices();

// A^n v: the register v after n zero bytes.
std::uint16_t shift(std::uint16_t v, std::size_t n) {
  for (std::size_t j = 0; n != 0; ++j, n >>= 1) {
    if (n & 1) v = apply(shift_matrices[j], v);
  }
  return v;
}

std::uint16_t read_u16(ByteView b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

bool has_valid_check_word(ByteView frame) {
  const std::size_t n = frame.size();
  return crc_ccitt(frame.first(n - 2)) == read_u16(frame, n - 2);
}

// A frame start the splitter can believe: known type, version 1 to 3.
bool plausible_second_byte(std::uint8_t b) {
  const int type = (b >> 4) & 7;
  const int version = b & 0x0F;
  return (b & 0x80) == 0 && type <= FRAME_CFG3 && version >= 1 && version <= 3;
}

}  // namespace

std::uint16_t crc_ccitt(ByteView data) {
  std::uint16_t crc = 0xFFFF;
  for (std::uint8_t b : data) crc = crc_step(crc, b);
  return crc;
}

Bytes build_command(std::uint32_t idcode, std::uint32_t cmd, int version,
                    std::optional<double> soc) {
  const double now =
      soc ? *soc
          : std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  const double whole = std::trunc(now);
  const auto seconds = static_cast<std::uint32_t>(static_cast<std::int64_t>(whole) & 0xFFFFFFFF);
  const auto fraction =
      static_cast<std::uint32_t>(static_cast<std::int64_t>((now - whole) * 1'000'000) & 0xFFFFFF);
  Bytes frame = {
      SYNC_BYTE,
      static_cast<std::uint8_t>((FRAME_CMD << 4) | (version & 0x0F)),
      0,
      18,
      static_cast<std::uint8_t>((idcode >> 8) & 0xFF),
      static_cast<std::uint8_t>(idcode & 0xFF),
      static_cast<std::uint8_t>(seconds >> 24),
      static_cast<std::uint8_t>(seconds >> 16),
      static_cast<std::uint8_t>(seconds >> 8),
      static_cast<std::uint8_t>(seconds),
      0,
      static_cast<std::uint8_t>(fraction >> 16),
      static_cast<std::uint8_t>(fraction >> 8),
      static_cast<std::uint8_t>(fraction),
      static_cast<std::uint8_t>((cmd >> 8) & 0xFF),
      static_cast<std::uint8_t>(cmd & 0xFF),
  };
  const std::uint16_t chk = crc_ccitt(frame);
  frame.push_back(static_cast<std::uint8_t>(chk >> 8));
  frame.push_back(static_cast<std::uint8_t>(chk & 0xFF));
  return frame;
}

bool check_frame(ByteView datagram) {
  if (datagram.size() < MIN_FRAME_SIZE || datagram[0] != SYNC_BYTE) return false;
  if (read_u16(datagram, 2) != datagram.size()) return false;
  return has_valid_check_word(datagram);
}

int frame_type(ByteView frame) {
  if (frame.size() < 2) throw std::out_of_range("frame too short for its type byte");
  return (frame[1] >> 4) & 7;
}

int frame_version(ByteView frame) {
  if (frame.size() < 2) throw std::out_of_range("frame too short for its version byte");
  return frame[1] & 0x0F;
}

std::uint16_t frame_idcode(ByteView frame) {
  if (frame.size() < 6) throw std::out_of_range("frame too short for its IDCODE");
  return read_u16(frame, 4);
}

FrameReader::FrameReader() : prefix_{0} {}

void FrameReader::drop_front(std::size_t count) {
  start_ += count;
  // Compact once the dead prefix outweighs the live bytes: amortised linear.
  if (start_ > 4096 && start_ * 2 > buf_.size()) {
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(start_));
    prefix_.erase(prefix_.begin(), prefix_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
}

std::uint16_t FrameReader::crc_of_buffered(std::size_t length) const {
  // CRC over [s, e) with initial value 0xFFFF = A^(e-s) (0xFFFF ^ P(s)) ^ P(e).
  const std::uint16_t p_start = prefix_[start_];
  const std::uint16_t p_end = prefix_[start_ + length];
  return static_cast<std::uint16_t>(shift(static_cast<std::uint16_t>(0xFFFF ^ p_start), length) ^
                                    p_end);
}

std::vector<Bytes> FrameReader::feed(ByteView chunk) {
  buf_.insert(buf_.end(), chunk.begin(), chunk.end());
  for (std::size_t i = prefix_.size() - 1; i < buf_.size(); ++i)
    prefix_.push_back(crc_step(prefix_[i], buf_[i]));

  std::vector<Bytes> frames;
  while (true) {
    const auto live_begin = buf_.begin() + static_cast<std::ptrdiff_t>(start_);
    const auto sync = std::find(live_begin, buf_.end(), SYNC_BYTE);
    const auto skipped = static_cast<std::size_t>(sync - live_begin);
    if (skipped) {
      discarded_bytes += skipped;
      drop_front(skipped);
    }
    const std::size_t available = buf_.size() - start_;
    if (available < 4) return frames;

    const std::uint8_t* head = buf_.data() + start_;
    const std::size_t size = static_cast<std::size_t>((head[2] << 8) | head[3]);
    if (!plausible_second_byte(head[1]) || size < MIN_FRAME_SIZE) {
      ++discarded_bytes;
      drop_front(1);
      continue;
    }
    if (available < size) return frames;

    const std::uint16_t stored = static_cast<std::uint16_t>((head[size - 2] << 8) | head[size - 1]);
    if (crc_of_buffered(size - 2) != stored) {
      ++crc_errors;
      ++discarded_bytes;
      drop_front(1);
      continue;
    }
    frames.emplace_back(head, head + size);
    drop_front(size);
  }
}

}  // namespace trazzo::live::c37118
