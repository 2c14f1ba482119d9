#include <gtest/gtest.h>

#include <random>
#include <string>

#include "frame_builder.hpp"
#include "live/c37118/frame.hpp"

namespace trazzo::live::c37118 {
namespace {

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes small_frame(int type = 0, int version = 1, unsigned idcode = 7) {
  return testing::finish_frame(type, version, idcode, 1, 2, {0x12, 0x34});
}

TEST(C37118Crc, MatchesPublishedCheckValues) {
  const std::string digits = "123456789";
  EXPECT_EQ(crc_ccitt(Bytes(digits.begin(), digits.end())), 0x29B1);
  EXPECT_EQ(crc_ccitt({}), 0xFFFF);
}

TEST(C37118Command, BuildsFramesByteForByte) {
  EXPECT_EQ(build_command(1, CMD_SEND_CFG2, 1, 0.0),
            testing::hex("AA 41 00 12 00 01 00 00 00 00 00 00 00 00 00 05 E5 E8"));
  EXPECT_EQ(build_command(7, CMD_DATA_ON, 2, 1.25),
            testing::hex("AA 42 00 12 00 07 00 00 00 01 00 03 D0 90 00 02 01 57"));
  const Bytes truncated = build_command(1, CMD_DATA_OFF, 1, 1.9999999);
  EXPECT_EQ(Bytes(truncated.begin() + 6, truncated.begin() + 14),
            testing::hex("00 00 00 01 00 0F 42 3F"));
  const Bytes wide = build_command(0x12345, 0x10002, 0x11, 0.0);
  EXPECT_EQ(wide[1], 0x41);
  EXPECT_EQ(wide[4], 0x23);
  EXPECT_EQ(wide[15], 0x02);
  EXPECT_TRUE(check_frame(build_command(3, CMD_DATA_ON)));
}

TEST(C37118Header, ReadsTypeVersionAndIdcode) {
  const Bytes head = testing::hex("AA 31 00 10 00 07");
  EXPECT_EQ(frame_type(head), FRAME_CFG2);
  EXPECT_EQ(frame_version(head), 1);
  EXPECT_EQ(frame_idcode(head), 7);
  EXPECT_THROW(frame_idcode(testing::hex("AA 31 00")), std::out_of_range);
}

TEST(C37118Datagram, AcceptsExactlyOneValidFrame) {
  const Bytes good = small_frame();
  Bytes bad_crc = good;
  bad_crc.back() ^= 1;
  Bytes wrong_size = good;
  wrong_size[3] = static_cast<std::uint8_t>(good.size() + 2);
  EXPECT_TRUE(check_frame(good));
  EXPECT_TRUE(
      check_frame(testing::finish_frame(7, 0, 1, 0, 0, {})));  // type and version are not judged
  EXPECT_TRUE(check_frame(testing::finish_frame(FRAME_CFG3, 2, 1, 0, 0, {1, 2, 3})));
  EXPECT_FALSE(check_frame(Bytes(good.begin(), good.begin() + 15)));
  EXPECT_FALSE(check_frame(bad_crc));
  EXPECT_FALSE(check_frame(wrong_size));
  EXPECT_FALSE(check_frame(concat({good, {0x00}})));
}

struct SplitCase {
  const char* name;
  Bytes stream;
  std::size_t frames;
  std::uint64_t discarded;
  std::uint64_t crc_errors;
};

TEST(C37118Splitter, DropsWhatCannotStartAFrame) {
  const Bytes f = small_frame();
  Bytes bad = f;
  bad[f.size() - 1] ^= 0xFF;
  const std::vector<SplitCase> cases = {
      {"three frames in one chunk", concat({f, f, f}), 3, 0, 0},
      {"no sync byte", testing::hex("01 02 03 04 05"), 0, 5, 0},
      {"stray bytes before a frame", concat({testing::hex("01 02 03 04 05"), f}), 1, 5, 0},
      {"partial head waits", testing::hex("AA 41 00"), 0, 0, 0},
      {"bit 7 set", concat({testing::hex("AA C1"), f}), 1, 2, 0},  // AA dropped, C1 is no sync byte
      {"type 6", concat({testing::hex("AA 61"), f}), 1, 2, 0},
      {"version 0", concat({testing::hex("AA 40"), f}), 1, 2, 0},
      {"version 4", concat({testing::hex("AA 44"), f}), 1, 2, 0},
      {"frame size below 16", concat({testing::hex("AA 01 00 0F"), f}), 1, 4, 0},
      {"wrong check word", concat({bad, f}), 1, bad.size(), 1},
      {"CFG-3 frame", testing::finish_frame(FRAME_CFG3, 2, 1, 0, 0, {9}), 1, 0, 0},
  };
  for (const auto& c : cases) {
    FrameReader reader;
    const auto frames = reader.feed(c.stream);
    EXPECT_EQ(frames.size(), c.frames) << c.name;
    EXPECT_EQ(reader.discarded_bytes, c.discarded) << c.name;
    EXPECT_EQ(reader.crc_errors, c.crc_errors) << c.name;
  }
}

TEST(C37118Splitter, JoinsFramesAcrossChunks) {
  const Bytes f = small_frame();
  FrameReader reader;
  EXPECT_TRUE(reader.feed(Bytes(f.begin(), f.begin() + 7)).empty());
  EXPECT_TRUE(reader.feed({}).empty());
  const auto frames = reader.feed(Bytes(f.begin() + 7, f.end()));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], f);
  EXPECT_EQ(reader.discarded_bytes, 0u);
}

TEST(C37118Splitter, FalseHeadWithHugeSizeHoldsFramesBackThenReleasesThem) {
  const Bytes f = small_frame();
  FrameReader reader;
  EXPECT_TRUE(reader.feed(concat({testing::hex("AA 01 FF FF"), f, f})).empty());
  Bytes filler(65535, 0x00);
  const auto frames = reader.feed(filler);
  EXPECT_EQ(frames.size(), 2u);
  EXPECT_EQ(reader.crc_errors, 1u);
}

// The splitting rules applied literally, with the check word recomputed over every
// candidate: slow, but an independent statement of what the reader must return.
struct ReferenceSplit {
  std::vector<Bytes> frames;
  std::uint64_t discarded = 0, crc_errors = 0;
};

ReferenceSplit reference_split(const Bytes& stream) {
  ReferenceSplit out;
  std::size_t at = 0;
  while (at < stream.size()) {
    if (stream[at] != SYNC_BYTE) {
      ++out.discarded;
      ++at;
      continue;
    }
    if (stream.size() - at < 4) break;
    const std::uint8_t second = stream[at + 1];
    const std::size_t size = static_cast<std::size_t>((stream[at + 2] << 8) | stream[at + 3]);
    const bool plausible =
        !(second & 0x80) && ((second >> 4) & 7) <= 5 && (second & 15) >= 1 && (second & 15) <= 3;
    if (!plausible || size < 16) {
      ++out.discarded;
      ++at;
      continue;
    }
    if (stream.size() - at < size) break;
    const Bytes candidate(stream.begin() + static_cast<std::ptrdiff_t>(at),
                          stream.begin() + static_cast<std::ptrdiff_t>(at + size));
    if (!check_frame(candidate)) {
      ++out.crc_errors;
      ++out.discarded;
      ++at;
      continue;
    }
    out.frames.push_back(candidate);
    at += size;
  }
  return out;
}

// Frames of every type mixed with noise biased towards false heads, cut into random
// chunks, split exactly as the rules say.
TEST(C37118Splitter, ChunkedNoisyStreamsSplitAsTheRulesSay) {
  std::mt19937 rng(42);
  for (int round = 0; round < 20; ++round) {
    std::vector<Bytes> sent;
    Bytes stream;
    for (int k = 0; k < 30; ++k) {
      const int noise = static_cast<int>(rng() % 40);
      for (int n = 0; n < noise; ++n) {
        const unsigned pick = rng() % 4;
        stream.push_back(pick == 0 ? 0xAA : pick == 1 ? 0x01 : static_cast<std::uint8_t>(rng()));
      }
      Bytes body(rng() % 60);
      for (auto& b : body) b = static_cast<std::uint8_t>(rng());
      sent.push_back(testing::finish_frame(static_cast<int>(rng() % 6),
                                           1 + static_cast<int>(rng() % 3), rng() & 0xFFFF, rng(),
                                           rng(), body));
      stream.insert(stream.end(), sent.back().begin(), sent.back().end());
    }
    stream.resize(stream.size() + 70000, 0x55);  // the stream goes on: false heads resolve

    FrameReader reader;
    std::vector<Bytes> received;
    for (std::size_t at = 0; at < stream.size();) {
      const std::size_t n = std::min<std::size_t>(stream.size() - at, 1 + rng() % 3000);
      for (auto& frame : reader.feed(ByteView(stream).subspan(at, n)))
        received.push_back(std::move(frame));
      at += n;
    }
    const ReferenceSplit expected = reference_split(stream);
    EXPECT_TRUE(received == expected.frames) << "round " << round;
    EXPECT_EQ(reader.discarded_bytes, expected.discarded) << "round " << round;
    EXPECT_EQ(reader.crc_errors, expected.crc_errors) << "round " << round;
    EXPECT_GE(received.size(), sent.size() - 2) << "round " << round;  // noise rarely hides a frame
  }
}

TEST(C37118Splitter, ManyFalseHeadsAreDroppedOneByteEach) {
  // Each false head announces a 60000-byte frame; checking each by recomputing its
  // check word would cost quadratic time.
  Bytes stream;
  for (int k = 0; k < 2000; ++k) {
    for (std::uint8_t b : {0xAA, 0x01, 0xEA, 0x60}) stream.push_back(b);
  }
  stream.resize(100000, 0x55);
  const Bytes f = small_frame();
  stream.insert(stream.end(), f.begin(), f.end());
  FrameReader reader;
  const auto frames = reader.feed(stream);
  const ReferenceSplit expected = reference_split(stream);
  EXPECT_TRUE(frames == expected.frames);
  EXPECT_EQ(reader.crc_errors, expected.crc_errors);
  EXPECT_EQ(reader.discarded_bytes, expected.discarded);
  ASSERT_FALSE(frames.empty());
  EXPECT_TRUE(frames.back() == f);
}

}  // namespace
}  // namespace trazzo::live::c37118
