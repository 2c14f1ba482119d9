#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/excel/zip_archive.hpp"

namespace trazzo::formats::excel {

// Receives the elements of an XML part as it streams by. Names are local names:
// namespace prefixes are dropped, so <x:row> and <row> are the same element.
class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  // `attributes` is expat's list of alternating names and values, ending in null.
  virtual void start(std::string_view name, const char** attributes) = 0;
  virtual void end(std::string_view name) = 0;
  virtual void text(std::string_view) {}
  // True once the handler has all it wants; the rest of the part is not read.
  virtual bool done() const { return false; }
};

// The name without its namespace prefix: namespaces are not resolved (which costs expat much of
// its time), so <x:row> is <row>.
std::string_view local_name(const char* name);

// The value of the first attribute with the given local name.
std::optional<std::string_view> attribute(const char** attributes, std::string_view name);

// Streams one part of the archive through `handler`. Document type declarations are
// refused, so entity tricks never get a chance.
void parse_xml_part(const ZipArchive& archive, std::string_view part, std::uint64_t max_bytes,
                    XmlHandler& handler);

// Reads plain XML, as the writers of workbooks write their sheets, in a third of expat's time
// (excel_bench): elements, attributes and text with the predefined entities and character
// references, in UTF-8. What else XML may hold (comments, processing instructions, CDATA
// sections, a document type, another encoding, carriage returns, tabs or line feeds in attribute
// values, names beyond ASCII, elements nested hundreds deep), and anything not well-formed, it
// declines as soon as it meets it: expat then reads the part again from its start. What it hands
// the handler up to then is what expat hands it.
class PlainXmlReader {
 public:
  explicit PlainXmlReader(XmlHandler& handler) : handler_(handler) {}
  // The next bytes of the part; false once the part is declined.
  bool feed(std::span<const char> bytes);
  // The part has ended; false when it is declined.
  bool finish();

 private:
  enum class Step { done, more, declined };
  // Reads what carry_ holds whole; `used` is how far it got.
  Step read(std::size_t& used, bool last);
  Step tag(std::size_t& used);
  Step end_tag(std::size_t& used);
  // Text up to the next tag, resolved into text_ where it holds references.
  bool text(std::string_view raw);

  XmlHandler& handler_;
  enum class Place : std::uint8_t { start, before_root, in_root, after_root } place_ = Place::start;
  bool declined_ = false;
  // The bytes not yet read, from the start of a token the last piece cut off. A tag read is
  // handed to the handler where it stands, its names and values ended in 0.
  std::string carry_;
  // Names of the open elements, one after another, and where each ends.
  std::string open_names_;
  std::vector<std::size_t> open_ends_;
  struct AttributeRead {
    static constexpr std::size_t kPlain = static_cast<std::size_t>(-1);
    std::size_t name = 0, name_size = 0, value = 0, value_size = 0;  // in carry_
    std::size_t resolved = kPlain;  // in resolved_, where the value holds references
  };
  std::vector<AttributeRead> attributes_read_;
  std::vector<std::string> resolved_;
  std::vector<const char*> attributes_;
  std::string text_;
};

// parse_xml_part through PlainXmlReader; false, with the handler given what the reader read,
// where the reader declines the part: the caller then parses it afresh with parse_xml_part.
bool parse_plain_xml_part(const ZipArchive& archive, std::string_view part, std::uint64_t max_bytes,
                          XmlHandler& handler);

// Resolves the _xHHHH_ escapes that OOXML uses for characters XML cannot carry.
std::string decode_ooxml_escapes(std::string text);

}  // namespace trazzo::formats::excel
