#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "live/live_buffer.hpp"
#include "platform/mirrored_ring.hpp"
#include "support/peak_memory.hpp"
#include "support/ring_under_held_windows.hpp"

namespace trazzo::live {
namespace {

std::vector<double> row(double v) { return {v}; }

// The rows of one page of a ring's slot: rings hold whole pages.
std::size_t ring_unit() { return platform::MirroredRing::granularity() / sizeof(double); }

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
  EXPECT_LT(b.max_rows() - b.capacity(), ring_unit()) << "rings take whole pages of the budget";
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
  EXPECT_GE(b.size(), b.capacity() - b.capacity() / LiveBuffer::step_part);
  EXPECT_EQ(b.snapshot().t.back(), static_cast<double>(soc - *b.origin()) + wide_fracs.back());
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

    // Little is left: its first rows, and what the others' whole pages of rings left over.
    LiveBuffer late({"a"}, 1e9, 0.001, memory);
    EXPECT_EQ(late.capacity(), LiveBuffer::initial_rows);
    std::vector<double> fracs(1000);
    for (std::size_t i = 0; i < fracs.size(); ++i) fracs[i] = static_cast<double>(i) / 1000;
    late.append_block(5, fracs, std::vector<double>(fracs.size(), 1.0));
    EXPECT_LT(late.size(), LiveBuffer::initial_rows + 2 * ring_unit());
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

// Once the rows have shown the stream's grid (the first few spacings break the line only where
// frames are surely missing).
TEST(LiveBuffer, AJumpOfMoreThanOneAndAHalfPeriodsGetsOneNaNRow) {
  struct Case {
    double next;
    std::vector<double> last_times;
    std::int64_t gaps;
  };
  for (const Case& c : {Case{3.375, {3.0, 3.375}, 0}, Case{3.5, {3.0, 3.25, 3.5}, 1},
                        Case{9.0, {3.0, 3.25, 9.0}, 1}}) {
    LiveBuffer b({"a"}, 60, 0.25);
    for (int k = 0; k < 10; ++k) b.append(0.75 + k * 0.25, row(k));
    const auto version = b.version();
    b.append(c.next, row(10));
    const auto snap = b.snapshot();
    EXPECT_EQ(std::vector<double>(snap.t.end() - static_cast<std::ptrdiff_t>(c.last_times.size()),
                                  snap.t.end()),
              c.last_times)
        << c.next;
    EXPECT_EQ(b.gaps, c.gaps);
    EXPECT_EQ(b.frames, 11);
    EXPECT_EQ(b.version(), version + 1);
    if (c.gaps) {
      EXPECT_TRUE(std::isnan(snap.data[10]));
    }
  }
  LiveBuffer unset({"a"}, 60, 0);
  unset.append(1.0, row(1));
  unset.append(100.0, row(2));
  EXPECT_EQ(unset.gaps, 0);
}

// A peer that claims 60 frames a second and sends 30 loses no frame, from its first spacing
// on: its rows join, one row after another or in blocks, and a real outage still gets its NaN
// row a period of the rows on.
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
    EXPECT_EQ(b.gaps, 0);
    send(120, 10);  // a second lost
    EXPECT_EQ(b.gaps, 1);
    const auto snap = b.snapshot();
    ASSERT_EQ(snap.rows(), 102u);
    EXPECT_TRUE(std::isnan(snap.data[91]));
    EXPECT_NEAR(snap.t[91], 91 * period, 1e-9);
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
  std::uniform_real_distribution<double> either_way(-0.7, 0.7);
  std::vector<double> jitter(count), wander(count);
  for (double& j : jitter) j = up_to(noise);
  for (double& w : wander) w = either_way(noise);
  const auto even = [](int) { return 0.0; };
  const auto jittered = [&](int k) { return jitter[static_cast<std::size_t>(k)]; };
  const auto jittered_less = [&](int k) { return jittered(k) * 0.3 / 0.7; };
  const auto wandering = [&](int k) { return wander[static_cast<std::size_t>(k)]; };
  const auto wandering_less = [&](int k) { return wandering(k) * 0.3 / 0.7; };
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
      {"0.7 periods either way off the grid", stamps(wandering, period), {}},
      {"0.3 and 1.7 periods apart, the long one first", stamps(long_first, period), {}},
      {"0.3 and 1.7 periods apart, the short one first", stamps(short_first, period), {}},
      {"5 and 28 ms apart", stamps(five_and_28, period), {}},
      {"30 frames a second", stamps(even, 2 * period), {}},
      {"30 frames a second, jittered", stamps(jittered, 2 * period), {}},
      {"15 frames a second", stamps(even, 4 * period), {}},
      {"one frame lost", stamps(even, period, 100, 101), {100}},
      {"one frame lost, jittered by up to 0.3 periods",
       stamps(jittered_less, period, 100, 101),
       {100}},
      {"one frame lost, 0.3 periods either way off the grid",
       stamps(wandering_less, period, 100, 101),
       {100}},
      {"an outage", stamps(even, period, 100, 700), {100}},
      {"an outage, jittered", stamps(jittered, period, 100, 700), {100}},
      {"an outage, 0.7 periods either way off the grid",
       stamps(wandering, period, 100, 700),
       {100}},
      {"30 frames a second, an outage", stamps(even, 2 * period, 100, 700), {100}},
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
    // Stamps that wander either way come out of order now and then: those are dropped.
    EXPECT_EQ(b.frames + b.dropped_out_of_order, static_cast<std::int64_t>(c.times.size()));
    EXPECT_FALSE(b.has_time_notices());
  }
}

// Frames at 30 a second whose stamps lie up to `wander` periods either way off the grid, and
// frames lost among them, also right after the time went back: a lost frame is often told from
// the wandering only by one of the next few rows, yet its NaN row stands between the rows of
// the frames either side of it, once per loss and nowhere else. Where stamps wander 0.7
// periods, the row after a loss may as well be the lost frame come early (or the row before it
// the next one come late), about half the time: no stamp tells the place then, and the NaN row
// goes in the widest spacing; where the stamps rule that out, it mostly stands in its place.
TEST(LiveBuffer, ALostFrameBreaksTheLineBetweenTheRowsEitherSideOfIt) {
  constexpr double period = 1.0 / 30;
  constexpr int segment = 300;  // frames at one time; each next one starts 20 s back
  struct Loss {
    const char* name;
    int segments;
    bool (*lost)(int s, int k);  // frame k of segment s never comes
  };
  const Loss losses[] = {
      {"every 97th frame lost", 20, [](int, int k) { return k % 97 == 96; }},
      {"two frames in a row lost", 20, [](int, int k) { return k % 97 == 95 || k % 97 == 96; }},
      {"the frame after the first at a new time lost", 40,
       [](int s, int k) { return s > 0 && k == 1; }},
  };
  for (const double wander : {0.0, 0.3, 0.7}) {
    for (const Loss& loss : losses) {
      SCOPED_TRACE(std::string(loss.name) + ", stamps " + std::to_string(wander) +
                   " periods off the grid");
      const bool certain_everywhere = wander < 0.5;
      std::minstd_rand noise(97);
      std::uniform_real_distribution<double> either_way(-wander, wander);
      LiveBuffer b({"a"}, 1e9, period);
      int runs = 0, told = 0, told_placed = 0, placed = 0;
      for (int s = 0; s < loss.segments; ++s) {
        std::vector<double> off(segment);
        for (double& o : off) o = either_way(noise);
        for (int k = 0; k < segment; ++k)
          if (!loss.lost(s, k))
            b.append(10'000.0 - 20.0 * s + (k + off[k]) * period, row(s * segment + k));
        // The segment's rows: the time went back at its start.
        const auto snap = b.snapshot();
        std::vector<int> ids;  // the frame of each row, -1 for a NaN row
        for (std::size_t i = 0; i < snap.rows(); ++i)
          ids.push_back(std::isnan(snap.data[i]) ? -1
                                                 : static_cast<int>(snap.data[i]) - s * segment);
        ASSERT_FALSE(ids.empty());
        for (int before = 0, after = 1; after < segment; before = after++) {
          while (after < segment && loss.lost(s, after)) ++after;
          if (after == segment || after == before + 1) continue;
          ++runs;
          const auto at = std::find(ids.begin(), ids.end(), after) - ids.begin();
          ASSERT_LT(at, std::ssize(ids));
          // The last frame kept before the loss: a frame stamped before the one sent ahead of
          // it was dropped.
          const auto kept =
              std::find_if(ids.rend() - at, ids.rend(), [](int id) { return id >= 0; });
          ASSERT_NE(kept, ids.rend());
          const int last = *kept;
          // The row after the loss lies too late to be a lost frame come early, and the row
          // before it too early to be the next one come late.
          constexpr double margin = 0.2;
          const bool certain = off[after] > wander - 1 + margin && off[last] < 1 - wander - margin;
          const bool here = at >= 2 && ids[at - 1] == -1 && ids[at - 2] == last;
          told += certain;
          told_placed += certain && here;
          placed += here;
          if (certain_everywhere) {
            EXPECT_TRUE(here) << "segment " << s << ": frames " << last << " and " << after;
          }
        }
      }
      if (certain_everywhere) {
        EXPECT_EQ(b.gaps, runs) << "no NaN row but those between the frames of each loss";
      } else {
        ASSERT_GE(told, runs / 3);
        EXPECT_GE(told_placed, told * 3 / 4) << "the places the stamps tell";
        EXPECT_GE(placed, runs * 2 / 3);
        EXPECT_LE(b.gaps, runs + runs / 4) << "few NaN rows that stand by no loss";
      }
    }
  }
}

// A NaN row found late goes before rows that windows handed out show, in plain arrays and in
// rings: each window keeps the rows it showed, and the next one shows the NaN row in its place.
TEST(LiveBuffer, ANaNRowFoundLateLeavesTheWindowsHandedOutAsTheyWere) {
  constexpr double period = 1.0 / 30;
  for (const int count : {101, 20'001}) {
    SCOPED_TRACE(std::to_string(count) + " frames");
    // Stamps 0.45 periods early and late in turn; the frame lost comes after an early one,
    // and the next comes early enough to pass for it: only the one after that tells the loss.
    const int lost = count - 10;
    const auto off = [&](int k) {
      if (k == lost + 1) return -0.3;
      return k % 2 ? 0.45 : -0.45;
    };
    LiveBuffer b({"a"}, 1e9, period);
    struct Held {
      LiveBuffer::Window window;
      std::vector<double> t, values;
    };
    std::vector<Held> held;
    for (int k = 0; k < count; ++k) {
      if (k == lost) continue;
      b.append(1000 + (k + off(k)) * period, row(k));
      if (k < lost - 4) continue;
      auto window = b.window();
      held.push_back({window,
                      {window.t.begin(), window.t.end()},
                      {window.values[0].begin(), window.values[0].end()}});
    }
    const auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    for (const Held& h : held) {
      ASSERT_EQ(h.window.rows(), h.t.size());
      EXPECT_TRUE(std::equal(h.t.begin(), h.t.end(), h.window.t.begin()));
      EXPECT_TRUE(std::equal(h.values.begin(), h.values.end(), h.window.values[0].begin(), same));
    }
    const auto now = b.window();
    const auto at = std::find(now.values[0].begin(), now.values[0].end(), lost + 1);
    ASSERT_NE(at, now.values[0].end());
    EXPECT_TRUE(std::isnan(at[-1]));
    EXPECT_EQ(at[-2], lost - 1);
    EXPECT_EQ(b.gaps, 1);
  }
}

// A loss after every 21st frame, each told only by the second frame after it, while a reader
// holds a window from the first frame after the loss until the loss is told: wherever the NaN
// row goes in among the pages of the rings (21 frames apart, the losses come to every row of a
// page), the window keeps the rows it showed, and the NaN rows stand between the frames either
// side of each loss.
TEST(LiveBuffer, NaNRowsFoundLateAllOverTheRingsPagesLeaveTheWindowsHeldAsTheyWere) {
  constexpr double period = 1.0 / 30;
  constexpr int between = 21;
  const int count = static_cast<int>((16 + between) * ring_unit());  // rings from 16 pages on
  LiveBuffer b({"a"}, 1e9, period);
  const auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
  std::optional<LiveBuffer::Window> held;
  std::vector<double> shown;
  for (int k = 0; k < count; ++k) {
    const int i = k % between;
    const double off = i == between - 1 ? -0.45 : i == 0 ? -0.3 : i % 2 ? 0.45 : -0.45;
    b.append(1000 + (k + k / between + off) * period, row(k));
    if (held) {
      ASSERT_TRUE(std::equal(shown.begin(), shown.end(), held->values[0].begin(),
                             held->values[0].end(), same))
          << "the window held before frame " << k;
      held.reset();
    }
    if (i == 0 && k > 0) {
      held = b.window();
      shown.assign(held->values[0].begin(), held->values[0].end());
    }
  }
  EXPECT_GT(b.capacity(), 16 * ring_unit()) << "the rows went into rings";
  const auto now = b.window();
  std::vector<int> breaks_before;
  for (std::size_t r = 1; r + 1 < now.rows(); ++r) {
    if (!std::isnan(now.values[0][r])) continue;
    EXPECT_EQ(now.values[0][r + 1], now.values[0][r - 1] + 1);
    breaks_before.push_back(static_cast<int>(now.values[0][r + 1]));
  }
  std::vector<int> losses;
  for (int k = between; k + 1 < count; k += between) losses.push_back(k);
  EXPECT_EQ(breaks_before, losses);
}

// A peer that claims and sends 30 frames a second, then sends fewer with its configuration
// unchanged (falling behind, or a concentrator decimating): the rows after the slowdown each
// get a gap row only until a run of them has shown the period they keep; from then on the line
// is drawn, and a frame lost at the slower rate still breaks it.
TEST(LiveBuffer, APeerThatSlowsDownIsFollowedAtItsNewPeriod) {
  constexpr double claimed = 1.0 / 30;
  constexpr int fast = 600;  // frames before the slowdown
  std::minstd_rand noise(95);
  std::uniform_real_distribution<double> either_way(-0.7, 0.7);
  struct Case {
    const char* stream;
    int slower;        // the new period, in claimed periods
    double wander;     // stamps off the grid either way, in periods of the moment
    int lost_at;       // a frame lost at the slower rate, counted from the slowdown (-1: none)
    int faster_after;  // frames after the slowdown before 30 a second again (0: never)
  };
  const Case cases[] = {
      {"30, then 10 frames a second", 3, 0, -1, 0},
      {"30, then 15 frames a second", 2, 0, -1, 0},
      {"30, then 1 frame a second", 30, 0, -1, 0},
      {"30, then 10 frames a second, 0.3 periods either way off the grid", 3, 0.3, -1, 0},
      {"30, then 10 frames a second, a frame lost", 3, 0, 300, 0},
      {"30, then 10 frames a second, then 30 again", 3, 0, -1, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream);
    LiveBuffer b({"a"}, 1e9, claimed);
    std::vector<double> times;  // frame k's stamp
    double t = 100;
    for (int k = 0; k < fast + 900; ++k) {
      const bool slow = k >= fast && (c.faster_after == 0 || k < fast + c.faster_after);
      const double period = slow ? c.slower * claimed : claimed;
      times.push_back(t + either_way(noise) * c.wander * period);
      t += period;
    }
    for (int k = 0; k < static_cast<int>(times.size()); ++k)
      if (c.lost_at < 0 || k != fast + c.lost_at)
        b.append(times[static_cast<std::size_t>(k)], row(k));
    const auto snap = b.snapshot();
    std::vector<int> gaps_before;  // the frames a gap row goes in front of
    for (std::size_t i = 0; i + 1 < snap.rows(); ++i)
      if (std::isnan(snap.data[i])) gaps_before.push_back(static_cast<int>(snap.data[i + 1]));
    const auto settling = std::count_if(gaps_before.begin(), gaps_before.end(),
                                        [&](int k) { return k > fast && k <= fast + 8; });
    EXPECT_EQ(settling, static_cast<long>(gaps_before.size()) - (c.lost_at >= 0))
        << "gap rows only while the rows show their new period, and at the lost frame";
    EXPECT_LE(settling, 8);
    if (c.lost_at >= 0) {
      ASSERT_FALSE(gaps_before.empty());
      EXPECT_EQ(gaps_before.back(), fast + c.lost_at + 1) << "the lost frame breaks the line";
    }
    EXPECT_EQ(b.frames + b.dropped_out_of_order,
              static_cast<std::int64_t>(times.size()) - (c.lost_at >= 0));
    EXPECT_FALSE(b.has_time_notices());
  }
}

// A stream at 30 frames a second whose stamps lie or step, as the rows and the notices take
// them, in a window of ten minutes. Frames out of order for a frame or two are dropped; frames
// far ahead wait while the frames after them go on from the old time, and are set aside as a
// lie when it does; a time that holds for a second of frames, ahead or back onto times the
// table does not hold, is followed (the frames that waited for it kept); frames at times it
// holds are told as such; a time that stands still is told once.
TEST(LiveBuffer, AStreamWhoseTimeMovesOnIsFollowedAndTold) {
  constexpr double period = 1.0 / 30;
  using Kind = LiveBuffer::TimeNotice::Kind;
  // Frame k's stamp, `shift_s`(k) seconds off its place.
  const auto shifted = [](std::function<double(int)> shift_s) {
    return [=](int k) { return 100 + k * period + shift_s(k); };
  };
  const auto back_from = [&](int from, double s) {
    return shifted([=](int k) { return k >= from ? -s : 0.0; });
  };
  struct Case {
    const char* stream;
    std::function<double(int)> stamp;  // frame k's
    int count;
    std::vector<Kind> told;
    double step_s;            // how far the time went, by the first notice
    std::int64_t set_aside;   // by the first notice
    std::int64_t frames;      // rows stored
    std::int64_t first_kept;  // the frame the window starts with in the end
  };
  const double year = 365 * 86400.0;
  const Case cases[] = {
      {"a frame a year ahead",
       shifted([&](int k) { return k == 300 ? year : 0.0; }),
       600,
       {Kind::lied_ahead},
       year + period,
       1,
       599,
       0},
      {"two frames a year ahead",
       shifted([&](int k) { return k == 300 || k == 301 ? year : 0.0; }),
       600,
       {Kind::lied_ahead},
       year + period,
       2,
       598,
       0},
      {"a second less a frame a year ahead",
       shifted([&](int k) { return k >= 300 && k < 330 ? year : 0.0; }),
       600,
       {Kind::lied_ahead},
       year + period,
       30,
       570,
       0},
      {"the clock a year ahead",
       shifted([&](int k) { return k >= 300 ? year : 0.0; }),
       600,
       {Kind::went_ahead},
       year + period,
       0,
       600,
       300},
      {"the clock back one hour",
       back_from(300, 3600),
       600,
       {Kind::went_back},
       3600 - period,
       0,
       600,
       300},
      {"the clock back 5 s and half a frame every 10 s",
       shifted([](int k) { return -(5.0 + period / 2) * (k / 300); }),
       900,
       {Kind::went_back, Kind::went_back},
       5 - period / 2,
       0,
       900,
       600},
      {"a stuck FRACSEC",
       [](int k) { return 100.0 + k / 30; },
       300,
       {Kind::stood_still},
       0,
       5,
       10,
       0},
      {"a minute of frames lost",
       shifted([](int k) { return k >= 300 ? 60.0 : 0.0; }),
       600,
       {},
       0,
       0,
       600,
       0},
      {"two frames swapped",
       shifted([](int k) { return k == 100   ? period
                                  : k == 101 ? -period
                                             : 0.0; }),
       600,
       {},
       0,
       0,
       599,
       0},
      {"four frames a second and half a frame back",
       shifted([](int k) { return k >= 100 && k < 104 ? -1.0 - period / 2 : 0.0; }),
       600,
       {},
       0,
       0,
       596,
       0},
      {"four frames at the times of a second before, with their own values",
       [](int k) { return 100 + (k >= 100 && k < 104 ? k - 30 : k) * period; },
       600,
       {Kind::came_again},
       0,
       4,
       596,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream);
    LiveBuffer b({"a"}, 600, period);
    std::vector<LiveBuffer::TimeNotice> told;
    for (int k = 0; k < c.count; ++k) {
      b.append(c.stamp(k), row(k));
      for (const auto& n : b.take_time_notices()) told.push_back(n);
      ASSERT_EQ(b.frames + b.dropped_out_of_order, k + 1) << "each frame stored or dropped";
    }
    std::vector<Kind> kinds;
    for (const auto& n : told) kinds.push_back(n.kind);
    EXPECT_EQ(kinds, c.told);
    if (!told.empty()) {
      EXPECT_NEAR(told[0].step_s, c.step_s, 1e-6);
      EXPECT_EQ(told[0].set_aside, c.set_aside);
    }
    EXPECT_EQ(b.frames, c.frames);
    EXPECT_EQ(b.snapshot().data.front(), c.first_kept);
  }
}

// A peer at 30 frames a second that sends frames it sent before once more, byte for byte (a
// gateway re-sending its buffer): each frame the table holds already is dropped and counted;
// the rows go on, with no gap row and nothing to tell. Frames at times the table holds that
// come again with other values (a concentrator re-sending its buffer once late data came in,
// or with another status word) are dropped too, the first values kept, and told once for each
// stretch once the stream goes on; they never restart the rows, however long the stretch.
TEST(LiveBuffer, FramesTheTableHoldsComingAgainAreDroppedAndCounted) {
  constexpr double period = 1.0 / 30;
  struct Case {
    const char* stream;
    std::vector<int> sent;  // the frames, in the order they come
  };
  const auto sent = [](int frames, auto&& again_after) {
    std::vector<int> out;
    for (int k = 0; k < frames; ++k) {
      out.push_back(k);
      again_after(k, out);
    }
    return out;
  };
  const Case cases[] = {
      {"the last second once more every 20 s, for 75 s", sent(75 * 30,
                                                              [](int k, std::vector<int>& out) {
                                                                if ((k + 1) % 600 == 0)
                                                                  for (int j = k - 29; j <= k; ++j)
                                                                    out.push_back(j);
                                                              })},
      {"each frame twice", sent(600, [](int k, std::vector<int>& out) { out.push_back(k); })},
      {"the last second once more among the frames going on",
       sent(900,
            [](int k, std::vector<int>& out) {
              if (k >= 600 && k < 630) out.push_back(k - 30);
            })},
      {"ten frames of a minute ago", sent(3000,
                                          [](int k, std::vector<int>& out) {
                                            if (k == 2500)
                                              for (int j = 700; j < 710; ++j) out.push_back(j);
                                          })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream);
    LiveBuffer b({"a", "b"}, 600, period);
    for (const int k : c.sent) {
      // Every 50th frame carries no values: its NaNs are the same frame again too.
      const std::vector<double> values{double(k), -double(k)};
      b.append(100 + k * period,
               k % 50 == 7 ? std::nullopt : std::optional<std::span<const double>>(values));
    }
    const int distinct = *std::max_element(c.sent.begin(), c.sent.end()) + 1;
    EXPECT_FALSE(b.has_time_notices());
    EXPECT_EQ(b.frames, distinct);
    EXPECT_EQ(b.dropped_out_of_order, static_cast<std::int64_t>(c.sent.size()) - distinct);
    EXPECT_EQ(b.gaps, 0);
    const auto snap = b.snapshot();
    ASSERT_EQ(snap.rows(), static_cast<std::size_t>(distinct)) << "every row kept";
    EXPECT_EQ(snap.data[1], 1);
  }
  // Every 20 s the last 1, 1.5, 2 or 10 s once more with other values, for 75 s.
  for (const int again : {30, 45, 60, 300}) {
    SCOPED_TRACE(again);
    LiveBuffer b({"a"}, 600, period);
    std::vector<LiveBuffer::TimeNotice> told;
    for (int k = 0; k < 75 * 30; ++k) {
      b.append(100 + k * period, row(k));
      for (const auto& n : b.take_time_notices()) told.push_back(n);
      if ((k + 1) % 600 == 0)
        for (int j = k + 1 - again; j <= k; ++j) b.append(100 + j * period, row(-j));
    }
    ASSERT_EQ(told.size(), 3u) << "one notice for each stretch";
    for (const auto& n : told) {
      EXPECT_EQ(n.kind, LiveBuffer::TimeNotice::Kind::came_again);
      EXPECT_EQ(n.set_aside, again);
    }
    EXPECT_EQ(b.frames, 75 * 30);
    EXPECT_EQ(b.dropped_out_of_order, 3 * again);
    EXPECT_EQ(b.gaps, 0);
    const auto snap = b.snapshot();
    ASSERT_EQ(snap.rows(), 75u * 30) << "every row kept";
    for (std::size_t k = 0; k < snap.rows(); ++k)
      ASSERT_EQ(snap.data[k], double(k)) << "the first values stay, row " << k;
  }
}

// Datagrams of a 10 kHz stream, twenty of them come late behind newer ones: they are dropped,
// the rows go on.
TEST(LiveBuffer, ABurstOfLateFramesIsNoClockThatWentBack) {
  LiveBuffer b({"a"}, 1e9, 1e-4);
  // Frames 479 to 498 come after 499 to 518.
  const auto frame = [](int k) { return k < 479 ? k : k < 499 ? k + 20 : k < 519 ? k - 20 : k; };
  for (int k = 0; k < 1000; ++k) b.append(100 + frame(k) * 1e-4, row(frame(k)));
  EXPECT_FALSE(b.has_time_notices());
  EXPECT_EQ(b.dropped_out_of_order, 20);
  EXPECT_EQ(b.snapshot().data.front(), 0);
}

// Blocks of a relay whose clock steps back: once a second of rows has gone on behind the last
// row, the rows restart at their time, those rows kept. A block sent again is dropped.
TEST(LiveBuffer, ABlockWhoseTimeWentBackRestartsTheRows) {
  LiveBuffer b({"a"}, 1e9, 0.1);
  const std::vector<double> frac{0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9};
  const std::vector<double> values{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  b.append_block(5000, frac, values);
  b.append_block(5001, frac, values);
  const auto version = b.version();
  b.append_block(5001, frac, values);  // the same block again
  EXPECT_EQ(b.version(), version);
  EXPECT_EQ(b.dropped_out_of_order, 10);
  b.append_block(1401, frac, values);  // an hour back
  EXPECT_EQ(b.version(), version) << "a time that has not held yet";
  EXPECT_FALSE(b.has_time_notices());
  b.append_block(1402, frac, values);
  EXPECT_EQ(b.version(), version + 1);
  const auto told = b.take_time_notices();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].kind, LiveBuffer::TimeNotice::Kind::went_back);
  EXPECT_NEAR(told[0].step_s, 3600.9, 1e-9);
  EXPECT_EQ(told[0].set_aside, 0);
  const auto snap = b.snapshot();
  ASSERT_EQ(snap.rows(), 20u);
  EXPECT_DOUBLE_EQ(snap.t.front(), -3599.0);  // the origin stays: its times stay right
  EXPECT_EQ(b.frames, 40);
  EXPECT_EQ(b.dropped_out_of_order, 10);
}

// A block behind the last row is taken row by row, as frames of their own: a row is dropped
// where the first row the table holds at its instant has its values (NaN alike NaN, 0 alike
// -0). Each block must leave the buffer as its rows sent one by one would.
TEST(LiveBuffer, ABlockBehindTheLastRowDropsTheRowsTheTableHolds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double other_nan = -std::nan("7");
  // Held: at 0.25 (0, NaN); at 0.5 (2, 20), then (3, 30); at 3 (4, 40).
  const std::vector<double> held_frac{0.25, 0.5, 0.5, 3.0};
  const std::vector<double> held_values{0, 2, 3, 4, nan, 20, 30, 40};
  const std::vector<double> flood(64, 0.25);
  const struct {
    const char* what;
    std::vector<double> frac, a, b;
    std::int64_t dropped;  // held, set aside or waiting at a new time
  } cases[] = {
      {"a flood of copies of a held row", flood, std::vector<double>(64, 0.0),
       std::vector<double>(64, nan), 64},
      {"0 and -0, NaNs of other payloads",
       {0.25, 0.25, 0.25, 0.25},
       {0.0, -0.0, -0.0, 0.0},
       {nan, other_nan, nan, -nan},
       4},
      {"copies of the first row at an instant", {0.5, 0.5, 0.5}, {2, 2, 2}, {20, 20, 20}, 3},
      {"copies of the second row at an instant", {0.5, 0.5, 0.5}, {3, 3, 3}, {30, 30, 30}, 3},
      {"another value among the copies",
       {0.25, 0.25, 0.25, 0.25, 0.25},
       {0, 0, 7, 0, 0},
       {nan, nan, nan, nan, nan},
       5},
      {"a number where NaN is held", {0.25, 0.25, 0.25}, {0, 0, 0}, {nan, 1, nan}, 3},
      {"copies at two instants in turn",
       {0.25, 0.25, 0.5, 0.5, 0.25},
       {0, 0, 2, 2, 0},
       {nan, nan, 20, 20, nan},
       5},
      {"a held row, then rows it does not hold",
       {0.25, 0.25, 0.25, 0.25},
       {0, 5, 5, 5},
       {nan, 50, 50, 50},
       4},
      {"rows the table does not hold", {0.125, 0.125, 0.375}, {1, 1, 1}, {1, 1, 1}, 3},
      {"rows with other values at held rows' instants are no time that holds",
       {0.25, 0.25, 0.5, 1.0, 1.5, 2.0},
       {0, 9, 9, 9, 9, 9},
       {nan, 9, 9, 9, 9, 9},
       6},
      {"a second of rows at instants it does not hold starts a time that holds",
       {0.125, 0.375, 1.0, 1.5, 2.0},
       {9, 9, 9, 9, 9},
       {9, 9, 9, 9, 9},
       0},
  };
  const auto bits = [](const std::vector<double>& values) {
    std::vector<std::uint64_t> out;
    for (const double v : values) out.push_back(std::bit_cast<std::uint64_t>(v));
    return out;
  };
  for (const auto& c : cases) {
    LiveBuffer block({"a", "b"}, 600, 0.25);
    LiveBuffer one_by_one({"a", "b"}, 600, 0.25);
    block.append_block(100, held_frac, held_values);
    one_by_one.append_block(100, held_frac, held_values);
    const auto version = block.version();
    const auto version_one_by_one = one_by_one.version();
    std::vector<double> values = c.a;
    values.insert(values.end(), c.b.begin(), c.b.end());
    block.append_block(100, c.frac, values);
    for (std::size_t i = 0; i < c.frac.size(); ++i)
      one_by_one.append(100 + c.frac[i], std::vector<double>{c.a[i], c.b[i]});
    EXPECT_EQ(block.dropped_out_of_order, c.dropped) << c.what;
    EXPECT_EQ(block.dropped_out_of_order, one_by_one.dropped_out_of_order) << c.what;
    EXPECT_EQ(block.frames, one_by_one.frames) << c.what;
    EXPECT_EQ(block.gaps, one_by_one.gaps) << c.what;
    EXPECT_EQ(block.version() == version, one_by_one.version() == version_one_by_one) << c.what;
    EXPECT_EQ(block.take_time_notices().size(), one_by_one.take_time_notices().size()) << c.what;
    const auto snap = block.snapshot();
    const auto expected = one_by_one.snapshot();
    EXPECT_EQ(bits(snap.t), bits(expected.t)) << c.what;
    EXPECT_EQ(bits(snap.data), bits(expected.data)) << c.what;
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

// A buffer of one channel at a budget of rings of 32 pages, filled past it: row i has the value
// i at time i ms. Its rings hold the window and a sixteenth of them to spare.
struct AtTheRings {
  std::shared_ptr<LiveMemory> memory =
      std::make_shared<LiveMemory>(32 * ring_unit() * LiveBuffer::row_bytes(1));
  LiveBuffer buffer{{"a"}, 1e9, 0.001, memory};
  std::size_t next = 0;

  AtTheRings() { add(3 * buffer.max_rows()); }
  void add(std::size_t rows) {
    for (const std::size_t end = next + rows; next < end; ++next)
      buffer.append(static_cast<double>(next) * 0.001, row(static_cast<double>(next)));
  }
  std::size_t slack() const { return buffer.capacity() / LiveBuffer::step_part; }
};

// The rows a window shows, one after another, each with its own time and value; where the
// window goes past the end of the rings, its rows go on from their start.
::testing::AssertionResult shows_its_rows(const LiveBuffer::Window& w) {
  for (std::size_t j = 0; j < w.rows(); ++j) {
    const double v = w.values[0][0] + static_cast<double>(j);
    if (w.values[0][j] != v || w.t[j] != v * 0.001 || w.since_first[j] != v * 0.001)
      return ::testing::AssertionFailure() << "row " << j << " of " << w.rows();
  }
  return ::testing::AssertionSuccess();
}

// At the budget the rows go round rings: a reader that holds a window while the rows of a
// refresh arrive (less than the rings' slack) keeps its rows as they were, and no rows move to
// new arrays, round after round, while the newest rows wrap past the end of the rings and the
// window goes across it.
TEST(LiveBuffer, AtTheBudgetAWindowHeldForARefreshSurvivesTheRowsGoingRound) {
  if (!platform::MirroredRing::create(platform::MirroredRing::granularity()))
    GTEST_SKIP() << "no mirrored memory on this system";
  AtTheRings b;
  const std::size_t cap = b.buffer.capacity();
  ASSERT_EQ(cap % ring_unit(), 0u) << "the rows are in rings";
  EXPECT_EQ(b.memory->used(), cap * LiveBuffer::row_bytes(1)) << "the rings count as arrays";
  const std::int64_t dropped = b.buffer.dropped_for_budget.load();
  for (std::size_t round = 0; round < 6 * LiveBuffer::step_part; ++round) {
    const LiveBuffer::Window held = b.buffer.window();
    const std::vector<double> values(held.values[0].begin(), held.values[0].end());
    b.add(b.slack() / 2);
    ASSERT_EQ(std::vector<double>(held.values[0].begin(), held.values[0].end()), values)
        << "round " << round;
    ASSERT_TRUE(shows_its_rows(held)) << "round " << round;
    ASSERT_EQ(held.values[0].back(), static_cast<double>(b.next - 1 - b.slack() / 2));
    ASSERT_EQ(b.memory->used(), b.memory->held()) << "round " << round << ": nothing retiring";
    ASSERT_GE(held.rows(), cap - b.slack() - 1) << "the window stays at its largest";
  }
  EXPECT_EQ(b.buffer.capacity(), cap);
  EXPECT_EQ(b.buffer.dropped_for_budget.load() - dropped,
            static_cast<std::int64_t>(6 * LiveBuffer::step_part * (b.slack() / 2)))
      << "a row goes for each that comes";
  EXPECT_TRUE(shows_its_rows(b.buffer.window()));
}

// A stream whose clock went back restarts its rows anywhere in the rings, and they go round
// from there as ever.
TEST(LiveBuffer, RowsThatRestartInTheRingsGoRoundFromThere) {
  AtTheRings b;
  const std::size_t cap = b.buffer.capacity();
  b.next = 1000;  // a second after the first row, far behind the last
  b.add(2 * cap + cap / 3);
  const LiveBuffer::Window now = b.buffer.window();
  EXPECT_TRUE(shows_its_rows(now));
  EXPECT_EQ(now.values[0].back(), static_cast<double>(b.next - 1));
  EXPECT_EQ(b.buffer.capacity(), cap);
  const auto notices = b.buffer.take_time_notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].kind, LiveBuffer::TimeNotice::Kind::went_back);
}

// A reader that holds a window while more rows arrive than the rings spare keeps its rows: the
// buffer moves its window to new rings, and the held ones count as retiring until the reader
// lets go. Where the new rings share the memory of the rows they took over, only the rows the
// reader alone still shows (and the rings' slack) count beside the buffer's, and the window
// keeps all its rows as it moves, however often.
TEST(LiveBuffer, AtTheBudgetAWindowHeldTooLongKeepsItsRowsWhileTheBufferMovesOn) {
  AtTheRings b;
  LiveBuffer::Window held = b.buffer.window();
  const std::vector<double> values(held.values[0].begin(), held.values[0].end());
  const std::size_t row_bytes = LiveBuffer::row_bytes(1);
  for (int step = 0; step < 6; ++step) {
    b.add(b.slack() / 2);
    const LiveBuffer::Window now = b.buffer.window();
    EXPECT_TRUE(shows_its_rows(now));
    EXPECT_EQ(now.values[0].back(), static_cast<double>(b.next - 1));
    if (platform::MirroredRing::shares_memory()) {
      EXPECT_GE(now.rows(), held.rows()) << "step " << step << ": no rows dropped by a move";
      EXPECT_LE(b.memory->used() - b.memory->held(),
                (b.next - 1 - static_cast<std::size_t>(held.values[0].back()) + b.slack() +
                 2 * ring_unit()) *
                    row_bytes)
          << "step " << step;
    }
  }
  EXPECT_EQ(std::vector<double>(held.values[0].begin(), held.values[0].end()), values);
  EXPECT_TRUE(shows_its_rows(held));
  EXPECT_GT(b.memory->used(), b.memory->held()) << "the held rings are retiring";
  held = {};
  EXPECT_EQ(b.memory->used(), b.buffer.capacity() * LiveBuffer::row_bytes(1))
      << "the reader let go: only the buffer's rings count";
}

// A stream whose window does not fit, its tables shown and lines made of them (which the
// memory counts beside the arrays, a refresh's lines replacing the last's): as the budget is
// reached the oldest rows go a little at a time, also when more lines are plotted, and the
// window stays near the largest that fits. The tables of the same arrays count once.
TEST(LiveBuffer, AtTheBudgetTheWindowGivesBackALittleAtATime) {
  constexpr std::size_t budget = 4u << 20;
  auto memory = std::make_shared<LiveMemory>(budget);
  LiveBuffer b({"a", "b", "c", "d"}, 600.0, 0.001, memory);
  constexpr std::size_t line_bytes_per_row = 36;  // a line's points and pyramid
  std::vector<LiveBuffer::Window> tables;         // the file's, and the lines'
  std::shared_ptr<const void> lines;
  std::size_t last_rows = 0, fewest_after_full = 0, falls = 0;
  for (int i = 0; i < 400000; ++i) {
    b.append(1000.0 + i * 0.001, std::vector<double>{1.0 * i, 0, 0, 0});
    if (i % 200 != 199) continue;  // five refreshes a second of a 1 kHz stream
    const std::size_t plotted = i < 200000 ? 1 : 3;
    tables = {b.window(), b.window()};
    lines = nullptr;
    ASSERT_EQ(memory->used(), b.capacity() * LiveBuffer::row_bytes(4))
        << "after row " << i << ": the arrays two tables show count once";
    lines = LiveMemory::charge(memory, plotted * line_bytes_per_row * tables[0].rows());
    const std::size_t rows = tables[0].rows();
    if (last_rows > 0 && rows < last_rows) {
      ++falls;
      ASSERT_LE(last_rows - rows, last_rows / 8) << "after row " << i << ": a little at a time";
    }
    if (b.dropped_for_budget.load() > 0 && i > 100000 && i < 200000)
      fewest_after_full = fewest_after_full ? std::min(fewest_after_full, rows) : rows;
    last_rows = rows;
  }
  EXPECT_GT(falls, 0u);
  // One line of 36 bytes a row beside the arrays' 48 (and their room to grow): about 50,000
  // rows fit.
  EXPECT_GT(fewest_after_full, 30000u) << "the window stays near the largest that fits";
  EXPECT_LE(memory->held(), budget + budget / 8);
}

// Nine lines that together take more memory than the rows they are made of (their data and the
// room their next build takes), or less, each charged on its own while rows go on arriving
// between them and built of the table a refresh before: at the budget, each refresh grows the
// memory a little past it, and the buffer gives back only the rows that free that, with their share
// of the lines, once the lines were made of the rows it kept; so the window never falls by more
// than a few per cent at once.
TEST(LiveBuffer, AtTheBudgetTheRowsGivenBackFreeTheirShareOfTheLines) {
  // Plain arrays (where the system maps no ring) give rows back in larger steps at the budget.
  if (!platform::MirroredRing::create(platform::MirroredRing::granularity()))
    GTEST_SKIP() << "no mirrored memory on this system";
  constexpr std::size_t budget = 4u << 20;
  for (const std::size_t line_bytes_per_row : {4u, 16u, 48u}) {
    SCOPED_TRACE(line_bytes_per_row);
    auto memory = std::make_shared<LiveMemory>(budget);
    LiveBuffer b({"a", "b", "c", "d"}, 600.0, 0.001, memory);
    std::vector<std::shared_ptr<const void>> lines(9);
    LiveBuffer::Window table;
    int i = 0;
    const auto add = [&] {
      b.append(1000.0 + i * 0.001, std::vector<double>{1.0 * i, 0, 0, 0});
      ++i;
    };
    std::size_t last_rows = 0;
    double worst_fall = 0;
    while (i < 300000) {
      for (int k = 0; k < 200; ++k) add();  // five refreshes a second of a 1 kHz stream
      // The lines are built of the table before, while the next is taken.
      const std::size_t built_of = table.rows();
      table = b.window();
      const std::size_t rows = table.rows();
      for (auto& line : lines) {
        line = nullptr;
        line = LiveMemory::charge(memory, line_bytes_per_row * built_of);
        add();
      }
      if (b.dropped_for_budget.load() > 0 && rows < last_rows)
        worst_fall = std::max(worst_fall, 1.0 - static_cast<double>(rows) / last_rows);
      last_rows = rows;
    }
    EXPECT_GT(b.dropped_for_budget.load(), 0) << "the budget was reached";
    EXPECT_LE(worst_fall, 0.03);
    EXPECT_LE(memory->held(), budget + budget / 32);
  }
}

// Nine plotted lines, each charged on its own while rows go on arriving between them, as a
// refresh makes them one after another: the buffer gives back once per refresh of all of them,
// not once per line, so the window never falls by more than a small part at once.
TEST(LiveBuffer, ARefreshOfManyLinesGivesBackOnce) {
  constexpr std::size_t budget = 4u << 20;
  auto memory = std::make_shared<LiveMemory>(budget);
  LiveBuffer b({"a", "b", "c", "d"}, 600.0, 0.001, memory);
  constexpr std::size_t line_bytes_per_row = 8;
  std::vector<std::shared_ptr<const void>> lines(9);
  LiveBuffer::Window table;
  std::size_t last_rows = 0, fewest_after_full = 0;
  int i = 0;
  const auto add = [&] {
    b.append(1000.0 + i * 0.001, std::vector<double>{1.0 * i, 0, 0, 0});
    ++i;
  };
  while (i < 300000) {
    for (int k = 0; k < 200; ++k) add();  // five refreshes a second of a 1 kHz stream
    table = b.window();
    const std::size_t rows = table.rows();
    for (auto& line : lines) {
      line = nullptr;
      line = LiveMemory::charge(memory, line_bytes_per_row * rows);
      add();
    }
    if (last_rows > 0 && rows < last_rows) {
      ASSERT_LE(last_rows - rows, last_rows / 8) << "after row " << i << ": a little at a time";
    }
    if (b.dropped_for_budget.load() > 0)
      fewest_after_full = fewest_after_full ? std::min(fewest_after_full, rows) : rows;
    last_rows = rows;
  }
  // Nine lines of 8 bytes a row beside the arrays' 48 (and their room to grow): about 35,000
  // rows fit.
  EXPECT_GT(fewest_after_full, 30000u) << "the window stays near the largest that fits";
  EXPECT_LE(memory->held(), budget + budget / 8);
}

// Nine lines whose points grow a little past what the rows they are made of left room for
// (another level of their pyramids), refreshed five times a second or once every two seconds:
// the window gives back what does not fit at the pace of the stream's time, so that it falls by
// no more than a few per cent over the seconds between two looks at it, however many refreshes
// came in between, and the memory comes back to its budget. Before and after, the window takes
// no more rows than the lines made of them leave room for.
TEST(LiveBuffer, PastTheBudgetByALittleTheWindowFallsSlowlyAtAnyRefreshRate) {
  // Plain arrays, where rings cannot be made, give their rows back at once.
  if (!platform::MirroredRing::create(platform::MirroredRing::granularity()))
    GTEST_SKIP() << "no mirrored memory on this system";
  constexpr std::size_t budget = 16u << 20;
  constexpr double period = 0.001;
  for (const double refresh_s : {0.2, 0.5, 2.0}) {
    SCOPED_TRACE(refresh_s);
    auto memory = std::make_shared<LiveMemory>(budget);
    LiveBuffer b({"a", "b", "c", "d"}, 6000.0, period, memory);
    std::vector<std::shared_ptr<const void>> lines(9);
    LiveBuffer::Window table;
    int i = 0;
    const auto add = [&](double seconds) {
      for (const int end = i + static_cast<int>(seconds / period); i < end; ++i)
        b.append(1000.0 + i * period, std::vector<double>{1.0 * i, 0, 0, 0});
    };
    std::vector<std::size_t> rows_each_second;
    std::size_t most_held = 0;
    for (double t = 0; t < 1200; t += refresh_s) {
      const double line_bytes_per_row = t < 600 ? 87 : 100;
      // The table is taken, the lines are built of it while rows go on arriving, and each
      // replaces its last build.
      add(refresh_s / 2);
      table = b.window();
      add(refresh_s / 4);
      for (auto& line : lines) {
        line = nullptr;
        line = LiveMemory::charge(memory,
                                  static_cast<std::size_t>(line_bytes_per_row / 9 * table.rows()));
        add(refresh_s / 4 / 9);
      }
      while (rows_each_second.size() < t + refresh_s) rows_each_second.push_back(table.rows());
      if ((t > 300 && t < 600) || t > 900) most_held = std::max(most_held, memory->held());
    }
    ASSERT_GT(b.dropped_for_budget.load(), 0) << "the budget was reached";
    for (std::size_t s = 400; s + 5 < rows_each_second.size(); ++s) {
      const std::size_t before = rows_each_second[s], after = rows_each_second[s + 5];
      ASSERT_GE(after, before - before / 20)
          << "at " << s << " s: the window fell by " << before - after;
    }
    EXPECT_LE(most_held, budget + budget / 256)
        << "while the lines' share held still, the window took no more rows than fit";
    EXPECT_LE(memory->held(), budget + budget / 256) << "the memory came back to its budget";
    EXPECT_LT(rows_each_second.back(), rows_each_second[590]) << "the window gave back rows";
  }
}

// Readers on other threads hold windows while the rings go round many times under them: the
// rows of every window stay as they were until it is let go (and the writer takes no row a
// window still shows, which ThreadSanitizer would tell).
TEST(LiveBuffer, RingsGoRoundUnderWindowsThatReadersOnOtherThreadsHold) {
  test::RingUnderHeldWindows ring(1u << 20);
  const auto rows_per_round = static_cast<std::int64_t>(ring.buffer().max_rows());
  std::vector<std::thread> readers;
  for (const std::size_t keep : {1u, 6u}) {
    readers.emplace_back([&ring, keep, rows_per_round] {
      test::RingUnderHeldWindows::Held held;
      while (ring.rows_written() < 8 * rows_per_round) {
        ring.hold_next(held, keep);
        std::this_thread::yield();
      }
      ring.let_go(held);
    });
  }
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(ring.changed_windows(), 0u);
  EXPECT_GT(ring.buffer().dropped_for_budget.load(), 0) << "the rings went round";
}

}  // namespace
}  // namespace trazzo::live
