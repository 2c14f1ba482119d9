#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace trazzo::equations {

inline constexpr std::string_view TIME_NAME = "t";

struct BuiltinName {
  std::string_view name;
  double value;
};
inline constexpr std::array<BuiltinName, 2> BUILTIN_NAMES{{
    {"pi", 3.141592653589793},
    {"e", 2.718281828459045},
}};

// Node kinds of the syntax tree. Everything after Call is recognised only to be
// rejected by name.
enum class NodeKind {
  Expression,
  Constant,
  Name,
  UnaryOp,
  BinOp,
  Compare,
  Call,
  Attribute,
  Subscript,
  Starred,
  BoolOp,
  IfExp,
  Lambda,
  NamedExpr,
  Tuple,
  List,
  Set,
  Dict,
  ListComp,
  SetComp,
  DictComp,
  GeneratorExp,
  JoinedStr,
  Await,
  Yield,
  YieldFrom,
};

enum class Op {
  Add,
  Sub,
  Mult,
  Div,
  Pow,
  Mod,
  FloorDiv,
  MatMult,
  LShift,
  RShift,
  BitAnd,
  BitOr,
  UAdd,
  USub,
  Not,
  Invert,
  Lt,
  LtE,
  Gt,
  GtE,
  Eq,
  NotEq,
  In,
  NotIn,
  Is,
  IsNot,
};

enum class LiteralKind { Int, Float, Complex, String, Bytes, Bool, None, Ellipsis };

std::string_view kind_name(NodeKind kind);
std::string_view op_name(Op op);

struct SyntaxNode {
  NodeKind kind = NodeKind::Expression;
  // Expression: body. UnaryOp: operand. BinOp: left, right. Compare: left, then the
  // comparators. Call: callee, then the positional arguments.
  std::vector<int> children;
  Op op = Op::Add;                         // UnaryOp, BinOp
  std::vector<Op> ops;                     // Compare
  bool has_keywords = false;               // Call
  LiteralKind literal = LiteralKind::Int;  // Constant
  double value = 0.0;                      // Constant of kind Int or Float
  bool int_overflows = false;              // an integer literal beyond the range of a double
  std::string id;                          // Name
  int line = 0;                            // Name: 1-based line and character position
  int column = 0;
};

// A parsed and validated expression. Nodes live in one array (children refer to them
// by index), so a long operator chain costs no recursion to build or destroy.
struct SyntaxTree {
  std::vector<SyntaxNode> nodes;
  int root = -1;
  const SyntaxNode& node(int index) const { return nodes[static_cast<std::size_t>(index)]; }
};

// Deepest nesting of brackets, signs and powers an expression may have.
inline constexpr int MAX_NESTING = 200;

// Parses and checks an expression against the whitelist; throws EquationError.
SyntaxTree parse(std::string_view expression);

// Distinct variable and constant names in order of first appearance, without
// function names, t, pi and e. Throws as parse does.
std::vector<std::string> names_used(std::string_view expression);

// True when the name may name a variable or constant: an ASCII identifier that is
// neither a reserved word nor in RESERVED.
bool valid_variable_name(std::string_view name);

// True when the text holds nothing but white space (Unicode white space included).
bool is_blank(std::string_view text);

// The function names, pi, e and t.
bool is_reserved(std::string_view name);
const std::vector<std::string>& RESERVED();

}  // namespace trazzo::equations
