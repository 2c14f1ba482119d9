#include <functional>

#include <gtest/gtest.h>

#include "data/dataset_metadata.hpp"
#include "data/lazy_frame.hpp"

namespace trazzo::data {
namespace {

TEST(DatasetMetadata, ReadsDefaultsForAbsentKeys) {
  DatasetMetadata m;
  EXPECT_FALSE(m.start_time());
  EXPECT_EQ(m.start_time_or(0.0), 0.0);
  EXPECT_FALSE(m.is_datetime());
  m.set_start_time(std::nullopt);
  EXPECT_TRUE(m.contains("start_time")) << "none is a value of its own";
  EXPECT_FALSE(m.start_time());
}

TEST(DatasetMetadata, StoredFormLeavesThePreviewBuilderOut) {
  DatasetMetadata m;
  m.set_start_time(1.7e9);
  m.set_is_datetime(true);
  m.set("format", "Blackbox PQV (A)");
  m.set_preview_builder([](std::size_t) { return PreviewSample{}; });
  EXPECT_TRUE(m.contains("preview_builder"));
  const std::string expected =
      R"j({"start_time":1700000000.0,"is_datetime":true,"format":"Blackbox PQV (A)"})j";
  EXPECT_EQ(m.to_json().dump(), expected);

  const DatasetMetadata back = DatasetMetadata::from_json(m.to_json());
  EXPECT_EQ(back.start_time(), 1.7e9);
  EXPECT_TRUE(back.is_datetime());
  EXPECT_FALSE(back.contains("preview_builder"));
  EXPECT_TRUE(DatasetMetadata::from_json(nlohmann::ordered_json::array()).to_json().empty());
}

// The start's instant finer than a microsecond is kept with its seconds, through the stored
// form too, and is gone wherever the start has been set as seconds since.
TEST(DatasetMetadata, KeepsAStartFinerThanAMicrosecondOnlyWhileItIsTheStart) {
  static constexpr Instant finer{1'704'067'200'123'456, 780};
  const auto set = [](std::function<void(DatasetMetadata&)> change) {
    DatasetMetadata m;
    m.set_start_time(finer);
    change(m);
    return m.start_instant();
  };
  DatasetMetadata seconds_start;
  seconds_start.set_start_time(12.5);
  DatasetMetadata other_keys;
  other_keys.set("format", "CSV");
  const struct {
    const char* change;
    std::optional<Instant> start;
  } cases[] = {
      {"none", set([](DatasetMetadata&) {})},
      {"stored and read back",
       set([](DatasetMetadata& m) { m = DatasetMetadata::from_json(m.to_json()); })},
      {"merged without a start", set([&](DatasetMetadata& m) { m.merge(other_keys); })},
      {"read from signed numbers, as a workspace file gives them", set([](DatasetMetadata& m) {
         nlohmann::ordered_json stored = m.to_json();
         stored["start_instant"] =
             nlohmann::ordered_json::array({std::int64_t{finer.micros}, std::int64_t{finer.nanos}});
         m = DatasetMetadata::from_json(stored);
       })},
  };
  for (const auto& [change, start] : cases) EXPECT_EQ(start, finer) << change;
  const struct {
    const char* change;
    std::optional<Instant> start;
  } gone[] = {
      {"whole microseconds", set([](DatasetMetadata& m) {
         m.set_start_time(Instant{finer.micros, 0});
       })},
      {"set as seconds", set([](DatasetMetadata& m) { m.set_start_time(1'704'067'200.5); })},
      {"set as none", set([](DatasetMetadata& m) { m.set_start_time(std::nullopt); })},
      {"stored seconds changed", set([](DatasetMetadata& m) { m.set("start_time", 3.0); })},
      {"merged with a start of seconds", set([&](DatasetMetadata& m) { m.merge(seconds_start); })},
  };
  for (const auto& [change, start] : gone) EXPECT_EQ(start, std::nullopt) << change;
}

std::shared_ptr<const LazyFrameLike> frame(std::size_t rows) {
  std::vector<double> t(rows);
  std::vector<float> v(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    t[i] = static_cast<double>(i);
    v[i] = static_cast<float>(i) * 2;
  }
  return std::make_shared<DatasetLazyFrame>(std::make_shared<const Dataset>(
      Dataset({{"time", make_column(std::move(t))}, {"v", make_column(std::move(v))}})));
}

TEST(LazyFrame, SchemaSelectHeadAndEveryNth) {
  const auto lazy = frame(300);
  EXPECT_EQ(lazy->collect_schema().names(), (std::vector<std::string>{"time", "v"}));
  EXPECT_EQ(lazy->collect_schema().type_of("v"), DataType::Float32);

  EXPECT_EQ(lazy->select(col("v")).head(1000).collect().row_count(), 300u);
  const Dataset one = lazy->select(col("v", DataType::Float64)).collect();
  const Dataset listed =
      lazy->select(std::vector<ColumnExpr>{col("v", DataType::Float64)}).collect();
  EXPECT_EQ(one.column("v").float64()[5], 10.0);
  EXPECT_EQ(listed.column("v").float64()[5], 10.0);

  const Dataset sample = lazy->gather_every(100).head(2).collect();
  ASSERT_EQ(sample.row_count(), 2u);
  EXPECT_EQ(sample.column("time").float64()[1], 100.0);
  const Dataset every_of_head = lazy->head(250).gather_every(100).collect();
  ASSERT_EQ(every_of_head.row_count(), 3u);
  EXPECT_EQ(every_of_head.column("time").float64()[2], 200.0);
  EXPECT_EQ(lazy->collect().names().front(), "time");
  EXPECT_THROW(lazy->select(col("missing")).collect(), ColumnNotFound);
}

TEST(LazyFrame, AddDropAndRenameMakeNewTablesOverTheOldOne) {
  const auto lazy = frame(10);
  std::vector<float> doubled(10);
  for (std::size_t i = 0; i < 10; ++i) doubled[i] = static_cast<float>(i) * 4;

  const auto added = lazy->with_column("eq", make_column(std::move(doubled)));
  EXPECT_EQ(added->collect_schema().names(), (std::vector<std::string>{"time", "v", "eq"}));
  const Dataset sample = added->gather_every(3).head(3).collect();
  EXPECT_EQ(sample.column("eq").float32()[2], 24.0f);
  EXPECT_EQ(sample.column("v").float32()[2], 12.0f);
  EXPECT_EQ(added->select(col("eq", DataType::Float64)).collect().column("eq").float64()[1], 4.0);

  const auto renamed = added->rename({{"v", "volts"}});
  EXPECT_EQ(renamed->select(std::vector<ColumnExpr>{col("eq"), col("volts")}).collect().names(),
            (std::vector<std::string>{"eq", "volts"}));
  const auto dropped = renamed->drop("eq");
  EXPECT_EQ(dropped->collect().names(), (std::vector<std::string>{"time", "volts"}));
  EXPECT_EQ(lazy->collect_schema().names(), (std::vector<std::string>{"time", "v"}))
      << "the old table never changes";

  const auto replaced = lazy->with_column("v", make_column(std::vector<float>(10, 1.0f)));
  EXPECT_EQ(replaced->collect().column("v").float32()[9], 1.0f);
  EXPECT_THROW(lazy->drop("nope"), ColumnNotFound);
  EXPECT_THROW(lazy->rename({{"v", "time"}}), std::invalid_argument);
  EXPECT_THROW(added->select(col("missing")).collect(), ColumnNotFound);
}

// A table that reads its time column as seconds since an instant as it reads it, as a file
// reader does: each value less that instant's seconds.
class SecondsFrame final : public LazyFrameLike, public SecondsReading {
 public:
  explicit SecondsFrame(LazyFramePtr base) : base_(std::move(base)) {}
  Schema collect_schema() const override { return base_->collect_schema(); }
  Dataset run(const LazyQuery& query) const override { return read(query, {}); }
  bool reads_as_seconds(std::string_view column) const override { return column == "time"; }
  Dataset read(const LazyQuery& query,
               const std::vector<std::optional<Instant>>& seconds_since) const override {
    std::vector<Field> fields = base_->run(query).fields();
    for (std::size_t i = 0; i < seconds_since.size(); ++i) {
      if (!seconds_since[i]) continue;
      std::vector<double> seconds(fields[i].column->float64().begin(),
                                  fields[i].column->float64().end());
      for (double& value : seconds) value -= unix_seconds(*seconds_since[i]);
      fields[i].column = make_column(std::move(seconds));
    }
    return Dataset(std::move(fields));
  }

 private:
  LazyFramePtr base_;
};

TEST(LazyFrame, ATableOverAnotherReadsItsColumnsAsSecondsAsItDoes) {
  const ColumnPtr held = make_column(std::vector<float>(10, 7.0f));
  const auto over =
      std::make_shared<SecondsFrame>(frame(10))->with_column("held", held)->rename({{"time", "t"}});
  const auto* seconds = dynamic_cast<const SecondsReading*>(over.get());
  ASSERT_NE(seconds, nullptr);
  const struct {
    const char* column;
    bool as_seconds;
  } cases[] = {{"t", true}, {"v", false}, {"held", false}, {"missing", false}};
  for (const auto& [column, as_seconds] : cases)
    EXPECT_EQ(seconds->reads_as_seconds(column), as_seconds) << column;
  EXPECT_FALSE(dynamic_cast<const SecondsReading&>(*frame(10)->with_column("held", held))
                   .reads_as_seconds("time"))
      << "over a table that reads no column as seconds";

  const LazyQuery query{std::vector<ColumnExpr>{col("held"), col("t"), col("v")}, 1, std::nullopt};
  const Dataset read = seconds->read(query, {{}, Instant{2'000'000, 0}, {}});
  EXPECT_EQ(read.column_ptr("held"), held) << "a column held whole is read as it is, no copy";
  EXPECT_EQ(read.column("t").float64()[3], 1.0);
  EXPECT_EQ(read.column("v").float32()[3], 6.0f);
  const Dataset first_rows =
      over->select(std::vector<ColumnExpr>{col("held"), col("t")}).head(4).collect();
  EXPECT_EQ(first_rows.column("held").size(), 4u);
  EXPECT_EQ(first_rows.column("t").float64()[3], 3.0) << "read as stored without an instant";
}

}  // namespace
}  // namespace trazzo::data
