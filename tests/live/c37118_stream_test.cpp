#include <gtest/gtest.h>

#include <cmath>

#include "frame_builder.hpp"
#include "live/c37118/stream.hpp"

namespace trazzo::live::c37118 {
namespace {

using testing::PmuSpec;
using testing::Writer;

std::string message_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const C37118Error& e) {
    return e.what();
  }
  return "";
}

const char* cfg2_frame_74 =
    "AA 31 00 4A 00 07 00 00 00 00 00 00 00 00 00 0F 42 40 00 01 "
    "20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 00 09 00 00 00 01 00 00 00 00 "
    "56 41 20 20 20 20 20 20 20 20 20 20 20 20 20 20 00 00 27 10 00 01 00 00 00 32 00 00";

TEST(C37118Config, ParsesTheWorkedCfg2Frame) {
  const StreamConfig cfg = parse_config(testing::hex(cfg2_frame_74));
  EXPECT_EQ(cfg.frame_type, FRAME_CFG2);
  EXPECT_EQ(cfg.version, 1);
  EXPECT_EQ(cfg.idcode, 7);
  EXPECT_EQ(cfg.time_base, 1'000'000u);
  EXPECT_EQ(cfg.data_rate, 50);
  EXPECT_DOUBLE_EQ(cfg.frame_period(), 0.02);
  EXPECT_DOUBLE_EQ(cfg.frames_per_second(), 50.0);
  ASSERT_EQ(cfg.pmus.size(), 1u);
  const PmuConfig& pmu = cfg.pmus[0];
  EXPECT_EQ(pmu.station, "PMU 9");
  EXPECT_EQ(pmu.idcode, 9);
  EXPECT_FALSE(pmu.phasor_polar || pmu.phasor_float || pmu.analog_float || pmu.freq_float);
  ASSERT_EQ(pmu.phasors.size(), 1u);
  EXPECT_EQ(pmu.phasors[0].name, "VA");
  EXPECT_FALSE(pmu.phasors[0].is_current);
  EXPECT_DOUBLE_EQ(pmu.phasors[0].scale, 0.1);
  EXPECT_EQ(pmu.fnom, 50.0);
  EXPECT_EQ(pmu.cfgcnt, 0);
  EXPECT_EQ(pmu.size(), 10u);
  EXPECT_EQ(cfg.data_size(), 26u);
}

TEST(C37118Config, RejectsOtherFrameTypesAndTruncation) {
  for (int type : {FRAME_CFG3, FRAME_DATA, FRAME_HEADER}) {
    const Bytes frame = testing::finish_frame(type, 2, 1, 0, 0, {0, 0, 0, 0, 0, 0});
    EXPECT_EQ(message_of([&] { parse_config(frame); }),
              "not a CFG-1/2 frame (type " + std::to_string(type) + ")");
  }
  const Bytes whole = testing::hex(cfg2_frame_74);
  for (std::size_t cut = 6; cut < 72; ++cut) {
    const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(message_of([&] { parse_config(part); }).rfind("truncated configuration frame: ", 0),
              0u)
        << cut;
  }
  Bytes padded = whole;
  padded.insert(padded.begin() + 72, {1, 2, 3});
  EXPECT_EQ(parse_config(padded).data_rate, 50);
  // Counts that promise far more than the frame holds fail without a huge allocation.
  Bytes huge = whole;
  huge[40] = huge[41] = 0xFF;  // PHNMR 65535
  EXPECT_NE(message_of([&] { parse_config(huge); }).find("truncated"), std::string::npos);
  // A frame that claims more PMUs than it holds names the block it ran out in.
  Bytes all_pmus = whole;
  all_pmus[18] = all_pmus[19] = 0xFF;  // NUM_PMU 65535
  EXPECT_EQ(message_of([&] { parse_config(all_pmus); }),
            "truncated configuration frame: PMU 2 of 65,535: STN needs 16 bytes at offset 70, "
            "frame has 74");
}

TEST(C37118Config, ReadsTimeBaseUnitsNamesAndDefaults) {
  PmuSpec pmu;
  pmu.station = "";
  pmu.idcode = 7;
  pmu.phasors = {{"", 0x00000001}, {"I", 0x05000007}, {"I0", 0x01000000}};
  pmu.analogs = {{"A1", 0x01FFFFFF}, {"A2", 0x00800000}, {"", 0x007FFFFF}, {"A4", 0x02000000}};
  pmu.fnom = 3;
  const StreamConfig cfg = parse_config(testing::config_frame(1, {pmu}, -5, 0x010F4240));
  const PmuConfig& p = cfg.pmus[0];
  EXPECT_EQ(cfg.time_base, 1'000'000u);
  EXPECT_EQ(p.station, "PMU 7");
  EXPECT_EQ(p.phasors[0].name, "Phasor 1");
  EXPECT_FALSE(p.phasors[0].is_current);
  EXPECT_EQ(p.phasors[0].scale, 1e-05);
  EXPECT_TRUE(p.phasors[1].is_current);
  EXPECT_EQ(p.phasors[1].scale, 7.000000000000001e-05);
  EXPECT_EQ(p.phasors[2].scale, 0.0);
  EXPECT_EQ(p.analogs[0].kind, 1);
  EXPECT_EQ(p.analogs[0].scale, -1.0);
  EXPECT_EQ(p.analogs[1].scale, -8388608.0);
  EXPECT_EQ(p.analogs[2].scale, 8388607.0);
  EXPECT_EQ(p.analogs[2].name, "Analog 3");
  EXPECT_EQ(p.analogs[3].kind, 2);
  EXPECT_EQ(p.analogs[3].scale, 1.0);
  EXPECT_EQ(p.fnom, 50.0);
  EXPECT_DOUBLE_EQ(cfg.frame_period(), 5.0);
  EXPECT_DOUBLE_EQ(cfg.frames_per_second(), 0.2);

  EXPECT_EQ(parse_config(testing::config_frame(1, {}, 0, 1)).time_base, 1u);
  const StreamConfig empty = parse_config(testing::config_frame(1, {}, 0, 0));
  EXPECT_EQ(empty.time_base, 1'000'000u);
  EXPECT_EQ(empty.data_size(), 16u);
  EXPECT_EQ(empty.frame_period(), 0.0);
  EXPECT_EQ(empty.frames_per_second(), 0.0);
}

TEST(C37118Config, DecodesNameFields) {
  struct Case {
    Bytes raw;
    std::string name;
  };
  auto field = [](std::initializer_list<std::uint8_t> start) {
    Bytes b(start);
    b.resize(16, 0);
    return b;
  };
  const std::vector<Case> cases = {
      {field({'V', 'A'}), "VA"},
      {field({'V', 'A', 0, 'X', 'Y', 'Z'}), "VA"},
      {field({' ', ' ', 'V', 'A', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}),
       "VA"},
      {field({0, 'V', 'A'}), "Phasor 1"},
      {Bytes(16, ' '), "Phasor 1"},
      {field({'V', 0xB0}), "V\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    PmuSpec pmu;
    pmu.phasors = {{"", 1}};
    Bytes frame = testing::config_frame(1, {pmu}, 30);
    std::copy(c.raw.begin(), c.raw.end(), frame.begin() + 20 + 26);
    EXPECT_EQ(parse_config(frame).pmus[0].phasors[0].name, c.name);
  }
}

TEST(C37118Header, ExtractsTheText) {
  EXPECT_EQ(parse_header(testing::finish_frame(FRAME_HEADER, 1, 1, 0, 0, {})), "");
  EXPECT_EQ(parse_header(
                testing::finish_frame(FRAME_HEADER, 1, 1, 0, 0, {'H', 'e', 'l', 'l', 'o', 0, 0})),
            "Hello");
  EXPECT_EQ(parse_header(testing::finish_frame(FRAME_HEADER, 1, 1, 0, 0, {'H', 'i', 0, ' '})),
            std::string("Hi\0", 3));
  EXPECT_EQ(parse_header(testing::finish_frame(FRAME_HEADER, 1, 1, 0, 0, {'a', 0, 'b'})),
            std::string("a\0b", 3));
}

PmuConfig make_pmu(std::vector<PhasorDef> phasors, bool polar, bool phasor_float, bool freq_float,
                   std::vector<AnalogDef> analogs = {},
                   std::vector<std::vector<std::string>> digital = {}) {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> masks(digital.size(), {0, 0xFFFF});
  return PmuConfig("S", 1, polar, phasor_float, false, freq_float, std::move(phasors),
                   std::move(analogs), std::move(digital), std::move(masks), 50.0, 0);
}

std::vector<double> decode_block(const PmuConfig& pmu, const Bytes& block) {
  Bytes buf(14, 0);
  buf.insert(buf.end(), block.begin(), block.end());
  const auto [row, next] = pmu.decode(buf, 14);
  EXPECT_EQ(next, 14 + pmu.size());
  return row;
}

TEST(C37118Pmu, SizesColumnsAndUniqueNames) {
  const auto empty = make_pmu({}, false, false, false);
  EXPECT_EQ(empty.size(), 6u);
  EXPECT_EQ(empty.columns(), (std::vector<std::string>{"Freq", "dF/dt", "STAT"}));
  const std::vector<std::string> sixteen(16, "");
  const std::vector<PhasorDef> three = {{"VA", false, 1}, {"VB", false, 1}, {"VC", false, 1}};
  EXPECT_EQ(make_pmu(three, true, false, false, {}, {sixteen}).size(), 20u);
  EXPECT_EQ(make_pmu(three, true, true, true, {}, {sixteen}).size(), 36u);

  EXPECT_EQ(make_pmu({{"VA", false, 1}, {"VA", false, 1}}, true, false, false).columns(),
            (std::vector<std::string>{"VA Mag", "VA Ang", "VA Mag_1", "VA Ang_1", "Freq", "dF/dt",
                                      "V avg", "STAT"}));
  std::vector<std::string> bits(16, "");
  bits[0] = "STAT";
  bits[1] = "   ";
  const auto named = make_pmu({}, false, false, false, {{"Freq", 0, 1}}, {bits});
  const auto& cols = named.columns();
  EXPECT_EQ(cols[0], "Freq");
  EXPECT_EQ(cols[2], "Freq_1");
  EXPECT_EQ(cols[3], "STAT");
  EXPECT_EQ(cols[4], "Channel");
  EXPECT_EQ(cols[5], "Digital 1.2");
  EXPECT_EQ(cols[18], "Digital 1.15");
  EXPECT_EQ(cols.back(), "STAT_1");
  // A channel named like a generated name still gets a name of its own.
  EXPECT_EQ(dedupe({"A", "A", "A_1"}), (std::vector<std::string>{"A", "A_1", "A_1_1"}));
}

TEST(C37118Pmu, DecodesIntegerAndFloatBlocks) {
  Writer polar;
  polar.u16(0x8000);
  polar.u16(30000);
  polar.u16(5236);
  polar.u16(65535);
  polar.u16(static_cast<unsigned>(-32768) & 0xFFFF);
  polar.u16(static_cast<unsigned>(-25) & 0xFFFF);
  polar.u16(12);
  const auto row = decode_block(
      make_pmu({{"V1", false, 0.01}, {"V2", false, 0.01}}, true, false, false), polar.bytes);
  EXPECT_DOUBLE_EQ(row[0], 300.0);
  EXPECT_NEAR(row[1], 30.00007, 1e-5);
  EXPECT_DOUBLE_EQ(row[2], 655.35);
  EXPECT_NEAR(row[3], -187.7468, 1e-4);
  EXPECT_DOUBLE_EQ(row[4], 49.975);
  EXPECT_DOUBLE_EQ(row[5], 0.12);
  EXPECT_DOUBLE_EQ(row.back(), 0x8000);

  Writer rect;
  rect.u16(0);
  rect.u16(3000);
  rect.u16(4000);
  rect.u16(static_cast<unsigned>(-1) & 0xFFFF);
  rect.u16(0);
  rect.u16(0);
  rect.u16(0);
  const auto r = decode_block(
      make_pmu({{"VA", false, 0.1}, {"VB", false, 0.1}}, false, false, false), rect.bytes);
  EXPECT_DOUBLE_EQ(r[0], 500.0);
  EXPECT_NEAR(r[1], 53.1301, 1e-4);
  EXPECT_NEAR(r[2], 0.1, 1e-12);
  EXPECT_DOUBLE_EQ(r[3], 180.0);

  struct FreqCase {
    float freq;
    double expected;
  };
  for (const FreqCase c :
       {FreqCase{49.98f, static_cast<double>(49.98f)},
        FreqCase{-0.02f, 50.0 + static_cast<double>(-0.02f)}, FreqCase{20.0f, 20.0},
        FreqCase{19.99f, 50.0 + static_cast<double>(19.99f)}, FreqCase{-25.0f, -25.0}}) {
    Writer w;
    w.u16(0);
    w.f32(c.freq);
    w.f32(0.5f);
    const auto f = decode_block(make_pmu({}, false, false, true), w.bytes);
    EXPECT_EQ(f[0], c.expected) << c.freq;
    EXPECT_EQ(f[1], 0.5);
  }

  Writer digital;
  digital.u16(0);
  digital.u16(0);
  digital.u16(0);
  digital.u16(0x0005);
  const auto d = decode_block(
      make_pmu({}, false, false, false, {}, {std::vector<std::string>(16, "")}), digital.bytes);
  EXPECT_EQ(std::vector<double>(d.begin() + 2, d.begin() + 18),
            (std::vector<double>{1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(C37118Pmu, DerivesPowerAndAverageVoltage) {
  for (const auto& [vname, factor] : {std::pair<std::string, double>{"VA", 1.0}, {"V1", 3.0}}) {
    Writer w;
    w.u16(0);
    w.f32(1000.0f);
    w.f32(0.0f);
    w.f32(10.0f);
    w.f32(static_cast<float>(-30.0 * M_PI / 180.0));
    w.u16(0);
    w.u16(0);
    const auto pmu = make_pmu({{vname, false, 1}, {"IA", true, 1}}, true, true, false);
    EXPECT_EQ(pmu.columns()[6], "P (MW)");
    const auto row = decode_block(pmu, w.bytes);
    EXPECT_NEAR(row[6], 0.00866025 * factor, 1e-7);
    EXPECT_NEAR(row[7], 0.005 * factor, 1e-7);
    EXPECT_DOUBLE_EQ(row[8], 1000.0);
  }
}

TEST(C37118Pmu, LayoutKeyFollowsLayoutNotScale) {
  const auto base = make_pmu({{"VA", false, 1}}, true, false, false);
  EXPECT_EQ(make_pmu({{"VA", false, 2}}, true, false, false).layout_key(), base.layout_key());
  EXPECT_NE(make_pmu({{"VB", false, 1}}, true, false, false).layout_key(), base.layout_key());
  EXPECT_NE(make_pmu({{"VA", false, 1}}, true, true, false).layout_key(), base.layout_key());
}

TEST(C37118PowerPlan, PairsPhasesByLetterOrOrder) {
  auto plan_of = [](std::vector<std::pair<std::string, bool>> spec) {
    std::vector<PhasorDef> phasors;
    for (auto& [name, current] : spec) phasors.push_back({name, current, 1});
    return power_plan(phasors);
  };
  using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;
  auto p = plan_of(
      {{"VA", false}, {"VB", false}, {"VC", false}, {"IA", true}, {"IB", true}, {"IC", true}});
  EXPECT_EQ(p.pairs, (Pairs{{0, 3}, {1, 4}, {2, 5}}));
  EXPECT_EQ(p.volts, (std::vector<std::size_t>{0, 1, 2}));
  p = plan_of(
      {{"IA", true}, {"VB", false}, {"VA", false}, {"IC", true}, {"VC", false}, {"IB", true}});
  EXPECT_EQ(p.pairs, (Pairs{{2, 0}, {1, 5}, {4, 3}}));
  EXPECT_EQ(p.volts, (std::vector<std::size_t>{1, 2, 4}));
  p = plan_of(
      {{"VA", false}, {"VB", false}, {"VC", false}, {"I1", true}, {"I2", true}, {"I3", true}});
  EXPECT_EQ(p.pairs, (Pairs{{0, 3}, {1, 4}, {2, 5}}));
  p = plan_of(
      {{"VA", false}, {"VA2", false}, {"VC", false}, {"IA", true}, {"IB", true}, {"IC", true}});
  EXPECT_EQ(p.pairs, (Pairs{{0, 3}, {1, 4}, {2, 5}}));
  for (const char* v : {"V1", "VPOS", "V+", "V_PS"})
    EXPECT_EQ(plan_of({{v, false}, {"x", true}}).factor, 3.0) << v;
  EXPECT_EQ(plan_of({{"VA", false}, {"IA", true}}).factor, 1.0);
  EXPECT_EQ(plan_of({{"1V", false}, {"IA", true}}).factor, 1.0);
  p = plan_of({{"VA", false}, {"VB", false}, {"IA", true}, {"IB", true}});
  EXPECT_TRUE(p.pairs.empty());
  EXPECT_EQ(p.volts.size(), 2u);
  EXPECT_TRUE(plan_of({{"IA", true}}).volts.empty());

  const std::vector<std::pair<std::string, std::optional<char>>> letters = {
      {"VA", 'A'}, {"IA", 'A'},        {"VAY", 'A'},         {"IB_PRI", 'B'},    {"ic", 'C'},
      {"CA", 'A'}, {"V_PHASE_C", 'A'}, {"V1", std::nullopt}, {"A", std::nullopt}};
  for (const auto& [name, letter] : letters) EXPECT_EQ(phase_letter(name), letter) << name;
}

TEST(C37118Data, DecodesFramesAgainstTheirConfiguration) {
  PmuSpec a;
  a.idcode = 1;
  a.phasors = {{"VA", 0x00002710}};
  PmuSpec b;
  b.idcode = 2;
  b.format = 0x0F;
  b.phasors = {{"VA", 0}, {"IA", 0x01000000}};
  const StreamConfig cfg = parse_config(testing::config_frame(5, {a, b}, 30));
  ASSERT_EQ(cfg.data_size(), 16u + 10u + 26u);

  Writer body;
  body.u16(0);       // STAT of a
  body.u16(1000);    // VA magnitude counts (scale 0.1)
  body.u16(0);       // angle
  body.u16(0);       // FREQ
  body.u16(0);       // DFREQ
  body.u16(0x0400);  // STAT of b
  for (float f : {230.0f, 0.0f, 5.0f, 0.0f, 50.01f, 0.0f}) body.f32(f);
  const Bytes frame =
      testing::finish_frame(FRAME_DATA, 1, 5, 1'700'000'000, 0x0F07A120, body.bytes);
  const DataFrameValues values = parse_data(frame, cfg);
  EXPECT_EQ(values.time_quality, 15);
  EXPECT_DOUBLE_EQ(values.timestamp, 1'700'000'000.5);
  ASSERT_EQ(values.rows.size(), 2u);
  EXPECT_DOUBLE_EQ(values.rows[0][0], 100.0);
  EXPECT_EQ(values.rows[1].back(), 0x0400);
  EXPECT_NEAR(values.rows[1][4], 50.01, 1e-5);

  const Bytes late = testing::finish_frame(FRAME_DATA, 1, 5, 10, 1'500'000, body.bytes);
  EXPECT_DOUBLE_EQ(parse_data(late, cfg).timestamp, 11.5);

  Bytes short_frame(frame.begin(), frame.end() - 2);
  EXPECT_EQ(message_of([&] { parse_data(short_frame, cfg); }),
            "data frame is 50 bytes, configuration expects 52");
  const Bytes cfg_frame = testing::config_frame(5, {}, 30);
  EXPECT_EQ(message_of([&] { parse_data(cfg_frame, parse_config(cfg_frame)); }),
            "not a data frame");

  const StreamConfig none = parse_config(testing::config_frame(5, {}, 30));
  EXPECT_TRUE(parse_data(testing::finish_frame(FRAME_DATA, 1, 5, 0, 0, {}), none).rows.empty());
}

TEST(C37118Stat, DescribesFlags) {
  const std::vector<std::pair<std::uint32_t, std::string>> cases = {
      {0, "ok"},
      {0x4000, "PMU error"},
      {0x8000, "test mode"},
      {0xC000, "data invalid"},
      {0x2000, "not time-synchronised"},
      {0xE400, "data invalid, not time-synchronised, config change pending"},
      {0x1800, "ok"},
      {0x03FF, "ok"},
  };
  for (const auto& [stat, text] : cases) EXPECT_EQ(describe_stat(stat), text) << stat;
}

}  // namespace
}  // namespace trazzo::live::c37118
