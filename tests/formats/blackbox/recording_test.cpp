#include "formats/blackbox/recording.hpp"

#include <bit>
#include <fstream>

#include <gtest/gtest.h>

#include "formats/blackbox/recording_fixture.hpp"
#include "support/temp_home.hpp"

namespace trazzo::formats::blackbox {
namespace {

using namespace fixtures;

constexpr std::uint64_t march_14_2330_25 = 1710459000250000;  // 2024-03-14 23:30:00.25 UTC

Bytes text_bytes(std::string_view text) {
  Bytes out;
  for (char c : text) out.push_back(std::byte(c));
  return out;
}

TEST(BlackboxDtText, DecodesOnlyWholeValidStamps) {
  const auto t = decode_dt_string(text_bytes("DT#2024-03-15-09:30:00"));
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, 1710495000000000);
  EXPECT_EQ(decode_dt_string(text_bytes(std::string("DT#2024-03-15-09:30:00\0\0", 24))), t);
  EXPECT_EQ(decode_dt_string(text_bytes("  DT#2024-03-15-09:30:00 ")), t);
  for (std::string_view bad : {"DT#2024-02-30-09:30:00", "DT#2024-03-15 09:30:00",
                               "DT#2024-03-15-24:00:00", "DT#2024-03-15-09:30:00x", "",
                               "\xff"
                               "T#2024-03-15-09:30:00"}) {
    EXPECT_FALSE(decode_dt_string(text_bytes(bad))) << bad;
  }
}

TEST(BlackboxClock, AcceptsOnlyPlausibleMovingClocks) {
  const std::uint64_t t = march_14_2330_25;
  using V = std::vector<std::uint64_t>;
  EXPECT_TRUE(epoch_clock(V{EPOCH_US_MIN}));
  EXPECT_TRUE(epoch_clock(V{EPOCH_US_MAX}));
  EXPECT_FALSE(epoch_clock(V{EPOCH_US_MIN - 1}));
  EXPECT_FALSE(epoch_clock(V{EPOCH_US_MAX + 1}));
  EXPECT_FALSE(epoch_clock(V{}));
  EXPECT_TRUE(epoch_clock(V{t, t, t + 1000000}));
  EXPECT_FALSE(epoch_clock(V{t, t + 1000000, t}));
  EXPECT_FALSE(epoch_clock(V{t, t, t}));
}

TEST(BlackboxDetection, RecognisesBothLayoutsByContent) {
  const std::uint64_t t = march_14_2330_25;
  EXPECT_TRUE(looks_like_recording(pqv({0, 0}, "DT#2024-03-15-09:30:00")));
  EXPECT_TRUE(looks_like_recording(pqv({t, t + 1000000}, "garbage")));
  EXPECT_TRUE(looks_like_recording(pqv({t, t + 1000000}, "garbage", true)));
  EXPECT_TRUE(looks_like_recording(pqv({t}, "garbage")));
  EXPECT_FALSE(looks_like_recording(pqv({0}, "garbage")));
  EXPECT_FALSE(looks_like_recording(pqv({t, t}, "garbage")));
  Bytes six = six_channel({"DT#2024-03-05-10:15:30"});
  EXPECT_TRUE(looks_like_recording(six));
  six.pop_back();
  EXPECT_FALSE(looks_like_recording(six));
  Bytes short_pqv = pqv({0}, "DT#2024-03-15-09:30:00");
  short_pqv.pop_back();
  EXPECT_FALSE(looks_like_recording(short_pqv));
}

TEST(BlackboxDetection, LooksAtExtensionAndExistence) {
  test::TempFolder folder;
  const Bytes bytes = six_channel({"DT#2024-03-05-10:15:30"});
  for (std::string name : {"REC01.DAT", "rec01.dat.txt", "rec.bin"}) {
    std::ofstream(folder.path() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  EXPECT_TRUE(is_blackbox_rts_file(folder.path() / "REC01.DAT"));
  EXPECT_TRUE(is_blackbox_rts_file(folder.path() / "rec.bin"));
  EXPECT_FALSE(is_blackbox_rts_file(folder.path() / "rec01.dat.txt"));
  EXPECT_FALSE(is_blackbox_rts_file(folder.path() / "missing.bin"));
}

TEST(BlackboxPqv, LittleEndianClockGivesShiftedStartAndLocalZone) {
  const std::uint64_t t = march_14_2330_25;
  Bytes bytes = pqv({t, t + 1000000}, "DT#2024-03-15-09:30:00");
  bytes.resize(bytes.size() + 100);  // a partial trailing record is ignored
  const Recording r = read_recording(bytes);
  EXPECT_EQ(r.names, (std::vector<std::string>{"Time", "V", "I", "P", "Q"}));
  ASSERT_EQ(r.time.size(), 400u);
  EXPECT_DOUBLE_EQ(r.time[1], 0.005);
  EXPECT_DOUBLE_EQ(r.time[199], 0.995);
  EXPECT_DOUBLE_EQ(r.time[200], 1.0);
  EXPECT_FLOAT_EQ(r.channels[3][201], sample(1, 3, 1));
  EXPECT_DOUBLE_EQ(r.start_time, t / 1e6 + 36000);
  EXPECT_TRUE(r.is_datetime);
  EXPECT_EQ(r.original_timestamp, "2024-03-15T09:30:00.250000");
  EXPECT_EQ(r.format, "Blackbox PQV (3350)");
  EXPECT_EQ(r.time_source, "microsecond clock (UTC+10)");
  EXPECT_EQ(r.time_zone, "UTC+10:00");
}

TEST(BlackboxPqv, BigEndianClockReadsBigEndianFloats) {
  const std::uint64_t t = march_14_2330_25;
  const Recording r = read_recording(pqv({t, t + 1000000, t + 2000000}, "", true));
  EXPECT_EQ(r.format, "Blackbox PQV (other)");
  EXPECT_FLOAT_EQ(r.channels[0][2 * 200 + 7], sample(2, 0, 7));
  EXPECT_DOUBLE_EQ(r.time.back(), 2.995);
}

TEST(BlackboxPqv, FixedClockWithReadableTextRunsFromZero) {
  const Recording r = read_recording(pqv({7, 7}, "DT#2024-03-15-09:30:00"));
  EXPECT_FALSE(r.is_datetime);
  EXPECT_EQ(r.start_time, 0.0);
  EXPECT_FALSE(r.original_timestamp);
  EXPECT_FALSE(r.time_zone);
  EXPECT_EQ(r.format, "Blackbox PQV (3350)");
  EXPECT_EQ(r.time_source, "relative (no microsecond clock; time from 0)");
  EXPECT_DOUBLE_EQ(r.time[200], 1.0);
  EXPECT_FALSE(try_read_pqv(pqv({7, 7}, "no stamp")));
}

TEST(BlackboxSixChannel, RecordsGiveContinuousTimeAndDtStart) {
  Bytes bytes = six_channel({"DT#2024-03-05-10:15:30", "DT#2024-03-05-10:15:31"});
  bytes.resize(bytes.size() + 100);
  const Recording r = read_recording(bytes);
  EXPECT_EQ(r.names, (std::vector<std::string>{"Time", "Vab", "Vbc", "Vca", "P", "Q", "f"}));
  ASSERT_EQ(r.time.size(), 400u);
  EXPECT_DOUBLE_EQ(r.time.back(), 1.995);
  EXPECT_FLOAT_EQ(r.channels[5][399], sample(1, 5, 199));
  EXPECT_DOUBLE_EQ(r.start_time, 1709633730.0);
  EXPECT_TRUE(r.is_datetime);
  EXPECT_EQ(r.original_timestamp, "2024-03-05T10:15:30.000000");
  EXPECT_EQ(r.format, "Blackbox RTS (6-channel)");
  EXPECT_EQ(r.time_source, "DT# text (whole seconds)");
  EXPECT_EQ(r.time_zone, "UTC+10:00");
}

TEST(BlackboxSixChannel, EarlierRecordGetsNegativeTimes) {
  const Recording r =
      read_recording(six_channel({"DT#2024-03-05-10:15:30", "DT#2024-03-05-10:15:29"}));
  EXPECT_DOUBLE_EQ(r.time[200], -1.0);
}

TEST(BlackboxRecording, BrokenFilesGiveTheirErrors) {
  auto message = [](const Bytes& bytes) {
    try {
      read_recording(bytes);
    } catch (const BlackboxError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message({}), "File is empty");
  EXPECT_EQ(message(Bytes(4821, std::byte{0})), "File is empty or has invalid format");
  EXPECT_EQ(message(six_channel({"DT#2024-03-05-10:15:30", "DT#2024-03-05-10:15:31",
                                 "DT#2024-03-05-10:15:32", ""})),
            "Record 3 has no readable DT# timestamp");
}

}  // namespace
}  // namespace trazzo::formats::blackbox
