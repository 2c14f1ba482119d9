#include "formats/excel/package.hpp"

#include <fmt/format.h>

#include "formats/excel/sheet_builder.hpp"
#include "formats/excel/xml_stream.hpp"

namespace trazzo::formats::excel {

namespace {

class RelationshipsHandler : public XmlHandler {
 public:
  RelationshipsHandler(std::string_view source_part,
                       std::unordered_map<std::string, Relationship>& out)
      : source_part_(source_part), out_(out) {}

  void start(std::string_view name, const char** attributes) override {
    if (name != "Relationship") return;
    const auto id = attribute(attributes, "Id");
    const auto type = attribute(attributes, "Type");
    const auto target = attribute(attributes, "Target");
    const auto mode = attribute(attributes, "TargetMode");
    if (!id || !type || !target || (mode && *mode == "External")) return;
    out_[std::string(*id)] = {std::string(*type), resolve(*target)};
  }
  void end(std::string_view) override {}

 private:
  // A target is relative to the folder of the part that links to it, unless it starts with "/".
  std::string resolve(std::string_view target) const {
    std::vector<std::string> segments;
    if (!target.starts_with('/')) {
      std::string_view folder = source_part_.substr(0, source_part_.rfind('/') + 1);
      split_into(folder, segments);
    }
    split_into(target, segments);
    std::string part;
    for (const std::string& segment : segments) {
      if (!part.empty()) part += '/';
      part += segment;
    }
    return part;
  }
  static void split_into(std::string_view path, std::vector<std::string>& segments) {
    while (!path.empty()) {
      const std::size_t slash = path.find('/');
      const std::string_view segment = path.substr(0, slash);
      if (segment == "..") {
        if (!segments.empty()) segments.pop_back();
      } else if (!segment.empty() && segment != ".") {
        segments.emplace_back(segment);
      }
      if (slash == std::string_view::npos) break;
      path.remove_prefix(slash + 1);
    }
  }

  std::string_view source_part_;
  std::unordered_map<std::string, Relationship>& out_;
};

std::string relationships_part(std::string_view part) {
  const std::size_t slash = part.rfind('/');
  const std::string_view folder = slash == std::string_view::npos ? "" : part.substr(0, slash + 1);
  const std::string_view file = slash == std::string_view::npos ? part : part.substr(slash + 1);
  return fmt::format("{}_rels/{}.rels", folder, file);
}

}  // namespace

std::unordered_map<std::string, Relationship> read_relationships(const ZipArchive& archive,
                                                                 std::string_view part,
                                                                 const ReadLimits& limits) {
  std::unordered_map<std::string, Relationship> relationships;
  const std::string rels = relationships_part(part);
  if (!archive.contains(rels)) return relationships;
  RelationshipsHandler handler(part, relationships);
  parse_xml_part(archive, rels, limits.max_part_bytes, handler);
  return relationships;
}

std::string main_workbook_part(const ZipArchive& archive, const ReadLimits& limits) {
  for (const auto& [id, relationship] : read_relationships(archive, "", limits)) {
    if (has_type(relationship, "officeDocument") && archive.contains(relationship.target))
      return relationship.target;
  }
  for (const char* part : {"xl/workbook.xml", "xl/workbook.bin"}) {
    if (archive.contains(part)) return part;
  }
  throw ExcelError("the archive holds no workbook");
}

bool has_type(const Relationship& relationship, std::string_view kind) {
  const std::string_view type = relationship.type;
  return type.size() > kind.size() && type.ends_with(kind) &&
         type[type.size() - kind.size() - 1] == '/';
}

ZipWorkbookReader::ZipWorkbookReader(ZipArchive archive, std::string workbook_part,
                                     const ReadLimits& limits)
    : archive_(std::move(archive)),
      workbook_part_(std::move(workbook_part)),
      limits_(limits),
      workbook_relationships_(read_relationships(archive_, workbook_part_, limits_)) {}

void ZipWorkbookReader::add_sheet(std::string name, std::string_view relationship_id) {
  const auto found = workbook_relationships_.find(std::string(relationship_id));
  const bool worksheet =
      found != workbook_relationships_.end() && has_type(found->second, "worksheet");
  sheet_names_.push_back(std::move(name));
  sheet_parts_.push_back(worksheet ? found->second.target : std::string());
}

std::string ZipWorkbookReader::related_part(std::string_view kind) const {
  for (const auto& [id, relationship] : workbook_relationships_) {
    if (has_type(relationship, kind) && archive_.contains(relationship.target))
      return relationship.target;
  }
  return {};
}

Sheet ZipWorkbookReader::read_sheet(std::size_t index, std::optional<std::size_t> max_rows) {
  if (index >= sheet_parts_.size())
    throw ExcelError(fmt::format("the workbook has no sheet {}", index));
  SheetBuilder builder(limits_, max_rows, shared_strings_);
  if (!sheet_parts_[index].empty()) {
    try {
      read_worksheet(sheet_parts_[index], builder);
    } catch (const ExcelError& error) {
      throw ExcelError(fmt::format("sheet '{}': {}", sheet_names_[index], error.what()));
    }
  }
  return builder.build();
}

}  // namespace trazzo::formats::excel
