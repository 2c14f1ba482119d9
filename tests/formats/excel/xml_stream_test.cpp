// The plain XML reader against expat: what it takes it reads as expat does, in pieces of any
// size; what it declines expat reads or refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "formats/excel/workbook.hpp"
#include "formats/excel/xml_stream.hpp"
#include "formats/excel/zip_writer.hpp"

namespace trazzo::formats::excel {
namespace {

using namespace fixtures;

// Every event as text, the pieces of a text joined.
class Recorder : public XmlHandler {
 public:
  void start(std::string_view name, const char** attributes) override {
    std::string event(1, '<');
    event += name;
    for (const char** a = attributes; a[0] && a[1]; a += 2) {
      event += ' ';
      event += a[0];
      event += "=[";
      event += a[1];
      event += ']';
    }
    events.push_back(event + '>');
  }
  void end(std::string_view name) override { events.push_back("</" + std::string(name) + ">"); }
  void text(std::string_view text) override {
    if (events.empty() || events.back().front() != '"') events.emplace_back("\"");
    events.back() += text;
  }
  std::vector<std::string> events;
};

// The events expat gives; none where it refuses the part.
std::optional<std::vector<std::string>> expat_events(const std::string& xml) {
  const ZipArchive archive = ZipArchive::open_memory(make_zip({{"part.xml", xml}}));
  Recorder recorder;
  try {
    parse_xml_part(archive, "part.xml", 1 << 20, recorder);
  } catch (const ExcelError&) {
    return std::nullopt;
  }
  return recorder.events;
}

// The events the plain reader gives, fed `piece` bytes at a time; none where it declines.
std::optional<std::vector<std::string>> plain_events(const std::string& xml, std::size_t piece) {
  Recorder recorder;
  PlainXmlReader reader(recorder);
  for (std::size_t at = 0; at < xml.size(); at += piece)
    if (!reader.feed({xml.data() + at, std::min(piece, xml.size() - at)})) return std::nullopt;
  if (!reader.finish()) return std::nullopt;
  return recorder.events;
}

TEST(PlainXmlReader, ReadsPlainXmlAsExpatAndDeclinesTheRest) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string xml;
    bool plain;
  };
  const std::vector<Case> cases = {
      {"a sheet",
       R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
       "\n<worksheet xmlns=\"urn:x\"><sheetData><row r=\"1\"><c r=\"A1\" s=\"2\">"
       "<v>45292.5</v></c><c r='B1' t=\"inlineStr\"><is><t>a b</t></is></c></row>"
       "</sheetData></worksheet>\n",
       true},
      {"byte order mark, no declaration", "\xEF\xBB\xBF<a>1</a>", true},
      {"prefixes, empty elements, blanks in tags", "<x:a  x:r = \"1\"\n><x:b/><c d='2' /></x:a >",
       true},
      {"references", "<a v=\"&lt;&amp;&#65;&#x42;\">&gt; &quot;&apos; &#xE9;&#8364;</a>", true},
      {"UTF-8 text and values", "<a v=\"\xC3\xA9\">\xE2\x82\xAC \xF0\x9F\x98\x80</a>", true},
      {"a closing angle in a value, a bracket in text", "<a v=\"x>y\">]] ]></a>", true},
      {"line feeds and tabs in text", "<a>1\n\t2</a>", true},
      {"quotes of the other kind in values", "<a v=\"it's\" w='say \"x\"'/>", true},
      {"a value ending where the part does", "<a v=\"1", false},
      // Expat reads these, in ways the plain reader leaves to it.
      {"a comment", "<a><!-- c --><b/></a>", false},
      {"elements nested deeper than sheets nest them",
       [] {
         std::string xml;
         for (int i = 0; i < 300; ++i) xml += "<a>";
         for (int i = 0; i < 300; ++i) xml += "</a>";
         return xml;
       }(),
       false},
      {"a processing instruction", "<a><?p x?></a>", false},
      {"a CDATA section", "<a><![CDATA[<x>]]></a>", false},
      {"a carriage return in text", "<a>1\r\n2</a>", false},
      {"a tab in a value", "<a v=\"1\t2\"/>", false},
      {"another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>", false},
      {"a name beyond ASCII", "<\xC3\xA9/>", false},
      // Expat refuses these.
      {"an unclosed element", "<a><b></b>", false},
      {"a mismatched end tag", "<a><b></a></b>", false},
      {"a repeated attribute", "<a v=\"1\" v=\"2\"/>", false},
      {"attributes without a blank between", "<a v=\"1\"w=\"2\"/>", false},
      {"an unknown entity", "<a>&nbsp;</a>", false},
      {"a reference to no character", "<a>&#0;</a>", false},
      {"broken UTF-8", "<a>\xC3(</a>", false},
      {"an overlong UTF-8 form", "<a>\xC0\xAF</a>", false},
      {"a CDATA end in text", "<a>]]></a>", false},
      {"a second root", "<a/><b/>", false},
      {"text outside the root", "<a/>x", false},
      {"an angle in a value", "<a v=\"<\"/>", false},
      {"a 0 byte in a value", "<a v=\"1\0\"/>"s, false},
      {"a 0 byte in text", "<a>1\0</a>"s, false},
      {"a document type", "<!DOCTYPE a><a/>", false},
      {"nothing", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto expected = expat_events(c.xml);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, c.xml.size() + 1}) {
      SCOPED_TRACE(piece);
      const auto read = plain_events(c.xml, piece);
      EXPECT_EQ(read.has_value(), c.plain);
      if (read) {
        EXPECT_EQ(read, expected);
      }
    }
  }
}

TEST(PlainXmlReader, ReadsWhatItTakesOfBrokenSheetsAsExpat) {
  const std::string sheet =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet><sheetData><row r=\"1\">"
      "<c r=\"A1\" s=\"1\"><v>45292</v></c><c r=\"B1\" t=\"inlineStr\"><is><t>a &amp; "
      "\xC3\xA9</t></is></c></row><row r=\"2\"><c r=\"A2\"/></row></sheetData></worksheet>";
  // Bytes that matter to XML, put in, put over or taken out at random places.
  using namespace std::string_literals;
  const std::string bytes = "<>/=\"'&;#x ?!-[]\r\t\n\0\x80\xC3\xBF"s + "a1:_";
  std::mt19937 random(7);
  std::size_t taken = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string xml = sheet;
    for (int edit = 0; edit < 1 + round % 3; ++edit) {
      const std::size_t at = random() % xml.size();
      const char byte = bytes[random() % bytes.size()];
      switch (random() % 3) {
        case 0:
          xml.insert(xml.begin() + static_cast<std::ptrdiff_t>(at), byte);
          break;
        case 1:
          xml[at] = byte;
          break;
        default:
          xml.erase(at, 1);
      }
    }
    const auto read = plain_events(xml, 1 + random() % 64);
    if (!read) continue;
    ++taken;
    ASSERT_EQ(read, expat_events(xml)) << xml;
  }
  EXPECT_GT(taken, 100u);  // the edits that leave plain XML are compared too
}

// The cells of every row, as text.
std::vector<std::vector<std::string>> cells_of(const Sheet& sheet) {
  std::vector<std::vector<std::string>> rows(sheet.rows());
  for (std::size_t r = 0; r < sheet.rows(); ++r)
    for (std::size_t c = 0; c < sheet.columns(); ++c) rows[r].push_back(cell_text(sheet.at(r, c)));
  return rows;
}

TEST(PlainXmlReader, ASheetItDeclinesPartWayReadsWholeThroughExpat) {
  std::string rows, shared = "<sst>";
  for (int r = 1; r <= 300; ++r) {
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
            std::to_string(r) + "</v></c><c r=\"B" + std::to_string(r) + "\" t=\"s\"><v>" +
            std::to_string(r % 2) + "</v></c></row>";
  }
  shared += "<si><t>even</t></si><si><t>odd</t></si></sst>";
  // A comment after the rows, and in the shared strings after their items.
  const std::string commented = rows + "<!-- written by hand -->";
  const std::string shared_commented = shared.substr(0, shared.size() - 6) + "<!-- x --></sst>";
  Workbook plain = Workbook::from_memory(xlsx_package(worksheet(rows), shared));
  Workbook declined = Workbook::from_memory(xlsx_package(worksheet(commented), shared_commented));
  const Sheet expected = plain.read_sheet(std::size_t{0});
  const Sheet read = declined.read_sheet(std::size_t{0});
  EXPECT_EQ(read.rows(), 300u);
  EXPECT_EQ(cells_of(read), cells_of(expected));
}

}  // namespace
}  // namespace trazzo::formats::excel
