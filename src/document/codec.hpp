#pragma once
// The document as a workspace file's manifest text, and back. Reading a manifest checks every
// record it holds: a file whose structure is no workspace is refused before anything of the
// open workspace changes, and a value of a book, tab or cell record that cannot be read costs
// that record the setting it belongs to, which is then restored as a new one has it.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "document/document.hpp"

namespace trazzo::document {

// The version a manifest is written with; a file that names another is read all the same.
inline constexpr std::string_view manifest_version = "1.0";

// A manifest that cannot be read, naming the first bad value and where it stands.
class ManifestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value of a book's, a tab's or a cell's record that could not be read: the record is restored
// without the setting it belongs to (its legend, its Y range, one series, its name...).
struct ReadFlaw {
  std::string where;    // the record as the user knows it: cell 2 of tab "Plot 1" in book "Book 1"
  std::string problem;  // the value within that record and what is wrong with it
  std::string path;     // the record's place in the manifest
};

// A manifest: the document, the version the file names, and records kept as they were read.
struct Manifest : Document {
  Json version;     // as stored; only the text "1.0" matches
  Json created_at;  // as stored; never written from here (manifest_text takes the time)
  // Records of files that the load before could not restore, written after `files` as they
  // were read (with the numbers of this save), so that a save loses nothing a load could not
  // read.
  std::vector<Json> kept_files;
  // What parse_manifest could not read, in manifest order; never written.
  std::vector<ReadFlaw> flaws;
};

Json to_json(const Series& record);
Json to_json(const Markup& item);
Json to_json(const Band& band);
Json to_json(const Cell& cell);
Json to_json(const Tab& plot);
Json to_json(const Book& book);
Json to_json(const File& file);

// The manifest text: version, type, created_at (local time, `now`), then the workspace; and the
// values it writes. A text holding bytes that are no UTF-8 (a file's name as a Latin-1 archive
// unpacks it, and the labels made of it) is written as its core::stored_text.
std::string manifest_text(const Manifest& manifest, std::string_view created_at);
Json manifest_json(const Manifest& manifest, std::string_view created_at);
// "2024-03-05T14:07:09.123456", the microseconds left out when zero.
std::string created_at_now();

// One entry of a cell record's "annotations" or "confidence_bands" list, read leniently: what
// the entry holds that its record does not know, or cannot use, is kept as read (Markup::as_read,
// Band::as_read and Band::unreadable) and checked when the cell is rebuilt. Never throws.
Markup read_markup(const Json& entry);
Band read_band(const Json& entry);

// Reads one value of a cell record's analysis settings ("analysis_config") leniently: gives
// what is wrong with a value the cell cannot use ("must be a number") after setting `value` to
// what the cell takes in its place, and none for a value it can use.
using ModuleSettingReader =
    std::function<std::optional<std::string>(const std::string& key, Json& value)>;

// Reads and checks a whole manifest. Throws ManifestError naming the first bad value of its
// structure; the values of book, tab and cell records that cannot be read are listed in `flaws`,
// among them each analysis setting that `read_setting` finds flawed ("analysis start_time must
// be a number"). Without `read_setting`, analysis settings are taken as they stand. Stored text
// (core::stored_text) reads back as the bytes it names.
Manifest parse_manifest(std::string_view text, const ModuleSettingReader& read_setting = {});
// The same of a manifest's text already read as YAML (core::yaml_load), its texts as they stand.
Manifest manifest_from_tree(const Json& read, const ModuleSettingReader& read_setting = {});
// Reads the text `written` that our writer wrote of `tree` (manifest_json) as a load reads it,
// checks that it reads back as `tree` and gives the records a load takes of it: a save that
// passes opens as it was saved. Throws ManifestError with the reason when the text is refused
// or reads back as other values. The values a load could not read (`flaws`) are not checked.
Manifest read_back_manifest(std::string_view written, const Json& tree);

// Writes the manifest text (manifest_text) and checks that it reads back as written, as
// read_back_manifest does, in shares of the books that may run on threads of their own: write(part)
// for parts in [0, parts()) on other threads while one calls text(), which writes the rest of the
// manifest and the parts no other thread has begun, and gives the whole text once every part is
// written; then, once every write() has returned, check(). Each part makes, writes, reads back and
// lets go of the records of its share on the thread that runs it, handing over its text before it
// reads it back. `threads` says how many threads run the parts: a large manifest is written in up
// to twice as many parts, a small one in one. `manifest` stays as it is while it lives.
class ManifestWriter {
 public:
  ManifestWriter(const Manifest& manifest, std::string_view created_at, std::size_t threads);
  ~ManifestWriter();
  ManifestWriter(const ManifestWriter&) = delete;
  ManifestWriter& operator=(const ManifestWriter&) = delete;

  std::size_t parts() const { return shares_.size(); }
  void write(std::size_t part);
  std::string text();
  // Throws ManifestError as read_back_manifest does of a text that does not read back as the
  // records it was written of.
  void check() const;

 private:
  struct Share {
    std::size_t first = 0, last = 0;  // its books
    std::string text;                 // theirs
    bool same = false;                // read back as written
  };
  const Manifest& manifest_;
  std::string created_at_;
  bool outside_same_ = false;  // the text but the books
  std::vector<Share> shares_;
  std::unique_ptr<std::atomic<bool>[]> claimed_;
  std::mutex mutex_;
  std::condition_variable all_written_;
  std::size_t written_ = 0;  // parts whose text is handed over
};

}  // namespace trazzo::document
