#include "equations/evaluate.hpp"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <stdexcept>
#include <unordered_map>

#include "core/text.hpp"
#include "equations/elementwise.hpp"
#include "equations/error.hpp"
#include "equations/functions.hpp"
#include "equations/syntax.hpp"

namespace trazzo::equations {
namespace {

using detail::map1;
using detail::map2;

// Floating-point traps off while evaluating: division by zero, overflow and invalid
// operations give their IEEE results. The previous state returns afterwards.
class QuietFloatingPoint {
 public:
  QuietFloatingPoint() { std::feholdexcept(&saved_); }
  ~QuietFloatingPoint() { std::fesetenv(&saved_); }
  QuietFloatingPoint(const QuietFloatingPoint&) = delete;
  QuietFloatingPoint& operator=(const QuietFloatingPoint&) = delete;

 private:
  std::fenv_t saved_;
};

// Floored remainder: the result takes the sign of the divisor.
double floored_mod(double x, double y) {
  double r = std::fmod(x, y);
  if (y == 0) return r;
  if (r != 0) {
    if ((y < 0) != (r < 0)) r += y;
  } else {
    r = std::copysign(0.0, y);
  }
  return r;
}

// IEEE pow; a square is the product itself, the correctly rounded result that
// the math library's pow may miss by an ulp.
double power(double x, double y) { return y == 2.0 ? x * x : std::pow(x, y); }

Value apply(Op op, Value a, Value b) {
  switch (op) {
    case Op::Add:
      return map2(std::move(a), std::move(b), [](double x, double y) { return x + y; });
    case Op::Sub:
      return map2(std::move(a), std::move(b), [](double x, double y) { return x - y; });
    case Op::Mult:
      return map2(std::move(a), std::move(b), [](double x, double y) { return x * y; });
    case Op::Div:
      return map2(std::move(a), std::move(b), [](double x, double y) { return x / y; });
    case Op::Pow:
      return map2(std::move(a), std::move(b), power);
    case Op::Mod:
      return map2(std::move(a), std::move(b), floored_mod);
    case Op::Lt:
      return map2(std::move(a), std::move(b), [](double x, double y) { return x < y ? 1.0 : 0.0; });
    case Op::LtE:
      return map2(std::move(a), std::move(b),
                  [](double x, double y) { return x <= y ? 1.0 : 0.0; });
    case Op::Gt:
      return map2(std::move(a), std::move(b), [](double x, double y) { return x > y ? 1.0 : 0.0; });
    case Op::GtE:
      return map2(std::move(a), std::move(b),
                  [](double x, double y) { return x >= y ? 1.0 : 0.0; });
    case Op::Eq:
      return map2(std::move(a), std::move(b),
                  [](double x, double y) { return x == y ? 1.0 : 0.0; });
    case Op::NotEq:
      return map2(std::move(a), std::move(b),
                  [](double x, double y) { return x != y ? 1.0 : 0.0; });
    default:
      throw std::logic_error("operator outside the whitelist");
  }
}

Value logical_and(Value a, Value b) {
  return map2(std::move(a), std::move(b),
              [](double x, double y) { return x != 0 && y != 0 ? 1.0 : 0.0; });
}

// A view of a value that stays valid while the value lives: a number stays a number.
Value borrow(const Value& v) {
  return v.is_series() ? Value::view(v.samples()) : Value::number(v.number());
}

// Point-by-point parts of an expression are evaluated block by block, so that
// their intermediate series stay small and in cache; a time-aware function sees
// its whole argument series and is computed once, when the walk first reaches it.
constexpr std::size_t BLOCK = 4096;

class Evaluator {
 public:
  Evaluator(const SyntaxTree& tree, std::span<const double> t,
            const std::vector<NamedSeries>& variables, const std::vector<NamedNumber>& constants)
      : tree_(tree), t_(t), variables_(variables), constants_(constants) {}

  // The node over the whole time axis: a number, or a series of t.size() samples.
  Value whole(int index) {
    Block saved = block_;
    std::vector<double> out;
    std::size_t n = t_.size();
    for (std::size_t begin = 0; begin == 0 || begin < n; begin += BLOCK) {
      block_ = {begin, std::min(n, begin + BLOCK)};
      Value part = eval(index);
      if (!part.is_series()) {
        block_ = saved;
        return part;
      }
      if (begin == 0 && block_.end == n) {
        block_ = saved;
        return own(std::move(part));
      }
      if (begin == 0) out.reserve(n);
      std::span<const double> samples = part.samples();
      out.insert(out.end(), samples.begin(), samples.end());
    }
    block_ = saved;
    return Value::owned(std::move(out));
  }

 private:
  struct Block {
    std::size_t begin = 0;
    std::size_t end = 0;
  };

  const SyntaxTree& tree_;
  std::span<const double> t_;
  const std::vector<NamedSeries>& variables_;
  const std::vector<NamedNumber>& constants_;
  Block block_;
  std::unordered_map<int, std::vector<double>> time_results_;

  std::span<const double> in_block(std::span<const double> samples) const {
    return samples.subspan(block_.begin, block_.end - block_.begin);
  }

  static Value own(Value v) {
    std::span<const double> samples = v.samples();
    std::vector<double> storage = v.take_storage();
    if (storage.size() != samples.size()) storage.assign(samples.begin(), samples.end());
    return Value::owned(std::move(storage));
  }

  Value eval(int index) {
    const SyntaxNode& node = tree_.node(index);
    switch (node.kind) {
      case NodeKind::Expression:
        return eval(node.children[0]);
      case NodeKind::Constant:
        if (node.int_overflows) throw std::overflow_error("int too large to convert to float");
        return Value::number(node.value);
      case NodeKind::Name:
        return lookup(node.id);
      case NodeKind::UnaryOp: {
        Value operand = eval(node.children[0]);
        if (node.op == Op::USub) return map1(std::move(operand), [](double x) { return -x; });
        return operand;
      }
      case NodeKind::BinOp:
        return binary_chain(index);
      case NodeKind::Compare:
        return compare(node);
      case NodeKind::Call:
        return call(index, node);
      default:
        throw std::logic_error("node outside the whitelist");
    }
  }

  Value lookup(const std::string& name) const {
    for (const NamedSeries& v : variables_) {
      if (v.name == name) return Value::view(in_block(v.samples));
    }
    for (const NamedNumber& c : constants_) {
      if (c.name == name) return Value::number(c.value);
    }
    if (name == TIME_NAME) return Value::view(in_block(t_));
    for (const BuiltinName& b : BUILTIN_NAMES) {
      if (b.name == name) return Value::number(b.value);
    }
    throw EquationError("'" + name + "' is not defined - add it as an input or constant");
  }

  // A chain such as a + b - c * d is a left-leaning spine of operations; walking it
  // in a loop keeps long sums from costing one stack frame per term.
  Value binary_chain(int index) {
    std::vector<int> spine;
    while (tree_.node(index).kind == NodeKind::BinOp) {
      spine.push_back(index);
      index = tree_.node(index).children[0];
    }
    Value acc = eval(index);
    for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
      const SyntaxNode& node = tree_.node(*it);
      Value right = eval(node.children[1]);
      acc = apply(node.op, std::move(acc), std::move(right));
    }
    return acc;
  }

  Value compare(const SyntaxNode& node) {
    Value left = eval(node.children[0]);
    Value outcome;
    for (std::size_t k = 0; k < node.ops.size(); ++k) {
      Value right = eval(node.children[k + 1]);
      Value step = apply(node.ops[k], borrow(left), borrow(right));
      outcome = k == 0 ? std::move(step) : logical_and(std::move(outcome), std::move(step));
      left = std::move(right);
    }
    return outcome;
  }

  Value call(int index, const SyntaxNode& node) {
    const std::string& name = tree_.node(node.children[0]).id;
    const ExpressionFunction* function = find_function(name);
    if (!function->needs_t)
      return invoke(
          *function, name, [&](int child) { return eval(child); }, node);
    auto done = time_results_.find(index);
    if (done == time_results_.end()) {
      Value result = invoke(
          *function, name, [&](int child) { return whole(child); }, node);
      done = time_results_.emplace(index, own(std::move(result)).take_storage()).first;
    }
    return Value::view(in_block(done->second));
  }

  template <class EvalArgument>
  Value invoke(const ExpressionFunction& function, const std::string& name,
               EvalArgument eval_argument, const SyntaxNode& node) {
    std::vector<Value> args;
    for (std::size_t k = 1; k < node.children.size(); ++k)
      args.push_back(eval_argument(node.children[k]));
    int count = static_cast<int>(args.size());
    if (count < function.min_args || (function.max_args >= 0 && count > function.max_args))
      throw EquationError(name + "(): wrong number of arguments");
    if (function.needs_t && !args.empty() && !args[0].is_series())
      args[0] = Value::owned(std::vector<double>(t_.size(), args[0].number()));
    try {
      return function.operation(t_, args);
    } catch (const EquationError& e) {
      throw EquationError(name + "(): " + e.what());
    }
  }
};

}  // namespace

std::vector<double> evaluate(std::string_view expression, std::span<const double> t,
                             const std::vector<NamedSeries>& variables,
                             const std::vector<NamedNumber>& constants) {
  SyntaxTree tree = parse(expression);
  for (const NamedNumber& c : constants) {
    for (const NamedSeries& v : variables) {
      if (v.name == c.name) throw EquationError("'" + c.name + "' is both a series and a constant");
    }
  }
  for (const NamedSeries& v : variables) {
    if (v.samples.size() != t.size())
      throw EquationError("'" + v.name + "' has " + core::group_thousands(v.samples.size()) +
                          " points, the time axis " + core::group_thousands(t.size()));
  }
  QuietFloatingPoint quiet;
  Value result = Evaluator(tree, t, variables, constants).whole(tree.root);
  if (!result.is_series()) return std::vector<double>(t.size(), result.number());
  return result.take_storage();
}

}  // namespace trazzo::equations
