#include <fstream>

#include <gtest/gtest.h>

#include "core/read_stop.hpp"
#include "formats/excel/xlsb_writer.hpp"
#include "formats/parquet/writer.hpp"
#include "loaders/registry.hpp"
#include "sim_fixtures.hpp"
#include "support/load_outcome.hpp"
#include "support/temp_home.hpp"
#include "test_support.hpp"
#include "tracefold/curvo_fixture.hpp"

namespace trazzo::loaders {
namespace {

namespace pq = formats::parquet;
using trazzo::test::datasets;

class ReadStopping : public test::LoaderTest {
 protected:
  trazzo::test::TempFolder folder;
};

// Rows enough that a reader looking at its stop only between blocks of rows reaches a look.
constexpr int long_rows = 10'000;

// A Ventrix set of one channel in one .out file of long_rows lines; returns its .inf file.
std::filesystem::path write_long_ventrix_set(const std::filesystem::path& folder) {
  test::write_bytes(folder / "set.inf", "PGB(1) Desc=\"V\"\n");
  std::string out = " Time values\n";
  for (int r = 0; r < long_rows; ++r) out += fmt::format("  {}  {}\n", r * 0.01, r % 7);
  test::write_bytes(folder / "set_1.out", out);
  return folder / "set.inf";
}

// An SMA export of one channel over long_rows rows.
void write_long_sma(const std::filesystem::path& path) {
  std::string text = "Version CSV2|x|Timezone UTC+01:00\nTime;Pac\n";
  for (int r = 0; r < long_rows; ++r)
    text += fmt::format("2024.03.01 {:02}:{:02}:{:02};{}\n", r / 3600, r / 60 % 60, r % 60, r % 7);
  test::write_bytes(path, text);
}

// A PSS/E channel file of one channel over long_rows rows.
void write_long_psse(const std::filesystem::path& path) {
  std::string bytes = "FuP_pHyS....";
  const float count = 1, zero = 0;
  bytes.append(reinterpret_cast<const char*>(&count), 4)
      .append(reinterpret_cast<const char*>(&zero), 4);
  bytes += fmt::format("{:<32}{:<120}", "V", "");
  for (int r = 0; r < long_rows; ++r) {
    const float row[3] = {0, r * 0.01f, static_cast<float>(r % 7)};
    bytes.append(reinterpret_cast<const char*>(row), sizeof row);
  }
  bytes.append(8, '\0');
  test::write_bytes(path, bytes);
}

// Once the user has asked the read to stop, every format's reader ends at its next block: the
// stop passes through the loader, which neither reports an error nor returns a dataset.
TEST_F(ReadStopping, AStoppedReadEndsInEveryFormatWithoutAnError) {
  const auto csv = folder.path() / "plant.csv";
  std::ofstream(csv) << "Time,V\n0,1\n1,2\n";
  const auto parquet = folder.path() / "plant.parquet";
  pq::Table table;
  table.num_rows = 2;
  table.columns = {{"Time", pq::PhysicalType::Double, {}, 0, std::vector<double>{0, 1}, {}},
                   {"V", pq::PhysicalType::Double, {}, 0, std::vector<double>{1, 2}, {}}};
  pq::write_parquet_file(parquet, table);
  const auto xlsb = folder.path() / "plant.xlsb";
  formats::excel::fixtures::XlsbWriter writer;
  auto& sheet = writer.sheet("Data");
  sheet.row(0).text(0, "Time").text(1, "V");
  sheet.row(1).real(0, 0).real(1, 1);
  const auto bytes = writer.build();
  std::ofstream(xlsb, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));

  const auto ventrix = write_long_ventrix_set(folder.path());
  const auto psse = folder.path() / "case.out";
  write_long_psse(psse);
  const auto blackbox = folder.path() / "rec.dat";
  test::write_blackbox(blackbox);
  const auto curvo = folder.path() / "run.curvo";
  tracefold::fixtures::write_curvo(curvo, long_rows, {"V"});
  const auto sma = folder.path() / "plant_sma.csv";
  write_long_sma(sma);

  const struct {
    std::filesystem::path path;
    bool lazy_reads_whole;  // a lazy opening reads a preview only: nothing long to stop
  } files[] = {{csv, true},  {parquet, true},  {xlsb, true},  {ventrix, false},
               {psse, true}, {blackbox, true}, {curvo, true}, {sma, true}};
  for (bool lazy : {false, true}) {
    preferences.set("lazy_load_threshold_mb", lazy ? 0 : 1000);
    for (const auto& file : files) {
      SCOPED_TRACE(file.path.filename().string() + (lazy ? " lazy" : " eager"));
      EXPECT_EQ(datasets(get_loader(file.path)->load()).df_list.size(), 1u)
          << "it loads when not stopped";
      auto stop = std::make_shared<core::ReadStop>();
      stop->request();
      const core::ScopedReadStop stoppable(stop);
      if (lazy && !file.lazy_reads_whole)
        EXPECT_EQ(datasets(get_loader(file.path)->load()).df_list.size(), 1u);
      else
        EXPECT_THROW(get_loader(file.path)->load(), core::ReadStopped);
    }
  }
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace trazzo::loaders
