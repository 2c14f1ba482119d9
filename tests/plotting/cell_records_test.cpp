// What the features of a cell put in its live record (through their items) against the file it
// is written to: what the save writes of the record reaches the file.

#include <gtest/gtest.h>

#include "document/codec.hpp"
#include "document/model.hpp"
#include "document/saved_records.hpp"
#include "gui/containers.hpp"
#include "plotting/annotations/line_annotations.hpp"
#include "plotting/bands/bands.hpp"
#include "plotting/cell_codec.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/draw_data.hpp"
#include "plotting/series/series_items.hpp"
#include "support/fresh_document.hpp"
#include "support/plotted_series.hpp"

namespace trazzo::plotting {
namespace {

using CellRecords = test::FreshDocumentTest;

TEST_F(CellRecords, WhatTheCodecsCaptureIsWrittenInTheCellsRecord) {
  auto tab = std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot"));
  auto& cell = *tab->plot_list()[0];
  const std::vector<double> x{0, 1, 2, 3};
  const std::vector<float> y{1, 2, 3, 4};
  const auto built = build_series_pyramid(x, y);
  auto data = std::make_shared<SeriesDrawData>();
  data->set_pyramid(built.pyramid);
  data->set_normal_series(built.normal_series);
  auto series = plot_record(cell, "V", data, {});
  add_confidence_band(*tab, *series, BandArgs{});
  add_vertical_line(cell, 1.5);

  const document::Cell captured =
      document::saved_cell(live_document().cell(cell.record_uid()), 0, {});
  EXPECT_EQ(captured.bands.size(), 1u);
  EXPECT_EQ(captured.markup.size(), 1u);
  ASSERT_TRUE(captured.module);
  Json record = document::to_json(captured);
  EXPECT_EQ(record["confidence_bands"].size(), 1u);
  EXPECT_EQ(record["annotations"].size(), 1u);
  EXPECT_TRUE(record["analysis_config"].is_object());
}

}  // namespace
}  // namespace trazzo::plotting
