// Simulation results and recorder files opened from the program: each kind shows its channels in
// the sidebar, a broken file of the same kind gives one error toast and no row, and neither file
// is changed by opening it.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "formats/blackbox/recording_fixture.hpp"
#include "formats/psse/out_file_fixture.hpp"
#include "formats/sma/sma_export_fixture.hpp"
#include "formats/ventrix/output_set_fixture.hpp"
#include "support/temp_home.hpp"
#include "tracefold/curvo_fixture.hpp"
#include "ui/sidebar_loading_fixture.hpp"

namespace trazzo::sidebar {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Writes a file (or a set of files) into the folder and returns the path the user opens.
using WriteFile = std::function<fs::path(const fs::path& folder)>;

struct SimFileCase {
  std::string kind;
  WriteFile write_good;
  std::string label;
  std::vector<std::string> channels;  // in the sidebar's natural order
  WriteFile write_broken;
  std::string error;  // the toast of the broken file
};

void PrintTo(const SimFileCase& c, std::ostream* out) { *out << c.kind; }

std::string bytes_text(const std::vector<std::byte>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

fs::path ventrix_set(const fs::path& folder) {
  formats::ventrix::fixtures::write_output_set(folder, 12, 6);
  return folder / "run_2.out";
}

fs::path ventrix_set_without_time_file(const fs::path& folder) {
  formats::ventrix::fixtures::write_output_set(folder, 12, 6);
  test::write_file(folder / "run_1.out", "title only\r\n");
  return folder / "run_2.out";
}

fs::path psse_file(const fs::path& folder) {
  std::vector<std::vector<float>> rows;
  for (int r = 0; r < 5; ++r) rows.push_back({r * 0.01f, 1.0f, 0.98f, 0.97f});
  test::write_file(folder / "case.out", bytes_text(formats::psse::fixtures::out_file(
                                            {"BUS 10 VOLT", "BUS 2 VOLT", "BUS 2 VOLT"}, rows)));
  return folder / "case.out";
}

fs::path psse_file_with_bad_magic(const fs::path& folder) {
  auto bytes = formats::psse::fixtures::out_file({"A"}, {{0, 1}});
  bytes[0] = std::byte{'X'};
  test::write_file(folder / "case.out", bytes_text(bytes));
  return folder / "case.out";
}

fs::path blackbox_recording(const fs::path& folder) {
  const auto bytes = formats::blackbox::fixtures::six_channel(
      {"DT#2024-03-05-10:15:30", "DT#2024-03-05-10:15:31"});
  test::write_file(folder / "rec.dat", bytes_text(bytes));
  return folder / "rec.dat";
}

fs::path blackbox_recording_with_unstamped_record(const fs::path& folder) {
  const auto bytes = formats::blackbox::fixtures::six_channel(
      {"DT#2024-03-05-10:15:30", "DT#2024-03-05-10:15:31", "DT#2024-03-05-10:15:32", ""});
  test::write_file(folder / "rec.dat", bytes_text(bytes));
  return folder / "rec.dat";
}

fs::path sma_export(const fs::path& folder) {
  test::write_file(folder / "plant.csv", formats::sma::fixtures::csv2);
  return folder / "plant.csv";
}

fs::path sma_export_with_bytes_that_are_no_text(const fs::path& folder) {
  test::write_file(folder / "plant.csv",
                   "Version CSV2|Tool WebBox|Timezone UTC+01:00\r\nTimeStamp;Pac\r\n2024.03.01 "
                   "12:00:00;\xFF\xFE\r\n");
  return folder / "plant.csv";
}

fs::path sma_webui_export(const fs::path& folder) {
  test::write_file(folder / "inverter.csv", formats::sma::fixtures::webui_5min);
  return folder / "inverter.csv";
}

fs::path sma_webui_export_with_a_stamp_that_is_no_date(const fs::path& folder) {
  std::string text = formats::sma::fixtures::webui_5min;
  text.replace(text.find("30.06.2025 00:00:00"), 10, "31.06.2025");
  test::write_file(folder / "inverter.csv", text);
  return folder / "inverter.csv";
}

fs::path curvo_result(const fs::path& folder) {
  tracefold::fixtures::write_curvo(folder / "run1.curvo", 5, {"Vb", "Va:volts", "V10", "V2", "Va"});
  return folder / "run1.curvo";
}

fs::path curvo_result_that_is_text(const fs::path& folder) {
  test::write_file(folder / "run1.curvo", std::string(400, 'x'));
  return folder / "run1.curvo";
}

const SimFileCase cases[] = {
    {"VentrixSet",
     ventrix_set,
     "run",
     {"Ch1", "Ch1_1", "Ch1_2", "Ch2", "Ch3", "Ch4", "Ch6", "Ch7", "Ch8", "Ch9", "Ch10", "Ch11"},
     ventrix_set_without_time_file,
     "Failed to load Ventrix file run_2.out: run_1.out carries the time column and could not be "
     "read: no data lines"},
    {"PsseOutFile",
     psse_file,
     "case",
     {"BUS 2 VOLT", "BUS 2 VOLT_1", "BUS 10 VOLT"},
     psse_file_with_bad_magic,
     "Failed to load PSS/E OUT file: Not a valid PSS/E output file"},
    {"BlackboxRecording",
     blackbox_recording,
     "rec",
     {"P", "Q", "Vab", "Vbc", "Vca", "f"},
     blackbox_recording_with_unstamped_record,
     "Failed to load Blackbox RTS file rec.dat: Record 3 has no readable DT# timestamp"},
    {"SmaCsv2Export",
     sma_export,
     "plant",
     {"E-Total", "Fac", "Ipv", "Pac", "Temp___C", "Upv"},
     sma_export_with_bytes_that_are_no_text,
     "Failed to load 'plant.csv': 'utf-8' codec can't decode the file's head"},
    {"SmaWebUiExport",
     sma_webui_export,
     "inverter",
     {"GridMs.Hz__Avg", "GridMs.TotPFPrc__Avg", "GridMs.TotW__Avg", "Metering.TotWhOut",
      "Operation.Evt.EvtNo"},
     sma_webui_export_with_a_stamp_that_is_no_date,
     "Failed to load 'inverter.csv': the time stamps cannot be read: the first row's "
     "\"31.06.2025 00:00:00\" does not read as DD.MM.YYYY hh:mm:ss"},
    {"CurvoResult",
     curvo_result,
     "run1",
     {"V2", "V10", "Va", "Va_1", "Vb"},
     curvo_result_that_is_text,
     "Failed to load CURVO file run1.curvo: Open failed: 65535 (not a result file, or a damaged "
     "one)"},
};

class SimulationFilesInTheSidebar : public SidebarLoadingFixture,
                                    public ::testing::WithParamInterface<SimFileCase> {};

TEST_P(SimulationFilesInTheSidebar, OpenedFileShowsItsChannelsAndABrokenOneOnlyAToast) {
  const SimFileCase& c = GetParam();
  test::TempFolder folder;
  fs::create_directories(folder.path() / "good");
  fs::create_directories(folder.path() / "broken");
  const fs::path good = c.write_good(folder.path() / "good");
  const fs::path broken = c.write_broken(folder.path() / "broken");
  const std::string good_bytes = test::read_file(good);
  const std::string broken_bytes = test::read_file(broken);

  loaders::load_timeseries_data({good, broken});
  ASSERT_TRUE(ui.frames_until([&] { return !loaders::file_queue().is_loading(); }));
  ui.frame(2);

  ASSERT_EQ(selection().files().size(), 1u) << "the broken file adds no row";
  const auto file = file_named(c.label);
  ASSERT_TRUE(file) << "no file row named " << c.label;
  EXPECT_THAT(row_labels(*file), ElementsAreArray(c.channels));
  EXPECT_THAT(toast_texts(), ElementsAre(c.error))
      << "one error toast, naming the file without its folder";
  EXPECT_EQ(test::read_file(good), good_bytes) << "opening never changes a file";
  EXPECT_EQ(test::read_file(broken), broken_bytes) << "opening never changes a file";
}

INSTANTIATE_TEST_SUITE_P(EachKind, SimulationFilesInTheSidebar, ::testing::ValuesIn(cases),
                         [](const auto& info) { return info.param.kind; });

}  // namespace
}  // namespace trazzo::sidebar
