#include <gtest/gtest.h>

#include "cws_support.hpp"
#include "live/cws.hpp"

namespace trazzo::live::cws {
namespace {

using testing::config_packet;
using testing::data_packet;

std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const CwsError& e) {
    return e.what();
  }
  return "";
}

TEST(CwsCodec, HeaderNeedsSixteenBytes) {
  const std::vector<std::uint8_t> p = data_packet(0xAB, 0, {});
  EXPECT_EQ(error_of([&] { frame_header(std::span(p).first(15)); }), "short packet");
  const FrameHeader h = frame_header(std::span(p).first(16));
  EXPECT_EQ(h.frame_id, FRAME_DATA);
  EXPECT_EQ(h.channel_id, 0xABu);
}

TEST(CwsCodec, ConfigurationPacketsTooShortForTheirScalarsFail) {
  auto p = config_packet(1, 4000, {1, 2, 3}, "");
  EXPECT_EQ(
      error_of([&] { parse_config(std::span(p).first(20)); }).rfind("truncated config frame: ", 0),
      0u);
  EXPECT_EQ(error_of([&] {
              parse_config(std::span(p).first(24 + 8));
            }).rfind("truncated config frame: ", 0),
            0u);
}

TEST(CwsCodec, NamesRegionGivesTheChannelAndSignalNames) {
  struct Case {
    std::string names;
    std::string channel;
    std::vector<std::string> signals;
    std::vector<std::string> columns;
  };
  const Case cases[] = {
      {std::string("BUS1\0VA\0VB\0\0\0\0", 15), "BUS1", {"VA", "VB"}, {"VA", "VB"}},
      {"", "", {}, {"CH1", "CH2"}},
      {std::string("\0VA\0VB\0", 7), "VA", {"VB"}, {"VB", "CH2"}},
      {std::string("G\0 VA \0VA\0", 10), "G", {" VA ", "VA"}, {"VA", "VA_1"}},
      {std::string("G\0  \0 \0", 7), "G", {"  ", " "}, {"CH", "CH_1"}},
      {std::string("G\0V\xff"
                   "A\0B\0",
                   8),
       "G",
       {"V\xEF\xBF\xBD"
        "A",
        "B"},
       {"V\xEF\xBF\xBD"
        "A",
        "B"}},
  };
  for (const Case& c : cases) {
    const CwsConfig cfg = parse_config(config_packet(0xAB, 4000, {1, 2}, c.names));
    EXPECT_EQ(cfg.name, c.channel);
    EXPECT_EQ(cfg.signals, c.signals);
    EXPECT_EQ(cfg.columns(), c.columns);
  }
  EXPECT_EQ(parse_config(config_packet(0xAB, 4000, {1}, "")).station(), "CWS 00000000000000AB");
  const CwsConfig many = parse_config(
      config_packet(0xFFFFFFFFFFFFFFFFull, 4000, {1, 1, 1}, std::string("G\0a\0b\0c\0d\0e\0", 12)));
  EXPECT_EQ(many.columns(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(many.signals.size(), 5u);
  EXPECT_EQ(many.idcode(), 0xFFFFFFFFFFFFFFFFull);
}

TEST(CwsCodec, SizeFieldBoundsTheNamesRegion) {
  auto p = config_packet(1, 4000, {1}, std::string("G\0VA\0", 5));
  p.push_back('X');  // beyond 6 + Size: not a name
  EXPECT_EQ(parse_config(p).signals, std::vector<std::string>{"VA"});
  auto longer = config_packet(1, 4000, {1}, std::string("G\0VA", 4));
  longer[5] += 50;  // Size claims more than the datagram holds
  EXPECT_EQ(parse_config(longer).signals, std::vector<std::string>{"VA"});
}

TEST(CwsCodec, DecodeScalesSamplesAndSplitsTheTimestamp) {
  const CwsConfig cfg(7, "G", 4000, {0.5, 2.0}, {"A", "B"});
  const Block b = cfg.decode(data_packet(7, -1, {INT32_MIN, 3, 10, -4}));
  EXPECT_EQ(b.soc, -1);
  ASSERT_EQ(b.frac.size(), 2u);
  EXPECT_DOUBLE_EQ(b.frac[0], 0.999999999);
  EXPECT_EQ(b.values, (std::vector<double>{-1073741824.0, 5.0, 6.0, -8.0}));

  std::vector<std::int32_t> raw(8000 * 2);
  const Block wide = cfg.decode(data_packet(7, 1'700'000'000'000'000'000, raw));
  EXPECT_EQ(wide.soc, 1'700'000'000);
  EXPECT_EQ(wide.frac.front(), 0.0);
  EXPECT_DOUBLE_EQ(wide.frac.back(), 1.99975);
  const Block empty = cfg.decode(data_packet(7, 0, {}));
  EXPECT_TRUE(empty.frac.empty() && empty.values.empty());
  EXPECT_EQ(CwsConfig(1, "", 0, {1}, {}).sample_period(), 0.0);
  EXPECT_EQ(CwsConfig(1, "", -5, {1}, {}).sample_period(), 0.0);
}

TEST(CwsCodec, SameAsComparesLayoutAndScaling) {
  const CwsConfig a(1, "G", 4000, {1.0, 2.0}, {"A", "B"}, 3, 12.0);
  EXPECT_TRUE(a.same_as(&a));
  EXPECT_TRUE(CwsConfig(1, "other", 4000, {1.0, 2.0}, {"A", "B"}).same_as(&a));
  EXPECT_TRUE(CwsConfig(1, "G", 4000, {1.000001, 2.0}, {"A", "B"}).same_as(&a));
  EXPECT_FALSE(CwsConfig(1, "G", 4000, {1.00002, 2.0}, {"A", "B"}).same_as(&a));
  EXPECT_FALSE(CwsConfig(1, "G", 2000, {1.0, 2.0}, {"A", "B"}).same_as(&a));
  EXPECT_FALSE(CwsConfig(2, "G", 4000, {1.0, 2.0}, {"A", "B"}).same_as(&a));
  EXPECT_FALSE(CwsConfig(1, "G", 4000, {1.0, 2.0}, {"A", "C"}).same_as(&a));
  EXPECT_FALSE(a.same_as(nullptr));
  EXPECT_EQ(CwsConfig(1, "G", 4000, {1.0, 2.0}, {"A", "B"}).layout_key(),
            CwsConfig(1, "G", 4000, {5.0, 6.0}, {"A", "B"}).layout_key());
}

}  // namespace
}  // namespace trazzo::live::cws
