#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "live/live_buffer.hpp"
#include "support/peak_memory.hpp"

namespace trazzo::live {
namespace {

std::vector<double> row(double v) { return {v}; }

// A peer claiming 32,767 frames a second over a ten-minute window once made the buffer ask
// for gigabytes up front: the arrays start small whatever the claim and grow with what arrives.
TEST(LiveBuffer, CapacityStartsSmallAndGrowsWithTheRowsThatArrive) {
  const struct {
    double retention_s, period;
  } claims[] = {{600, 0.02}, {60, 0}, {600, 1.0 / 32767}, {1e12, 1e-9}};
  for (const auto& c : claims) {
    LiveBuffer b({"a", "b", "c"}, c.retention_s, c.period);
    EXPECT_EQ(b.capacity(), LiveBuffer::initial_rows) << c.retention_s << " s at " << c.period;
  }
  LiveBuffer b({"a"}, 600, 0.02);
  for (int i = 0; i < 5000; ++i) b.append(i * 0.02, row(i));
  EXPECT_EQ(b.size(), 5000u);
  EXPECT_GE(b.capacity(), 5000u);
  EXPECT_LE(b.capacity(), 5000u + 5000u / 4) << "in proportion to the rows";
}

// A flood of frames far faster than the window expects: the buffer stays within its byte
// budget, keeps the newest rows and counts what it dropped.
TEST(LiveBuffer, AFloodIsHeldToTheByteBudget) {
  constexpr std::size_t budget = 8u << 20;
  const std::vector<std::string> columns(15, "ch");
  LiveBuffer b(columns, 600, 1.0 / 50, budget);
  const std::size_t row_bytes = LiveBuffer::row_bytes(columns.size());
  const test::PeakMemory peak;
  const std::vector<double> values(columns.size(), 1.0);
  const std::vector<double> frac(1000, 0.0);
  std::vector<double> block(columns.size() * frac.size(), 2.0);
  std::vector<double> fracs(frac.size());
  for (std::size_t i = 0; i < fracs.size(); ++i) fracs[i] = static_cast<double>(i) / fracs.size();
  std::int64_t soc = 0;
  for (int i = 0; i < 1'000'000; ++i) b.append(static_cast<double>(i) * 1e-6, values);
  for (int i = 0; i < 2000; ++i) b.append_block(++soc, fracs, block);
  // Growing never holds an old and a new copy of the arrays at once.
  EXPECT_LT(peak.grown_mb(), test::memory_ceiling_mb(1.25 * budget / 1048576.0));
  EXPECT_LE(b.capacity() * row_bytes, budget);
  EXPECT_EQ(b.capacity(), b.max_rows());
  EXPECT_GT(b.dropped_for_budget.load(), 0);
  const auto snap = b.snapshot();
  EXPECT_EQ(snap.t.back(), static_cast<double>(soc - *b.origin()) + fracs.back())
      << "the newest row is kept";
  // A block larger than the whole budget keeps its newest rows.
  const std::vector<double> wide_frac(b.max_rows() + 10, 0.0);
  std::vector<double> wide_fracs(wide_frac.size());
  for (std::size_t i = 0; i < wide_fracs.size(); ++i)
    wide_fracs[i] = static_cast<double>(i) / wide_fracs.size();
  b.append_block(++soc, wide_fracs, std::vector<double>(columns.size() * wide_fracs.size(), 3.0));
  EXPECT_EQ(b.size(), b.max_rows());
}

// Buffers that share the live-stream memory hold no more than it together: one that comes to
// want more than is left keeps its arrays and drops its oldest rows, a block too big for what
// it holds keeps its newest rows, and what a buffer took goes back when it ends.
TEST(LiveBuffer, BuffersSharingTheLiveMemoryStayWithinItTogether) {
  const std::size_t row_bytes = LiveBuffer::row_bytes(1);
  auto memory = std::make_shared<LiveMemory>(1u << 20);
  {
    LiveBuffer first({"a"}, 1e9, 0.001, memory);
    LiveBuffer second({"a"}, 1e9, 0.001, memory);
    for (int i = 0; i < 200000; ++i) {
      first.append(i * 0.001, row(i));
      second.append(i * 0.001, row(i));
    }
    EXPECT_EQ(memory->used(), (first.capacity() + second.capacity()) * row_bytes);
    EXPECT_LE(memory->used(), memory->budget());
    EXPECT_GT(first.dropped_for_budget.load() + second.dropped_for_budget.load(), 0);
    EXPECT_DOUBLE_EQ(second.snapshot().t.back(), 199999 * 0.001) << "the newest row is kept";

    LiveBuffer late({"a"}, 1e9, 0.001, memory);  // nothing is left: its first rows only
    EXPECT_EQ(late.capacity(), LiveBuffer::initial_rows);
    std::vector<double> fracs(1000);
    for (std::size_t i = 0; i < fracs.size(); ++i) fracs[i] = static_cast<double>(i) / 1000;
    late.append_block(5, fracs, std::vector<double>(fracs.size(), 1.0));
    EXPECT_EQ(late.size(), LiveBuffer::initial_rows);
    EXPECT_DOUBLE_EQ(late.snapshot().t.back(), 0.999);
  }
  EXPECT_EQ(memory->used(), 0u);
}

// Growing moves each channel's run to its new place: every channel keeps its own rows in order,
// while growing and once the budget makes the oldest rows go.
TEST(LiveBuffer, GrowingKeepsEveryChannelsRowsInOrder) {
  const std::vector<std::string> columns{"a", "b", "c", "d"};
  const struct {
    std::size_t budget, rows;
  } cases[] = {{LiveBuffer::default_byte_budget, 1000}, {40u << 10, 5000}};
  for (const auto& c : cases) {
    LiveBuffer b(columns, 1e9, 0, c.budget);
    for (std::size_t i = 0; i < c.rows; ++i) {
      const double v = static_cast<double>(i);
      b.append(v, std::vector<double>{v, 1e6 + v, 2e6 + v, 3e6 + v});
    }
    const auto snap = b.snapshot();
    const std::size_t k = snap.rows();
    ASSERT_EQ(k, b.size()) << c.budget;
    EXPECT_EQ(c.rows < b.max_rows() ? c.rows : b.size(), k);
    const double first = static_cast<double>(c.rows - k);
    for (std::size_t i = 0; i < k; ++i) {
      ASSERT_EQ(snap.t[i], first + static_cast<double>(i)) << c.budget << " row " << i;
      for (std::size_t ch = 0; ch < columns.size(); ++ch)
        ASSERT_EQ(snap.data[ch * k + i],
                  static_cast<double>(ch) * 1e6 + first + static_cast<double>(i))
            << c.budget << " channel " << ch << " row " << i;
    }
  }
}

TEST(LiveBuffer, TimesAreKeptRelativeToTheWholeSecondOfTheFirstRow) {
  LiveBuffer b({"a"}, 60, 0);
  b.append(500.75, row(1));
  EXPECT_EQ(b.origin(), 500);
  EXPECT_EQ(b.snapshot().t, std::vector<double>{0.75});
  const std::vector<double> frac{0.0, 0.5};
  b.append_block(501, frac, std::vector<double>{2, 3});
  EXPECT_EQ(b.snapshot().t, (std::vector<double>{0.75, 1.0, 1.5}));
  EXPECT_EQ(b.snapshot().data, (std::vector<double>{1, 2, 3}));
}

TEST(LiveBuffer, RowsNotLaterThanTheLastAreCountedAndDropped) {
  LiveBuffer b({"a"}, 60, 0);
  b.append(10.0, row(1));
  const auto version = b.version();
  b.append(10.0, row(2));
  EXPECT_EQ(b.dropped_out_of_order, 1);
  EXPECT_EQ(b.frames, 1);
  EXPECT_EQ(b.version(), version);
  EXPECT_EQ(b.size(), 1u);
}

TEST(LiveBuffer, AJumpOfMoreThanOneAndAHalfPeriodsGetsOneNaNRow) {
  struct Case {
    double next;
    std::vector<double> times;
    std::int64_t gaps;
  };
  for (const Case& c : {Case{1.375, {0.75, 1.0, 1.375}, 0}, Case{1.5, {0.75, 1.0, 1.25, 1.5}, 1},
                        Case{9.0, {0.75, 1.0, 1.25, 9.0}, 1}}) {
    LiveBuffer b({"a"}, 60, 0.25);
    b.append(0.75, row(0));
    b.append(1.0, row(1));
    const auto version = b.version();
    b.append(c.next, row(2));
    const auto snap = b.snapshot();
    EXPECT_EQ(snap.t, c.times) << c.next;
    EXPECT_EQ(b.gaps, c.gaps);
    EXPECT_EQ(b.frames, 3);
    EXPECT_EQ(b.version(), version + 1);
    if (c.gaps) {
      EXPECT_TRUE(std::isnan(snap.data[2]));
    }
  }
  LiveBuffer unset({"a"}, 60, 0);
  unset.append(1.0, row(1));
  unset.append(100.0, row(2));
  EXPECT_EQ(unset.gaps, 0);
}

// A peer that claims 60 frames a second and sends 30 loses no frame once its rows have shown
// their spacing (the first two are too far apart for the rate it claims): its rows join, one
// row after another or in blocks, and a real outage still gets its NaN row a period of the rows
// on.
TEST(LiveBuffer, RowsSlowerThanTheClaimedRateAreNoGapsButAnOutageIs) {
  for (const bool blocks : {false, true}) {
    SCOPED_TRACE(blocks ? "blocks" : "rows");
    LiveBuffer b({"a"}, 60, 1.0 / 60);
    constexpr double period = 1.0 / 30;
    const auto send = [&](int first, int count) {
      if (blocks) {
        std::vector<double> frac, values;
        for (int k = first; k < first + count; ++k) {
          frac.push_back(k * period);
          values.push_back(k);
        }
        b.append_block(100, frac, values);
      } else {
        for (int k = first; k < first + count; ++k) b.append(100 + k * period, row(k));
      }
    };
    send(0, 1);
    for (int k = 1; k < 90; k += 10) send(k, 10);
    EXPECT_EQ(b.gaps, 1);
    send(120, 10);  // a second lost
    EXPECT_EQ(b.gaps, 2);
    const auto snap = b.snapshot();
    ASSERT_EQ(snap.rows(), 103u);
    EXPECT_TRUE(std::isnan(snap.data[1]));
    EXPECT_TRUE(std::isnan(snap.data[92]));
    EXPECT_NEAR(snap.t[92], 91 * period, 1e-9);
  }
}

// Stamps of a peer claiming 60 frames a second and the frames missing among them: a gap row
// goes only where the stamps say a frame should have come and none did, however unevenly the
// others are spaced.
TEST(LiveBuffer, AGapRowGoesWhereFramesAreMissingNotWhereStampsAreUneven) {
  constexpr double period = 1.0 / 60;
  constexpr int count = 3000;
  // Frame k at k periods, put off by `late`(k) periods; the frames in [lost_from, lost_to)
  // never come.
  const auto stamps = [&](auto late, double frame_period, int lost_from = 0, int lost_to = 0) {
    std::vector<double> times;
    for (int k = 0; k < count; ++k)
      if (k < lost_from || k >= lost_to) times.push_back(100 + (k + late(k)) * frame_period);
    return times;
  };
  std::minstd_rand noise(81);
  std::uniform_real_distribution<double> up_to(0.0, 0.7);
  std::vector<double> jitter(count);
  for (double& j : jitter) j = up_to(noise);
  const auto even = [](int) { return 0.0; };
  const auto jittered = [&](int k) { return jitter[static_cast<std::size_t>(k)]; };
  const auto jittered_less = [&](int k) { return jittered(k) * 0.3 / 0.7; };
  const auto long_first = [](int k) { return k % 2 ? 0.7 : 0.0; };  // 1.7, 0.3, 1.7, ...
  const auto short_first = [](int k) { return k % 2 ? -0.7 : 0.0; };
  // The reported peer: 5 and 28 ms apart in turn.
  const auto five_and_28 = [](int k) { return (k / 2 * 0.033 + k % 2 * 0.005) * 60 - k; };
  struct Case {
    const char* stream;
    std::vector<double> times;
    std::vector<std::size_t> gaps_before;  // the rows that a gap row goes in front of
  };
  const Case cases[] = {
      {"even", stamps(even, period), {}},
      {"jittered by up to 0.7 periods", stamps(jittered, period), {}},
      {"0.3 and 1.7 periods apart, the long one first", stamps(long_first, period), {}},
      {"0.3 and 1.7 periods apart, the short one first", stamps(short_first, period), {}},
      {"5 and 28 ms apart", stamps(five_and_28, period), {}},
      // Its first rows come before its spacing is known: one of them breaks.
      {"30 frames a second", stamps(even, 2 * period), {1}},
      {"30 frames a second, jittered", stamps(jittered, 2 * period), {2}},
      {"one frame lost", stamps(even, period, 100, 101), {100}},
      // (Under more jitter, a frame lost right after a row that came early is not told from
      // uneven stamps.)
      {"one frame lost, jittered by up to 0.3 periods",
       stamps(jittered_less, period, 100, 101),
       {100}},
      {"an outage", stamps(even, period, 100, 700), {100}},
      {"an outage, jittered", stamps(jittered, period, 100, 700), {100}},
      {"30 frames a second, an outage", stamps(even, 2 * period, 100, 700), {1, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream);
    LiveBuffer b({"a"}, 1e9, period);
    for (std::size_t i = 0; i < c.times.size(); ++i) b.append(c.times[i], row(i));
    const auto snap = b.snapshot();
    std::vector<std::size_t> gaps_before;
    for (std::size_t i = 0; i < snap.rows(); ++i)
      if (std::isnan(snap.data[i]))
        gaps_before.push_back(static_cast<std::size_t>(snap.data[i + 1]));
    EXPECT_EQ(gaps_before, c.gaps_before);
    EXPECT_EQ(b.gaps, static_cast<std::int64_t>(c.gaps_before.size()));
    EXPECT_EQ(b.frames, static_cast<std::int64_t>(c.times.size()));
  }
}

TEST(LiveBuffer, ABlockKeepsOnlyRowsAfterTheLastStoredTime) {
  LiveBuffer b({"a", "b"}, 60, 0.25);
  b.append(1.5, std::vector<double>{0, 0});
  const auto version = b.version();
  const std::vector<double> frac{0.25, 0.5, 0.75, 1.0};
  b.append_block(1, frac, std::vector<double>{1, 2, 3, 4, 10, 20, 30, 40});
  const auto snap = b.snapshot();
  EXPECT_EQ(snap.t, (std::vector<double>{0.5, 0.75, 1.0}));  // relative to origin 1
  EXPECT_EQ(snap.data, (std::vector<double>{0, 3, 4, 0, 30, 40}));
  EXPECT_EQ(b.dropped_out_of_order, 2);
  EXPECT_EQ(b.frames, 3);
  EXPECT_EQ(b.gaps, 0);
  EXPECT_EQ(b.version(), version + 1);

  const std::vector<double> old{0.1, 0.2};
  b.append_block(0, old, std::vector<double>{1, 2, 3, 4});
  EXPECT_EQ(b.version(), version + 1);
  EXPECT_EQ(b.dropped_out_of_order, 4);
}

TEST(LiveBuffer, ARowWithoutAFiniteTimeIsDropped) {
  LiveBuffer b({"a"}, 60, 0);
  b.append(std::nan(""), row(1));
  EXPECT_FALSE(b.origin());
  EXPECT_EQ(b.dropped_out_of_order, 1);
  EXPECT_EQ(b.version(), 0);
}

TEST(LiveBuffer, RowsOfTheWrongShapeFailWithoutBeingStored) {
  LiveBuffer b({"a", "b"}, 60, 0);
  EXPECT_THROW(b.append(1.0, row(1)), std::invalid_argument);
  const std::vector<double> frac{0.1};
  EXPECT_THROW(b.append_block(2, frac, std::vector<double>{1}), std::invalid_argument);
  EXPECT_EQ(b.size(), 0u);
  EXPECT_EQ(b.version(), 0);
  b.append(3.0, std::nullopt);
  EXPECT_TRUE(std::isnan(b.snapshot().data[0]));
}

TEST(LiveBuffer, SnapshotsHoldOnlyTheRetentionWindow) {
  LiveBuffer empty({"a", "b"}, 60, 0);
  const auto none = empty.snapshot();
  EXPECT_TRUE(none.t.empty());
  EXPECT_TRUE(none.data.empty());
  EXPECT_EQ(none.version, 0);

  LiveBuffer b({"a"}, 10, 0);
  for (int i = 0; i <= 20; ++i) b.append(100.0 + i, row(i));
  EXPECT_EQ(b.size(), 21u);  // nothing compacted yet
  EXPECT_EQ(b.snapshot().rows(), 11u);
  const auto capacity = b.capacity();
  const auto version = b.version();
  b.set_retention(5);
  EXPECT_EQ(b.size(), 6u);
  EXPECT_EQ(b.snapshot().t.front(), 15.0);
  EXPECT_EQ(b.capacity(), capacity);
  EXPECT_EQ(b.version(), version + 1);
  b.set_retention(0);
  EXPECT_EQ(b.snapshot().t, std::vector<double>{20.0});
}

TEST(LiveBuffer, AFullBufferCompactsOldRowsOrGrowsWhenAllAreInTheWindow) {
  LiveBuffer within({"a"}, 100, 0);
  const auto cap = within.capacity();
  for (std::size_t i = 0; i <= cap; ++i)
    within.append(static_cast<double>(i) * 0.001, row(static_cast<double>(i)));
  EXPECT_EQ(within.capacity(), (cap + 1) + (cap + 1) / 4) << "a quarter of room beyond the rows";
  EXPECT_EQ(within.size(), cap + 1);

  LiveBuffer rolling({"a"}, 1, 0);  // a window of about 100 rows
  for (int i = 0; i < 5000; ++i) rolling.append(i * 0.01, row(i));
  EXPECT_LE(rolling.capacity(), 256u) << "compacting keeps it near the window instead of growing";
  const auto snap = rolling.snapshot();
  EXPECT_EQ(snap.data.back(), 4999);
  EXPECT_NEAR(snap.t.back() - snap.t.front(), 1.0, 1e-9);
}

// A window handed out is the buffer's own arrays, and they stay as they were while rows arrive,
// leave the window and fill the arrays: the buffer moves on to new arrays instead of changing
// those a reader holds, and their memory counts until the last reader lets go. Without readers
// the arrays are reused in place.
TEST(LiveBuffer, AWindowHandedOutStaysAsItWasWhileTheBufferMovesOn) {
  auto memory = std::make_shared<LiveMemory>(64u << 20);
  LiveBuffer b({"a", "b"}, 1.0, 0.01, memory);
  const auto add = [&](int i) {
    b.append(1000.0 + i * 0.01, std::vector<double>{1.0 * i, -1.0 * i});
  };
  for (int i = 0; i < 150; ++i) add(i);
  LiveBuffer::Window held = b.window();
  ASSERT_NEAR(static_cast<double>(held.rows()), 101, 1);  // a second of rows, 100 a second
  const std::vector<double> t(held.t.begin(), held.t.end());
  const std::vector<double> since(held.since_first.begin(), held.since_first.end());
  const std::vector<double> a(held.values[0].begin(), held.values[0].end());
  EXPECT_NEAR(since.front(), 0.01 * a.front(), 1e-9) << "seconds from the first row";
  EXPECT_NEAR(a.front(), 49.0, 1);
  const std::size_t used_while_held = memory->used();
  for (int i = 150; i < 5000; ++i) add(i);
  EXPECT_EQ(std::vector<double>(held.t.begin(), held.t.end()), t);
  EXPECT_EQ(std::vector<double>(held.since_first.begin(), held.since_first.end()), since);
  EXPECT_EQ(std::vector<double>(held.values[0].begin(), held.values[0].end()), a);
  EXPECT_GT(memory->used(), memory->held()) << "the held arrays are retiring";
  EXPECT_GE(memory->used(), used_while_held);
  held = {};
  EXPECT_EQ(memory->used(), b.capacity() * LiveBuffer::row_bytes(2))
      << "the reader let go: only the buffer's arrays count";
  const LiveBuffer::Window now = b.window();
  EXPECT_EQ(now.values[1].back(), -4999.0);
  EXPECT_NEAR(now.since_first.back(), 49.99, 1e-9);
  EXPECT_NEAR(now.t.back() - now.t.front(), 1.0, 0.011);
}

}  // namespace
}  // namespace trazzo::live
