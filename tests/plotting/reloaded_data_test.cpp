// A file read again by a LIVE reload keeps the columns the user made on it: an added column at
// its times on the new time axis, an equation channel computed again over the new data.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "equations/equation.hpp"
#include "files/file_columns.hpp"
#include "plotting/live/reloaded_data.hpp"

namespace trazzo::plotting::live {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
using Values = std::vector<double>;

// An eager file as its loader gives it: its time axis, its columns and the start time of its
// first row. Date-time stamps count from that start; plain seconds are the times themselves, and
// their start time is the first.
std::shared_ptr<files::FileModel> file(const Values& t,
                                       const std::vector<std::pair<std::string, Values>>& columns,
                                       std::optional<double> datetime_start = std::nullopt) {
  std::vector<data::Field> fields{{"__index__", std::make_shared<data::Column>(t)}};
  for (const auto& [name, values] : columns)
    fields.push_back({name, std::make_shared<data::Column>(values)});
  auto model = std::make_shared<files::FileModel>();
  model->df = std::make_shared<const data::Dataset>(std::move(fields));
  model->metadata.set_start_time(datetime_start.value_or(t.empty() ? 0.0 : t.front()));
  model->metadata.set_is_datetime(datetime_start.has_value());
  return model;
}

void add(files::FileModel& model, const std::string& name, const Values& values) {
  const auto t = model.time_seconds()->float64();
  files::store_channel(model, files::prepare_channel(model, name, t, values), true);
  auto names = files::added_columns(model);
  names.push_back(name);
  files::set_added_columns(model, names);
}

// An equation channel of `model`, computed before as `values` (none: zeros).
void define(files::FileModel& model, const std::string& name, const std::string& expression,
            const std::string& input, Values values = {}) {
  equations::Json metadata = model.metadata.to_json();
  equations::Equation eq;
  eq.name = name;
  eq.expression = expression;
  eq.inputs = {{"x", input}};
  equations::set_file_equation(metadata, eq);
  model.metadata.set("equations", metadata["equations"]);
  const auto t = model.time_seconds()->float64();
  values.resize(t.size());
  files::store_channel(model, files::prepare_channel(model, name, t, values), true);
}

Values values_of(const files::FileModel& model, const std::string& name) {
  const auto column = model.column(name);
  if (column->type() == data::DataType::Float64)
    return {column->float64().begin(), column->float64().end()};
  return {column->float32().begin(), column->float32().end()};
}

void expect_values(const Values& got, const Values& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i)
    if (std::isnan(want[i]))
      EXPECT_TRUE(std::isnan(got[i])) << "row " << i;
    else
      EXPECT_DOUBLE_EQ(got[i], want[i]) << "row " << i;
}

struct AddedCase {
  const char* what;
  bool datetime;
  Values t_after;
  double start_after;  // of date-time stamps
  Values want;
};

class AddedColumnTest : public ::testing::TestWithParam<AddedCase> {};

// The added column was 10, 20, 30 at the file's first three times: 0, 1, 2 s from a first stamp
// at 100 s, or the plain seconds 0, 1, 2.
TEST_P(AddedColumnTest, KeepsItsValuesAtTheirTimes) {
  const auto& c = GetParam();
  const auto start = [&](double at) { return c.datetime ? std::optional(at) : std::nullopt; };
  auto before = file({0, 1, 2}, {{"A", {1, 2, 3}}}, start(100.0));
  add(*before, "extra", {10, 20, 30});
  Values a(c.t_after.size(), 7.0);
  const auto after = with_user_columns(*before, file(c.t_after, {{"A", a}}, start(c.start_after)));
  expect_values(values_of(*after, "extra"), c.want);
  EXPECT_EQ(files::added_columns(*after), std::vector<std::string>{"extra"});
  expect_values(values_of(*after, "A"), a);
}

INSTANTIATE_TEST_SUITE_P(
    Reloads, AddedColumnTest,
    ::testing::Values(
        AddedCase{"stamps rows appended", true, {0, 1, 2, 3, 4}, 100.0, {10, 20, 30, nan, nan}},
        AddedCase{"stamps first row dropped", true, {0, 1, 2}, 101.0, {20, 30, nan}},
        AddedCase{"stamps rows in between", true, {0, 0.5, 1, 1.5}, 100.0, {10, nan, 20, nan}},
        AddedCase{"stamps rows taken away", true, {0}, 100.0, {10}},
        AddedCase{"stamps another time base", true, {5, 6}, 100.0, {nan, nan}},
        AddedCase{"seconds rows appended", false, {0, 1, 2, 3, 4}, 0, {10, 20, 30, nan, nan}},
        AddedCase{"seconds rolling window", false, {1, 2, 3, 4}, 0, {20, 30, nan, nan}},
        AddedCase{"seconds window moved past", false, {3, 4}, 0, {nan, nan}},
        AddedCase{"seconds rows in between", false, {0.5, 1, 1.5}, 0, {nan, 20, nan}}),
    [](const auto& info) {
      std::string name = info.param.what;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

TEST(ReloadedDataTest, EquationChannelsAreComputedAgainInTheOrderTheyReadEachOther) {
  auto before = file({0, 1}, {{"A", {1, 2}}});
  // "quad" reads "twice", which its definition stores after its own.
  define(*before, "twice", "x * 2", "A");
  define(*before, "quad", "x * 2", "twice");
  define(*before, "twice", "x * 2", "A");
  const auto after = with_user_columns(*before, file({0, 1, 2}, {{"A", {5, 6, 7}}}));
  expect_values(values_of(*after, "twice"), {10, 12, 14});
  expect_values(values_of(*after, "quad"), {20, 24, 28});
  EXPECT_EQ(after->metadata.get("equations"), before->metadata.get("equations"));
}

TEST(ReloadedDataTest, AnEquationWhoseInputIsGoneKeepsItsValuesUntilItIsBack) {
  auto before = file({0, 1}, {{"A", {1, 2}}});
  define(*before, "twice", "x * 2", "A", {2, 4});
  const auto lacking = with_user_columns(*before, file({0, 1, 2}, {{"B", {5, 6, 7}}}));
  expect_values(values_of(*lacking, "twice"), {2, 4, nan});
  const auto back = with_user_columns(*lacking, file({0, 1, 2, 3}, {{"A", {1, 1, 1, 1}}}));
  expect_values(values_of(*back, "twice"), {2, 2, 2, 2});
}

TEST(ReloadedDataTest, AnEquationWhoseInputIsGoneKeepsItsValuesInARollingWindowOfSeconds) {
  auto before = file({3, 4, 5}, {{"A", {1, 2, 3}}});
  define(*before, "twice", "x * 2", "A", {2, 4, 6});
  const auto lacking = with_user_columns(*before, file({4, 5, 6, 7}, {{"B", {5, 6, 7, 8}}}));
  expect_values(values_of(*lacking, "twice"), {4, 6, nan, nan});
}

TEST(ReloadedDataTest, ASourceThatHoldsAColumnOfTheUsersNameGivesItsOwn) {
  auto before = file({0, 1}, {{"A", {1, 2}}});
  add(*before, "extra", {10, 20});
  const auto after = with_user_columns(*before, file({0, 1}, {{"A", {1, 2}}, {"extra", {3, 4}}}));
  expect_values(values_of(*after, "extra"), {3, 4});
}

TEST(ReloadedDataTest, AFileWithoutColumnsOfTheUsersIsTheDataReadAgain) {
  const auto before = file({0, 1}, {{"A", {1, 2}}});
  const files::FileModelPtr read = file({0, 1, 2}, {{"A", {1, 2, 3}}});
  EXPECT_EQ(with_user_columns(*before, read), read);
}

}  // namespace
}  // namespace trazzo::plotting::live
