#include <fstream>

#include <gtest/gtest.h>

#include "core/read_stop.hpp"
#include "formats/excel/xlsb_writer.hpp"
#include "formats/parquet/writer.hpp"
#include "loaders/registry.hpp"
#include "support/temp_home.hpp"
#include "test_support.hpp"

namespace trazzo::loaders {
namespace {

namespace pq = formats::parquet;

class ReadStopping : public test::LoaderTest {
 protected:
  trazzo::test::TempFolder folder;
};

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

  for (bool lazy : {false, true}) {
    preferences.set("lazy_load_threshold_mb", lazy ? 0 : 1000);
    for (const auto& path : {csv, parquet, xlsb}) {
      SCOPED_TRACE(path.filename().string() + (lazy ? " lazy" : " eager"));
      EXPECT_EQ(get_loader(path)->load().df_list.size(), 1u) << "it loads when not stopped";
      auto stop = std::make_shared<core::ReadStop>();
      stop->request();
      const core::ScopedReadStop stoppable(stop);
      EXPECT_THROW(get_loader(path)->load(), core::ReadStopped);
    }
  }
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace trazzo::loaders
