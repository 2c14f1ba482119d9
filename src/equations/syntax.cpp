#include "equations/syntax.hpp"

#include "core/strings.hpp"
#include "core/utf8.hpp"

#include <algorithm>
#include <deque>

#include "equations/error.hpp"
#include "equations/functions.hpp"
#include "equations/tokenizer.hpp"

namespace trazzo::equations {

using detail::Position;
using detail::Token;
using detail::TokenType;

std::string_view kind_name(NodeKind kind) {
  switch (kind) {
    case NodeKind::Expression:
      return "Expression";
    case NodeKind::Constant:
      return "Constant";
    case NodeKind::Name:
      return "Name";
    case NodeKind::UnaryOp:
      return "UnaryOp";
    case NodeKind::BinOp:
      return "BinOp";
    case NodeKind::Compare:
      return "Compare";
    case NodeKind::Call:
      return "Call";
    case NodeKind::Attribute:
      return "Attribute";
    case NodeKind::Subscript:
      return "Subscript";
    case NodeKind::Starred:
      return "Starred";
    case NodeKind::BoolOp:
      return "BoolOp";
    case NodeKind::IfExp:
      return "IfExp";
    case NodeKind::Lambda:
      return "Lambda";
    case NodeKind::NamedExpr:
      return "NamedExpr";
    case NodeKind::Tuple:
      return "Tuple";
    case NodeKind::List:
      return "List";
    case NodeKind::Set:
      return "Set";
    case NodeKind::Dict:
      return "Dict";
    case NodeKind::ListComp:
      return "ListComp";
    case NodeKind::SetComp:
      return "SetComp";
    case NodeKind::DictComp:
      return "DictComp";
    case NodeKind::GeneratorExp:
      return "GeneratorExp";
    case NodeKind::JoinedStr:
      return "JoinedStr";
    case NodeKind::Await:
      return "Await";
    case NodeKind::Yield:
      return "Yield";
    case NodeKind::YieldFrom:
      return "YieldFrom";
  }
  return "?";
}

std::string_view op_name(Op op) {
  switch (op) {
    case Op::Add:
      return "Add";
    case Op::Sub:
      return "Sub";
    case Op::Mult:
      return "Mult";
    case Op::Div:
      return "Div";
    case Op::Pow:
      return "Pow";
    case Op::Mod:
      return "Mod";
    case Op::FloorDiv:
      return "FloorDiv";
    case Op::MatMult:
      return "MatMult";
    case Op::LShift:
      return "LShift";
    case Op::RShift:
      return "RShift";
    case Op::BitAnd:
      return "BitAnd";
    case Op::BitOr:
      return "BitOr";
    case Op::UAdd:
      return "UAdd";
    case Op::USub:
      return "USub";
    case Op::Not:
      return "Not";
    case Op::Invert:
      return "Invert";
    case Op::Lt:
      return "Lt";
    case Op::LtE:
      return "LtE";
    case Op::Gt:
      return "Gt";
    case Op::GtE:
      return "GtE";
    case Op::Eq:
      return "Eq";
    case Op::NotEq:
      return "NotEq";
    case Op::In:
      return "In";
    case Op::NotIn:
      return "NotIn";
    case Op::Is:
      return "Is";
    case Op::IsNot:
      return "IsNot";
  }
  return "?";
}

namespace {

std::u32string prepare(std::string_view expression) {
  std::optional<std::u32string> decoded = core::decode_utf8_strict(expression);
  if (!decoded || decoded->find(U'\0') != std::u32string::npos) throw EquationError("Syntax error");
  const std::u32string_view text = core::trim_if(*decoded, core::is_unicode_space);
  std::u32string prepared;
  prepared.reserve(text.size());
  for (char32_t c : text) {
    if (c == U'^')
      prepared += U"**";
    else
      prepared += c;
  }
  if (prepared.empty()) throw EquationError("Enter an expression");
  return prepared;
}

[[noreturn]] void syntax_error(Position at) {
  if (at.column <= 0) throw EquationError("Syntax error");
  throw EquationError("Syntax error (at character " + std::to_string(at.column) + ")");
}

struct ParseFailure {
  std::size_t token;
};

class Parser {
 public:
  explicit Parser(const detail::Tokens& tokens) : tokens_(tokens.tokens) {}

  SyntaxTree run() {
    int body = expressions();
    while (is(TokenType::Newline)) advance();
    if (!is(TokenType::End)) fail();
    tree_.root = leaf(NodeKind::Expression);
    node_at(tree_.root).children = {body};
    return std::move(tree_);
  }

 private:
  const std::vector<Token>& tokens_;
  std::size_t pos_ = 0;
  std::size_t furthest_ = 0;
  int depth_ = 0;
  SyntaxTree tree_;

  // Every nesting step (bracket, sign, power, ...) passes one of these.
  class Nest {
   public:
    explicit Nest(Parser& parser) : parser_(parser) {
      if (++parser_.depth_ > MAX_NESTING) parser_.fail();
    }
    ~Nest() { --parser_.depth_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;

   private:
    Parser& parser_;
  };

  const Token& peek(std::size_t ahead = 0) {
    std::size_t index = std::min(pos_ + ahead, tokens_.size() - 1);
    furthest_ = std::max(furthest_, index);
    return tokens_[index];
  }
  bool is(TokenType type) { return peek().type == type; }
  bool op(std::string_view text, std::size_t ahead = 0) {
    const Token& t = peek(ahead);
    return t.type == TokenType::Op && t.text == text;
  }
  bool kw(std::string_view word, std::size_t ahead = 0) {
    const Token& t = peek(ahead);
    return t.type == TokenType::Name && t.keyword && t.text == word;
  }
  bool plain_name(std::size_t ahead = 0) {
    const Token& t = peek(ahead);
    return t.type == TokenType::Name && !t.keyword;
  }
  void advance() { ++pos_; }
  [[noreturn]] void fail() { throw ParseFailure{furthest_}; }
  void expect(std::string_view text) {
    if (!op(text)) fail();
    advance();
  }
  void expect_kw(std::string_view word) {
    if (!kw(word)) fail();
    advance();
  }

  // Nodes are built in place in the tree: the parser's frames stay small, so that
  // the deepest nesting allowed needs little stack.
  int leaf(NodeKind kind) {
    tree_.nodes.emplace_back().kind = kind;
    return static_cast<int>(tree_.nodes.size()) - 1;
  }
  SyntaxNode& node_at(int index) { return tree_.nodes[static_cast<std::size_t>(index)]; }
  int operation(NodeKind kind, Op which, std::initializer_list<int> children) {
    int index = leaf(kind);
    node_at(index).op = which;
    node_at(index).children = children;
    return index;
  }
  int binop(Op which, int left, int right) {
    return operation(NodeKind::BinOp, which, {left, right});
  }
  NodeKind kind_of(int index) const { return tree_.nodes[static_cast<std::size_t>(index)].kind; }

  bool starts_expression() {
    const Token& t = peek();
    switch (t.type) {
      case TokenType::Number:
      case TokenType::String:
        return true;
      case TokenType::Name:
        return !t.keyword || t.text == "True" || t.text == "False" || t.text == "None" ||
               t.text == "not" || t.text == "lambda" || t.text == "await";
      case TokenType::Op:
        return t.text == "(" || t.text == "[" || t.text == "{" || t.text == "-" || t.text == "+" ||
               t.text == "~" || t.text == "...";
      default:
        return false;
    }
  }

  int expressions() {
    int first = expression();
    if (!op(",")) return first;
    while (op(",")) {
      advance();
      if (!starts_expression()) break;
      expression();
    }
    return leaf(NodeKind::Tuple);
  }

  int expression() {
    if (kw("lambda")) return lambda();
    int body = disjunction();
    if (!kw("if")) return body;
    advance();
    disjunction();
    expect_kw("else");
    Nest nest(*this);
    expression();
    return leaf(NodeKind::IfExp);
  }

  int lambda() {
    Nest nest(*this);
    advance();
    while (!op(":")) {
      if (op("/")) {
        advance();
      } else if (op("*")) {
        advance();
        if (plain_name()) advance();
      } else if (op("**")) {
        advance();
        if (!plain_name()) fail();
        advance();
      } else if (plain_name()) {
        advance();
        if (op("=")) {
          advance();
          expression();
        }
      } else {
        fail();
      }
      if (!op(",")) break;
      advance();
    }
    expect(":");
    expression();
    return leaf(NodeKind::Lambda);
  }

  int disjunction() {
    int first = conjunction();
    if (!kw("or")) return first;
    while (kw("or")) {
      advance();
      conjunction();
    }
    return leaf(NodeKind::BoolOp);
  }

  int conjunction() {
    int first = inversion();
    if (!kw("and")) return first;
    while (kw("and")) {
      advance();
      inversion();
    }
    return leaf(NodeKind::BoolOp);
  }

  int inversion() {
    if (!kw("not")) return comparison();
    Nest nest(*this);
    advance();
    inversion();
    return operation(NodeKind::UnaryOp, Op::Not, {});
  }

  std::optional<Op> comparison_operator() {
    static constexpr std::pair<std::string_view, Op> symbols[] = {
        {"<", Op::Lt},   {"<=", Op::LtE}, {">", Op::Gt},
        {">=", Op::GtE}, {"==", Op::Eq},  {"!=", Op::NotEq}};
    for (auto [text, which] : symbols) {
      if (op(text)) {
        advance();
        return which;
      }
    }
    if (kw("in")) {
      advance();
      return Op::In;
    }
    if (kw("not") && kw("in", 1)) {
      advance();
      advance();
      return Op::NotIn;
    }
    if (kw("is")) {
      advance();
      if (kw("not")) {
        advance();
        return Op::IsNot;
      }
      return Op::Is;
    }
    return std::nullopt;
  }

  int comparison() {
    int left = bit_or();
    std::optional<Op> which = comparison_operator();
    if (!which) return left;
    int index = leaf(NodeKind::Compare);
    node_at(index).children.push_back(left);
    for (; which; which = comparison_operator()) {
      int right = bit_or();
      node_at(index).ops.push_back(*which);
      node_at(index).children.push_back(right);
    }
    return index;
  }

  // One left-to-right level of infix operators.
  template <class Next>
  int infix_level(std::initializer_list<std::pair<std::string_view, Op>> operators, Next next) {
    int left = (this->*next)();
    while (true) {
      std::optional<Op> found;
      for (auto [text, which] : operators) {
        if (op(text)) found = which;
      }
      if (!found) return left;
      advance();
      int right = (this->*next)();
      left = binop(*found, left, right);
    }
  }

  int bit_or() { return infix_level({{"|", Op::BitOr}}, &Parser::bit_and); }
  int bit_and() { return infix_level({{"&", Op::BitAnd}}, &Parser::shift); }
  int shift() { return infix_level({{"<<", Op::LShift}, {">>", Op::RShift}}, &Parser::sum); }
  int sum() { return infix_level({{"+", Op::Add}, {"-", Op::Sub}}, &Parser::term); }
  int term() {
    return infix_level(
        {{"*", Op::Mult}, {"/", Op::Div}, {"//", Op::FloorDiv}, {"%", Op::Mod}, {"@", Op::MatMult}},
        &Parser::factor);
  }

  int factor() {
    std::optional<Op> which;
    if (op("+"))
      which = Op::UAdd;
    else if (op("-"))
      which = Op::USub;
    else if (op("~"))
      which = Op::Invert;
    if (!which) return power();
    Nest nest(*this);
    advance();
    int operand = factor();
    return operation(NodeKind::UnaryOp, *which, {operand});
  }

  int power() {
    int base = await_primary();
    if (!op("**")) return base;
    advance();
    Nest nest(*this);
    int exponent = factor();
    return binop(Op::Pow, base, exponent);
  }

  int await_primary() {
    if (!kw("await")) return primary();
    advance();
    Nest nest(*this);
    primary();
    return leaf(NodeKind::Await);
  }

  int primary() {
    int value = atom();
    while (true) {
      if (op(".")) {
        advance();
        if (!plain_name()) fail();
        advance();
        value = leaf(NodeKind::Attribute);
      } else if (op("(")) {
        Nest nest(*this);
        value = call(value);
      } else if (op("[")) {
        Nest nest(*this);
        advance();
        slices();
        expect("]");
        value = leaf(NodeKind::Subscript);
      } else {
        return value;
      }
    }
  }

  int call(int callee) {
    advance();
    int index = leaf(NodeKind::Call);
    node_at(index).children.push_back(callee);
    bool after_keyword = false;
    bool after_double_star = false;
    int count = 0;
    while (!op(")")) {
      if (op("*")) {
        if (after_double_star) fail();
        advance();
        expression();
        node_at(index).children.push_back(leaf(NodeKind::Starred));
      } else if (op("**")) {
        advance();
        expression();
        node_at(index).has_keywords = after_double_star = true;
      } else if (plain_name() && op("=", 1)) {
        advance();
        advance();
        expression();
        node_at(index).has_keywords = after_keyword = true;
      } else {
        int argument = named_expression();
        if (kw("for") || kw("async")) {
          comprehension();
          if (count > 0 || !op(")")) fail();
          argument = leaf(NodeKind::GeneratorExp);
        }
        if (after_keyword || after_double_star) fail();
        node_at(index).children.push_back(argument);
      }
      ++count;
      if (!op(",")) break;
      advance();
    }
    expect(")");
    return index;
  }

  void slices() {
    while (true) {
      if (op("*")) {
        advance();
        bit_or();
      } else {
        slice();
      }
      if (!op(",")) return;
      advance();
      if (op("]")) return;
    }
  }

  void slice() {
    if (!op(":")) {
      named_expression();
      if (!op(":")) return;
    }
    advance();
    if (!op(":") && !op("]") && !op(",")) expression();
    if (op(":")) {
      advance();
      if (!op("]") && !op(",")) expression();
    }
  }

  int named_expression() {
    if (plain_name() && op(":=", 1)) {
      advance();
      advance();
      expression();
      return leaf(NodeKind::NamedExpr);
    }
    int value = expression();
    if (op(":=")) fail();
    return value;
  }

  int star_named_expression(bool& starred) {
    starred = op("*");
    if (!starred) return named_expression();
    Nest nest(*this);
    advance();
    bit_or();
    return leaf(NodeKind::Starred);
  }

  void comprehension() {
    do {
      if (kw("async")) advance();
      expect_kw("for");
      targets();
      expect_kw("in");
      disjunction();
      while (kw("if")) {
        advance();
        disjunction();
      }
    } while (kw("for") || kw("async"));
  }

  void targets() {
    while (true) {
      if (op("*")) {
        advance();
        bit_or();
      } else {
        std::size_t start = pos_;
        NodeKind kind = kind_of(bit_or());
        bool assignable = kind == NodeKind::Name || kind == NodeKind::Attribute ||
                          kind == NodeKind::Subscript || kind == NodeKind::Tuple ||
                          kind == NodeKind::List;
        if (!assignable) throw ParseFailure{start};
      }
      if (!op(",")) return;
      advance();
      if (kw("in")) return;
    }
  }

  int atom() {
    const Token& token = peek();
    if (token.type == TokenType::Name) {
      if (!token.keyword) {
        advance();
        int index = leaf(NodeKind::Name);
        SyntaxNode& name = node_at(index);
        name.id = token.text;
        name.line = token.line;
        name.column = token.column;
        return index;
      }
      if (token.text == "True" || token.text == "False" || token.text == "None") {
        advance();
        return constant(token.text == "None" ? LiteralKind::None : LiteralKind::Bool);
      }
      fail();
    }
    if (token.type == TokenType::Number) {
      advance();
      int index = constant(token.number_kind);
      node_at(index).value = token.value;
      node_at(index).int_overflows = token.int_overflows;
      return index;
    }
    if (token.type == TokenType::String) return strings();
    if (op("...")) {
      advance();
      return constant(LiteralKind::Ellipsis);
    }
    Nest nest(*this);
    if (op("(")) return group();
    if (op("[")) return list();
    if (op("{")) return braces();
    fail();
  }

  // Adjacent string literals join into one.
  int strings() {
    bool formatted = false, bytes = false, text = false;
    std::size_t first = pos_;
    while (is(TokenType::String)) {
      const Token& t = peek();
      formatted = formatted || t.is_formatted;
      (t.is_bytes ? bytes : text) = true;
      advance();
    }
    if (formatted) {
      if (bytes) throw ParseFailure{first};
      return leaf(NodeKind::JoinedStr);
    }
    if (bytes && text) throw ParseFailure{first};
    return constant(bytes ? LiteralKind::Bytes : LiteralKind::String);
  }

  int constant(LiteralKind literal) {
    int index = leaf(NodeKind::Constant);
    node_at(index).literal = literal;
    return index;
  }

  int group() {
    advance();
    if (op(")")) {
      advance();
      return leaf(NodeKind::Tuple);
    }
    if (kw("yield")) {
      advance();
      NodeKind kind = NodeKind::Yield;
      if (kw("from")) {
        advance();
        expression();
        kind = NodeKind::YieldFrom;
      } else if (starts_expression() || op("*")) {
        bool starred = false;
        star_named_expression(starred);
        while (op(",")) {
          advance();
          if (op(")")) break;
          star_named_expression(starred);
        }
      }
      expect(")");
      return leaf(kind);
    }
    bool starred = false;
    std::size_t star_at = pos_;
    int first = star_named_expression(starred);
    if (kw("for") || kw("async")) {
      if (starred) throw ParseFailure{star_at};
      comprehension();
      expect(")");
      return leaf(NodeKind::GeneratorExp);
    }
    if (op(",")) {
      while (op(",")) {
        advance();
        if (op(")")) break;
        bool more = false;
        star_named_expression(more);
      }
      expect(")");
      return leaf(NodeKind::Tuple);
    }
    expect(")");
    if (starred) throw ParseFailure{star_at};
    return first;
  }

  int list() {
    advance();
    if (op("]")) {
      advance();
      return leaf(NodeKind::List);
    }
    bool starred = false;
    std::size_t star_at = pos_;
    star_named_expression(starred);
    if (kw("for") || kw("async")) {
      if (starred) throw ParseFailure{star_at};
      comprehension();
      expect("]");
      return leaf(NodeKind::ListComp);
    }
    while (op(",")) {
      advance();
      if (op("]")) break;
      star_named_expression(starred);
    }
    expect("]");
    return leaf(NodeKind::List);
  }

  void dict_entries() {
    while (op(",")) {
      advance();
      if (op("}")) break;
      if (op("**")) {
        advance();
        bit_or();
      } else {
        expression();
        expect(":");
        expression();
      }
    }
    expect("}");
  }

  int braces() {
    advance();
    if (op("}")) {
      advance();
      return leaf(NodeKind::Dict);
    }
    if (op("**")) {
      advance();
      bit_or();
      dict_entries();
      return leaf(NodeKind::Dict);
    }
    bool starred = false;
    std::size_t star_at = pos_;
    star_named_expression(starred);
    if (op(":") && !starred) {
      advance();
      expression();
      if (kw("for") || kw("async")) {
        comprehension();
        expect("}");
        return leaf(NodeKind::DictComp);
      }
      dict_entries();
      return leaf(NodeKind::Dict);
    }
    if (kw("for") || kw("async")) {
      if (starred) throw ParseFailure{star_at};
      comprehension();
      expect("}");
      return leaf(NodeKind::SetComp);
    }
    while (op(",")) {
      advance();
      if (op("}")) break;
      star_named_expression(starred);
    }
    expect("}");
    return leaf(NodeKind::Set);
  }
};

bool accepted_binary(Op op) {
  return op == Op::Add || op == Op::Sub || op == Op::Mult || op == Op::Div || op == Op::Pow ||
         op == Op::Mod;
}

bool accepted_comparison(Op op) {
  return op == Op::Lt || op == Op::LtE || op == Op::Gt || op == Op::GtE || op == Op::Eq ||
         op == Op::NotEq;
}

// Walks the tree breadth-first, operators counting as children of their own, and
// fails on the first node outside the whitelist.
void validate(const SyntaxTree& tree) {
  struct Item {
    int node = -1;  // -1: an operator
    Op op = Op::Add;
  };
  std::deque<Item> queue{{tree.root}};
  while (!queue.empty()) {
    Item item = queue.front();
    queue.pop_front();
    if (item.node < 0) {
      if (!accepted_binary(item.op) && !accepted_comparison(item.op))
        throw EquationError("Operator not supported: " + std::string(op_name(item.op)));
      continue;
    }
    const SyntaxNode& node = tree.node(item.node);
    switch (node.kind) {
      case NodeKind::Expression:
      case NodeKind::Name:
        break;
      case NodeKind::Constant:
        if (node.literal != LiteralKind::Int && node.literal != LiteralKind::Float)
          throw EquationError("Only numbers are allowed as literal values");
        break;
      case NodeKind::UnaryOp:
        if (node.op != Op::UAdd && node.op != Op::USub)
          throw EquationError("Only + and - are allowed in front of a value");
        break;
      case NodeKind::BinOp:
        queue.push_back({node.children[0]});
        queue.push_back({-1, node.op});
        queue.push_back({node.children[1]});
        continue;
      case NodeKind::Compare:
        queue.push_back({node.children[0]});
        for (Op op : node.ops) queue.push_back({-1, op});
        for (std::size_t k = 1; k < node.children.size(); ++k) queue.push_back({node.children[k]});
        continue;
      case NodeKind::Call: {
        const SyntaxNode& callee = tree.node(node.children[0]);
        if (callee.kind != NodeKind::Name || find_function(callee.id) == nullptr)
          throw EquationError(
              "Unknown function: " + (callee.kind == NodeKind::Name ? callee.id : "?") + "()");
        if (node.has_keywords) throw EquationError("Function arguments are positional only");
        break;
      }
      default:
        throw EquationError("Not allowed in an equation: " + std::string(kind_name(node.kind)));
    }
    for (int child : node.children) queue.push_back({child});
  }
}

}  // namespace

SyntaxTree parse(std::string_view expression) {
  std::u32string prepared = prepare(expression);
  detail::Tokens lexed = detail::tokenize(prepared);
  if (lexed.error) syntax_error(*lexed.error);
  try {
    SyntaxTree tree = Parser(lexed).run();
    validate(tree);
    return tree;
  } catch (const ParseFailure& failure) {
    std::size_t index = std::min(failure.token, lexed.tokens.size() - 1);
    // The line break that ends the text is the end of the text too.
    if (lexed.tokens[index].type == TokenType::Newline &&
        lexed.tokens[index + 1].type == TokenType::End)
      ++index;
    const Token& at = lexed.tokens[index];
    // A bracket left open wins when the parser ran into the end, or when the error
    // lies on a later line than the bracket.
    if (lexed.unclosed && (at.type == TokenType::End || at.line > lexed.unclosed->line))
      syntax_error(*lexed.unclosed);
    // Running out of text has no position of its own.
    if (at.type == TokenType::End) syntax_error({});
    syntax_error({at.line, at.column});
  }
}

std::vector<std::string> names_used(std::string_view expression) {
  SyntaxTree tree = parse(expression);
  std::vector<bool> callee(tree.nodes.size(), false);
  std::vector<int> names;
  std::vector<int> stack{tree.root};
  while (!stack.empty()) {
    int index = stack.back();
    stack.pop_back();
    const SyntaxNode& node = tree.node(index);
    if (node.kind == NodeKind::Call) callee[static_cast<std::size_t>(node.children[0])] = true;
    if (node.kind == NodeKind::Name) names.push_back(index);
    stack.insert(stack.end(), node.children.begin(), node.children.end());
  }
  std::sort(names.begin(), names.end(), [&](int a, int b) {
    const SyntaxNode& x = tree.node(a);
    const SyntaxNode& y = tree.node(b);
    return std::pair(x.line, x.column) < std::pair(y.line, y.column);
  });
  std::vector<std::string> result;
  for (int index : names) {
    const std::string& id = tree.node(index).id;
    if (callee[static_cast<std::size_t>(index)] || is_reserved(id)) continue;
    if (std::find(result.begin(), result.end(), id) == result.end()) result.push_back(id);
  }
  return result;
}

bool is_blank(std::string_view text) {
  std::optional<std::u32string> decoded = core::decode_utf8_strict(text);
  if (!decoded) return false;
  return std::all_of(decoded->begin(), decoded->end(), core::is_unicode_space);
}

const std::vector<std::string>& RESERVED() {
  static const std::vector<std::string> reserved = [] {
    std::vector<std::string> names;
    for (const ExpressionFunction& f : FUNCTIONS()) names.emplace_back(f.name);
    names.emplace_back("pi");
    names.emplace_back("e");
    names.emplace_back(TIME_NAME);
    return names;
  }();
  return reserved;
}

bool is_reserved(std::string_view name) {
  const auto& reserved = RESERVED();
  return std::find(reserved.begin(), reserved.end(), name) != reserved.end();
}

bool valid_variable_name(std::string_view name) {
  if (name.empty()) return false;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!letter(name[0])) return false;
  for (char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  }
  return !detail::is_reserved_word(name) && !is_reserved(name);
}

}  // namespace trazzo::equations
