#include "core/yaml.hpp"

#include <fmt/format.h>
#include <yaml.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/python_json.hpp"
#include "core/strings.hpp"
#include "core/utf8.hpp"
#include "core/yaml_scalars.hpp"

namespace trazzo::core {
namespace {

using Json = nlohmann::ordered_json;

bool resolves_to_other_type(const std::string& s) {
  return plain_scalar_type(s) != PlainScalarType::text || s == "<<" || s == "=";
}

// ---- emitting -------------------------------------------------------------

enum class Style { plain, single_quoted, double_quoted };

bool is_space_or_end(const std::vector<char32_t>& s, std::size_t i) {
  return i >= s.size() || s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n' ||
         s[i] == 0 || s[i] == 0x85 || s[i] == 0x2028 || s[i] == 0x2029;
}

// The scalar analysis of PyYAML's emitter, for block context with ASCII output.
Style choose_style(const std::string& text, bool simple_key) {
  if (text.empty()) return Style::single_quoted;
  // Words, numbers and paths of ASCII letters, digits, _ . and /, most of what a document holds,
  // meet none of the rules below: plain unless they read as another type.
  const auto word = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  if (word(text.front()) && std::all_of(text.begin(), text.end(),
                                        [&](char c) { return word(c) || c == '.' || c == '/'; }))
    return resolves_to_other_type(text) ? Style::single_quoted : Style::plain;
  const std::vector<char32_t> s = decode_utf8(text);
  bool block_indicators = false, line_breaks = false, special = false;
  bool leading_space = false, trailing_space = false, leading_break = false, trailing_break = false;
  bool break_space = false, space_break = false, previous_space = false, previous_break = false;
  if (text.rfind("---", 0) == 0 || text.rfind("...", 0) == 0) block_indicators = true;
  bool preceded_by_space = true;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char32_t c = s[i];
    const bool followed_by_space = is_space_or_end(s, i + 1);
    if (i == 0) {
      if (std::u32string_view(U"#,[]{}&*!|>'\"%@`").find(c) != std::u32string_view::npos)
        block_indicators = true;
      if ((c == '?' || c == ':' || c == '-') && followed_by_space) block_indicators = true;
    } else {
      if (c == ':' && followed_by_space) block_indicators = true;
      if (c == '#' && preceded_by_space) block_indicators = true;
    }
    const bool is_break = c == '\n' || c == 0x85 || c == 0x2028 || c == 0x2029;
    if (is_break) line_breaks = true;
    if (!(c == '\n' || (c >= 0x20 && c <= 0x7E))) special = true;  // ASCII output only
    if (c == ' ') {
      if (i == 0) leading_space = true;
      if (i + 1 == s.size()) trailing_space = true;
      if (previous_break) break_space = true;
      previous_space = true;
      previous_break = false;
    } else if (is_break) {
      if (i == 0) leading_break = true;
      if (i + 1 == s.size()) trailing_break = true;
      if (previous_space) space_break = true;
      previous_space = false;
      previous_break = true;
    } else {
      previous_space = previous_break = false;
    }
    preceded_by_space = is_space_or_end(s, i);
  }
  bool allow_plain = !(leading_space || leading_break || trailing_space || trailing_break ||
                       break_space || space_break || special || line_breaks || block_indicators);
  // Line breaks inside single quotes would need PyYAML's folding rules; double
  // quotes with escapes read back the same and keep the writer simple.
  const bool allow_single = !(break_space || space_break || special || line_breaks);
  if (simple_key && line_breaks) allow_plain = false;
  if (allow_plain && !resolves_to_other_type(text)) return Style::plain;
  return allow_single ? Style::single_quoted : Style::double_quoted;
}

std::string double_quoted(const std::string& text) {
  std::string out = "\"";
  for (const char32_t c : decode_utf8(text)) {
    char esc[16];
    switch (c) {
      case 0:
        out += "\\0";
        break;
      case 0x07:
        out += "\\a";
        break;
      case 0x08:
        out += "\\b";
        break;
      case 0x09:
        out += "\\t";
        break;
      case 0x0A:
        out += "\\n";
        break;
      case 0x0B:
        out += "\\v";
        break;
      case 0x0C:
        out += "\\f";
        break;
      case 0x0D:
        out += "\\r";
        break;
      case 0x1B:
        out += "\\e";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case 0x2028:
        out += "\\L";
        break;
      case 0x2029:
        out += "\\P";
        break;
      default:
        // U+0085 and U+00A0 go as \x85 and \xA0, as the rest of Latin-1 does (PyYAML writes
        // \N and \_, which a reader reads as the same characters).
        if (c >= 0x20 && c <= 0x7E) {
          out += static_cast<char>(c);
        } else {
          if (c <= 0xFF)
            std::snprintf(esc, sizeof esc, "\\x%02X", static_cast<unsigned>(c));
          else if (c <= 0xFFFF)
            std::snprintf(esc, sizeof esc, "\\u%04X", static_cast<unsigned>(c));
          else
            std::snprintf(esc, sizeof esc, "\\U%08X", static_cast<unsigned>(c));
          out += esc;
        }
    }
  }
  return out + "\"";
}

// Appends the scalar as it is written: most text goes plain, with no copy of its own.
void append_scalar(std::string& out, const std::string& text, bool simple_key) {
  switch (choose_style(text, simple_key)) {
    case Style::plain:
      out += text;
      return;
    case Style::single_quoted:
      out += '\'';
      for (char c : text) {
        out += c;
        if (c == '\'') out += c;  // a quote is written twice
      }
      out += '\'';
      return;
    case Style::double_quoted:
      out += double_quoted(text);
      return;
  }
}

std::string float_text(double d) {
  if (std::isnan(d)) return ".nan";
  if (std::isinf(d)) return d < 0 ? "-.inf" : ".inf";
  std::string repr = python_float_repr(d);
  if (repr.find('.') == std::string::npos && repr.find('e') != std::string::npos)
    repr.replace(repr.find('e'), 1, ".0e");
  return repr;
}

// Appends a scalar or an empty container: what fits on the line of its key or dash.
void append_inline(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      out += std::to_string(v.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      out += std::to_string(v.get<std::uint64_t>());
      return;
    case Json::value_t::number_float:
      out += float_text(v.get<double>());
      return;
    case Json::value_t::string:
      append_scalar(out, v.get_ref<const std::string&>(), false);
      return;
    case Json::value_t::array:
      out += "[]";
      return;
    case Json::value_t::object:
      out += "{}";
      return;
    default:
      out += "null";
      return;
  }
}

bool is_block(const Json& v) { return (v.is_array() || v.is_object()) && !v.empty(); }

void emit(const Json& v, int indent, bool inline_first, YamlKeyOrder order, std::string& out);

// Whether a key is written "? key" with its value after ": " on the next line. PyYAML does so
// from 128 characters of key and tag (a text's implicit tag counts 5, "!!str"); and a simple key
// may span at most 1,024 characters as written, which a key's escapes can pass sooner: a longer
// one would not be read back.
bool needs_explicit_key(const std::string& key) {
  constexpr std::size_t longest_simple_key = 1024;
  if (key.size() < 100) return false;  // each code point is written in at most 10 characters
  if (decode_utf8(key).size() + 5 >= 128) return true;
  std::string written;
  append_scalar(written, key, true);
  return written.size() > longest_simple_key;
}

void emit_mapping(const Json& v, int indent, bool inline_first, YamlKeyOrder order,
                  std::string& out) {
  bool first = true;
  const auto entry = [&](const std::string& key, const Json& value) {
    if (!(first && inline_first)) out.append(static_cast<std::size_t>(indent), ' ');
    first = false;
    if (needs_explicit_key(key)) {
      out += "? ";
      append_scalar(out, key, false);
      out += '\n';
      out.append(static_cast<std::size_t>(indent), ' ');
      out += ": ";
      if (!is_block(value)) {
        append_inline(out, value);
        out += '\n';
      } else {
        emit(value, indent + 2, true, order, out);  // begun on the line of ": "
      }
      return;
    }
    append_scalar(out, key, true);
    out += ':';
    if (!is_block(value)) {
      out += ' ';
      append_inline(out, value);
      out += '\n';
    } else {
      out += '\n';
      // A list under a key stays at the key's indentation; a mapping goes one step in.
      emit(value, value.is_array() ? indent : indent + 2, false, order, out);
    }
  };
  const Json::object_t& entries = v.get_ref<const Json::object_t&>();
  if (order == YamlKeyOrder::inserted) {
    for (const auto& [key, value] : entries) entry(key, value);
    return;
  }
  std::vector<const Json::object_t::value_type*> sorted;
  sorted.reserve(entries.size());
  for (const auto& pair : entries) sorted.push_back(&pair);
  std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
    return decode_utf8(a->first) < decode_utf8(b->first);  // code point order
  });
  for (const auto* pair : sorted) entry(pair->first, pair->second);
}

void emit_items(std::span<const Json> items, int indent, bool inline_first, YamlKeyOrder order,
                std::string& out) {
  bool first = true;
  for (const Json& item : items) {
    if (!(first && inline_first)) out.append(static_cast<std::size_t>(indent), ' ');
    first = false;
    out += "-";
    if (!is_block(item)) {
      out += ' ';
      append_inline(out, item);
      out += '\n';
    } else {
      out += " ";
      emit(item, indent + 2, true, order, out);
    }
  }
}

void emit(const Json& v, int indent, bool inline_first, YamlKeyOrder order, std::string& out) {
  if (v.is_object())
    emit_mapping(v, indent, inline_first, order, out);
  else
    emit_items(v.get_ref<const Json::array_t&>(), indent, inline_first, order, out);
}

// ---- loading --------------------------------------------------------------

// Bounds on what the aliases of one document may copy, and on its nesting.
constexpr std::size_t max_alias_nodes = 1'000'000;
constexpr std::size_t max_alias_text_bytes = 64u << 20;
constexpr int max_depth = 256;

std::string strip_underscores(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '_'), s.end());
  return s;
}

// Base-60 digits "1:30:00" as PyYAML reads them.
double sexagesimal(const std::string& text) {
  double sign = 1, value = 0;
  std::string body = text;
  if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
    if (body[0] == '-') sign = -1;
    body.erase(0, 1);
  }
  std::size_t start = 0;
  while (true) {
    const auto colon = body.find(':', start);
    value = value * 60 + std::strtod(body.substr(start, colon - start).c_str(), nullptr);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return sign * value;
}

Json integer_value(const std::string& raw) {
  std::string s = strip_underscores(raw);
  if (s.find(':') != std::string::npos) {
    const double value = sexagesimal(s);  // too large for 64 bits: kept as a float
    return std::fabs(value) < 9.2e18 ? Json(static_cast<std::int64_t>(value)) : Json(value);
  }
  bool negative = false;
  if (s[0] == '-' || s[0] == '+') {
    negative = s[0] == '-';
    s.erase(0, 1);
  }
  int base = 10;
  if (s.rfind("0b", 0) == 0) {
    base = 2;
    s.erase(0, 2);
  } else if (s.rfind("0x", 0) == 0) {
    base = 16;
    s.erase(0, 2);
  } else if (s.size() > 1 && s[0] == '0') {
    base = 8;
    s.erase(0, 1);
  }
  errno = 0;
  char* end = nullptr;
  const unsigned long long magnitude = std::strtoull(s.c_str(), &end, base);
  if (errno == ERANGE || magnitude > static_cast<unsigned long long>(INT64_MAX)) {
    const double d = std::strtod(strip_underscores(raw).c_str(), nullptr);  // too large for 64 bits
    return negative && d > 0 ? -d : d;
  }
  const auto value = static_cast<std::int64_t>(magnitude);
  return negative ? -value : value;
}

Json float_value(const std::string& raw) {
  const std::string s = strip_underscores(raw);
  const std::string lower = to_lower(s);
  if (lower.find(".inf") != std::string::npos) return lower[0] == '-' ? -INFINITY : INFINITY;
  if (lower == ".nan") return NAN;
  if (s.find(':') != std::string::npos) return sexagesimal(s);
  return std::strtod(s.c_str(), nullptr);
}

Json plain_scalar(const std::string& s) {
  switch (plain_scalar_type(s)) {
    case PlainScalarType::null:
      return nullptr;
    case PlainScalarType::boolean: {
      const char c = to_lower(s[0]);
      return c == 'y' || c == 't' || (c == 'o' && (s[1] == 'n' || s[1] == 'N'));
    }
    case PlainScalarType::integer:
      return integer_value(s);
    case PlainScalarType::floating:
      return float_value(s);
    case PlainScalarType::timestamp:  // timestamps stay text
    case PlainScalarType::text:
      break;
  }
  return s;
}

// What a node's tag makes of it: an untagged node (or one of the non-specific tag "!") is typed
// by its text when it is a plain scalar and is text when quoted, as PyYAML resolves it; the
// standard tags by the name after their prefix.
// A plain "<<" as a key (or one tagged merge) merges mappings into the one that holds it; binary
// is base64 text.
enum class Tag { implicit, text, integer, floating, binary, merge, unknown };

Tag tag_of(const yaml_char_t* raw, bool plain) {
  const std::string_view tag = raw ? reinterpret_cast<const char*>(raw) : "";
  if (tag.empty() || tag == "!") return plain ? Tag::implicit : Tag::text;
  constexpr std::string_view standard = "tag:yaml.org,2002:";
  if (!tag.starts_with(standard)) return Tag::unknown;
  const std::string_view name = tag.substr(standard.size());
  if (name == "str") return Tag::text;
  if (name == "int") return Tag::integer;
  if (name == "float") return Tag::floating;
  if (name == "binary") return Tag::binary;
  if (name == "merge") return Tag::merge;
  for (const std::string_view typed_by_text : {"bool", "null", "map", "seq", "timestamp"})
    if (name == typed_by_text) return Tag::implicit;
  return Tag::unknown;
}

// The tag of a node, refused where the loader does not know it.
Tag checked_tag(const yaml_char_t* raw, bool plain) {
  const Tag read = tag_of(raw, plain);
  if (read == Tag::unknown)
    throw YamlError(fmt::format("could not determine a constructor for the tag '{}'",
                                reinterpret_cast<const char*>(raw)));
  return read;
}

// The bytes of base64 text as a lenient decoder reads them (characters outside the alphabet
// passed over, the padding optional); none where the text ends within a byte.
std::optional<std::string> base64_decoded(std::string_view text) {
  std::string out;
  std::uint32_t bits = 0;
  int held = 0;  // bits in `bits`
  for (const char c : text) {
    int digit;
    if (c >= 'A' && c <= 'Z')
      digit = c - 'A';
    else if (c >= 'a' && c <= 'z')
      digit = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      digit = c - '0' + 52;
    else if (c == '+')
      digit = 62;
    else if (c == '/')
      digit = 63;
    else if (c == '=')
      break;
    else
      continue;
    bits = (bits << 6) | static_cast<std::uint32_t>(digit);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>((bits >> held) & 0xFF);
    }
  }
  if (held >= 6) return std::nullopt;  // one base64 digit alone holds no byte
  return out;
}

// Binary data reads as the text it holds; bytes that are no UTF-8 text stay bytes, which no
// setting takes (so a setting of them is left out with the reader's warning), and base64 that
// cannot be decoded is null.
Json binary_value(std::string_view s) {
  std::optional<std::string> bytes = base64_decoded(s);
  if (!bytes) return nullptr;
  if (is_utf8_strict(*bytes)) return std::move(*bytes);
  return Json::binary(Json::binary_t::container_type(bytes->begin(), bytes->end()));
}

Json scalar_value(Tag tag, const std::string& s) {
  switch (tag) {
    case Tag::text:
      return s;
    case Tag::integer:
      return integer_value(s);
    case Tag::floating:
      return float_value(s);
    case Tag::binary:
      return binary_value(s);
    default:
      return plain_scalar(s);
  }
}

// Whether a scalar reads as text: its value is then the scalar as it stands.
bool reads_as_text(Tag tag, std::string_view s) {
  if (tag != Tag::implicit) return tag == Tag::text;
  const PlainScalarType type = plain_scalar_type(s);
  return type == PlainScalarType::text || type == PlainScalarType::timestamp;
}

// The parser's reason for refusing the text, with where it stands (lines and columns from 1).
std::string parser_problem(const yaml_parser_t& parser) {
  const auto at = [](const yaml_mark_t& mark) {
    return fmt::format("line {}, column {}", mark.line + 1, mark.column + 1);
  };
  switch (parser.error) {
    case YAML_MEMORY_ERROR:
      return "the text is too large to be read";
    case YAML_READER_ERROR:
      return fmt::format("{} at byte {}", parser.problem, parser.problem_offset);
    default:
      break;
  }
  const std::string problem = fmt::format(
      "{} at {}", parser.problem ? parser.problem : "malformed text", at(parser.problem_mark));
  return parser.context
             ? fmt::format("{} ({}): {}", parser.context, at(parser.context_mark), problem)
             : problem;
}

// The parser and its current event, let go of on every path; the text is read from its pieces
// in turn, as one.
class Events {
 public:
  explicit Events(std::span<const std::string_view> pieces) : pieces_(pieces) {
    if (!yaml_parser_initialize(&parser_)) throw YamlError("the text is too large to be read");
    if (pieces.size() == 1)
      yaml_parser_set_input_string(&parser_,
                                   reinterpret_cast<const unsigned char*>(pieces.front().data()),
                                   pieces.front().size());
    else
      yaml_parser_set_input(&parser_, &Events::read_pieces, this);
  }
  ~Events() {
    yaml_event_delete(&event_);
    yaml_parser_delete(&parser_);
  }
  Events(const Events&) = delete;
  Events& operator=(const Events&) = delete;

  const yaml_event_t& next() {
    yaml_event_delete(&event_);
    if (!yaml_parser_parse(&parser_, &event_)) throw YamlError(parser_problem(parser_));
    return event_;
  }

 private:
  static int read_pieces(void* data, unsigned char* buffer, std::size_t size,
                         std::size_t* size_read) {
    Events& self = *static_cast<Events*>(data);
    *size_read = 0;
    while (*size_read < size && self.piece_ < self.pieces_.size()) {
      const std::string_view left = self.pieces_[self.piece_].substr(self.at_);
      const std::size_t taken = std::min(left.size(), size - *size_read);
      std::copy_n(left.data(), taken, buffer + *size_read);
      *size_read += taken;
      self.at_ += taken;
      if (self.at_ == self.pieces_[self.piece_].size()) ++self.piece_, self.at_ = 0;
    }
    return 1;
  }

  yaml_parser_t parser_{};
  yaml_event_t event_{};
  std::span<const std::string_view> pieces_;
  std::size_t piece_ = 0, at_ = 0;  // where the next byte comes from
};

std::string_view anchor_name(const yaml_char_t* anchor) {
  return anchor ? reinterpret_cast<const char*>(anchor) : "";
}

// A scalar as the document holds it, its texts those of the parser's event.
struct Scalar {
  Tag tag;
  std::string_view text;
  std::string_view anchor;  // empty: none
  bool key;                 // a mapping's key
  std::size_t line;         // from 1
};

// The text a key of any value goes by: a key of another type by its JSON text ("1", "true").
std::string key_text(Json&& value) {
  return value.is_string() ? std::move(value.get_ref<std::string&>()) : value.dump();
}
std::string key_text(Tag tag, std::string_view text) {
  return reads_as_text(tag, text) ? std::string(text)
                                  : key_text(scalar_value(tag, std::string(text)));
}

bool is_merge_key(const Scalar& s) {
  return s.key && ((s.tag == Tag::implicit && s.text == "<<") || s.tag == Tag::merge);
}

// Walks the parser's events of one document with every check of the reader, handing each value
// to `sink` as it comes: scalar(Scalar&&), alias(name, key, line), open(mapping, anchor, line)
// and close(line). Aliases let a small file name the same subtree many times (or itself): an
// alias counts what its anchor's value holds, and what the aliases of a document copy is
// bounded, so that a small hostile file cannot blow up into a huge tree. The document's own
// values are bounded by its text alone. Returns whether the text held a document.
template <class Sink>
bool walk(std::span<const std::string_view> text, Sink& sink) {
  // What a value holds: its nodes and its text.
  struct Spent {
    std::size_t nodes = 0;
    std::size_t text_bytes = 0;
  };
  struct Anchored {
    Spent spent;
    bool structured;
  };
  struct Open {
    bool mapping;
    bool at_key;  // a mapping's next value is a key
    std::string anchor;
    Spent start;
  };
  Events events(text);
  std::vector<Open> stack;
  std::unordered_map<std::string, Anchored> anchors;
  Spent spent, aliased;
  bool read_one = false;
  const auto at_key = [&] { return !stack.empty() && stack.back().mapping && stack.back().at_key; };
  // A value read whole, begun when `start` had been spent: its anchor names it from here on.
  const auto complete = [&](std::string_view anchor, const Spent& start, bool structured) {
    if (!anchor.empty()) {
      const Spent held{spent.nodes - start.nodes, spent.text_bytes - start.text_bytes};
      // As PyYAML, which would otherwise give an alias the later value.
      if (!anchors.try_emplace(std::string(anchor), Anchored{held, structured}).second)
        throw YamlError(fmt::format("found duplicate anchor '{}'; the file is refused", anchor));
    }
    if (!stack.empty() && stack.back().mapping) stack.back().at_key = !stack.back().at_key;
  };
  // A list or a mapping as a key has no name to go by (and its text, written into a key of a
  // key, grows without bound): such a document is refused.
  const auto refuse_structured_key = [] {
    throw YamlError("a mapping's key is itself a list or a mapping; the file is refused");
  };
  for (;;) {
    const yaml_event_t& event = events.next();
    const std::size_t line = event.start_mark.line + 1;
    switch (event.type) {
      case YAML_STREAM_END_EVENT:
        return read_one;
      case YAML_DOCUMENT_START_EVENT:
        if (read_one) throw YamlError("expected a single document in the stream; found another");
        read_one = true;
        break;
      case YAML_SCALAR_EVENT: {
        const auto& s = event.data.scalar;
        const Spent start = spent;
        ++spent.nodes;
        spent.text_bytes += s.length;
        const Tag tag = checked_tag(s.tag, s.style == YAML_PLAIN_SCALAR_STYLE);
        const std::string_view anchor = anchor_name(s.anchor);
        const bool key = at_key();
        sink.scalar(Scalar{tag, std::string_view(reinterpret_cast<const char*>(s.value), s.length),
                           anchor, key, line});
        complete(anchor, start, false);
        break;
      }
      case YAML_ALIAS_EVENT: {
        const std::string name(anchor_name(event.data.alias.anchor));
        const auto named = anchors.find(name);
        if (named == anchors.end())
          throw YamlError("an alias refers to itself (or to no value); the file is refused");
        const bool key = at_key();
        if (key && named->second.structured) refuse_structured_key();
        const Spent& held = named->second.spent;
        if (held.nodes > max_alias_nodes - aliased.nodes)
          throw YamlError(fmt::format(
              "the document's aliases expand to more than {} nodes; the file is refused",
              max_alias_nodes));
        if (held.text_bytes > max_alias_text_bytes - aliased.text_bytes)
          throw YamlError(fmt::format(
              "the document's aliases expand to more than {} MB of text; the file is refused",
              max_alias_text_bytes >> 20));
        aliased.nodes += held.nodes;
        aliased.text_bytes += held.text_bytes;
        spent.nodes += held.nodes;
        spent.text_bytes += held.text_bytes;
        sink.alias(name, key, line);
        complete({}, spent, false);
        break;
      }
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        const bool mapping = event.type == YAML_MAPPING_START_EVENT;
        if (at_key()) refuse_structured_key();
        if (stack.size() >= static_cast<std::size_t>(max_depth))
          throw YamlError(fmt::format(
              "the document nests deeper than {} levels; the file is refused", max_depth));
        checked_tag(mapping ? event.data.mapping_start.tag : event.data.sequence_start.tag, false);
        std::string anchor(anchor_name(mapping ? event.data.mapping_start.anchor
                                               : event.data.sequence_start.anchor));
        stack.push_back({mapping, true, anchor, spent});
        ++spent.nodes;
        sink.open(mapping, std::move(anchor), line);
        break;
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: {
        const Open done = std::move(stack.back());
        stack.pop_back();
        sink.close(line);
        complete(done.anchor, done.start, true);
        break;
      }
      default:
        break;
    }
  }
}

// Builds the document's values from what `walk` hands it.
class TreeBuilder {
 public:
  Json take() { return std::move(root_); }

  void scalar(Scalar&& s) {
    if (is_merge_key(s)) {
      if (!s.anchor.empty()) anchors_.emplace(s.anchor, Json(std::string(s.text)));
      stack_.back().merging = true;
      return;
    }
    // Most keys are text that nothing names again: taken as they stand, with no value made
    // for each only to be taken apart.
    if (s.key && s.anchor.empty()) {
      stack_.back().key = key_text(s.tag, s.text);
      return;
    }
    complete(scalar_value(s.tag, std::string(s.text)), s.anchor);
  }
  void alias(const std::string& name, bool, std::size_t) { complete(Json(anchors_.at(name)), {}); }
  void open(bool mapping, std::string anchor, std::size_t) {
    Open opened;
    opened.value = mapping ? Json::object() : Json::array();
    opened.anchor = std::move(anchor);
    opened.first_entry = mapping ? entries_.size() : items_.size();
    stack_.push_back(std::move(opened));
  }
  void close(std::size_t) {
    Open done = std::move(stack_.back());
    stack_.pop_back();
    if (done.value.is_object()) {
      if (!done.merged.empty()) merge(done);
      const auto first = entries_.begin() + static_cast<std::ptrdiff_t>(done.first_entry);
      auto& mapping = done.value.get_ref<Json::object_t&>();
      mapping.reserve(static_cast<std::size_t>(entries_.end() - first));
      for (auto entry = first; entry != entries_.end(); ++entry)
        mapping.Json::object_t::Container::emplace_back(std::move(entry->first),
                                                        std::move(entry->second));
      entries_.erase(first, entries_.end());
    } else {
      const auto first = items_.begin() + static_cast<std::ptrdiff_t>(done.first_entry);
      done.value.get_ref<Json::array_t&>().assign(std::make_move_iterator(first),
                                                  std::make_move_iterator(items_.end()));
      items_.erase(first, items_.end());
    }
    complete(std::move(done.value), done.anchor);
  }

 private:
  using Entry = std::pair<std::string, Json>;
  struct Open {
    Json value;  // a list or a mapping, made of its entries once it closes
    std::string anchor;
    std::optional<std::string> key;  // a mapping's key waiting for its value
    bool merging = false;            // that key is a merge key
    std::size_t first_entry = 0;     // where its entries start in `items_` or `entries_`
    std::vector<Json> merged;        // what its merge keys name, in their order
    // Where each of a large mapping's keys stands among its entries, by the key's hash.
    std::unordered_multimap<std::size_t, std::size_t> places;
  };

  // A mapping of up to this many entries finds a key given again by looking at each.
  static constexpr std::size_t indexed_from = 8;

  // Adds an entry to the innermost mapping being read, `holder`; a key given again keeps its
  // place and takes the later value.
  void put(Open& holder, std::string&& key, Json&& value) {
    const std::size_t first = holder.first_entry, count = entries_.size() - first;
    const auto hash_of = [](const std::string& text) { return std::hash<std::string>{}(text); };
    if (count < indexed_from) {
      for (std::size_t i = first; i < entries_.size(); ++i)
        if (entries_[i].first == key) return void(entries_[i].second = std::move(value));
    } else {
      if (holder.places.empty())
        for (std::size_t i = 0; i < count; ++i)
          holder.places.emplace(hash_of(entries_[first + i].first), i);
      const std::size_t hash = hash_of(key);
      const auto [begin, end] = holder.places.equal_range(hash);
      for (auto place = begin; place != end; ++place)
        if (Entry& same = entries_[first + place->second]; same.first == key)
          return void(same.second = std::move(value));
      holder.places.emplace(hash, count);
    }
    entries_.emplace_back(std::move(key), std::move(value));
  }

  // Puts the entries of the mappings a mapping merges before its own, so that its own keys win
  // and, of a list of mappings, the earlier ones win over the later; the key order is then that
  // of the entries so put, each key where it first came.
  void merge(Open& done) {
    const auto first = entries_.begin() + static_cast<std::ptrdiff_t>(done.first_entry);
    std::vector<Entry> own(std::make_move_iterator(first), std::make_move_iterator(entries_.end()));
    entries_.erase(first, entries_.end());
    done.places.clear();
    const auto put_all = [&](Json& mapping) {
      for (auto& [key, value] : mapping.get_ref<Json::object_t&>())
        put(done, std::string(key), std::move(value));
    };
    for (Json& merged : done.merged) {
      if (merged.is_object())
        put_all(merged);
      else
        std::for_each(merged.rbegin(), merged.rend(), put_all);
    }
    for (Entry& entry : own) put(done, std::move(entry.first), std::move(entry.second));
  }

  // A value read whole: it goes into the value that holds it, and its anchor names it.
  void complete(Json value, std::string_view anchor) {
    if (!anchor.empty()) anchors_.emplace(anchor, value);
    if (stack_.empty()) {
      root_ = std::move(value);
      return;
    }
    Open& holder = stack_.back();
    if (holder.value.is_array()) {
      items_.push_back(std::move(value));
    } else if (holder.merging) {
      const bool mappings =
          value.is_object() ||
          (value.is_array() &&
           std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_object(); }));
      if (!mappings)
        throw YamlError(
            "a merge key ('<<') names something other than a mapping or a list of "
            "mappings; the file is refused");
      holder.merged.push_back(std::move(value));
      holder.merging = false;
    } else if (!holder.key) {
      holder.key = key_text(std::move(value));
    } else {
      put(holder, std::move(*holder.key), std::move(value));
      holder.key.reset();
    }
  }

  Json root_;
  std::vector<Open> stack_;
  // The items of every open list, and the keys and values of every open mapping, as they come,
  // the innermost's last: one array of each for the whole document grows a few times, where one
  // for each list or mapping would grow at each. (A mapping's own array would also copy every
  // value it holds each time it grows: its keys are const, so its entries cannot move.)
  std::vector<Json> items_;
  std::vector<Entry> entries_;
  std::unordered_map<std::string, Json> anchors_;
};

bool same_float(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) ||
         std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Whether two values are the same as YAML writes them: of one type (an integer of either sign
// alike), floats to the bit, keys in their order.
bool same_value(const Json& a, const Json& b) {
  if (a.is_number_float() || b.is_number_float())
    return a.is_number_float() && b.is_number_float() &&
           same_float(a.get<double>(), b.get<double>());
  if (a.is_number() && b.is_number()) return a == b;
  if (a.type() != b.type()) return false;
  if (a.is_array())
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same_value);
  if (a.is_object()) {
    const auto& x = a.get_ref<const Json::object_t&>();
    const auto& y = b.get_ref<const Json::object_t&>();
    return x.size() == y.size() &&
           std::equal(x.begin(), x.end(), y.begin(), [](const auto& p, const auto& q) {
             return p.first == q.first && same_value(p.second, q.second);
           });
  }
  return a == b;
}

// Holds what `walk` hands it against the values the document should read as, value by value
// in their order, without building what it reads. Past the first value that differs it only
// lets the walk go on, to the end of the text or to what the reader refuses there.
class TreeMatcher {
 public:
  // The document should read as `root`, or be the list of `items` when `root` is null, the list
  // `read_empty` (if any) within it read as an empty list.
  TreeMatcher(const Json* root, std::span<const Json> items, const Json* read_empty)
      : root_(root), items_(items), read_empty_(read_empty) {}

  // The line (from 1) of the first value that differs, none while none has.
  std::optional<std::size_t> difference() const { return differs_; }
  // Whether the walk stopped at a merge key, whose entries come before those already held:
  // such a text is held against the values only once it is read whole.
  bool stopped_at_merge() const { return stopped_at_merge_; }

  void scalar(Scalar&& s) {
    if (differs_) return;
    if (is_merge_key(s)) {
      stopped_at_merge_ = true;
      return differ(s.line);
    }
    if (s.key) {
      const std::string& expected = next_key(s.line);
      // Most keys are words as written: told apart from a key of another type ("1") by their
      // text alone.
      const bool same =
          expected == s.text ? reads_as_text(s.tag, s.text) : key_text(s.tag, s.text) == expected;
      if (!same) return differ(s.line);
      if (!s.anchor.empty()) anchors_.emplace(s.anchor, Json(expected));
      return;
    }
    const Json& expected = next_value(s.line);
    const bool same =
        expected.is_string()
            ? expected.get_ref<const std::string&>() == s.text && reads_as_text(s.tag, s.text)
            : !reads_as_text(s.tag, s.text) &&
                  same_value(scalar_value(s.tag, std::string(s.text)), expected);
    if (!same) return differ(s.line);
    if (!s.anchor.empty()) anchors_.emplace(s.anchor, expected);
  }
  void alias(const std::string& name, bool key, std::size_t line) {
    if (differs_) return;
    const Json& named = anchors_.at(name);
    const bool same = key ? (named.is_string() ? named.get_ref<const std::string&>()
                                               : named.dump()) == next_key(line)
                          : same_value(named, next_value(line));
    if (!same) differ(line);
  }
  void open(bool mapping, std::string anchor, std::size_t line) {
    if (differs_) return;
    if (!root_ && stack_.empty()) {
      if (mapping) return differ(line);
      stack_.push_back({items_.data(), items_.size(), nullptr, 0, {}, nullptr});
      return;
    }
    const Json& expected = next_value(line);
    if (differs_ || (mapping ? !expected.is_object() : !expected.is_array())) return differ(line);
    if (mapping)
      stack_.push_back({nullptr, expected.size(), &expected.get_ref<const Json::object_t&>(), 0,
                        std::move(anchor), &expected});
    else
      stack_.push_back({expected.get_ref<const Json::array_t&>().data(),
                        &expected == read_empty_ ? 0 : expected.size(), nullptr, 0,
                        std::move(anchor), &expected});
  }
  void close(std::size_t line) {
    if (differs_) return;
    const Frame done = std::move(stack_.back());
    stack_.pop_back();
    if (done.next != done.size) return differ(line);
    if (!done.anchor.empty()) anchors_.emplace(done.anchor, *done.value);
  }

 private:
  struct Frame {
    const Json* items;  // a list's
    std::size_t size;
    const Json::object_t* entries;  // a mapping's
    std::size_t next;               // the next item or entry
    std::string anchor;
    const Json* value;  // the list or mapping itself (none for `items_`)
  };

  void differ(std::size_t line) { differs_ = line; }

  // The value the next one read should be; null, and the difference noted, past the last.
  const Json& next_value(std::size_t line) {
    static const Json none;
    if (stack_.empty()) {
      if (!root_ || read_root_) return differ(line), none;
      read_root_ = true;
      return *root_;
    }
    Frame& frame = stack_.back();
    if (frame.next >= frame.size) return differ(line), none;
    const auto at = frame.next++;
    return frame.entries ? (frame.entries->begin() + static_cast<std::ptrdiff_t>(at))->second
                         : frame.items[at];
  }
  const std::string& next_key(std::size_t line) {
    static const std::string none;
    const Frame& frame = stack_.back();
    if (frame.next >= frame.size) return differ(line), none;
    return (frame.entries->begin() + static_cast<std::ptrdiff_t>(frame.next))->first;
  }

  const Json* root_;
  std::span<const Json> items_;
  const Json* read_empty_;
  bool read_root_ = false;
  bool stopped_at_merge_ = false;
  std::optional<std::size_t> differs_;
  std::vector<Frame> stack_;
  std::unordered_map<std::string, Json> anchors_;
};

std::optional<std::size_t> first_difference(std::span<const std::string_view> pieces,
                                            const Json* root, std::span<const Json> items,
                                            const Json* read_empty = nullptr) {
  TreeMatcher matcher(root, items, read_empty);
  // An empty text reads as null.
  if (!walk(pieces, matcher) && (!root || !root->is_null())) return 1;
  // A text with a merge key is held against the values once read whole; a part read against
  // values with a list read empty is not, and stays as differing.
  if (matcher.stopped_at_merge() && !read_empty) {
    std::string text;
    for (const std::string_view piece : pieces) text += piece;
    const Json read = yaml_load(text);
    const bool same = root ? same_value(read, *root)
                           : read.is_array() && read.size() == items.size() &&
                                 std::equal(items.begin(), items.end(), read.begin(), same_value);
    if (same) return std::nullopt;
  }
  return matcher.difference();
}

}  // namespace

std::string yaml_dump(const nlohmann::ordered_json& value, YamlKeyOrder order) {
  std::string out;
  if (!is_block(value)) {
    append_inline(out, value);
    return out + "\n";
  }
  emit(value, 0, false, order, out);
  return out;
}

std::string yaml_dump_items(std::span<const nlohmann::ordered_json> items, int indent,
                            YamlKeyOrder order) {
  std::string out;
  emit_items(items, indent, false, order, out);
  return out;
}

nlohmann::ordered_json yaml_load(std::string_view text) {
  TreeBuilder builder;
  walk({&text, 1}, builder);
  return builder.take();
}

std::optional<std::size_t> yaml_first_difference(std::string_view text,
                                                 const nlohmann::ordered_json& value) {
  return first_difference({&text, 1}, &value, {});
}

std::optional<std::size_t> yaml_first_difference(std::string_view text,
                                                 std::span<const nlohmann::ordered_json> items) {
  return first_difference({&text, 1}, nullptr, items);
}

std::optional<std::size_t> yaml_first_difference(std::span<const std::string_view> pieces,
                                                 const nlohmann::ordered_json& value,
                                                 const nlohmann::ordered_json* read_empty) {
  return first_difference(pieces, &value, {}, read_empty);
}

}  // namespace trazzo::core
