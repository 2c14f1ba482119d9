// The codecs of a cell's record against the files' layout: a key a codec writes and the
// layout does not place would never reach a file.

#include <set>

#include <gtest/gtest.h>

#include "gui/containers.hpp"
#include "plotting/annotations/line_annotations.hpp"
#include "plotting/bands/bands.hpp"
#include "plotting/cell_records.hpp"
#include "plotting/drops/prepare.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/series_items.hpp"

namespace trazzo::plotting {
namespace {

TEST(CellRecords, EveryKeyTheCodecsWriteHasItsPlaceInTheLayout) {
  auto tab = std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot"));
  auto& cell = *tab->plot_list()[0];
  const std::vector<double> x{0, 1, 2, 3};
  const std::vector<float> y{1, 2, 3, 4};
  const auto built = build_series_pyramid(x, y);
  auto data = std::make_shared<SeriesUserData>();
  data->set_pyramid(built.pyramid);
  data->set_normal_series(built.normal_series);
  auto series = recreate_plot_line(cell, "V", data, {});
  add_confidence_band(*tab, *series, BandArgs{});
  add_vertical_line(cell, 1.5);

  Json record = Json::object();
  for (const auto& codec : cell_record_codecs()) codec.save(cell, record, 1.0f);
  std::set<std::string> laid_out;
  for (const auto& key : document::cell_record_keys()) laid_out.insert(key.name);
  for (const auto& [key, value] : record.items()) EXPECT_TRUE(laid_out.contains(key)) << key;
  EXPECT_EQ(record["confidence_bands"].size(), 1u);
  EXPECT_EQ(record["annotations"].size(), 1u);
  EXPECT_TRUE(record["analysis_config"].is_object());
}

}  // namespace
}  // namespace trazzo::plotting
