#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "equations/equation.hpp"
#include "equations/error.hpp"

namespace trazzo::equations {
namespace {

std::vector<std::string> names_of(const std::vector<Equation>& equations) {
  std::vector<std::string> names;
  for (const Equation& eq : equations) names.push_back(eq.name);
  return names;
}

std::vector<std::string> names_of(const std::vector<const Equation*>& equations) {
  std::vector<std::string> names;
  for (const Equation* eq : equations) names.push_back(eq->name);
  return names;
}

std::string message_of(const Equation& eq,
                       std::optional<std::vector<std::string>> columns = std::nullopt) {
  try {
    if (columns)
      eq.validate(std::span<const std::string>(*columns));
    else
      eq.validate();
  } catch (const EquationError& e) {
    return e.what();
  }
  return "";
}

TEST(StoredForm, WritesTheRequiredKeysInOrderAndConstantsAsFloats) {
  Equation eq{"S", "k * P", {{"P", "P1"}}, {{"k", 5}}, "", {}};
  EXPECT_EQ(eq.to_dict().dump(),
            R"({"name":"S","expression":"k * P","inputs":{"P":"P1"},"constants":{"k":5.0}})");
  Equation full{"S", "P", {}, {}, "about", {{"P", "Pa"}}};
  EXPECT_EQ(
      full.to_dict().dump(),
      R"({"name":"S","expression":"P","inputs":{},"constants":{},"description":"about","hints":{"P":"Pa"}})");
}

TEST(StoredForm, ReadsBackEqualAndToleratesMissingOrExtraKeys) {
  Equation eq{"S", "sqrt(P^2 + Q^2)", {{"P", "p"}, {"Q", "q"}}, {{"k", 2.5}}, "text", {{"V", "v"}}};
  EXPECT_EQ(Equation::from_dict(eq.to_dict()), eq);
  EXPECT_EQ(Equation::from_dict(Json::object()), (Equation{"", "", {}, {}, "", {}}));
  Json d = Json::parse(R"({"name":"A","expression":"x","description":null,"extra":1,
                           "inputs":[["x","col"]],"constants":{"k":"2.5","b":true}})");
  Equation read = Equation::from_dict(d);
  EXPECT_EQ(read.description, "");
  EXPECT_EQ(read.inputs, (OrderedMap<std::string>{{"x", "col"}}));
  EXPECT_EQ(read.constants, (OrderedMap<double>{{"k", 2.5}, {"b", 1.0}}));
  Equation gap{"G", "k", {}, {{"k", NAN}}, "", {}};
  EXPECT_TRUE(
      std::isnan(*Equation::from_dict(Json::parse(gap.to_dict().dump())).constants.find("k")));
  for (const char* bad :
       {R"({"constants":{"k":"abc"}})", R"({"constants":[1]})", R"({"inputs":5})", R"([1])"})
    EXPECT_THROW(Equation::from_dict(Json::parse(bad)), std::invalid_argument) << bad;
}

TEST(Validation, ReportsTheFirstProblemInOrder) {
  struct Case {
    Equation eq;
    const char* message;
  };
  for (const Case& c : std::vector<Case>{
           {{"  ", "a +", {}, {}, "", {}}, "Give the new series a name"},
           {{"\u00a0\t", "a", {}, {}, "", {}}, "Give the new series a name"},
           {{"S", "a + * b", {{"1x", "c"}}, {}, "", {}}, "Syntax error (at character 5)"},
           {{"S", "a", {{"a", "c"}}, {{"1x", 1.0}}, "", {}},
            "'1x' is not a valid name (letters, digits, _)"},
           {{"S", "a + b * c", {{"a", "A"}}, {}, "", {}},
            "Not defined: b, c - add as an input or constant"},
           {{"S", "a * k", {{"a", "A"}}, {{"k", 2.0}}, "", {}}, ""},
       }) {
    EXPECT_EQ(message_of(c.eq), c.message) << c.eq.expression;
  }
}

TEST(Validation, ChecksOnlyUsedInputsAgainstTheFileColumns) {
  Equation eq{"S", "a", {{"a", "A"}, {"unused", "gone"}}, {}, "", {}};
  EXPECT_EQ(message_of(eq, std::vector<std::string>{}), "Input a: series 'A' is not in this file");
  EXPECT_EQ(message_of(eq, std::vector<std::string>{"A"}), "");
  EXPECT_EQ(message_of(eq), "");
}

TEST(Compute, ReadsOnlyTheColumnsOfUsedVariables) {
  std::map<std::string, std::vector<double>> columns{{"V", {1, 2}}, {"Q", {4, 6}}, {"X", {0, 0}}};
  std::vector<std::string> reads;
  ColumnReader reader = [&](const std::string& name) -> std::span<const double> {
    reads.push_back(name);
    return columns.at(name);
  };
  Equation eq{
      "Iq", "Q / V + k + W", {{"V", "V"}, {"Q", "Q"}, {"W", "V"}, {"unused", "X"}}, {{"k", 1}}, "",
      {}};
  std::vector<double> t{0, 1};
  EXPECT_EQ(compute(eq, t, reader), (std::vector<double>{6, 6}));
  EXPECT_EQ(reads, (std::vector<std::string>{"V", "Q", "V"}));
}

TEST(FileStorage, ReadsTheStoredListSkippingUnreadableEntries) {
  EXPECT_TRUE(file_equations(Json()).empty());
  EXPECT_TRUE(file_equations(Json::object()).empty());
  EXPECT_TRUE(file_equations(Json::parse(R"({"equations":null})")).empty());
  Json metadata = Json::parse(R"({"equations":[{"name":"A","expression":"x"},
      {"name":"B","constants":{"k":"abc"}}, 7, {"name":"C","expression":"y"}]})");
  EXPECT_EQ(names_of(file_equations(metadata)), (std::vector<std::string>{"A", "C"}));
  set_file_equation(metadata, {"D", "1", {}, {}, "", {}});
  EXPECT_EQ(metadata["equations"].size(), 3u);  // the unreadable entries are dropped on write
}

TEST(FileStorage, StoringMovesTheDefinitionToTheEnd) {
  auto file_with = [](std::vector<std::string> names) {
    Json metadata = Json::object();
    for (const std::string& n : names) set_file_equation(metadata, {n, "1", {}, {}, "", {}});
    return metadata;
  };
  Json metadata = Json::object();
  set_file_equation(metadata, {"A", "1", {}, {}, "", {}});
  EXPECT_EQ(metadata["equations"].size(), 1u);

  metadata = file_with({"A", "B", "C"});
  set_file_equation(metadata, {"B", "2", {}, {}, "", {}});
  EXPECT_EQ(names_of(file_equations(metadata)), (std::vector<std::string>{"A", "C", "B"}));

  metadata = file_with({"A", "B", "C"});
  set_file_equation(metadata, {"B2", "2", {}, {}, "", {}}, "B");
  EXPECT_EQ(names_of(file_equations(metadata)), (std::vector<std::string>{"A", "C", "B2"}));

  metadata = file_with({"A", "B", "B2"});
  set_file_equation(metadata, {"B2", "2", {}, {}, "", {}}, "B");
  EXPECT_EQ(names_of(file_equations(metadata)), (std::vector<std::string>{"A", "B2"}));

  metadata = file_with({"A"});
  remove_file_equation(metadata, "A");
  EXPECT_EQ(metadata["equations"], Json::array());
  remove_file_equation(metadata, "missing");
  EXPECT_EQ(metadata["equations"], Json::array());
}

Equation bound(std::string name, std::vector<std::string> columns) {
  Equation eq{std::move(name), "1", {}, {}, "", {}};
  char variable = 'a';
  for (std::string& column : columns) eq.inputs.set(std::string(1, variable++), std::move(column));
  return eq;
}

TEST(Dependents, ListsChannelsToRecomputeInPasses) {
  std::vector<Equation> chain{bound("A", {"X"}), bound("B", {"A"}), bound("C", {"B"})};
  EXPECT_EQ(names_of(dependents(chain, "X")), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(names_of(dependents(chain, "A")), (std::vector<std::string>{"B", "C"}));
  EXPECT_TRUE(dependents(chain, "nothing").empty());

  std::vector<Equation> same_pass{bound("P", {"X", "Q"}), bound("Q", {"X"})};
  EXPECT_EQ(names_of(dependents(same_pass, "X")), (std::vector<std::string>{"P", "Q"}));

  std::vector<Equation> cycle{bound("A", {"B"}), bound("B", {"A"})};
  EXPECT_EQ(names_of(dependents(cycle, "A")), (std::vector<std::string>{"B", "A"}));

  std::vector<Equation> unused_binding{{"U", "1", {{"v", "X"}}, {}, "", {}}};
  EXPECT_EQ(names_of(dependents(unused_binding, "X")), (std::vector<std::string>{"U"}));
  EXPECT_EQ(dependents(chain, "X").front(), &chain.front());
}

TEST(NumberText, ReadsNumbersAsStoredTextsMayHoldThem) {
  EXPECT_EQ(parse_number_text(" 2.5 "), 2.5);
  EXPECT_EQ(parse_number_text("1_000"), 1000.0);
  EXPECT_EQ(parse_number_text("-Infinity"), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(*parse_number_text("NaN")));
  EXPECT_EQ(parse_number_text("1e999"), std::numeric_limits<double>::infinity());
  for (const char* bad : {"abc", "", "0x10", "1__0", "_1", "1.2.3", "--1"})
    EXPECT_FALSE(parse_number_text(bad)) << bad;
}

}  // namespace
}  // namespace trazzo::equations
