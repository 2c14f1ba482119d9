// A file read again by a LIVE reload keeps the columns the user made on it: an added column at
// its times on the new time axis, an equation channel computed again over the new data.

#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "equations/equation.hpp"
#include "files/file_columns.hpp"
#include "plotting/live/reloaded_data.hpp"

namespace trazzo::plotting::live {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
using Values = std::vector<double>;

// An eager file: its time axis, its columns and the start time of its first row.
std::shared_ptr<files::FileModel> file(const Values& t,
                                       const std::vector<std::pair<std::string, Values>>& columns,
                                       double start = 0.0) {
  std::vector<data::Field> fields{{"__index__", std::make_shared<data::Column>(t)}};
  for (const auto& [name, values] : columns)
    fields.push_back({name, std::make_shared<data::Column>(values)});
  auto model = std::make_shared<files::FileModel>();
  model->df = std::make_shared<const data::Dataset>(std::move(fields));
  model->metadata.set_start_time(start);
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
  Values t_after;
  double start_after;
  Values want;
};

class AddedColumnTest : public ::testing::TestWithParam<AddedCase> {};

// The added column was 10, 20, 30 at 0, 1, 2 s of a file starting at 100 s.
TEST_P(AddedColumnTest, KeepsItsValuesAtTheirTimes) {
  auto before = file({0, 1, 2}, {{"A", {1, 2, 3}}}, 100.0);
  add(*before, "extra", {10, 20, 30});
  const auto& c = GetParam();
  Values a(c.t_after.size(), 7.0);
  const auto after = with_user_columns(*before, file(c.t_after, {{"A", a}}, c.start_after));
  expect_values(values_of(*after, "extra"), c.want);
  EXPECT_EQ(files::added_columns(*after), std::vector<std::string>{"extra"});
  expect_values(values_of(*after, "A"), a);
}

INSTANTIATE_TEST_SUITE_P(
    Reloads, AddedColumnTest,
    ::testing::Values(AddedCase{"rows appended", {0, 1, 2, 3, 4}, 100.0, {10, 20, 30, nan, nan}},
                      AddedCase{"first row dropped", {0, 1, 2}, 101.0, {20, 30, nan}},
                      AddedCase{"rows in between", {0, 0.5, 1, 1.5}, 100.0, {10, nan, 20, nan}},
                      AddedCase{"rows taken away", {0}, 100.0, {10}},
                      AddedCase{"another time base", {5, 6}, 100.0, {nan, nan}}),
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
