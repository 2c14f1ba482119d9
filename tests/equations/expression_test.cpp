#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "equations/equation.hpp"
#include "equations/error.hpp"
#include "equations/evaluate.hpp"
#include "equations/functions.hpp"
#include "equations/syntax.hpp"

namespace trazzo::equations {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::vector<double> decode(const Json& values) {
  std::vector<double> out;
  for (const Json& v : values) out.push_back(*parse_number_text(v.get<std::string>()));
  return out;
}

// Distance in representable doubles; equal infinities and two NaNs count as equal.
std::uint64_t ulps_apart(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : UINT64_MAX;
  if (a == b) return 0;
  if (std::isinf(a) || std::isinf(b)) return UINT64_MAX;
  auto ordered = [](double v) {
    auto bits = std::bit_cast<std::int64_t>(v);
    return bits < 0 ? INT64_MIN - bits : bits;
  };
  std::int64_t d = ordered(a) - ordered(b);
  return static_cast<std::uint64_t>(d < 0 ? -d : d);
}

struct Dataset {
  std::vector<double> t, x, y;
  std::vector<NamedSeries> variables() const { return {{"x", x}, {"y", y}}; }
};

class ReferenceResults : public ::testing::Test {
 protected:
  static Json load() {
    std::ifstream in(std::string(TRAZZO_TEST_DATA_DIR) + "/equations/reference.json");
    return Json::parse(in);
  }
};

TEST_F(ReferenceResults, EveryExpressionMatchesItsNumpyReference) {
  Json reference = load();
  std::map<std::string, Dataset> datasets;
  for (const auto& [name, data] : reference["datasets"].items())
    datasets[name] = {decode(data["t"]), decode(data["x"]), decode(data["y"])};
  ASSERT_GT(reference["cases"].size(), 50u);
  for (const Json& c : reference["cases"]) {
    const std::string expression = c["expression"].get<std::string>();
    SCOPED_TRACE(expression);
    const Dataset& data = datasets.at(c["dataset"].get<std::string>());
    std::vector<double> expected = decode(c["result"]);
    std::vector<double> actual = evaluate(expression, data.t, data.variables());
    ASSERT_EQ(actual.size(), expected.size());
    auto allowed = c["ulps"].get<std::uint64_t>();
    for (std::size_t i = 0; i < actual.size(); ++i)
      EXPECT_LE(ulps_apart(actual[i], expected[i]), allowed)
          << "sample " << i << ": " << actual[i] << " vs " << expected[i];
  }
}

TEST_F(ReferenceResults, CoverEveryFunction) {
  Json reference = load();
  for (const ExpressionFunction& f : FUNCTIONS()) {
    bool covered = false;
    for (const Json& c : reference["cases"])
      covered = covered || c["expression"].get<std::string>().find(std::string(f.name) + "(") !=
                               std::string::npos;
    EXPECT_TRUE(covered) << f.name;
  }
}

// Expression text and the exact message it fails with, on t = 0, 1, 2 with x and y.
struct Failure {
  const char* expression;
  const char* message;
};

const Failure FAILURES[] = {
    {"", "Enter an expression"},
    {" \t\n\u00a0", "Enter an expression"},
    {"(a + b", "Syntax error (at character 1)"},
    {"a + * b", "Syntax error (at character 5)"},
    {"a ^ * b", "Syntax error (at character 6)"},
    {"(a +\n * b)", "Syntax error (at character 2)"},
    {"a\nb", "Syntax error (at character 1)"},
    {"012", "Syntax error (at character 1)"},
    {"1__0", "Syntax error (at character 3)"},
    {"1_", "Syntax error (at character 3)"},
    {"a \u00d7 b", "Syntax error (at character 3)"},
    {"a \u2212 b", "Syntax error (at character 3)"},
    {"class + 1", "Syntax error (at character 1)"},
    {"x := 1", "Syntax error (at character 3)"},
    {"*a", "Syntax error (at character 1)"},
    {"a)", "Syntax error (at character 2)"},
    {"'open", "Syntax error (at character 1)"},
    {"a +", "Syntax error"},
    {"# note\n b", "Syntax error (at character 1)"},
    {"a \\", "Syntax error (at character 3)"},
    {"True + 1", "Only numbers are allowed as literal values"},
    {"None", "Only numbers are allowed as literal values"},
    {"1j", "Only numbers are allowed as literal values"},
    {"'text'", "Only numbers are allowed as literal values"},
    {"'a' 'b' + 1", "Only numbers are allowed as literal values"},
    {"...", "Only numbers are allowed as literal values"},
    {"not a", "Only + and - are allowed in front of a value"},
    {"~a", "Only + and - are allowed in front of a value"},
    {"a // b", "Operator not supported: FloorDiv"},
    {"a @ b", "Operator not supported: MatMult"},
    {"a << b", "Operator not supported: LShift"},
    {"a >> b", "Operator not supported: RShift"},
    {"a & b", "Operator not supported: BitAnd"},
    {"a | b", "Operator not supported: BitOr"},
    {"a in b", "Operator not supported: In"},
    {"a not in b", "Operator not supported: NotIn"},
    {"a is b", "Operator not supported: Is"},
    {"a is not b", "Operator not supported: IsNot"},
    {"foo(x)", "Unknown function: foo()"},
    {"a.b(x)", "Unknown function: ?()"},
    {"sqrt(x)(y)", "Unknown function: ?()"},
    {"f(a)(b=1)", "Unknown function: ?()"},
    {"sqrt(x=1)", "Function arguments are positional only"},
    {"max(**a)", "Function arguments are positional only"},
    {"c // d + a.b", "Not allowed in an equation: Attribute"},
    {"a.b + c // d", "Not allowed in an equation: Attribute"},
    {"foo(a.b)", "Unknown function: foo()"},
    {"sqrt(a.b)", "Not allowed in an equation: Attribute"},
    {"a[0]", "Not allowed in an equation: Subscript"},
    {"a[1:2]", "Not allowed in an equation: Subscript"},
    {"max(*a)", "Not allowed in an equation: Starred"},
    {"a and b", "Not allowed in an equation: BoolOp"},
    {"a or b", "Not allowed in an equation: BoolOp"},
    {"a if c else b", "Not allowed in an equation: IfExp"},
    {"lambda: 1", "Not allowed in an equation: Lambda"},
    {"lambda a, b=2, *c, **d: a", "Not allowed in an equation: Lambda"},
    {"(x := 1)", "Not allowed in an equation: NamedExpr"},
    {"sqrt(x := 1)", "Not allowed in an equation: NamedExpr"},
    {"a, b", "Not allowed in an equation: Tuple"},
    {"(a,)", "Not allowed in an equation: Tuple"},
    {"()", "Not allowed in an equation: Tuple"},
    {"[a]", "Not allowed in an equation: List"},
    {"{a}", "Not allowed in an equation: Set"},
    {"{a: b}", "Not allowed in an equation: Dict"},
    {"{}", "Not allowed in an equation: Dict"},
    {"[x for x in y]", "Not allowed in an equation: ListComp"},
    {"{x for x in y}", "Not allowed in an equation: SetComp"},
    {"{x: 1 for x in y}", "Not allowed in an equation: DictComp"},
    {"max(x for x in y)", "Not allowed in an equation: GeneratorExp"},
    {"f'{a}'", "Not allowed in an equation: JoinedStr"},
    {"await a", "Not allowed in an equation: Await"},
    {"(yield a)", "Not allowed in an equation: Yield"},
    {"(yield from a)", "Not allowed in an equation: YieldFrom"},
    {"1if 1 else 0", "Not allowed in an equation: IfExp"},
    // Evaluation
    {"x + z", "'z' is not defined - add it as an input or constant"},
    {"print + 1", "'print' is not defined - add it as an input or constant"},
    {"sqrt + 1", "'sqrt' is not defined - add it as an input or constant"},
    {"min()", "min(): needs at least one argument"},
    {"mean()", "mean(): needs at least one argument"},
    {"sqrt(x, y)", "sqrt(): wrong number of arguments"},
    {"sqrt()", "sqrt(): wrong number of arguments"},
    {"hypot(x, y, 1)", "hypot(): wrong number of arguments"},
    {"ddt()", "ddt(): wrong number of arguments"},
    {"round(x, 1, 2)", "round(): wrong number of arguments"},
    {"clip(x, 1)", "clip(): wrong number of arguments"},
    {"sqrt(x, z)", "'z' is not defined - add it as an input or constant"},
    {"movavg(x, 0)", "movavg(): window must be > 0 seconds"},
    {"movrms(x, -1)", "movrms(): window must be > 0 seconds"},
    {"sqrt(movavg(x, 0))", "movavg(): window must be > 0 seconds"},
    {"movavg(x, y)", "movavg(): window must be a single number"},
    {"delay(x, y)", "delay(): shift must be a single number"},
    {"at(x, y)", "at(): time must be a single number"},
    {"round(x, y)", "round(): decimals must be a single number"},
};

TEST(ExpressionMessages, EachFaultyExpressionFailsWithItsMessage) {
  std::vector<double> t{0, 1, 2}, x{1, 2, 3}, y{4, 5, 6};
  for (const Failure& f : FAILURES) {
    SCOPED_TRACE(f.expression);
    try {
      evaluate(f.expression, t, {{"x", x}, {"y", y}});
      ADD_FAILURE() << "no error";
    } catch (const EquationError& e) {
      EXPECT_EQ(e.what(), std::string(f.message));
    }
  }
}

// The tree below `index` with every operation written out: Add(a, b), USub(a), Compare(a Lt b),
// sqrt(x).
std::string shape(const SyntaxTree& tree, int index) {
  const SyntaxNode& node = tree.node(index);
  const auto child = [&](std::size_t i) { return shape(tree, node.children[i]); };
  switch (node.kind) {
    case NodeKind::Expression:
      return child(0);
    case NodeKind::Name:
      return node.id;
    case NodeKind::Constant: {
      std::ostringstream text;
      text << node.value;
      return text.str();
    }
    case NodeKind::UnaryOp:
      return std::string(op_name(node.op)) + "(" + child(0) + ")";
    case NodeKind::BinOp:
      return std::string(op_name(node.op)) + "(" + child(0) + ", " + child(1) + ")";
    case NodeKind::Compare: {
      std::string text = "Compare(" + child(0);
      for (std::size_t i = 0; i < node.ops.size(); ++i)
        text += " " + std::string(op_name(node.ops[i])) + " " + child(i + 1);
      return text + ")";
    }
    case NodeKind::Call: {
      std::string text = child(0) + "(";
      for (std::size_t i = 1; i < node.children.size(); ++i) text += (i > 1 ? ", " : "") + child(i);
      return text + ")";
    }
    default:
      return std::string(kind_name(node.kind));
  }
}

TEST(ExpressionSyntax, AcceptsTheFormsOfTheLanguage) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"x^2", "Pow(x, 2)"},
      {"a < b < c", "Compare(a Lt b Lt c)"},
      {"- -a", "USub(USub(a))"},
      {"+-a", "UAdd(USub(a))"},
      {"sqrt()", "sqrt()"},  // the argument count is checked when evaluating
      {"sqrt(x,)", "sqrt(x)"},
      {"a + b # note", "Add(a, b)"},
      {"(a +\n b)", "Add(a, b)"},
      {"a + \\\n b", "Add(a, b)"},
      {"a\n# only a comment", "a"},
      {"2 ** -1", "Pow(2, USub(1))"},
      {"\u00c5ngstr\u00f6m * 2", "Mult(\u00c5ngstr\u00f6m, 2)"},
      {"0_0 + 00 + 09.5 + 1.e3 + 0x_FF", "Add(Add(Add(Add(0, 0), 9.5), 1000), 255)"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    try {
      const SyntaxTree tree = parse(text);
      EXPECT_EQ(shape(tree, tree.root), expected);
    } catch (const EquationError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

TEST(ExpressionSyntax, TextThatIsNoValidUtf8OrHoldsNulIsASyntaxError) {
  for (std::string text :
       {std::string("a + \xff"), std::string("'a\0b'", 6), std::string("\xc3")}) {
    try {
      parse(text);
      ADD_FAILURE() << "accepted";
    } catch (const EquationError& e) {
      EXPECT_STREQ(e.what(), "Syntax error");
    }
  }
}

TEST(ExpressionSyntax, PowerGroupsToTheRightAndBindsTighterThanSign) {
  std::vector<double> t{0.0};
  auto value = [&](const char* text) { return evaluate(text, t, {})[0]; };
  EXPECT_EQ(value("2^3^2"), 512.0);
  EXPECT_EQ(value("-2^2"), -4.0);
  EXPECT_EQ(value("2^-1"), 0.5);
  EXPECT_EQ(value("7 - 2 - 1"), 4.0);
  EXPECT_EQ(value("2 * 3 % 4"), 2.0);
}

TEST(ExpressionSyntax, NestingBeyondTheLimitIsASyntaxErrorNotACrash) {
  std::string within = std::string(MAX_NESTING - 1, '(') + "1" + std::string(MAX_NESTING - 1, ')');
  EXPECT_NO_THROW(parse(within));
  std::string lambdas;
  for (int i = 0; i < 50000; ++i) lambdas += "lambda x=";
  for (std::string deep :
       {std::string(100000, '(') + "1" + std::string(100000, ')'), std::string(100000, '-') + "1",
        std::string(50000, '['), std::string(50000, '~') + "1", lambdas}) {
    try {
      parse(deep);
      ADD_FAILURE() << "accepted";
    } catch (const EquationError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Syntax error", 0), 0u) << e.what();
    }
  }
  std::string powers = "2";
  for (int i = 0; i < 1000; ++i) powers += "**2";
  EXPECT_THROW(parse(powers), EquationError);
}

TEST(ExpressionSyntax, LongFlatSumsAreNotNesting) {
  std::string sum = "x";
  for (int i = 0; i < 20000; ++i) sum += " + x";
  std::vector<double> t{0, 1}, x{1, 2};
  EXPECT_EQ(evaluate(sum, t, {{"x", x}}), (std::vector<double>{20001, 40002}));
}

TEST(NamesUsed, ListsNamesInOrderOfFirstUse) {
  struct Case {
    const char* expression;
    std::vector<std::string> names;
  };
  for (const Case& c : std::vector<Case>{
           {"(Va + Vb + Vc) / 3", {"Va", "Vb", "Vc"}},
           {"B * 2 + A + B", {"B", "A"}},
           {"sqrt(P^2 + Q^2) * k + t", {"P", "Q", "k"}},
           {"e * pi * t", {}},
           {"V + droop / 100 * Q / Qbase", {"V", "droop", "Q", "Qbase"}},
           {"sqrt + 1", {}},
           {"(b +\n a) * c", {"b", "a", "c"}},
       }) {
    EXPECT_EQ(names_used(c.expression), c.names) << c.expression;
  }
  EXPECT_THROW(names_used("a +"), EquationError);
}

TEST(VariableNames, FollowTheIdentifierAndReservedRules) {
  for (const char* name : {"A2", "_x", "T", "Pi", "match", "_", "Mean"})
    EXPECT_TRUE(valid_variable_name(name)) << name;
  for (const char* name :
       {"2A", "a b", "t", "pi", "e", "sum", "lambda", "None", "", "x\n", "\u00c5"})
    EXPECT_FALSE(valid_variable_name(name)) << name;
  EXPECT_EQ(RESERVED().size(), 36u);
}

TEST(Evaluation, ResultsAreFreshArraysOfTheAxisLength) {
  std::vector<double> t{0, 1, 2}, x{5, 6, 7};
  std::vector<double> r = evaluate("x", t, {{"x", x}});
  r[0] = 99;
  EXPECT_EQ(x[0], 5);
  EXPECT_EQ(evaluate("1", t, {}), (std::vector<double>{1, 1, 1}));
  EXPECT_TRUE(
      evaluate("ddt(x) + delay(x, 1) + at(x, 1) + t", {}, {{"x", std::span<const double>{}}})
          .empty());
}

TEST(Evaluation, LongSeriesGiveTheSameSamplesAsTheirPartsCombined) {
  // Long enough for the evaluation to run in several blocks, with a ragged end.
  const std::size_t n = 10007;
  std::vector<double> t(n), x(n), y(n);
  for (std::size_t i = 0; i < n; ++i) {
    t[i] = static_cast<double>(i) * 0.001 + (i % 3 == 0 ? 0.0002 : 0.0);
    x[i] = std::sin(static_cast<double>(i) * 0.37);
    y[i] = i % 101 == 0 ? NaN : std::cos(static_cast<double>(i) * 0.11);
  }
  std::vector<NamedSeries> inputs{{"x", x}, {"y", y}};
  std::vector<double> slope = evaluate("ddt(x)", t, inputs);
  std::vector<double> mean = evaluate("movavg(y, 0.5)", t, inputs);
  std::vector<double> shifted = evaluate("delay(x * 2, 0.25)", t, inputs);
  std::vector<double> r = evaluate(
      "x * 2 + ddt(x) - movavg(y, 0.5) * t + max(y, 0) + delay(x * 2, 0.25) + initial(y) + k", t,
      inputs, {{"k", 0.5}});
  ASSERT_EQ(r.size(), n);
  for (std::size_t i = 0; i < n; ++i) {
    double max_y0 = std::isnan(y[i]) || y[i] < 0 ? 0.0 : y[i];
    double expected =
        x[i] * 2 + slope[i] - mean[i] * t[i] + max_y0 + shifted[i] + y[1] + 0.5;  // y[0] is a gap
    ASSERT_TRUE(ulps_apart(r[i], expected) == 0) << i << ": " << r[i] << " vs " << expected;
  }
  // Slopes by hand on the uneven axis, away from the ends.
  for (std::size_t i :
       {std::size_t{1}, std::size_t{4095}, std::size_t{4096}, std::size_t{8193}, n - 2}) {
    double hl = t[i] - t[i - 1], hr = t[i + 1] - t[i];
    double expected = -hr / (hl * (hl + hr)) * x[i - 1] + (hr - hl) / (hl * hr) * x[i] +
                      hl / (hr * (hl + hr)) * x[i + 1];
    EXPECT_EQ(slope[i], expected) << i;
  }
  EXPECT_EQ(evaluate("t", t, {}), t);
  EXPECT_EQ(evaluate("2 * 3", t, {}), std::vector<double>(n, 6.0));
}

TEST(Evaluation, InputsAndConstantsAreCheckedBeforeEvaluating) {
  std::vector<double> t(1000), x(1001);
  try {
    evaluate("1", t, {{"x", x}});
    ADD_FAILURE();
  } catch (const EquationError& e) {
    EXPECT_STREQ(e.what(), "'x' has 1,001 points, the time axis 1,000");
  }
  std::vector<double> x3{1, 2, 3}, t3{0, 1, 2};
  try {
    evaluate("1", t3, {{"x", x3}}, {{"x", 2.0}});
    ADD_FAILURE();
  } catch (const EquationError& e) {
    EXPECT_STREQ(e.what(), "'x' is both a series and a constant");
  }
}

TEST(Evaluation, InputsHideBuiltInNames) {
  std::vector<double> t{0, 1}, other{5, 6};
  EXPECT_EQ(evaluate("t", t, {{"t", other}}), other);
  EXPECT_EQ(evaluate("e", t, {}, {{"e", 3.0}}), (std::vector<double>{3, 3}));
}

TEST(Evaluation, IntegerLiteralBeyondTheDoubleRangeOverflows) {
  std::vector<double> t{0};
  EXPECT_THROW(evaluate(std::string(400, '9'), t, {}), std::overflow_error);
  EXPECT_EQ(evaluate("0x" + std::string(200, 'f'), t, {})[0], std::ldexp(1.0, 800));
}

TEST(TimeFunctions, FollowTheWorkedExamples) {
  std::vector<double> t{0, 0.1, 0.2, 0.3}, x{1, 2, 3, 4};
  EXPECT_EQ(evaluate("movavg(x, 0.25)", t, {{"x", x}}), (std::vector<double>{1, 1.5, 2, 3}));
  std::vector<double> t2{0, 1, 3}, sq{0, 1, 9};
  EXPECT_EQ(evaluate("ddt(x)", t2, {{"x", sq}}), (std::vector<double>{1, 2, 4}));
  std::vector<double> t3{0, 1, 2}, gaps{NaN, 2, 2};
  EXPECT_EQ(evaluate("integ(x)", t3, {{"x", gaps}}), (std::vector<double>{0, 1, 3}));
  std::vector<double> t4{0, 1, 2, 3}, x4{10, 20, 30, 40};
  std::vector<double> d = evaluate("delay(x, 0.5)", t4, {{"x", x4}});
  EXPECT_TRUE(std::isnan(d[0]));
  EXPECT_EQ((std::vector<double>{d[1], d[2], d[3]}), (std::vector<double>{15, 25, 35}));
  EXPECT_EQ(evaluate("at(x, 1.5)", t4, {{"x", x4}}), (std::vector<double>(4, 25)));
  std::vector<double> one{0.5}, v{3};
  EXPECT_TRUE(std::isnan(evaluate("ddt(x)", one, {{"x", v}})[0]));
  EXPECT_EQ(evaluate("integ(x)", one, {{"x", v}}), (std::vector<double>{0}));
}

}  // namespace
}  // namespace trazzo::equations
