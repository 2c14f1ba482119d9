#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

// The envelope of IEEE C37.118 frames: check word, stream splitting, datagram checks,
// header fields and command frames. Every multi-byte field is big-endian.
namespace trazzo::live::c37118 {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// A malformed or unsupported C37.118 frame.
class C37118Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::uint8_t SYNC_BYTE = 0xAA;
inline constexpr std::size_t MAX_FRAME_SIZE = 65535;
inline constexpr std::size_t MIN_FRAME_SIZE = 16;

inline constexpr int FRAME_DATA = 0;
inline constexpr int FRAME_HEADER = 1;
inline constexpr int FRAME_CFG1 = 2;
inline constexpr int FRAME_CFG2 = 3;
inline constexpr int FRAME_CMD = 4;
inline constexpr int FRAME_CFG3 = 5;

inline constexpr std::array<std::pair<int, std::string_view>, 6> FRAME_TYPE_NAMES = {{
    {FRAME_DATA, "data"},
    {FRAME_HEADER, "header"},
    {FRAME_CFG1, "CFG-1"},
    {FRAME_CFG2, "CFG-2"},
    {FRAME_CMD, "command"},
    {FRAME_CFG3, "CFG-3"},
}};

inline constexpr int CMD_DATA_OFF = 1;
inline constexpr int CMD_DATA_ON = 2;
inline constexpr int CMD_SEND_HEADER = 3;
inline constexpr int CMD_SEND_CFG1 = 4;
inline constexpr int CMD_SEND_CFG2 = 5;
inline constexpr int CMD_SEND_CFG3 = 6;

// CRC-16/CCITT-FALSE: polynomial 0x1021, initial value 0xFFFF, no reflection.
std::uint16_t crc_ccitt(ByteView data);

// The 18-byte command frame `cmd` for the device `idcode`. The time stamp is `soc`
// (seconds since 1970 with fraction) or now; its fraction is counted in microseconds.
Bytes build_command(std::uint32_t idcode, std::uint32_t cmd, int version = 1,
                    std::optional<double> soc = std::nullopt);

// True when `datagram` is exactly one complete frame with a valid check word.
bool check_frame(ByteView datagram);

// Header fields of a frame; they throw std::out_of_range on input too short to hold them.
int frame_type(ByteView frame);
int frame_version(ByteView frame);
std::uint16_t frame_idcode(ByteView frame);

// Cuts a TCP byte stream into whole frames with valid check words, dropping
// everything else one byte at a time. The cost stays linear in the bytes received
// whatever the stream holds: every check word is derived from running prefix sums
// instead of being recomputed over the candidate.
class FrameReader {
 public:
  FrameReader();

  // Takes the next chunk of the stream and returns the frames it completed, in order.
  std::vector<Bytes> feed(ByteView chunk);

  std::uint64_t crc_errors = 0;       // candidates whose check word did not match
  std::uint64_t discarded_bytes = 0;  // bytes dropped while looking for a frame start
  // Bytes held of a frame whose end has not arrived yet.
  std::size_t pending_bytes() const { return buf_.size() - start_; }

 private:
  void drop_front(std::size_t count);
  std::uint16_t crc_of_buffered(std::size_t length) const;

  std::vector<std::uint8_t> buf_;
  std::size_t start_ = 0;  // first live byte of buf_
  // prefix_[k]: CRC register (started at 0) after buf_[0..k); kept in step with buf_.
  std::vector<std::uint16_t> prefix_;
};

}  // namespace trazzo::live::c37118
