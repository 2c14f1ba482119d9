// The virtual list's model over rows built without a window: logical and drawn show, the block
// model and its band query, spacers, apply, deactivation and tooltips.

#include <gtest/gtest.h>

#include "gui/containers.hpp"
#include "gui/ui_queue.hpp"
#include "gui/virtual_list.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"

namespace trazzo::gui {
namespace {

// The two kinds of lines of a nested list: a header and the rows under it.
class Header : public CollapsingHeader, public VirtualLine {
 public:
  using CollapsingHeader::CollapsingHeader;
  using VirtualLine::set_show;
  using VirtualLine::show;

 protected:
  void draw_content() override {}
};

class Row : public Selectable, public VirtualLine {
 public:
  using Selectable::Selectable;
  using VirtualLine::set_show;
  using VirtualLine::show;
};

std::vector<std::string> labels(const std::vector<WantedLine>& lines) {
  std::vector<std::string> out;
  for (const auto& w : lines)
    out.push_back(w.line.item->label() + "@" + std::to_string(static_cast<int>(w.y)));
  return out;
}

class VirtualListModelTest : public ::testing::Test {
 protected:
  // A nested list whose headers are 24 high and rows 20, at scale 1.
  VirtualListModelTest() : list(nullptr, area, true) {
    list.pitch[typeid(Header)] = 24;
    list.pitch[typeid(Row)] = 20;
  }

  std::shared_ptr<Header> add_file(const std::string& name, int rows, bool open = true) {
    auto header = area->add<Header>(name);
    for (int i = 0; i < rows; ++i) header->add<Row>(name + ":" + std::to_string(i))->set_show(open);
    return header;
  }
  bool rebuild(const std::unordered_set<std::uint64_t>& dirty = {}) {
    auto children = area->children();
    return list.rebuild(children, dirty);
  }
  // The series rows of a header (its children shift once an inner spacer is placed).
  static Row& child(const std::shared_ptr<Header>& header, std::size_t i) {
    std::vector<Row*> rows;
    for (const auto& c : header->children())
      if (auto* row = dynamic_cast<Row*>(c.get())) rows.push_back(row);
    return *rows.at(i);
  }

  ScopedUiQueue ui_thread;
  std::shared_ptr<ChildWindow> area = std::make_shared<ChildWindow>("area");
  VirtualList list;
};

TEST(VirtualLineTest, LogicalShowDrivesTheDrawnStateOnlyWhenItChanges) {
  ScopedUiQueue ui_thread;
  Row row("row");
  EXPECT_TRUE(row.show());
  row.set_show(true);
  EXPECT_TRUE(drawn(row));

  row.set_show(false);  // hides within the call
  EXPECT_FALSE(row.show());
  EXPECT_FALSE(drawn(row));
}

TEST_F(VirtualListModelTest, ARowShownOutsideTheRegionStaysUndrawnUntilPlaced) {
  auto header = add_file("a", 200);
  Row& far_row = child(header, 150);
  EXPECT_TRUE(drawn(far_row));  // never placed: counts as in view
  ASSERT_TRUE(rebuild());
  list.apply(0, 100);
  EXPECT_FALSE(drawn(far_row));
  far_row.set_show(false);
  far_row.set_show(true);
  EXPECT_TRUE(far_row.show());
  EXPECT_FALSE(drawn(far_row));
}

TEST_F(VirtualListModelTest, RelayoutGivesEveryBlockItsTopAndPitches) {
  ASSERT_TRUE(rebuild());
  EXPECT_TRUE(list.ys.empty());
  EXPECT_EQ(list.total, 0.0);

  add_file("a", 3);
  ASSERT_TRUE(rebuild());
  ASSERT_EQ(list.blocks.size(), 1u);
  EXPECT_EQ(list.blocks[0]->pitch, 24);
  EXPECT_EQ(list.blocks[0]->row_pitch, 20);
  EXPECT_EQ(list.ys, std::vector<double>{0.0});
  EXPECT_EQ(list.total, 84.0);

  add_file("b", 0);
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(list.ys, (std::vector<double>{0.0, 84.0}));
  EXPECT_EQ(list.blocks[1]->height(), 24);  // a block without rows is its pitch
  EXPECT_EQ(list.total, 108.0);
}

TEST_F(VirtualListModelTest, BandQueryAnswersTheLinesOfTheBandInFlowOrder) {
  add_file("a", 3);
  ASSERT_TRUE(rebuild());
  struct Case {
    double lo, hi;
    std::vector<std::string> lines;
    std::optional<double> inner_gap;
  };
  const Case cases[] = {
      {50, 200, {"a@0", "a:1@44", "a:2@64"}, 20.0},
      {30, 200, {"a@0", "a:0@24", "a:1@44", "a:2@64"}, std::nullopt},
      {24,
       43,
       {"a@0", "a:0@24"},
       std::nullopt},  // the header's line ends at 24, row 0 is in the band
      {0, 24, {"a@0", "a:0@24"}, std::nullopt},  // a row whose top equals hi is answered
      {84, 300, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lo) + ".." + std::to_string(c.hi));
    const Wanted w = list.wanted(c.lo, c.hi);
    EXPECT_EQ(labels(w.lines), c.lines);
    ASSERT_EQ(w.inner.has_value(), c.inner_gap.has_value());
    if (w.inner) {
      EXPECT_EQ(w.inner->second, *c.inner_gap);
    }
  }
}

TEST_F(VirtualListModelTest, BandQueryEdgesOfTopLevelLines) {
  for (const char* name : {"a", "b", "c"}) add_file(name, 0);
  ASSERT_TRUE(rebuild());
  // A top-level line whose top equals hi is not answered; one that ends exactly at lo neither.
  EXPECT_EQ(labels(list.wanted(24, 48).lines), std::vector<std::string>{"b@24"});
  EXPECT_EQ(labels(list.wanted(0, 0.5).lines), std::vector<std::string>{"a@0"});
  EXPECT_TRUE(VirtualList(nullptr, area, true).wanted(0, 100).lines.empty());
}

TEST_F(VirtualListModelTest, BandQueryOfTenThousandRowsVisitsOnlyTheBand) {
  add_file("big", 10000);
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(list.total, 24 + 10000 * 20.0);
  const Wanted w = list.wanted(100000, 100100);
  ASSERT_EQ(w.lines.size(), 7u);  // the header, drawn above the band for its rows, and 6 rows
  EXPECT_EQ(w.lines[1].y, 24 + 4998 * 20.0);
  EXPECT_EQ(w.inner->second, 4998 * 20.0);
}

TEST_F(VirtualListModelTest, RebuildRefusesShownItemsItCannotModel) {
  add_file("a", 1);
  ASSERT_TRUE(rebuild());
  auto stranger = area->add<gui::Text>("stranger");
  EXPECT_FALSE(rebuild());
  EXPECT_EQ(list.blocks.size(), 1u);  // the previous model stays
  stranger->set_show(false);
  EXPECT_TRUE(rebuild());
  area->add<gui::Tooltip>("tip");
  area->add<gui::Popup>("menu");  // takes no room in the flow
  EXPECT_TRUE(rebuild());
  EXPECT_EQ(list.tips.size(), 1u);
}

TEST_F(VirtualListModelTest, HiddenLineGetsItsBlockBackUnlessDirty) {
  auto a = add_file("a", 2);
  add_file("b", 2);
  ASSERT_TRUE(rebuild());
  const BlockPtr original = list.blocks[0];
  a->set_show(false);
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(list.blocks.size(), 1u);
  EXPECT_EQ(list.cache.count(a->uid()), 1u);  // kept for later

  a->set_show(true);
  list.fresh.clear();
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(list.blocks[0], original);
  ASSERT_EQ(list.fresh.size(), 1u);
  EXPECT_EQ(list.fresh[0], original);

  child(a, 0).set_show(false);
  ASSERT_TRUE(rebuild({a->uid()}));
  EXPECT_NE(list.blocks[0], original);
  EXPECT_EQ(list.blocks[0]->rows.size(), 1u);  // rows read again
}

TEST_F(VirtualListModelTest, RowsAreOnlyReadForShownHeadersOfNestedLists) {
  auto a = add_file("a", 3);
  EXPECT_EQ(list.rows_of({a, a.get()}).size(), 3u);
  a->set_show(false);
  EXPECT_TRUE(list.rows_of({a, a.get()}).empty());
  a->set_show(true);
  VirtualList flat(nullptr, area, false);
  EXPECT_TRUE(flat.rows_of({a, a.get()}).empty());
}

TEST_F(VirtualListModelTest, PitchFallsBackToTheDefaultTimesScale) {
  VirtualList fresh_list(nullptr, area, true);
  Row row("row");
  EXPECT_EQ(fresh_list.pitch_of(row), default_pitch);
  EXPECT_EQ(fresh_list.pitch_of(row, 17.0), 17.0);
  fresh_list.measured_scale = 1.5;
  EXPECT_EQ(fresh_list.pitch_of(row, 0.0), 30.0);
  fresh_list.pitch[typeid(Row)] = 22;
  EXPECT_EQ(fresh_list.pitch_of(row, 17.0), 22.0);  // a learned pitch wins over the fallback
}

TEST_F(VirtualListModelTest, SpacerTakesTheGapLessItsSpacing) {
  add_file("a", 0);
  list.place(SpacerKind::top, 0.4, *area);
  ASSERT_TRUE(list.top);
  EXPECT_FALSE(drawn(*list.top));

  list.place(SpacerKind::top, 104.0, *area);
  EXPECT_EQ(area->children().front(), list.top);
  EXPECT_TRUE(drawn(*list.top));
  EXPECT_FLOAT_EQ(list.top->size.y, 100.0f);  // the default offset: 4 at scale 1
  EXPECT_EQ(list.sp_units[SpacerKind::top], 100.0);
  EXPECT_EQ(*list.sp_off[SpacerKind::top], 4.0);

  list.place(SpacerKind::top, 0.5, *area);
  EXPECT_FLOAT_EQ(list.top->size.y, 0.01f);

  list.place(SpacerKind::bottom, 50.0, *area, true);
  EXPECT_EQ(area->children().back(), list.bottom);
  EXPECT_EQ(area->children().front(), list.top);
  list.top->remove();  // a released spacer is made anew
  auto released = list.top;
  EXPECT_NE(list.spacer(SpacerKind::top), released);
  EXPECT_FALSE(list.is_spacer(*released));
}

TEST_F(VirtualListModelTest, ApplyDrawsTheRegionAndStandsInForTheRest) {
  auto a = add_file("a", 100);
  auto b = add_file("b", 0);
  ASSERT_TRUE(rebuild());
  list.apply(-100, 200);  // header, rows 0..8
  EXPECT_TRUE(drawn(*a));
  EXPECT_TRUE(drawn(child(a, 8)));
  EXPECT_FALSE(drawn(child(a, 9)));
  EXPECT_FALSE(drawn(*b));
  EXPECT_EQ(list.covered, (std::pair{0.0, 200.0}));
  EXPECT_FALSE(drawn(*list.top));  // nothing above the region
  EXPECT_TRUE(drawn(*list.bottom));
  EXPECT_FLOAT_EQ(list.bottom->size.y, static_cast<float>(list.total - (24 + 9 * 20) - 4));

  list.apply(1000, 1100);  // the header stays for its rows, the rows above become a gap
  EXPECT_TRUE(drawn(*a));
  EXPECT_FALSE(drawn(child(a, 8)));
  EXPECT_FALSE(drawn(child(a, 47)));
  EXPECT_TRUE(drawn(child(a, 48)));
  EXPECT_TRUE(drawn(child(a, 53)));
  EXPECT_FALSE(drawn(child(a, 54)));
  ASSERT_TRUE(list.inner);
  EXPECT_EQ(list.inner->parent(), a.get());
  EXPECT_EQ(a->children().front(), list.inner);
  EXPECT_EQ(list.gaps[SpacerKind::inner].first, 48 * 20.0);
  EXPECT_EQ(list.gaps[SpacerKind::inner].second.get(), &child(a, 48));

  list.apply(0, 100);
  EXPECT_FALSE(drawn(*list.inner));
  EXPECT_FALSE(list.gaps.contains(SpacerKind::inner));
}

TEST_F(VirtualListModelTest, LinesOfFreshBlocksOutsideTheRegionLeaveTheView) {
  auto a = add_file("a", 0);
  ASSERT_TRUE(rebuild());
  list.apply(0, 10);
  auto far = add_file("far", 0);  // placed nowhere yet: in view by default
  auto hidden = add_file("hidden", 0);
  hidden->set_show(false);
  list.pitch[typeid(Header)] = 500;
  list.fresh.clear();
  ASSERT_TRUE(rebuild());
  list.apply(0, 10);
  EXPECT_TRUE(drawn(*a));
  EXPECT_FALSE(far->in_view());
  EXPECT_FALSE(drawn(*far));
  EXPECT_TRUE(hidden->in_view());  // not modelled: its own show decides
}

TEST_F(VirtualListModelTest, DeactivationDrawsEveryLineByItsShowAgain) {
  auto a = add_file("a", 100);
  ASSERT_TRUE(rebuild());
  list.active = true;
  list.apply(0, 100);
  Row& hidden_row = child(a, 99);
  ASSERT_FALSE(drawn(hidden_row));
  hidden_row.set_show(false);

  EXPECT_TRUE(list.deactivate());
  EXPECT_TRUE(drawn(child(a, 98)));
  EXPECT_TRUE(hidden_row.in_view());
  EXPECT_FALSE(drawn(hidden_row));
  EXPECT_FALSE(drawn(*list.bottom));
  EXPECT_EQ(list.bottom->parent(), area.get());  // stays attached
  EXPECT_FALSE(list.covered);
  EXPECT_FALSE(list.deactivate());
}

TEST_F(VirtualListModelTest, RowTooltipsFollowTheirRows) {
  auto a = add_file("a", 100);
  auto tip = a->add<gui::Tooltip>("tip");
  tip->target = a->children()[60];
  auto second = a->add<gui::Tooltip>("second");
  second->target = a->children()[60];
  auto stray = a->add<gui::Tooltip>("stray");  // no target: never touched
  ASSERT_TRUE(rebuild());
  list.apply(0, 100);
  EXPECT_FALSE(drawn(*tip));
  EXPECT_FALSE(drawn(*second));
  EXPECT_TRUE(drawn(*stray));
  list.apply(1100, 1300);
  EXPECT_TRUE(drawn(*tip));
  EXPECT_TRUE(drawn(*second));
  list.apply(0, 100);
  EXPECT_FALSE(drawn(*tip));
  EXPECT_TRUE(tips_by_target({}).empty());
}

}  // namespace
}  // namespace trazzo::gui
