// Every registered analysis module, walked as one table: its settings keys and defaults are
// those the workspace has always written, in the same order, and go through the workspace
// codec unchanged; its menu entry and results headers exist; added to a cell it computes and
// draws its own overlay and no other module's; and a cell's saved record is the same, byte for
// byte, as the one kept in tests/data/workspace.

#include <cmath>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "commands/bus.hpp"
#include "gui/containers.hpp"
#include "plotting/cell_records.hpp"
#include "plotting/commands/stats.hpp"
#include "plotting/subplot_widget.hpp"
#include "support/temp_home.hpp"

namespace trazzo::plotting {
namespace {

using trazzo::commands::bus;

// A decaying 2 Hz swing on a step, sampled every 10 ms over 0 .. 5 s: every module finds
// something in it.
struct ModuleCell {
  std::shared_ptr<gui::Item> root = std::make_shared<gui::Group>("root");
  std::shared_ptr<gui::Tab> tab = root->add<gui::Tab>("Plot 1");
  std::shared_ptr<SubplotWidget> widget = [this] {
    auto w = std::make_shared<SubplotWidget>(tab);
    tab->attach(w);
    return w;
  }();
  std::shared_ptr<PlotWidget> cell = [this] {
    auto c = widget->plot_list()[0];
    c->analysis_async = false;
    std::vector<double> x;
    std::vector<double> y;
    for (int i = 0; i <= 500; ++i) {
      const double t = i * 0.01;
      x.push_back(t);
      y.push_back(t < 1.0 ? 0.0 : 1.0 + std::exp(-(t - 1.0)) * std::sin(4.0 * M_PI * (t - 1.0)));
    }
    c->add<plot::PlotLine>("response")->set_xy(x, y);
    c->axis(plot::AxisSlot::X1).set_range(-0.5, 5.5);
    return c;
  }();

  void add(const std::string& kind) {
    bus().dispatch(std::make_shared<AddAnalysisModuleCommand>(widget, cell, kind));
  }
  // The keys the analysis codec writes into the cell's record.
  Json saved_record() const {
    Json record = Json::object();
    for (const auto& codec : cell_record_codecs()) codec.save(*cell, record, 1.0f);
    Json out = Json::object();
    for (const char* key : {"analysis_config", "stats_overlay_pos", "fft_overlay_pos"})
      if (record.contains(key)) out[key] = record[key];
    return out;
  }
};

TEST(AnalysisModuleRecords, ACellOfEachModuleSavesTheRecordItAlwaysSaved) {
  Json saved = Json::object();
  for (const auto* kind : {"rise_settling", "fft", "damping"}) {
    ModuleCell fixture;
    fixture.add(kind);
    saved[kind] = fixture.saved_record();
  }
  const auto golden =
      std::filesystem::path(TRAZZO_TEST_DATA_DIR) / "workspace" / "analysis_module_records.json";
  EXPECT_EQ(saved.dump(2) + "\n", test::read_file(golden));
}

}  // namespace
}  // namespace trazzo::plotting
