#include "equations/tokenizer.hpp"

#include "core/strings.hpp"
#include "core/utf8.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace trazzo::equations::detail {
namespace {

constexpr std::array<std::string_view, 35> RESERVED_WORDS{
    "False", "None",     "True",  "and",    "as",   "assert", "async",  "await",    "break",
    "class", "continue", "def",   "del",    "elif", "else",   "except", "finally",  "for",
    "from",  "global",   "if",    "import", "in",   "is",     "lambda", "nonlocal", "not",
    "or",    "pass",     "raise", "return", "try",  "while",  "with",   "yield"};

constexpr std::array<std::string_view, 5> THREE_CHAR_OPS{"**=", "//=", ">>=", "<<=", "..."};
constexpr std::array<std::string_view, 20> TWO_CHAR_OPS{"!=", "%=", "&=", "**", "*=", "+=", "-=",
                                                        "->", "//", "/=", ":=", "<<", "<=", "<>",
                                                        "==", ">=", ">>", "@=", "^=", "|="};
constexpr std::string_view ONE_CHAR_OPS = "()[]:,;+-*/|&<>=.%{}~^@!";

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_potential_identifier_char(char32_t c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c >= 0x80;
}
bool is_identifier_start(char32_t c) {
  if (c < 0x80) return is_ascii_letter(c) || c == '_';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_XID_START);
}
bool is_identifier_continue(char32_t c) {
  if (c < 0x80) return is_ascii_letter(c) || is_ascii_digit(c) || c == '_';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_XID_CONTINUE);
}

// Identifiers outside ASCII compare after compatibility normalisation.
std::string normalised_identifier(std::u32string_view text) {
  std::string utf8 = core::to_utf8(text);
  if (std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x80; })) return utf8;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) return utf8;
  icu::UnicodeString normalised = nfkc->normalize(icu::UnicodeString::fromUTF8(utf8), status);
  if (U_FAILURE(status)) return utf8;
  std::string out;
  normalised.toUTF8String(out);
  return out;
}

// Value of a numeric literal (digits without underscores). Out of range: an integer
// is flagged; a float becomes infinity or zero.
struct NumberValue {
  double value = 0.0;
  bool out_of_range = false;
};

NumberValue read_number(const std::string& digits, std::chars_format format) {
  NumberValue result;
  const char* end = digits.data() + digits.size();
  auto [ptr, ec] = std::from_chars(digits.data(), end, result.value, format);
  if (ec == std::errc::result_out_of_range) result.out_of_range = true;
  (void)ptr;
  return result;
}

// For a decimal float out of range: infinity when the leading digit stands above the
// units place, else zero (underflow).
double out_of_range_float(const std::string& text) {
  long long exponent = 0;
  std::size_t e = text.find_first_of("eE");
  std::string mantissa = text.substr(0, e);
  if (e != std::string::npos) {
    std::string exp_text = text.substr(e + 1);
    if (!exp_text.empty() && exp_text[0] == '+') exp_text.erase(0, 1);
    // Huge exponents saturate; only the sign of the result matters here.
    long long parsed = 0;
    auto [p, ec] = std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), parsed);
    (void)p;
    exponent =
        ec == std::errc::result_out_of_range ? (exp_text[0] == '-' ? -1000000 : 1000000) : parsed;
  }
  std::size_t dot = mantissa.find('.');
  std::string integer = mantissa.substr(0, dot);
  std::size_t first_nonzero = integer.find_first_not_of('0');
  long long magnitude = 0;
  if (first_nonzero != std::string::npos) {
    magnitude = static_cast<long long>(integer.size() - first_nonzero);
  } else if (dot != std::string::npos) {
    std::string fraction = mantissa.substr(dot + 1);
    std::size_t nz = fraction.find_first_not_of('0');
    magnitude = nz == std::string::npos ? -1000000 : -static_cast<long long>(nz);
  }
  return exponent + magnitude > 0 ? HUGE_VAL : 0.0;
}

class Lexer {
 public:
  explicit Lexer(std::u32string_view text) : text_(text) {}

  Tokens run() {
    while (!out_.error) {
      if (!next()) break;
    }
    if (!out_.error) finish();
    return std::move(out_);
  }

 private:
  struct Bracket {
    char32_t kind;
    Position at;
  };

  std::u32string_view text_;
  std::size_t i_ = 0;
  int line_ = 1;
  std::size_t line_start_ = 0;
  bool line_has_tokens_ = false;
  std::vector<Bracket> brackets_;
  Tokens out_;

  char32_t peek(std::size_t ahead = 0) const {
    return i_ + ahead < text_.size() ? text_[i_ + ahead] : U'\0';
  }
  bool at_end(std::size_t ahead = 0) const { return i_ + ahead >= text_.size(); }
  Position here() const { return {line_, static_cast<int>(i_ - line_start_) + 1}; }
  Position at(std::size_t index) const {
    return {line_, static_cast<int>(index - line_start_) + 1};
  }

  void fail(Position where) { out_.error = where; }

  void new_line(std::size_t next_index) {
    ++line_;
    line_start_ = next_index;
  }

  // Consumes a line break at the cursor (\n, \r\n or \r); returns false when none.
  bool consume_line_break() {
    if (peek() == '\n') {
      ++i_;
    } else if (peek() == '\r') {
      ++i_;
      if (peek() == '\n') ++i_;
    } else {
      return false;
    }
    new_line(i_);
    return true;
  }

  void emit(Token token) {
    // The expression must start at the beginning of its line; an indented start
    // (after a comment line or a line joined by a backslash) is reported at the
    // end of the indentation.
    if (out_.tokens.empty() && token.column != 1) {
      fail({token.line, token.column - 1});
      return;
    }
    line_has_tokens_ = true;
    out_.tokens.push_back(std::move(token));
  }

  Token make(TokenType type, Position pos, std::string text = {}) {
    Token token;
    token.type = type;
    token.line = pos.line;
    token.column = pos.column;
    token.text = std::move(text);
    return token;
  }

  void finish() {
    if (!brackets_.empty()) out_.unclosed = brackets_.back().at;
    if (line_has_tokens_ && brackets_.empty())
      out_.tokens.push_back(make(TokenType::Newline, here()));
    out_.tokens.push_back(make(TokenType::End, here()));
  }

  // Reads one token or separator; returns false at the end of the text.
  bool next() {
    if (at_end()) return false;
    char32_t c = peek();
    if (c == ' ' || c == '\t' || c == '\f') {
      ++i_;
      return true;
    }
    if (c == '#') {
      while (!at_end() && peek() != '\n' && peek() != '\r') ++i_;
      return true;
    }
    if (c == '\n' || c == '\r') {
      Position pos = here();
      consume_line_break();
      if (brackets_.empty() && line_has_tokens_) {
        out_.tokens.push_back(make(TokenType::Newline, pos));
        line_has_tokens_ = false;
      }
      return true;
    }
    if (c == '\\') {
      Position pos = here();
      ++i_;
      if (consume_line_break()) return true;
      // A backslash at the very end joins nothing: a token no rule accepts.
      if (at_end())
        emit(make(TokenType::Op, pos, "\\"));
      else
        fail(pos);
      return true;
    }
    if (is_ascii_digit(c) || (c == '.' && is_ascii_digit(peek(1)))) {
      number();
      return true;
    }
    if (c == '"' || c == '\'') {
      string_literal(i_, false, false);
      return true;
    }
    if (is_potential_identifier_char(c)) {
      identifier();
      return true;
    }
    operator_token();
    return true;
  }

  void identifier() {
    std::size_t start = i_;
    while (!at_end() && is_potential_identifier_char(peek())) ++i_;
    std::u32string_view word = text_.substr(start, i_ - start);
    // A string prefix directly followed by a quote starts a string literal.
    if (!at_end() && (peek() == '"' || peek() == '\'') && word.size() <= 2) {
      bool bytes = false, formatted = false, raw = false, prefix = true;
      for (char32_t p : word) {
        const char32_t lower = core::to_lower(p);
        if (lower == 'b' && !bytes && !formatted)
          bytes = true;
        else if (lower == 'f' && !bytes && !formatted)
          formatted = true;
        else if (lower == 'r' && !raw)
          raw = true;
        else if (lower == 'u' && word.size() == 1) {
        } else
          prefix = false;
      }
      if (prefix) {
        i_ = start;
        string_literal(start + word.size(), bytes, formatted);
        return;
      }
    }
    for (std::size_t k = 0; k < word.size(); ++k) {
      bool ok = k == 0 ? is_identifier_start(word[k]) : is_identifier_continue(word[k]);
      if (!ok) {
        fail(at(start + k));
        return;
      }
    }
    Token token = make(TokenType::Name, at(start), normalised_identifier(word));
    std::string raw_word = core::to_utf8(word);
    token.keyword = is_reserved_word(raw_word);
    if (token.keyword) token.text = raw_word;
    emit(std::move(token));
  }

  // quote_at: index of the opening quote; i_ is at the start of the prefix.
  void string_literal(std::size_t quote_at, bool bytes, bool formatted) {
    Position start = here();
    std::size_t begin = i_;
    i_ = quote_at;
    char32_t quote = peek();
    bool triple = peek(1) == quote && peek(2) == quote;
    i_ += triple ? 3 : 1;
    while (true) {
      if (at_end()) {
        fail(start);
        return;
      }
      char32_t c = peek();
      if (c == '\\') {
        ++i_;
        if (at_end()) continue;
        if (!consume_line_break()) ++i_;
        continue;
      }
      if (c == '\n' || c == '\r') {
        if (!triple) {
          fail(start);
          return;
        }
        consume_line_break();
        continue;
      }
      if (c == quote && (!triple || (peek(1) == quote && peek(2) == quote))) {
        i_ += triple ? 3 : 1;
        break;
      }
      if (bytes && c >= 0x80) {
        fail(start);
        return;
      }
      ++i_;
    }
    Token token = make(TokenType::String, start, core::to_utf8(text_.substr(begin, i_ - begin)));
    token.is_bytes = bytes;
    token.is_formatted = formatted;
    emit(std::move(token));
  }

  void operator_token() {
    Position pos = here();
    for (std::size_t len = 3; len >= 1; --len) {
      if (i_ + len > text_.size()) continue;
      std::string candidate;
      bool ascii = true;
      for (std::size_t k = 0; k < len; ++k) {
        char32_t c = text_[i_ + k];
        if (c >= 0x80) ascii = false;
        candidate += static_cast<char>(c);
      }
      if (!ascii) continue;
      bool known = len == 3 ? std::find(THREE_CHAR_OPS.begin(), THREE_CHAR_OPS.end(), candidate) !=
                                  THREE_CHAR_OPS.end()
                   : len == 2 ? std::find(TWO_CHAR_OPS.begin(), TWO_CHAR_OPS.end(), candidate) !=
                                    TWO_CHAR_OPS.end()
                              : ONE_CHAR_OPS.find(candidate[0]) != std::string_view::npos;
      if (!known) continue;
      i_ += len;
      if (len == 1 && !bracket(candidate[0], pos)) return;
      emit(make(TokenType::Op, pos, candidate));
      return;
    }
    fail(pos);
  }

  // Tracks bracket nesting; false (with the error set) for an unmatched closing one.
  bool bracket(char c, Position pos) {
    if (c == '(' || c == '[' || c == '{') {
      brackets_.push_back({static_cast<char32_t>(c), pos});
      return true;
    }
    char32_t opening = c == ')' ? '(' : c == ']' ? '[' : c == '}' ? '{' : 0;
    if (opening == 0) return true;
    if (brackets_.empty() || brackets_.back().kind != opening) {
      fail(pos);
      return false;
    }
    brackets_.pop_back();
    return true;
  }

  // Digits with single underscores between them; the cursor is on a digit.
  bool decimal_tail(std::string& digits) {
    while (true) {
      while (is_ascii_digit(peek())) digits += static_cast<char>(peek()), ++i_;
      if (peek() != '_') return true;
      ++i_;
      if (!is_ascii_digit(peek())) {
        fail(here());
        return false;
      }
    }
  }

  // A literal may be followed directly by a keyword that can follow a number
  // (1if x else y) but not by any other identifier character.
  bool end_of_number_ok() {
    char32_t c = peek();
    if (!is_potential_identifier_char(c)) return true;
    static constexpr std::array<std::u32string_view, 8> followers{U"and", U"else", U"for", U"if",
                                                                  U"in",  U"is",   U"not", U"or"};
    std::u32string_view rest = text_.substr(i_);
    for (auto word : followers) {
      if (rest.substr(0, word.size()) == word) return true;
    }
    fail(here());
    return false;
  }

  void number() {
    Position pos = here();
    std::size_t start = i_;
    std::string digits;
    LiteralKind kind = LiteralKind::Int;
    auto emit_number = [&](std::chars_format format) {
      Token token = make(TokenType::Number, pos, core::to_utf8(text_.substr(start, i_ - start)));
      token.number_kind = kind;
      if (kind == LiteralKind::Int) {
        NumberValue v = read_number(digits, format);
        token.value = v.value;
        token.int_overflows = v.out_of_range;
      } else if (kind == LiteralKind::Float) {
        NumberValue v = read_number(digits, std::chars_format::general);
        token.value = v.out_of_range ? out_of_range_float(digits) : v.value;
      }
      emit(std::move(token));
    };

    if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X' || peek(1) == 'o' || peek(1) == 'O' ||
                          peek(1) == 'b' || peek(1) == 'B')) {
      char32_t base = peek(1) | 0x20;
      i_ += 2;
      auto digit_ok = [base](char32_t c) {
        return base == 'x'   ? is_hex_digit(c)
               : base == 'o' ? (c >= '0' && c <= '7')
                             : (c == '0' || c == '1');
      };
      std::string raw;
      do {
        if (peek() == '_') ++i_;
        if (!digit_ok(peek())) {
          fail(here());
          return;
        }
        while (digit_ok(peek())) raw += static_cast<char>(peek()), ++i_;
      } while (peek() == '_');
      if (base != 'x' && is_ascii_digit(peek())) {
        fail(here());
        return;
      }
      if (!end_of_number_ok()) return;
      digits = base == 'x' ? raw : to_hex(raw, base == 'o' ? 3 : 1);
      emit_number(std::chars_format::hex);
      return;
    }

    bool fraction = false;
    bool exponent = false;
    if (peek() == '.') {
      fraction = true;
    } else if (peek() == '0') {
      bool nonzero = false;
      while (true) {
        if (peek() == '_') {
          ++i_;
          if (!is_ascii_digit(peek())) {
            fail(here());
            return;
          }
        }
        if (peek() != '0') break;
        digits += '0';
        ++i_;
      }
      if (is_ascii_digit(peek())) {
        nonzero = true;
        if (!decimal_tail(digits)) return;
      }
      if (peek() == '.') {
        fraction = true;
      } else if (peek() == 'e' || peek() == 'E') {
        exponent = true;
      } else if (peek() == 'j' || peek() == 'J') {
        kind = LiteralKind::Complex;
      } else if (nonzero) {
        fail(pos);
        return;
      }
    } else {
      if (!decimal_tail(digits)) return;
      if (peek() == '.')
        fraction = true;
      else if (peek() == 'e' || peek() == 'E')
        exponent = true;
    }
    if (fraction) {
      kind = LiteralKind::Float;
      digits += '.';
      ++i_;
      if (is_ascii_digit(peek()) && !decimal_tail(digits)) return;
      if (peek() == 'e' || peek() == 'E') exponent = true;
    }
    if (exponent) {
      std::size_t e_at = i_;
      ++i_;
      std::string exp = "e";
      if (peek() == '+' || peek() == '-') {
        exp += static_cast<char>(peek());
        ++i_;
        if (!is_ascii_digit(peek())) {
          fail(here());
          return;
        }
      } else if (!is_ascii_digit(peek())) {
        // "1else": the number ends before the e.
        i_ = e_at;
        if (!end_of_number_ok()) return;
        emit_number(std::chars_format::general);
        return;
      }
      if (!decimal_tail(exp)) return;
      digits += exp;
      kind = LiteralKind::Float;
    }
    if (kind != LiteralKind::Complex && (peek() == 'j' || peek() == 'J'))
      kind = LiteralKind::Complex;
    if (kind == LiteralKind::Complex) ++i_;
    if (!end_of_number_ok()) return;
    emit_number(std::chars_format::general);
  }

  // Octal or binary digits as hexadecimal digits of the same value.
  static std::string to_hex(const std::string& raw, int bits_per_digit) {
    std::string bits;
    for (char c : raw) {
      int v = c - '0';
      for (int b = bits_per_digit - 1; b >= 0; --b) bits += ((v >> b) & 1) ? '1' : '0';
    }
    while (bits.size() % 4 != 0) bits.insert(bits.begin(), '0');
    std::string hex;
    for (std::size_t k = 0; k < bits.size(); k += 4) {
      int v = (bits[k] - '0') * 8 + (bits[k + 1] - '0') * 4 + (bits[k + 2] - '0') * 2 +
              (bits[k + 3] - '0');
      hex += "0123456789abcdef"[v];
    }
    return hex.empty() ? "0" : hex;
  }
};

}  // namespace

bool is_reserved_word(std::string_view word) {
  return std::find(RESERVED_WORDS.begin(), RESERVED_WORDS.end(), word) != RESERVED_WORDS.end();
}

Tokens tokenize(std::u32string_view text) { return Lexer(text).run(); }

}  // namespace trazzo::equations::detail
