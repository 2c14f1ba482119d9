// Confidence bands on a plot tab without a window: the window and width rule, creation and
// recalculation, the band commands with their undo and redo, and the upkeep that follows the
// base series (transforms, renames, axis moves, rebuilds) or removes a band.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "commands/bus.hpp"
#include "document/model.hpp"
#include "gui/containers.hpp"
#include "gui/ui_queue.hpp"
#include "gui/widgets.hpp"
#include "plotting/bands/band_binding.hpp"
#include "plotting/bands/band_legend_popup.hpp"
#include "plotting/bands/bands.hpp"
#include "plotting/cell_codec.hpp"
#include "plotting/commands/bands.hpp"
#include "plotting/commands/series_edit.hpp"
#include "plotting/commands/tab_command.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/drawn_series.hpp"
#include "plotting/drops/prepare.hpp"
#include "plotting/menus/band_popup.hpp"
#include "plotting/menus/series_drag.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/transforms/transform_manager.hpp"
#include "support/fresh_document.hpp"
#include "support/log_capture.hpp"
#include "support/plotted_series.hpp"

namespace trazzo::plotting {
namespace {

using commands::bus;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::size_t count_lines(const test::LogCapture& log, std::string_view text) {
  const auto lines = log.lines();
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(),
                    [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

BandArgs window(double percentage, double start, double end) {
  BandArgs args;
  args.percentage = percentage;
  args.start_time = start;
  args.end_time = end;
  return args;
}

// ---- the rule ----

TEST(BandWidth, PercentOfTheChangeOrTheAbsoluteAmount) {
  struct Case {
    const char* mode;
    double percentage;
    std::optional<double> absolute;
    double total_change;
    double width;
  };
  const Case cases[] = {
      {"absolute", 10, -0.5, 7.0, 0.5},  // the magnitude, whatever the change
      {"absolute", 10, std::nullopt, 3.0, 0.0},
      {"absolute", 10, 0.0, 3.0, 0.0},
      {"percent", 10, std::nullopt, 4.0, 0.4},
      {"percent", 25, std::nullopt, -2.0, -0.5},  // no magnitude taken here
      {"percent", 25, std::nullopt, 0.0, 0.0},
      {"Absolute", 50, 3.0, 2.0, 1.0},  // modes are matched exactly: this is percent
  };
  for (const Case& c : cases) {
    BandParams p;
    p.mode = c.mode;
    p.percentage = c.percentage;
    p.absolute = c.absolute;
    EXPECT_DOUBLE_EQ(band_width(p, c.total_change), c.width) << c.mode << " " << c.percentage;
  }
}

TEST(BandLabel, SeriesLabelPlusMinusTheWidth) {
  struct Case {
    const char* mode;
    double percentage;
    std::optional<double> absolute;
    const char* label;
  };
  const Case cases[] = {
      {"percent", 10.0, std::nullopt, "V1 \u00b110%"},
      {"percent", 12.3456, std::nullopt, "V1 \u00b112.35%"},
      {"percent", 0.5, std::nullopt, "V1 \u00b10.5%"},
      {"percent", 123456, std::nullopt, "V1 \u00b11.235e+05%"},
      {"percent", -5, std::nullopt, "V1 \u00b1-5%"},
      {"absolute", 10, 0.5, "V1 \u00b10.5"},
      {"absolute", 10, -2.0, "V1 \u00b12"},
      {"absolute", 10, 1234567.0, "V1 \u00b11.23457e+06"},
      {"absolute", 10, std::nullopt, "V1 \u00b10"},
  };
  for (const Case& c : cases) {
    BandParams p;
    p.mode = c.mode;
    p.percentage = c.percentage;
    p.absolute = c.absolute;
    EXPECT_EQ(band_label("V1", p), c.label);
  }
}

TEST(WindowChange, NearestSamplesOfBothEndsInEitherScan) {
  const std::vector<double> x{0, 1, 2, 3, 4};
  const std::vector<float> y{10, 12, 15, 11, 20};
  struct Case {
    double start, end;
    std::size_t first, last;
    double change;
  };
  const Case cases[] = {
      {1.0, 3.0, 1, 3, 1.0},   {-10.0, 10.0, 0, 4, 10.0},  // beyond the data: first and last sample
      {7.0, 9.0, 4, 4, 0.0},                               // wholly after the last sample
      {-9.0, -7.0, 0, 0, 0.0},                             // wholly before the first
      {3.0, 1.0, 1, 3, 1.0},  // a start after the end measures the swapped window
      {0.5, 2.5, 0, 2, 5.0},  // halfway between two samples: the earlier one
      {1.4, 1.6, 1, 2, 3.0},
  };
  for (const bool ascending : {true, false}) {
    for (const Case& c : cases) {
      const auto w = window_change(x, y, c.start, c.end, ascending);
      EXPECT_EQ(w.start_index, c.first) << c.start << " " << ascending;
      EXPECT_EQ(w.end_index, c.last) << c.end << " " << ascending;
      EXPECT_DOUBLE_EQ(w.total_change, c.change);
    }
  }
  const std::vector<float> with_nan{10, nan, 15, 11, 20};
  EXPECT_TRUE(std::isnan(window_change(x, with_nan, 1.0, 3.0, true).total_change));
}

// A band's parameters reach its document record and come back unchanged, each of them; a record
// given new parameters keeps its base series and uid and drops what it held as read.
TEST(BandRecordMapping, EveryParameterGoesToTheRecordAndBack) {
  const BandParams cases[] = {
      {},
      {1.5, 7.25, "absolute", 3.0, 0.4, true},
      {-2.0, 0.0, "percent", 12.5, std::nullopt, true},
  };
  for (const BandParams& params : cases) {
    const document::Band record = band_record_of(42, params);
    EXPECT_EQ(record.base_series, 42u);
    EXPECT_TRUE(record.base_series_label.empty()) << "the live document names it by uid";
    EXPECT_EQ(record.start_time, params.start_time);
    EXPECT_EQ(record.end_time, params.end_time);
    EXPECT_EQ(record.mode, params.mode);
    EXPECT_EQ(record.percentage, params.percentage);
    EXPECT_EQ(record.absolute, params.absolute);
    EXPECT_EQ(record.mask_enabled, params.mask_enabled);
    EXPECT_EQ(params_of(record), params);
    document::Band read;
    read.base_series_label = "Bus ## 2";
    read.as_read = Json{{"base_series_label", "Bus ## 2"}, {"percentage", 10}};
    read.unreadable = "its series 'Bus ## 2' is not in the cell";
    const document::Band given = with_params(read, params);
    EXPECT_EQ(given.uid, read.uid);
    EXPECT_EQ(given.base_series_label, "Bus ## 2");
    EXPECT_EQ(params_of(given), params);
    EXPECT_TRUE(given.as_read.is_null());
    EXPECT_FALSE(given.unreadable);
  }
}

TEST(BandValues, StoreChecksNamesAndKinds) {
  BandParams p;
  store_band_values(p, {{"percentage", 25.0},
                        {"absolute", BandValue{}},
                        {"mask_enabled", true},
                        {"start_time", 2.0}});
  EXPECT_EQ(p.percentage, 25.0);
  EXPECT_FALSE(p.absolute);
  EXPECT_TRUE(p.mask_enabled);
  EXPECT_EQ(band_values(p).at("start_time"), BandValue(2.0));
  EXPECT_THROW(store_band_values(p, {{"percentage", std::string("ten")}}), std::invalid_argument);
  EXPECT_THROW(store_band_values(p, {{"colour", 1.0}}), std::invalid_argument);
  EXPECT_EQ(p.percentage, 25.0) << "a refused store changes nothing";
}

// ---- on a plot tab ----

class BandsTest : public test::FreshDocumentTest {
 protected:
  void SetUp() override {
    install_series_edit();
    install_band_edit();
    tab = std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot 1"));
    tab->change_subplot_count(2, 1);
  }

  PlotCell& cell(int i = 0) { return *tab->plot_list()[i]; }

  // Y = x * x / 10 over X = 0 .. points - 1, shown over [0, points - 1].
  std::shared_ptr<plot::PlotSeries> add_series(const std::string& name, std::size_t points = 101,
                                               int at = 0) {
    std::vector<double> x(points);
    std::vector<float> y(points);
    for (std::size_t k = 0; k < points; ++k) {
      x[k] = static_cast<double>(k);
      y[k] = static_cast<float>(x[k] * x[k] / 10.0);
    }
    auto line = plot_named_record(cell(at), name, name, drawn_series(x, y));
    cell(at).plot_state().axis(plot::AxisSlot::X1).set_range(0, static_cast<double>(points - 1));
    return line;
  }

  std::shared_ptr<plot::PlotSeries> add(plot::PlotSeries& line, BandArgs args = {}) {
    return bound_band(
        std::any_cast<document::Id>(bus().dispatch(tab_command<AddConfidenceBandCommand>(
            tab->record_uid(), series_record_uid(line), std::move(args)))));
  }

  void configure(plot::PlotSeries& band, BandValues changes,
                 std::optional<BandValues> prev = std::nullopt) {
    bus().dispatch(tab_command<ConfigureConfidenceBandCommand>(
        tab->record_uid(), uid_of(band), std::move(prev), std::move(changes)));
  }

  static document::Id uid_of(const plot::PlotSeries& band) { return band_record(band)->record_uid; }
  static BandUserData& data(const plot::PlotSeries& band) { return *band_record(band); }
  static BandParams shown(const plot::PlotSeries& band) { return band_params(data(band)); }
  static std::size_t listed(const plot::PlotSeries& line) {
    return confidence_bands_of(line).size();
  }

  void settle_transforms() {
    for (int i = 0; i < 2000 && tab->transform_manager().busy(); ++i) {
      gui::ui::installed()->run_pending();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    gui::ui::installed()->run_pending();
  }

  std::shared_ptr<PlotTab> tab;
};

TEST_F(BandsTest, CreationTakesTheVisibleRangeAndTheBaseColour) {
  auto line = add_series("Voltage");
  line->color = plot::Rgba{10, 20, 30, 255};
  cell().plot_state().axis(plot::AxisSlot::X1).set_range(10, 20);
  auto band = add(*line);
  const auto& record = data(*band);
  EXPECT_EQ(live_document().band(uid_of(*band)).base_series, series_record_uid(*line));
  EXPECT_EQ(band_params(record).start_time, 10.0);
  EXPECT_EQ(band_params(record).end_time, 20.0);
  // Change from 10 (y 10) to 20 (y 40) is 30: ten percent of it.
  EXPECT_NEAR(record.band_width, 3.0, 1e-9);
  EXPECT_EQ(band->label(), "Voltage \u00b110%");
  EXPECT_EQ(band->fill, (plot::Rgba{10, 20, 30, 100}));
  EXPECT_EQ(listed(*line), 1u);
  ASSERT_TRUE(band->data());
  const auto& drawn = *band->data();
  ASSERT_FALSE(drawn.x.empty());
  EXPECT_NEAR(drawn.y2[0] - drawn.y[0], 6.0, 1e-4);
  // Zooming later does not move the stored window.
  cell().plot_state().axis(plot::AxisSlot::X1).set_range(0, 5);
  EXPECT_EQ(shown(*band).start_time, 10.0);
}

TEST_F(BandsTest, AWholeSeriesWindowResolvesToItsFirstAndLastSamples) {
  auto line = add_series("V");
  auto band = add(*line, window(10.0, 0.0, 0.0));
  recalculate_confidence_band(*tab, *band);
  EXPECT_EQ(shown(*band).start_time, 0.0) << "the first sample is at 0";
  EXPECT_EQ(shown(*band).end_time, 100.0);
  EXPECT_NEAR(data(*band).band_width, 100.0, 1e-6);  // 10 % of 0 .. 1000
}

TEST_F(BandsTest, MaskDrawsOnlyInsideTheWindow) {
  auto line = add_series("V");
  auto band = add(*line, window(10.0, 20.0, 40.0));
  configure(*band, {{"mask_enabled", true}});
  const auto shape = data(*band).downsample->shape.load();
  const auto drawn = downsampling::band_points(*shape->base->finest(), *shape);
  ASSERT_FALSE(drawn->x.empty());
  EXPECT_EQ(drawn->x.front(), 20.0);
  EXPECT_EQ(drawn->x.back(), 40.0);
  // What the band shows at once, before any pass: the window only.
  ASSERT_TRUE(band->data() && !band->data()->x.empty());
  EXPECT_GE(band->data()->x.front(), 20.0);
  EXPECT_LE(band->data()->x.back(), 40.0);
}

TEST_F(BandsTest, RefusalsAreLoggedAndCreateNothing) {
  test::LogCapture log("ERROR");
  auto empty = add_series("S");
  auto draw_data = draw_data_of(*empty);
  draw_data->set_normal_series(nullptr);
  EXPECT_THROW(add(*empty), commands::CommandError);
  EXPECT_EQ(count_lines(log, "Base series has no normal_series data"), 1u);
  EXPECT_EQ(listed(*empty), 0u);
  EXPECT_EQ(bus().undo_label(tab->record_uid()), std::nullopt);
}

TEST_F(BandsTest, AddUndoRedoBuildsANewBandUnderTheRecordsUid) {
  auto line = add_series("V");
  auto first = add(*line);
  const auto first_uid = uid_of(*first);
  ASSERT_TRUE(bus().undo(tab->record_uid()));
  EXPECT_EQ(listed(*line), 0u);
  EXPECT_TRUE(confidence_bands_of(*line).empty());
  ASSERT_TRUE(bus().redo(tab->record_uid()));
  auto again = bound_band(first_uid);
  ASSERT_TRUE(again);
  EXPECT_NE(again, first);
  EXPECT_EQ(listed(*line), 1u);
}

TEST_F(BandsTest, AdjustIsOneStepWhoseUndoRestoresTheValue) {
  auto line = add_series("V");
  auto band = add(*line, window(10.0, 10.0, 20.0));
  configure(*band, {{"percentage", 20.0}});
  EXPECT_EQ(shown(*band).percentage, 20.0);
  EXPECT_EQ(band->label(), "V \u00b120%");
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Adjust Confidence Band");
  bus().undo(tab->record_uid());
  EXPECT_EQ(shown(*band).percentage, 10.0);
  EXPECT_NEAR(data(*band).band_width, 3.0, 1e-9);
  bus().redo(tab->record_uid());
  EXPECT_EQ(shown(*band).percentage, 20.0);
}

TEST_F(BandsTest, AdjustAndAddRefuseBadArguments) {
  auto line = add_series("V");
  auto band = add(*line);
  const auto message = [&](BandValues changes) {
    try {
      ConfigureConfidenceBandCommand(live_document(), uid_of(*band), std::nullopt,
                                     std::move(changes));
    } catch (const commands::CommandError& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(message({{"colour", 1.0}, {"alpha", 1.0}, {"percentage", 5.0}}),
            "Unknown confidence band field(s): ['alpha', 'colour']. Valid fields: ['start_time', "
            "'end_time', "
            "'mode', 'percentage', 'absolute', 'mask_enabled']");
  EXPECT_EQ(message({}), "ConfigureConfidenceBandCommand needs at least one field");
  EXPECT_EQ(message({{"mode", std::string("absolute")}}),
            "An absolute band needs an 'absolute' value");
  EXPECT_EQ(message({{"mode", std::string("absolute")}, {"absolute", 0.0}}), "");
  EXPECT_EQ(message({{"mode", std::string("Percent")}}),
            "mode must be one of ['percent', 'absolute']");
  BandArgs absolute_without_amount;
  absolute_without_amount.mode = "absolute";
  EXPECT_THROW(
      AddConfidenceBandCommand(live_document(), series_record_uid(*line), absolute_without_amount),
      commands::CommandError);
  absolute_without_amount.absolute = -0.25;
  auto added = add(*line, absolute_without_amount);
  EXPECT_EQ(shown(*added).absolute, 0.25);
  EXPECT_EQ(data(*added).band_width, 0.25);
}

TEST_F(BandsTest, DeleteUndoRebuildsTheMaskedBandAndEarlierAdjustsReachIt) {
  auto line = add_series("V");
  auto band = add(*line, window(10.0, 10.0, 20.0));
  configure(*band, {{"percentage", 30.0}});
  configure(*band, {{"mask_enabled", true}});
  const auto uid = uid_of(*band);
  band->set_label("Hand-made");
  bus().dispatch(tab_command<DeleteConfidenceBandCommand>(tab->record_uid(), uid));
  EXPECT_EQ(listed(*line), 0u);
  bus().undo(tab->record_uid());
  auto back = bound_band(uid);
  ASSERT_TRUE(back);
  EXPECT_TRUE(shown(*back).mask_enabled);
  EXPECT_EQ(shown(*back).percentage, 30.0);
  EXPECT_EQ(shown(*back).start_time, 10.0);
  EXPECT_EQ(back->label(), "V \u00b130%") << "the generated label, not the hand-made one";
  bus().undo(tab->record_uid());  // the mask
  bus().undo(tab->record_uid());  // the percentage, on the rebuilt band
  EXPECT_EQ(shown(*bound_band(uid)).percentage, 10.0);
  EXPECT_FALSE(shown(*bound_band(uid)).mask_enabled);
}

TEST_F(BandsTest, UndoingADeleteGivesTheRecordBackInItsPlaceAmongTheCellsBands) {
  auto a = add_series("A");
  auto b = add_series("B");
  auto first = add(*a);
  add(*b);
  const auto saved = [&] {
    std::vector<std::string> labels;
    for (const auto& band : live_document().cell(cell(0).record_uid()).bands)
      labels.push_back(live_document().series(band.base_series).label);
    return labels;
  };
  ASSERT_EQ(saved(), (std::vector<std::string>{"A", "B"}));
  bus().dispatch(tab_command<DeleteConfidenceBandCommand>(tab->record_uid(), uid_of(*first)));
  EXPECT_EQ(saved(), (std::vector<std::string>{"B"}));
  bus().undo(tab->record_uid());
  EXPECT_EQ(saved(), (std::vector<std::string>{"A", "B"})) << "a save writes the bands as before";
  EXPECT_EQ(confidence_bands_of(*a).size(), 1u);
}

TEST_F(BandsTest, ModeSwitchFromThePopupKeepsTheWidth) {
  auto line = add_series("V");
  auto band = add(*line, window(10.0, 10.0, 20.0));
  auto radio = band_mode_controls(*band).mode;
  ASSERT_TRUE(radio);
  radio->value = 1;
  for (const auto& fn : radio->hooks.callback.fns()) fn(*radio);
  EXPECT_EQ(shown(*band).mode, "absolute");
  EXPECT_NEAR(*shown(*band).absolute, 3.0, 1e-9);
  EXPECT_NEAR(data(*band).band_width, 3.0, 1e-9);
  EXPECT_FALSE(band_mode_controls(*band).percent->parent()->show());
  EXPECT_TRUE(band_mode_controls(*band).absolute->parent()->show());
  bus().undo(tab->record_uid());
  EXPECT_EQ(shown(*band).mode, "percent");
  EXPECT_FALSE(shown(*band).absolute);
  EXPECT_EQ(radio->value, 0);
}

TEST_F(BandsTest, ASliderGestureIsOneUndoStep) {
  auto line = add_series("V");
  auto band = add(*line, window(10.0, 10.0, 20.0));
  auto slider = band_mode_controls(*band).percent;
  ASSERT_TRUE(slider);
  const auto fire = [&](const gui::Hook<>& hook) {
    for (const auto& fn : hook.fns()) fn(*slider);
  };
  fire(slider->hooks.activate);
  fire(slider->hooks.deactivate);
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Add Confidence Band")
      << "a click without a change records nothing";
  fire(slider->hooks.activate);
  for (const double v : {12.0, 18.0, 25.0}) {
    slider->value = v;
    fire(slider->hooks.callback);
  }
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Add Confidence Band")
      << "nothing while the slider is held";
  EXPECT_NEAR(data(*band).band_width, 7.5, 1e-9);
  fire(slider->hooks.deactivate);
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Adjust Confidence Band");
  bus().undo(tab->record_uid());
  EXPECT_EQ(shown(*band).percentage, 10.0);
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Add Confidence Band");
}

TEST_F(BandsTest, TheAbsoluteSliderStoresMagnitudesAtASpeedFromTheAxisSpan) {
  auto line = add_series("V");
  BandArgs absolute;
  absolute.mode = "absolute";
  absolute.absolute = 2.0;
  auto band = add(*line, absolute);
  auto slider = band_mode_controls(*band).absolute;
  ASSERT_TRUE(slider);
  EXPECT_FLOAT_EQ(slider->speed, 0.02f) << "a hundredth of the half-width at first";
  cell().plot_state().axis(plot::AxisSlot::Y1).set_range(-50, 150);
  for (const auto& fn : slider->hooks.activate.fns()) fn(*slider);
  EXPECT_FLOAT_EQ(slider->speed, 1.0f);
  slider->value = -3.0;
  for (const auto& fn : slider->hooks.callback.fns()) fn(*slider);
  for (const auto& fn : slider->hooks.deactivate.fns()) fn(*slider);
  EXPECT_EQ(shown(*band).absolute, 3.0);
  EXPECT_EQ(slider->value, 3.0);
  EXPECT_EQ(band->label(), "V ±3");
  bus().undo(tab->record_uid());
  EXPECT_EQ(shown(*band).absolute, 2.0);
}

TEST_F(BandsTest, RenameAndAxisMovesRelabelBandsHandMadeLabelsIncluded) {
  auto line = add_series("Voltage");
  auto percent = add(*line);
  BandArgs absolute;
  absolute.mode = "absolute";
  absolute.absolute = 0.5;
  auto fixed = add(*line, absolute);
  fixed->set_label("Tolerance");
  bus().dispatch(
      tab_command<RenameLineCommand>(tab->record_uid(), series_record_uid(*line), "Bus voltage"));
  EXPECT_EQ(percent->label(), "Bus voltage \u00b110%");
  EXPECT_EQ(fixed->label(), "Bus voltage \u00b10.5");
  bus().dispatch(
      tab_command<SetLineYAxisCommand>(tab->record_uid(), series_record_uid(*line), true));
  EXPECT_EQ(percent->label(), "Bus voltage on Y2 \u00b110%");
  EXPECT_EQ(fixed->y_axis, plot::AxisSlot::Y2);
  bus().undo(tab->record_uid());
  EXPECT_EQ(fixed->label(), "Bus voltage \u00b10.5");
}

TEST_F(BandsTest, DeletingKeepsTheOtherBandAndDropsAnEmptyList) {
  auto line = add_series("V");
  auto a = add(*line);
  auto b = add(*line);
  delete_confidence_band(*a);
  EXPECT_EQ(listed(*line), 1u);
  EXPECT_EQ(confidence_bands_of(*line).size(), 1u);
  delete_confidence_band(*b);
  EXPECT_TRUE(confidence_bands_of(*line).empty());
}

TEST_F(BandsTest, BandsFollowATransformOfTheirSeries) {
  test::LogCapture log("DEBUG");
  auto line = add_series("V");
  auto a = add(*line, window(10.0, 10.0, 20.0));
  add(*line, window(20.0, 10.0, 20.0));
  add(*line, window(30.0, 10.0, 20.0));
  TransformValues doubled;
  doubled.y_mult = 2.0;
  tab->transform_manager().apply_transform_values(*line, doubled);
  settle_transforms();
  EXPECT_NEAR(data(*a).band_width, 6.0, 1e-6);
  EXPECT_EQ(count_lines(log, "Updated confidence band after series transformation"), 3u);
}

TEST_F(BandsTest, BandsStayWithTheirSeriesThroughATypeChange) {
  auto line = add_series("V");
  auto band = add(*line, window(10.0, 10.0, 20.0));
  bus().dispatch(
      tab_command<ChangeSeriesTypeCommand>(tab->record_uid(), series_record_uid(*line), "stairs"));
  const auto stairs = find_series(*tab, commands::current(line->uid()));
  ASSERT_TRUE(stairs);
  EXPECT_EQ(band_base(data(*band)), series_record_uid(*stairs)) << "the series keeps its record";
  test::LogCapture log("ERROR");
  configure(*band, {{"percentage", 50.0}});
  EXPECT_EQ(count_lines(log, "Could not find base series"), 0u);
  EXPECT_NEAR(data(*band).band_width, 15.0, 1e-9);
}

TEST_F(BandsTest, ABandMovedWithItsSeriesToAnotherTabIsEditedThere) {
  auto line = add_series("V");
  auto band = add(*line, window(10.0, 10.0, 20.0));
  auto other = std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot 2"));
  bus().dispatch(tab_command<MoveLineCommand>(tab->record_uid(), series_record_uid(*line),
                                              other->plot_list()[0]->record_uid()));
  const auto moved = plot_lines(*other->plot_list()[0]);
  ASSERT_EQ(moved.size(), 1u);
  ASSERT_EQ(confidence_bands_of(*moved[0]), (std::vector<std::shared_ptr<plot::PlotSeries>>{band}));
  auto slider = band_mode_controls(*band).percent;
  for (const auto& fn : slider->hooks.activate.fns()) fn(*slider);
  slider->value = 40.0;
  for (const auto& fn : slider->hooks.callback.fns()) fn(*slider);
  for (const auto& fn : slider->hooks.deactivate.fns()) fn(*slider);
  EXPECT_NEAR(data(*band).band_width, 12.0, 1e-9) << "recalculated from the moved series";
  EXPECT_EQ(bus().undo_label(other->record_uid()), "Adjust Confidence Band");
  EXPECT_EQ(bus().undo_label(tab->record_uid()), "Move Line");
  other->cleanup_downsample();
}

TEST_F(BandsTest, AScatterDropsItsBandsAndTheLineGetsThemBack) {
  auto line = add_series("V");
  auto band = add(*line);
  bus().dispatch(
      tab_command<ChangeSeriesTypeCommand>(tab->record_uid(), series_record_uid(*line), "scatter"));
  EXPECT_EQ(band->parent(), nullptr) << "a scatter carries no bands";
  bus().undo(tab->record_uid());
  EXPECT_NE(band->parent(), nullptr) << "they come back with the line";
}

}  // namespace
}  // namespace trazzo::plotting
