#pragma once
// The records of a workspace file's manifest, as the program holds them between the item
// tree and the file. Reading a manifest checks every record it holds, so that a broken or
// foreign file is refused before anything of the open workspace changes.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "document/document.hpp"

namespace trazzo::workspace {

using Json = nlohmann::ordered_json;

inline constexpr std::string_view VERSION = "1.0";
inline constexpr std::string_view manifest_entry = "workspace.yaml";

class WorkspaceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "file_{N}" and "files/file_{N}.parquet".
std::string file_id(std::size_t n);
std::string parquet_entry(std::size_t n);

struct WorkspaceManifest {
  Json version;  // as stored; only the text "1.0" matches
  std::vector<document::File> files;
  // Records of files that the load before could not restore, written after `files` as they
  // were read (with the numbers of this save), so that a save loses nothing a load could not
  // read.
  std::vector<Json> kept_files;
  std::vector<document::Book> plot_books;
  Json ui_state = Json::object();
};

Json to_json(const document::Series& record);
Json to_json(const document::Cell& cell);
Json to_json(const document::Tab& plot);
Json to_json(const document::Book& book);
Json to_json(const document::File& file);

// The manifest text: version, type, created_at (local time, `now`), then the workspace.
std::string manifest_text(const WorkspaceManifest& manifest, std::string_view created_at);
// "2024-03-05T14:07:09.123456", the microseconds left out when zero.
std::string created_at_now();

// Reads and checks a whole manifest. Throws WorkspaceError naming the first bad value.
WorkspaceManifest parse_manifest(std::string_view text);

}  // namespace trazzo::workspace
