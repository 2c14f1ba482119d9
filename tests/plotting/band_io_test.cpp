// The saved form of a cell's confidence bands: what each band writes, and the bands rebuilt
// from the records on the series of another tab, bad records included.

#include <algorithm>

#include <gtest/gtest.h>

#include "document/model.hpp"
#include "document/saved_records.hpp"
#include "gui/containers.hpp"
#include "plotting/bands/band_binding.hpp"
#include "plotting/bands/band_io.hpp"
#include "plotting/bands/bands.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/draw_data.hpp"
#include "plotting/series/series_items.hpp"
#include "support/cell_records.hpp"
#include "support/fresh_document.hpp"
#include "support/log_capture.hpp"
#include "support/plotted_series.hpp"

namespace trazzo::plotting {
namespace {

// The live document's record of a cell, which a capture reads.
const document::Cell& record_of(const PlotCell& cell) {
  return live_document().cell(cell.record_uid());
}

// The band records of a cell, as a save writes them beside the cell's series.
Json captured(const PlotCell& cell) {
  return test::as_json(document::saved_bands(record_of(cell), record_of(cell).series));
}

// Loads `records`, the bands of a saved cell, into `cell`'s record, as a load holds them
// (`series_at`: the uid of the record of each of the saved cell's series, by its place), and
// shows them.
std::vector<std::string> rebuild(PlotCell& cell, const Json& records,
                                 const std::vector<document::Id>& series_at = {}) {
  document::Cell saved;
  saved.bands = test::read_band_list(records);
  auto& model = live_document();
  for (document::Band& band : loaded_bands(saved, series_at, model.cell(cell.record_uid())))
    model.add_band(cell.record_uid(), std::move(band));
  return show_held_bands(cell);
}

bool logged(const test::LogCapture& log, std::string_view text) {
  const auto lines = log.lines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const auto& l) { return l.find(text) != std::string::npos; });
}

class BandIoTest : public test::FreshDocumentTest {
 protected:
  std::shared_ptr<PlotTab> new_tab() {
    auto tab = std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot"));
    tab->change_subplot_count(1, 1);
    return tab;
  }

  static std::shared_ptr<plot::PlotSeries> add_series(PlotCell& cell, const std::string& name,
                                                      SeriesType type = SeriesType::Line) {
    std::vector<double> x(50);
    std::vector<float> y(50);
    for (std::size_t k = 0; k < x.size(); ++k) {
      x[k] = static_cast<double>(k);
      y[k] = static_cast<float>(2 * k);
    }
    const auto built = build_series_pyramid(x, y);
    auto draw_data = std::make_shared<SeriesDrawData>();
    draw_data->set_pyramid(built.pyramid);
    draw_data->set_normal_series(built.normal_series);
    document::Series shown;
    shown.label = name;
    shown.display_name = name;
    shown.series_type = type;
    shown.transforms = TransformValues{};
    return plot_record(cell, std::move(shown), draw_data);
  }
};

TEST_F(BandIoTest, BandsRoundTripOnTheSeriesOfTheSameLabel) {
  auto source = new_tab();
  auto& cell = *source->plot_list()[0];
  auto voltage = add_series(cell, "Voltage");
  BandArgs percent;
  percent.percentage = 20.0;
  percent.start_time = 5.0;
  percent.end_time = 15.0;
  add_confidence_band(*source, *voltage, percent);
  BandArgs absolute;
  absolute.mode = "absolute";
  absolute.absolute = 0.5;
  absolute.start_time = 10.0;
  absolute.end_time = 30.0;
  add_confidence_band(*source, *voltage, absolute);
  auto masked = confidence_bands_of(*voltage).back();
  BandParams mask_on = band_params(*band_record(*masked));
  mask_on.mask_enabled = true;
  write_band_params(*masked, mask_on);
  recalculate_confidence_band(*source, *masked);
  masked->set_label("Typed by hand");

  const Json records = captured(cell);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], Json({{"base_series_label", "Voltage"},
                              {"base_series_index", 0},
                              {"percentage", 20.0},
                              {"mode", "percent"},
                              {"absolute", nullptr},
                              {"start_time", 5.0},
                              {"end_time", 15.0},
                              {"mask_enabled", false}}));
  EXPECT_EQ(records[1]["mode"], "absolute");
  EXPECT_EQ(records[1]["absolute"], 0.5);
  EXPECT_EQ(records[1]["mask_enabled"], true);

  auto target = new_tab();
  auto& copy = *target->plot_list()[0];
  auto rebuilt = add_series(copy, "Voltage");
  rebuild(copy, records);
  const auto bands = confidence_bands_of(*rebuilt);
  ASSERT_EQ(bands.size(), 2u);
  const auto shown = [](const plot::PlotSeries& band) { return band_params(*band_record(band)); };
  EXPECT_EQ(shown(*bands[0]), shown(*confidence_bands_of(*voltage)[0]));
  EXPECT_EQ(shown(*bands[1]), shown(*masked));
  EXPECT_EQ(bands[1]->label(), "Voltage \u00b10.5")
      << "a band carries the generated label after a load";
  for (const document::Band& band : live_document().cell(copy.record_uid()).bands)
    EXPECT_EQ(band.base_series, series_record_uid(*rebuilt)) << "a rebuilt record names its series";
}

// Two series of one label: a band names its own by its place among the cell's series, and goes
// back around that one; a place that holds a series of another label (a file edited by hand)
// gives way to the label, as does a file that names no place.
TEST_F(BandIoTest, ABandOnTheSecondOfTwoSeriesOfOneLabelGoesBackAroundTheSecond) {
  auto source = new_tab();
  auto& cell = *source->plot_list()[0];
  add_series(cell, "Twin");
  auto second = add_series(cell, "Twin");
  add_confidence_band(*source, *second, {});
  const Json records = captured(cell);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["base_series_label"], "Twin");
  EXPECT_EQ(records[0]["base_series_index"], 1);

  const struct {
    const char* what;
    Json records;
    std::size_t around;  // the rebuilt series the band goes around
  } cases[] = {
      {"its place", records, 1},
      {"a place holding another label",
       Json::array({{{"base_series_label", "Twin"}, {"base_series_index", 2}}}), 0},
      {"a place no series holds",
       Json::array({{{"base_series_label", "Twin"}, {"base_series_index", 9}}}), 0},
      {"no place", Json::array({{{"base_series_label", "Twin"}}}), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto target = new_tab();
    auto& copy = *target->plot_list()[0];
    const std::vector<std::shared_ptr<plot::PlotSeries>> rebuilt = {
        add_series(copy, "Twin"), add_series(copy, "Twin"), add_series(copy, "Other")};
    std::vector<document::Id> series_at;
    for (const auto& series : rebuilt) series_at.push_back(series_record_uid(*series));
    EXPECT_TRUE(rebuild(copy, c.records, series_at).empty());
    for (std::size_t k = 0; k < rebuilt.size(); ++k)
      EXPECT_EQ(confidence_bands_of(*rebuilt[k]).size(), k == c.around ? 1u : 0u) << k;
  }
}

// A record the rebuild cannot show (no label, no such line series, no mapping) stays in the
// cell's record where it stood, as read, for a save to write back; the records after it are
// rebuilt, and each one not shown is named.
TEST_F(BandIoTest, RecordsNotShownStayInTheCellsRecordAndAreNamed) {
  auto tab = new_tab();
  auto& cell = *tab->plot_list()[0];
  auto first = add_series(cell, "Twin");
  auto second = add_series(cell, "Twin");
  add_series(cell, "Dots", SeriesType::Scatter);
  test::LogCapture debug("DEBUG");
  test::LogCapture errors("ERROR");
  const Json records = Json::array({Json{{"percentage", 5.0}}, Json{{"base_series_label", "Dots"}},
                                    Json{{"base_series_label", "Twin"}}, Json("not a record"),
                                    Json{{"base_series_label", "Twin"}}});
  const auto not_shown = rebuild(cell, records);
  EXPECT_EQ(not_shown, (std::vector<std::string>{
                           "confidence band 1 (it names no series)",
                           "confidence band 2 (its series 'Dots' is not in the cell)",
                           "confidence band 4 (a confidence band record must be a mapping)"}));
  EXPECT_TRUE(logged(debug, "Confidence band missing base_series_label"));
  EXPECT_TRUE(logged(debug, "Could not find base series 'Dots' for confidence band"));
  EXPECT_TRUE(logged(errors, "Failed to recreate confidence bands: "));
  const auto bands = confidence_bands_of(*first);
  ASSERT_EQ(bands.size(), 2u) << "on the first series of that label, the broken record skipped";
  EXPECT_TRUE(confidence_bands_of(*second).empty());
  const BandParams params = band_params(*band_record(*bands[0]));
  EXPECT_EQ(params.percentage, 10.0);
  EXPECT_EQ(params.mode, "percent");
  EXPECT_FALSE(params.mask_enabled);
  const Json saved = captured(cell);
  ASSERT_EQ(saved.size(), 5u);
  EXPECT_EQ(saved[0], records[0]);
  EXPECT_EQ(saved[1], records[1]);
  EXPECT_EQ(saved[2]["base_series_label"], "Twin");
  EXPECT_EQ(saved[3], records[3]);
  EXPECT_EQ(saved[4]["base_series_label"], "Twin");
}

// A value a band cannot use (a width that is text) costs that band only, when its base series is
// there; a record whose series is missing is kept before its values are looked at. Either way
// the record stays, as read.
TEST_F(BandIoTest, AValueABandCannotUseCostsThatBandOnly) {
  const struct {
    const char* what;
    Json first;
    std::size_t bands;  // on "Twin" after the rebuild of `first` and one good record
    bool error;
  } cases[] = {
      {"a text width", {{"base_series_label", "Twin"}, {"percentage", "wide"}}, 1, true},
      {"a text window end", {{"base_series_label", "Twin"}, {"end_time", "late"}}, 1, true},
      {"a text absolute width", {{"base_series_label", "Twin"}, {"absolute", "wide"}}, 1, true},
      {"a text width without its series",
       {{"base_series_label", "Gone"}, {"percentage", "wide"}},
       1,
       false},
      {"a text width without a label", {{"percentage", "wide"}}, 1, false},
      {"a whole number width", {{"base_series_label", "Twin"}, {"percentage", 20}}, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto tab = new_tab();
    auto& cell = *tab->plot_list()[0];
    auto twin = add_series(cell, "Twin");
    test::LogCapture errors("ERROR");
    const auto not_shown = rebuild(cell, Json::array({c.first, {{"base_series_label", "Twin"}}}));
    EXPECT_EQ(confidence_bands_of(*twin).size(), c.bands);
    EXPECT_EQ(not_shown.size(), 2 - c.bands);
    EXPECT_EQ(logged(errors, "Failed to recreate confidence bands: "), c.error);
    const Json saved = captured(cell);
    ASSERT_EQ(saved.size(), 2u);
    if (c.bands == 1) {
      EXPECT_EQ(saved[0], c.first);
    }
  }
}

}  // namespace
}  // namespace trazzo::plotting
