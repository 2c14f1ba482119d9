// Series transforms on a plot tab without a window: the apply path derives every state from
// the untouched data, "Link files" shares X factors within a tab, and every slider gesture
// or reset is one undo step.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "commands/bus.hpp"
#include "core/logging.hpp"
#include "core/scope_guard.hpp"
#include "document/model.hpp"
#include "gui/containers.hpp"
#include "gui/ui_queue.hpp"
#include "gui/widgets.hpp"
#include "plotting/commands/tab_command.hpp"
#include "plotting/commands/transform.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/drawn_series.hpp"
#include "plotting/drops/prepare.hpp"
#include "plotting/menus/series_drag.hpp"
#include "plotting/menus/transform_popup.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/structure_binding.hpp"
#include "plotting/transforms/series_transformer.hpp"
#include "plotting/transforms/transform_controls.hpp"
#include "plotting/transforms/transform_manager.hpp"
#include "support/fresh_document.hpp"
#include "support/log_capture.hpp"
#include "support/plotted_series.hpp"

namespace trazzo::plotting::transforms {
namespace {

using commands::bus;

std::vector<double> xs(const XYData& d) { return {d.x().begin(), d.x().end()}; }
std::vector<float> ys(const XYData& d) { return {d.y().begin(), d.y().end()}; }

class TransformManagerTest : public test::FreshDocumentTest {
 protected:
  void SetUp() override {
    install_series_edit();
    tab = std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot 1"));
    tab->change_subplot_count(3, 1);
  }

  TransformManager& manager() { return tab->transform_manager(); }
  PlotCell& cell(int i) { return *tab->plot_list()[i]; }

  // A series as a drop leaves it: data with its pyramid, its file row, its popup.
  std::shared_ptr<plot::PlotSeries> add_series(int i, const std::string& name,
                                               document::Id file = 0, TransformValues start = {},
                                               std::size_t points = 4) {
    std::vector<double> x(points);
    std::vector<float> y(points);
    for (std::size_t k = 0; k < points; ++k) {
      x[k] = static_cast<double>(k);
      y[k] = static_cast<float>(k % 5) + 1.0f;
    }
    auto line = plot_named_record(cell(i), name, name, drawn_series(x, y), start, file);
    settle();
    line->make_legend_popup();  // its sliders are there to be kept up
    return line;
  }

  // Runs the UI queue until every re-transform has come back.
  void settle() {
    for (int i = 0; i < 2000 && manager().busy(); ++i) {
      gui::ui::installed()->run_pending();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(manager().busy());
  }

  // A slider drag: press, live ticks, release.
  void drag(plot::PlotSeries& line, Factor factor, std::vector<double> ticks) {
    const TransformGesture start = begin_transform_gesture(*tab, line);
    for (const double v : ticks) manager().update_transform_and_apply(line, factor, v);
    commit_transform_gesture(*tab, line, start);
    settle();
  }

  static SeriesDrawDataPtr rec(const plot::PlotSeries& line) { return draw_data_of(line); }
  static TransformValues values(const plot::PlotSeries& line) { return series_transforms(line); }
  void apply(plot::PlotSeries& line, TransformValues v) {
    manager().apply_transform_values(line, v);
    settle();
  }

  std::shared_ptr<PlotTab> tab;
  const document::Id file = document::new_id();
};

TEST_F(TransformManagerTest, DataAreAlwaysDerivedFromTheUntouchedData) {
  auto line = add_series(0, "V");
  const auto untouched = rec(*line)->normal_series();
  apply(*line, {2, 1, 10, 3, 2, -1});
  EXPECT_EQ(xs(*rec(*line)->normal_series()), (std::vector<double>{10, 12, 14, 16}));
  EXPECT_EQ(ys(*rec(*line)->normal_series()), (std::vector<float>{0.5f, 2, 3.5f, 5}));
  // A, then B, then A again gives exactly the first A; identity gives the untouched data.
  const TransformValues a{1.1, 3, 0.7, 0.3, 7, 1e-3};
  apply(*line, a);
  const auto first = xs(*rec(*line)->normal_series());
  apply(*line, {-5, 0.5, 3, 2, 2, 2});
  apply(*line, a);
  EXPECT_EQ(xs(*rec(*line)->normal_series()), first);
  apply(*line, {});
  EXPECT_EQ(xs(*rec(*line)->normal_series()), xs(*untouched));
  EXPECT_EQ(rec(*line)->original_untransformed(), untouched);
}

TEST_F(TransformManagerTest, PyramidLevelsFollowFromTheUntransformedLevels) {
  auto line = add_series(0, "V", 0, {}, 20000);
  const auto built = rec(*line)->pyramid();
  ASSERT_GT(built->level_count(), 1u);
  apply(*line, {1, 1, 0, 2, 1, 0});
  EXPECT_EQ(rec(*line)->original_pyramid(), built);
  apply(*line, {1, 1, 0, 3, 1, 0});
  EXPECT_EQ(rec(*line)->original_pyramid(), built);  // kept once, never rewritten
  const auto pyramid = rec(*line)->pyramid();
  for (std::size_t k = 0; k < pyramid->level_count(); ++k)
    EXPECT_EQ(pyramid->levels[k]->y()[2], built->levels[k]->y()[2] * 3);  // 3 times, not 6
  // Level 0 is the full data itself: still one snapshot after a transform.
  EXPECT_EQ(rec(*line)->normal_series(), pyramid->finest());

  apply(*line, {-1, 1, 0, 1, 1, 0});
  EXPECT_EQ(rec(*line)->data_xmin, -19999.0);
  EXPECT_EQ(rec(*line)->data_xmax, 0.0);
  EXPECT_EQ(rec(*line)->pyramid()->finest()->x()[0], -19999.0);  // ascending for bisection
}

TEST_F(TransformManagerTest, DateTimeSeriesMoveWithTheTimeAxisAndTheScaleActsOnRelativeSeconds) {
  auto line = add_series(0, "V");
  auto metadata = std::make_shared<data::DatasetMetadata>();
  metadata->set_is_datetime(true);
  metadata->set_start_time(1000.0);
  rec(*line)->metadata = metadata;
  // Switching the time axis moves the series to absolute time and fits the axis to it.
  tab->set_time_series_enabled(true);
  settle();
  EXPECT_EQ(xs(*rec(*line)->normal_series()), (std::vector<double>{1000, 1001, 1002, 1003}));
  const auto& x_axis = cell(0).axis(plot::AxisSlot::X1);
  EXPECT_GE(x_axis.min(), 990.0);
  EXPECT_LE(x_axis.max(), 1010.0);
  EXPECT_GT(x_axis.max(), x_axis.min());
  apply(*line, {2, 1, 10, 1, 1, 0});
  EXPECT_EQ(xs(*rec(*line)->normal_series()), (std::vector<double>{1010, 1012, 1014, 1016}));
  tab->set_time_series_enabled(false);
  settle();
  EXPECT_EQ(xs(*rec(*line)->normal_series()), (std::vector<double>{10, 12, 14, 16}));
  EXPECT_LE(cell(0).axis(plot::AxisSlot::X1).max(), 100.0);
}

TEST_F(TransformManagerTest, RenamedSeriesRegistersAgainWithTheSameUntouchedData) {
  auto line = add_series(0, "V");
  apply(*line, {2, 1, 0, 1, 1, 0});
  const auto before = xs(*rec(*line)->normal_series());
  line->set_label("W");
  apply(*line, {2, 1, 0, 1, 1, 0});
  EXPECT_TRUE(series_transformer().contains(series_key(*line)));
  EXPECT_EQ(xs(*rec(*line)->normal_series()), before);
}

TEST_F(TransformManagerTest, UnregisteredKeyChangesNothing) {
  auto line = add_series(0, "V");
  const auto data = rec(*line)->normal_series();
  test::LogCapture log("DEBUG");
  manager().apply_base_transform("plot_none_0", *line, {});
  EXPECT_FALSE(manager().busy());
  EXPECT_EQ(rec(*line)->normal_series(), data);
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"warning Series plot_none_0 not found in transformer"});
}

TEST_F(TransformManagerTest, SeriesRebuiltWithFactorsIsDrawnTransformedAndSlidersShowThem) {
  auto line = add_series(0, "V", 0, {1, 0, 0, 1, 1, 5});
  EXPECT_EQ(ys(*rec(*line)->normal_series()), (std::vector<float>{6, 7, 8, 9}));
  auto slider = transform_slider(*line, all_factors[5]);
  ASSERT_TRUE(slider);
  EXPECT_EQ(slider->value, 5.0);
  auto divide = transform_slider(*line, all_factors[1]);
  EXPECT_EQ(divide->value, 0.0);  // a divisor of 0 is kept and shown
  EXPECT_EQ(values(*line).x_div, 0.0);
}

TEST_F(TransformManagerTest, PressAndReleaseWithoutChangeRecordsNothing) {
  auto line = add_series(0, "V");
  drag(*line, Factor::y_mult, {});
  drag(*line, Factor::y_mult, {2, 3, 1});  // away and back to exactly the start
  EXPECT_FALSE(bus().undo_label(tab->record_uid()));
}

TEST_F(TransformManagerTest, DragIsOneStepAndUndoRestoresAllSixFactors) {
  auto line = add_series(0, "V", 0, {1, 1, 2, 1, 1, 0});
  drag(*line, Factor::y_add, {0.1, 0.2, 0.3, 4});
  EXPECT_EQ(values(*line), (TransformValues{1, 1, 2, 1, 1, 4}));
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Transform Line");
  bus().undo(tab->record_uid());
  settle();
  EXPECT_FALSE(bus().undo_label(tab->record_uid()));  // the ticks left no steps of their own
  EXPECT_EQ(values(*line), (TransformValues{1, 1, 2, 1, 1, 0}));
  EXPECT_EQ(ys(*rec(*line)->normal_series()), (std::vector<float>{1, 2, 3, 4}));
  auto slider = transform_slider(*line, all_factors[5]);
  EXPECT_EQ(slider->value, 0.0);
  bus().redo(tab->record_uid());
  settle();
  EXPECT_EQ(values(*line).y_add, 4.0);
  EXPECT_EQ(slider->value, 4.0);
}

TEST_F(TransformManagerTest, LinkedXDragMovesTheWholeGroupAsOneStep) {
  auto a = add_series(0, "A", file);
  auto b = add_series(1, "B", file, {1, 1, 0, 7, 1, 0});
  auto c = add_series(2, "C", file);
  auto other = add_series(2, "Other", document::new_id());  // another entry of the same file
  switch_link_files(*tab, *a, true);
  EXPECT_FALSE(bus().undo_label(tab->record_uid()));  // already aligned: no step
  EXPECT_TRUE(series_files_linked(*b) && series_files_linked(*c));
  EXPECT_FALSE(series_files_linked(*other));

  drag(*a, Factor::x_mult, {1.5, 2});
  for (const auto& s : {a, b, c}) EXPECT_EQ(values(*s).x_mult, 2.0);
  EXPECT_EQ(values(*b).y_mult, 7.0);
  EXPECT_EQ(values(*other).x_mult, 1.0);
  EXPECT_EQ(xs(*rec(*c)->normal_series()), (std::vector<double>{0, 2, 4, 6}));
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Transform Linked Lines");
  bus().undo(tab->record_uid());
  settle();
  for (const auto& s : {a, b, c}) EXPECT_EQ(values(*s).x_mult, 1.0);
  EXPECT_EQ(values(*b).y_mult, 7.0);
  EXPECT_TRUE(series_files_linked(*b));  // the flag is no part of the step

  // A Y factor is never pushed; the step still names the linked series alone.
  drag(*a, Factor::y_add, {1});
  EXPECT_EQ(values(*b).y_add, 0.0);
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Transform Linked Lines");
}

TEST_F(TransformManagerTest, SwitchingLinkOnAlignsMembersInOneStepAndOffChangesOnlyFlags) {
  auto a = add_series(0, "A", file, {3, 1, 1, 1, 1, 0});
  auto b = add_series(1, "B", file, {1, 1, 0, 2, 1, 0});
  auto c = add_series(2, "C", file, {5, 1, 0, 1, 1, 0});
  auto box = link_files_box(*b);
  switch_link_files(*tab, *a, true);
  settle();
  EXPECT_TRUE(box->value);
  EXPECT_EQ(values(*b), (TransformValues{3, 1, 1, 2, 1, 0}));
  EXPECT_EQ(values(*c), (TransformValues{3, 1, 1, 1, 1, 0}));
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Transform Linked Lines");
  bus().undo(tab->record_uid());
  settle();
  EXPECT_EQ(values(*b), (TransformValues{1, 1, 0, 2, 1, 0}));
  EXPECT_EQ(values(*c), (TransformValues{5, 1, 0, 1, 1, 0}));
  bus().redo(tab->record_uid());
  settle();
  switch_link_files(*tab, *c, false);
  EXPECT_FALSE(series_files_linked(*a) || series_files_linked(*b) || series_files_linked(*c));
  EXPECT_FALSE(box->value);
  EXPECT_EQ(values(*b).x_mult, 3.0);
  EXPECT_EQ(bus().undo_label(tab->record_uid()),
            "Transform Linked Lines");  // from the redo, nothing new
}

TEST_F(TransformManagerTest, SeriesJoiningAFlaggedGroupTakesItsXFactors) {
  auto a = add_series(0, "A", file, {4, 2, 1, 1, 1, 0});
  switch_link_files(*tab, *a, true);
  auto joined = add_series(1, "B", file, {9, 9, 9, 2, 1, 0});
  EXPECT_EQ(values(*joined), (TransformValues{4, 2, 1, 2, 1, 0}));
  EXPECT_TRUE(series_files_linked(*joined));
  EXPECT_TRUE(link_files_box(*joined)->value);
  // A series that carries the flag already keeps its own factors.
  auto data = std::make_shared<SeriesDrawData>();
  data->set_normal_series(rec(*a)->original_untransformed());
  document::Series record;
  record.label = "C";
  record.transforms = TransformValues{7, 1, 0, 1, 1, 0};
  record.link_x_files = true;
  record.file = file;
  auto restored = plot_record(cell(2), std::move(record), std::move(data));
  settle();
  EXPECT_EQ(values(*restored).x_mult, 7.0);
}

TEST_F(TransformManagerTest, ResetIsOneStepForTheSeriesAndItsGroup) {
  auto a = add_series(0, "A", file);
  auto b = add_series(1, "B", file);
  reset_transform(*tab, *a);  // identity, not linked
  EXPECT_FALSE(bus().undo_label(tab->record_uid()));

  for (const auto& s : {a, b}) live_document().link_series_files(series_record_uid(*s), true);
  apply(*b, {2, 1, 0, 3, 1, 0});
  reset_transform(*tab, *a);
  settle();
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Reset Transformations");
  EXPECT_EQ(values(*b), (TransformValues{1, 1, 0, 3, 1, 0}));
  bus().undo(tab->record_uid());
  settle();
  EXPECT_EQ(values(*b), (TransformValues{2, 1, 0, 3, 1, 0}));
  EXPECT_EQ(transform_slider(*b, all_factors[0])->value, 2.0);

  // Every member already at identity X: a single-series step, still named the reset.
  bus().redo(tab->record_uid());
  settle();
  apply(*a, {1, 1, 0, 1, 1, 9});
  reset_transform(*tab, *a);
  settle();
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Reset Transformations");
  EXPECT_TRUE(values(*a).is_identity());
}

TEST_F(TransformManagerTest, UndoOfALinkedStepSkipsAMemberDeletedSince) {
  auto a = add_series(0, "A", file);
  auto b = add_series(1, "B", file);
  switch_link_files(*tab, *a, true);
  drag(*a, Factor::x_add, {5});
  live_document().remove_series(series_record_uid(*b));  // b leaves outside the history
  bus().undo(tab->record_uid());
  settle();
  EXPECT_EQ(values(*a).x_add, 0.0);
  EXPECT_EQ(xs(*rec(*b)->normal_series()).front(), 5.0) << "b's drawing is left as it was";
}

TEST_F(TransformManagerTest, TransformCommandsRefuseUnknownFieldsAndEmptyEntries) {
  auto a = add_series(0, "A");
  try {
    TransformLineCommand(live_document(), series_record_uid(*a), std::nullopt,
                         {{"z_mult", 1.0}, {"a", 2.0}, {"y_add", 1.0}});
    FAIL();
  } catch (const commands::CommandError& e) {
    EXPECT_STREQ(e.what(), "Unknown transform field(s): ['a', 'z_mult']");
  }
  try {
    TransformLinkedLinesCommand(live_document(), {});
    FAIL();
  } catch (const commands::CommandError& e) {
    EXPECT_STREQ(e.what(), "TransformLinkedLinesCommand needs entries");
  }
  // A command with some factors keeps the others as they were at its first do.
  apply(*a, {1, 1, 5, 1, 1, 0});
  bus().dispatch(tab_command<TransformLineCommand>(
      tab->record_uid(), series_record_uid(*a), std::nullopt, TransformChanges{{"y_mult", 2.0}}));
  settle();
  EXPECT_EQ(values(*a), (TransformValues{1, 1, 5, 2, 1, 0}));
}

TEST_F(TransformManagerTest, DeletedSeriesComeBackTransformedAndForgottenWithTheirTab) {
  auto a = add_series(0, "A", 0, {2, 1, 0, 1, 1, 0});
  bus().dispatch(tab_command<DeleteLineCommand>(tab->record_uid(), series_record_uid(*a)));
  bus().undo(tab->record_uid());
  settle();
  auto back = plot_lines(cell(0)).front();
  EXPECT_EQ(values(*back).x_mult, 2.0);
  EXPECT_EQ(xs(*rec(*back)->normal_series()), (std::vector<double>{0, 2, 4, 6}));
  const std::string key = series_key(*back);
  EXPECT_TRUE(series_transformer().contains(key));
  series_transformer().unregister_items(std::vector<std::uint64_t>{back->uid()});
  EXPECT_FALSE(series_transformer().contains(key));
}

}  // namespace
}  // namespace trazzo::plotting::transforms

namespace trazzo::plotting::transforms {
namespace {

TEST(SeriesTransformerLifetime, ClosingABookForgetsTheUntouchedDataOfItsSeries) {
  core::ScopedOverride colors(core::app().services<PlotBookServices>().book_colors, [] {
    return std::vector<ImVec4>{{1, 0, 0, 1}};
  });
  auto books = std::make_shared<gui::TabBar>("books");
  auto book = add_plot_book(*books);
  auto widget = subplot_of(*find_tab_bar(*book)->children().front());
  auto draw_data = std::make_shared<SeriesDrawData>();
  draw_data->set_normal_series(
      data::downsample::make_xy(std::vector<double>{0, 1}, std::vector<float>{1, 2}));
  auto line = plot_record(*widget->plot_list()[0], "V", draw_data, {2, 1, 0, 1, 1, 0});
  const std::string key = series_key(*line);
  EXPECT_TRUE(series_transformer().contains(key));
  close_tab(*book);
  EXPECT_FALSE(series_transformer().contains(key));
}

}  // namespace
}  // namespace trazzo::plotting::transforms
