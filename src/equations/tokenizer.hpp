#pragma once

// Splits prepared expression text into tokens, following the lexical rules of the
// expression language (which are those of Python expressions).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "equations/syntax.hpp"

namespace trazzo::equations::detail {

enum class TokenType { Name, Number, String, Op, Newline, End };

struct Token {
  TokenType type = TokenType::End;
  std::string text;  // names (NFKC-normalised), operators; raw text otherwise
  int line = 1;
  int column = 1;  // 1-based character position within the line
  bool keyword = false;
  // Number
  LiteralKind number_kind = LiteralKind::Int;
  double value = 0.0;
  bool int_overflows = false;
  // String
  bool is_bytes = false;
  bool is_formatted = false;
};

struct Position {
  int line = 0;
  int column = 0;
};

struct Tokens {
  std::vector<Token> tokens;         // always ends with an End token
  std::optional<Position> error;     // a lexical error; the tokens stop before it
  std::optional<Position> unclosed;  // innermost bracket still open at the end
};

Tokens tokenize(std::u32string_view text);

bool is_reserved_word(std::string_view word);

}  // namespace trazzo::equations::detail
