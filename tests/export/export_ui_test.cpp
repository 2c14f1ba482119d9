#include <filesystem>

#include <gtest/gtest.h>

#include "app/main_window.hpp"
#include "export/snapshot.hpp"
#include "export/svg_export.hpp"
#include "export/svg_render.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/subplot_widget.hpp"
#include "support/log_capture.hpp"
#include "svg_check.hpp"
#include "ui/main_window_fixture.hpp"

namespace trazzo::ui_test {
namespace {

// Answers a save dialog at once with a fixed path.
class FixedAnswerDialog : public platform::FileDialog {
 public:
  explicit FixedAnswerDialog(std::filesystem::path answer) : answer_(std::move(answer)) {}
  void open_files(const platform::OpenFilesRequest&, platform::FilesChosen done) override { done({}); }
  void save_file(const platform::SaveFileRequest& request, platform::FilesChosen done) override {
    asked = request;
    done({answer_});
  }
  platform::SaveFileRequest asked;

 private:
  std::filesystem::path answer_;
};

class SvgExportUiTest : public MainWindowTest {
 protected:
  SvgExportUiTest() {
    show_main_window();
    ui.frame(3);
  }
  ~SvgExportUiTest() override { app::set_file_dialog({}); }

  std::shared_ptr<plotting::SubplotWidget> active() {
    return plotting::get_active_subplot(app::app_globals().plot_book_tab_bar.lock().get());
  }
};

TEST_F(SvgExportUiTest, ExportLaysCellsOutAsTheScreenAndTheMenuWritesTheFile) {
  const auto subplot = active();
  ASSERT_NE(subplot, nullptr);
  subplot->change_subplot_count(2, 1);
  auto line = std::make_shared<plot::PlotLine>("Voltage");
  line->set_xy({0, 1, 2, 3}, {0.5, 1.5, 0.25, 1.0});
  const auto& cell = subplot->plot_list()[0];
  cell->attach(line);
  cell->axis(plot::AxisSlot::X1).set_range(0, 3);
  cell->axis(plot::AxisSlot::Y1).set_range(0, 2);
  cell->set_title("Bus A");
  ui.frame(5);

  const exporting::SubplotSnapshot snapshot = exporting::take_snapshot(*subplot, ui.viewport());
  ASSERT_EQ(snapshot.cells.size(), 2u);
  const plot::PlotLayout& screen = *cell->layout();
  const plot::PlotLayout exported = plot::layout_plot(snapshot.cells[0].setup, *snapshot.font);
  EXPECT_EQ(exported.plot_area, screen.plot_area);
  for (std::size_t slot = 0; slot < screen.axes.size(); ++slot) {
    ASSERT_EQ(exported.axes[slot].has_value(), screen.axes[slot].has_value());
    if (!screen.axes[slot]) continue;
    const auto& a = exported.axes[slot]->ticks;
    const auto& b = screen.axes[slot]->ticks;
    ASSERT_EQ(a.ticks.size(), b.ticks.size());
    for (std::size_t i = 0; i < a.ticks.size(); ++i) {
      EXPECT_EQ(a.ticks[i].label, b.ticks[i].label);
      EXPECT_EQ(a.ticks[i].pix, b.ticks[i].pix);
      EXPECT_EQ(a.ticks[i].show_label, b.ticks[i].show_label);
    }
    EXPECT_EQ(exported.axes[slot]->datum, screen.axes[slot]->datum);
  }

  test::TempFolder folder;
  const auto target = folder.path() / "tab.svg";
  auto dialog = std::make_shared<FixedAnswerDialog>(target);
  app::set_file_dialog(dialog);
  for (const auto& fn : ui.find("Export Plot as SVG...")->hooks.callback.fns()) fn(*ui.find("Export Plot as SVG..."));
  ASSERT_TRUE(ui.frames_until([&] { return std::filesystem::exists(target); }, 10.0));
  EXPECT_TRUE(dialog->asked.current_name.ends_with(".svg"));
  EXPECT_TRUE(dialog->asked.current_name.starts_with("Book 1 - "));
  const auto parsed = exporting::testing::parse_svg(test::read_file(target));
  ASSERT_TRUE(parsed.well_formed) << parsed.error;
  ASSERT_EQ(parsed.named("path").size(), 1u);
  bool titled = false;
  for (const auto* t : parsed.named("text")) titled |= t->text == "Bus A";
  EXPECT_TRUE(titled);
}

TEST_F(SvgExportUiTest, NoPlotTabGivesTheFailureToastAndNoFile) {
  test::LogCapture errors("ERROR");
  exporting::export_svg_with_notification({});
  EXPECT_TRUE(ui.frames_until([&] {
    const auto lines = errors.lines();
    return std::find(lines.begin(), lines.end(), "error SVG export failed: No active plot to export") != lines.end();
  }));
}

}  // namespace
}  // namespace trazzo::ui_test
