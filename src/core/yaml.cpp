#include "core/yaml.hpp"

#include <fmt/format.h>
#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <istream>
#include <iterator>
#include <optional>
#include <streambuf>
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
        // U+0085 and U+00A0 go as \x85 and \xA0, as the other characters of Latin-1 do, not as
        // \N and \_: yaml-cpp, on which our reader stands, gives those two as single bytes that
        // are no UTF-8.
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

void emit_sequence(const Json& v, int indent, bool inline_first, YamlKeyOrder order,
                   std::string& out) {
  bool first = true;
  for (const Json& item : v) {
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
    emit_sequence(v, indent, inline_first, order, out);
}

// ---- loading --------------------------------------------------------------

// Bounds on what one document may expand to. Aliases let a small file name the same
// subtree many times (or itself), so the limits apply to the expanded tree.
constexpr std::size_t max_nodes = yaml_max_values;
constexpr std::size_t max_text_bytes = 64u << 20;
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

// What a node's tag makes of it. Most nodes carry the parser's own "?" (plain) or "!" (quoted),
// told by their one character; the standard tags by the name after their prefix.
enum class Tag { implicit, text, integer, floating, unknown };

Tag tag_of(std::string_view tag) {
  if (tag.size() <= 1) {
    if (tag.empty() || tag[0] == '?') return Tag::implicit;
    return tag[0] == '!' ? Tag::text : Tag::unknown;
  }
  constexpr std::string_view standard = "tag:yaml.org,2002:";
  if (!tag.starts_with(standard)) return Tag::unknown;
  const std::string_view name = tag.substr(standard.size());
  if (name == "str") return Tag::text;
  if (name == "int") return Tag::integer;
  if (name == "float") return Tag::floating;
  for (const std::string_view typed_by_text : {"bool", "null", "map", "seq", "timestamp"})
    if (name == typed_by_text) return Tag::implicit;
  return Tag::unknown;
}

// The tag of a scalar, refused where the loader does not know it.
Tag checked_tag(const std::string& tag) {
  const Tag read = tag_of(tag);
  if (read == Tag::unknown)
    throw YamlError("could not determine a constructor for the tag '" + tag + "'");
  return read;
}

// Values become JSON strings, which must be UTF-8: a scalar that is not is refused. The parser
// gives the escapes "\N" and "\_" (U+0085 and U+00A0) as the single bytes 85 and A0, and every
// other character as UTF-8; in a document of UTF-8 text a byte of a scalar that starts no
// sequence is therefore one of those two, and is given its UTF-8 form here. None when the scalar
// is UTF-8 as parsed.
std::optional<std::string> utf8_form(const std::string& s, bool document_is_utf8) {
  if (is_utf8_strict(s)) return std::nullopt;
  if (!document_is_utf8) throw YamlError("a value is not valid UTF-8 text");
  std::string out;
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size();) {
    const DecodedCodePoint read = decode_utf8_at(s, i);
    const auto byte = static_cast<unsigned char>(s[i]);
    if (read.code_point == 0xFFFD && read.length == 1 && (byte == 0x85 || byte == 0xA0)) {
      append_utf8(out, byte);
    } else {
      out.append(s, i, read.length);
    }
    i += read.length;
  }
  if (!is_utf8_strict(out)) throw YamlError("a value is not valid UTF-8 text");
  return out;
}

Json scalar_value(Tag tag, const std::string& s) {
  switch (tag) {
    case Tag::text:
      return s;
    case Tag::integer:
      return integer_value(s);
    case Tag::floating:
      return float_value(s);
    default:
      return plain_scalar(s);
  }
}

// Whether a scalar reads as text: its value is then the scalar as it stands.
bool reads_as_text(Tag tag, const std::string& s) {
  if (tag != Tag::implicit) return tag == Tag::text;
  const PlainScalarType type = plain_scalar_type(s);
  return type == PlainScalarType::text || type == PlainScalarType::timestamp;
}

// Builds the document's values from the parser's events, so that a document past the bounds is
// refused where it crosses them, before the rest of it is read. An alias copies the value of
// its anchor and spends what that value spent, as if the anchored text stood there again.
class TreeBuilder : public YAML::EventHandler {
 public:
  explicit TreeBuilder(bool document_is_utf8) : document_is_utf8_(document_is_utf8) {}
  Json take() { return std::move(root_); }

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t anchor) override {
    const Spent start = spent_;
    spend_node();
    complete(nullptr, anchor, start);
  }
  void OnAlias(const YAML::Mark&, YAML::anchor_t anchor) override {
    if (anchor >= anchors_.size() || !anchors_[anchor])
      throw YamlError("an alias refers to itself (or to no value); the file is refused");
    const Anchored& named = *anchors_[anchor];
    const Spent start = spent_;
    spend_alias(named.spent);
    complete(Json(named.value), YAML::NullAnchor, start);
  }
  void OnScalar(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor,
                const std::string& parsed) override {
    const Spent start = spent_;
    spend_node();
    spend_text(parsed.size());
    const Tag read = checked_tag(tag);
    const std::optional<std::string> repaired = utf8_form(parsed, document_is_utf8_);
    const std::string& value = repaired ? *repaired : parsed;
    // Most keys are text that nothing names again: taken as they stand, with no value made
    // for each only to be taken apart.
    if (anchor == YAML::NullAnchor && awaits_key() && reads_as_text(read, value)) {
      stack_.back().key = value;
      return;
    }
    complete(scalar_value(read, value), anchor, start);
  }
  void OnSequenceStart(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(tag, anchor, Json::array());
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open(tag, anchor, Json::object());
  }
  void OnMapEnd() override { close(); }

 private:
  // What building a value cost: its nodes and its text.
  struct Spent {
    std::size_t nodes = 0;
    std::size_t text_bytes = 0;
  };
  struct Anchored {
    Json value;
    Spent spent;
  };
  struct Open {
    Json value;  // a list or a mapping, made of its entries once it closes
    YAML::anchor_t anchor;
    Spent start;
    std::optional<std::string> key;  // a mapping's key waiting for its value
    std::size_t first_entry;         // where its entries start in `items_` or `entries_`
  };

  // Past the bound on nodes: the document's own size, or what its aliases name again.
  [[noreturn]] void refuse_nodes() const {
    if (aliased_)
      throw YamlError(fmt::format(
          "the document's aliases expand to more than {} nodes; the file is refused", max_nodes));
    throw YamlError(
        fmt::format("the document holds more than {} values; the file is refused", max_nodes));
  }
  void spend_node() {
    if (spent_.nodes >= max_nodes) refuse_nodes();
    ++spent_.nodes;
  }
  void spend_text(std::size_t bytes) {
    if (bytes <= max_text_bytes - spent_.text_bytes) {
      spent_.text_bytes += bytes;
      return;
    }
    if (aliased_)
      throw YamlError(fmt::format(
          "the document's aliases expand to more than {} MB of text; the file is refused",
          max_text_bytes >> 20));
    throw YamlError(fmt::format("the document holds more than {} MB of text; the file is refused",
                                max_text_bytes >> 20));
  }
  void spend_alias(const Spent& named) {
    aliased_ = true;
    if (named.nodes > max_nodes - spent_.nodes) refuse_nodes();
    spent_.nodes += named.nodes;
    spend_text(named.text_bytes);
  }

  bool awaits_key() const {
    return !stack_.empty() && stack_.back().value.is_object() && !stack_.back().key;
  }

  void open(const std::string& tag, YAML::anchor_t anchor, Json value) {
    if (stack_.size() >= static_cast<std::size_t>(max_depth))
      throw YamlError(
          fmt::format("the document nests deeper than {} levels; the file is refused", max_depth));
    const Spent start = spent_;
    spend_node();
    if (tag_of(tag) == Tag::unknown)
      throw YamlError("could not determine a constructor for the tag '" + tag + "'");
    const std::size_t first_entry = value.is_object() ? entries_.size() : items_.size();
    stack_.push_back({std::move(value), anchor, start, std::nullopt, first_entry});
  }
  void close() {
    Open done = std::move(stack_.back());
    stack_.pop_back();
    if (done.value.is_object()) {
      auto& mapping = done.value.get_ref<Json::object_t&>();
      const auto first = entries_.begin() + static_cast<std::ptrdiff_t>(done.first_entry);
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
    complete(std::move(done.value), done.anchor, done.start);
  }

  // A value read whole, `start` being what had been spent before it: it goes into the value
  // that holds it, and its anchor names it from here on.
  void complete(Json value, YAML::anchor_t anchor, const Spent& start) {
    if (anchor != YAML::NullAnchor) {
      if (anchors_.size() <= anchor) anchors_.resize(anchor + 1);
      anchors_[anchor] =
          Anchored{value, {spent_.nodes - start.nodes, spent_.text_bytes - start.text_bytes}};
    }
    if (stack_.empty()) {
      root_ = std::move(value);
      return;
    }
    Open& holder = stack_.back();
    if (holder.value.is_array()) {
      items_.push_back(std::move(value));
    } else if (!holder.key) {
      // A list or a mapping as a key has no name to go by (and its text, written into a key
      // of a key, grows without bound): such a document is refused.
      if (value.is_structured())
        throw YamlError("a mapping's key is itself a list or a mapping; the file is refused");
      holder.key = value.is_string() ? std::move(value.get_ref<std::string&>()) : value.dump();
    } else {
      // A key given again keeps its place and takes the later value.
      const auto first = entries_.begin() + static_cast<std::ptrdiff_t>(holder.first_entry);
      const auto same = std::find_if(first, entries_.end(),
                                     [&](const auto& entry) { return entry.first == *holder.key; });
      if (same != entries_.end())
        same->second = std::move(value);
      else
        entries_.emplace_back(std::move(*holder.key), std::move(value));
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
  std::vector<std::pair<std::string, Json>> entries_;
  std::vector<std::optional<Anchored>> anchors_;
  Spent spent_;
  bool aliased_ = false;
  bool document_is_utf8_;
};

// A view of the text as a stream, for the parser, without a copy.
class TextStream : public std::streambuf {
 public:
  explicit TextStream(std::string_view text) {
    char* begin = const_cast<char*>(text.data());
    setg(begin, begin, begin + text.size());
  }
};

}  // namespace

std::size_t yaml_value_count(const nlohmann::ordered_json& value) {
  std::size_t n = 1;
  if (value.is_object())
    for (const auto& [key, item] : value.items()) n += 1 + yaml_value_count(item);
  else if (value.is_array())
    for (const auto& item : value) n += yaml_value_count(item);
  return n;
}

std::string yaml_dump(const nlohmann::ordered_json& value, YamlKeyOrder order) {
  std::string out;
  if (!is_block(value)) {
    append_inline(out, value);
    return out + "\n";
  }
  emit(value, 0, false, order, out);
  return out;
}

nlohmann::ordered_json yaml_load(std::string_view text) {
  TextStream buffer(text);
  std::istream in(&buffer);
  TreeBuilder builder(is_utf8_strict(text));
  try {
    YAML::Parser parser(in);
    parser.HandleNextDocument(builder);
  } catch (const YAML::DeepRecursion&) {
    // The parser's own message for this is "bad file".
    throw YamlError("the document is nested too deeply to be read; the file is refused");
  } catch (const YAML::Exception& e) {
    throw YamlError(e.what());
  }
  return builder.take();
}

}  // namespace trazzo::core
