// The manifest as text: the stored workspace files read and written back byte for byte, layout
// details a reader relies on, values that must read back as what they were, and manifests that
// are refused before anything is applied.

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/yaml.hpp"
#include "document/codec.hpp"
#include "support/temp_home.hpp"
#include "support/typed_texts.hpp"
#include "workspace/records.hpp"
#include "workspace/zip_archive.hpp"

namespace trazzo::document {
namespace {

using ::testing::HasSubstr;
using workspace::file_id;
using workspace::parquet_entry;

const std::filesystem::path fixtures = std::filesystem::path(TRAZZO_TEST_DATA_DIR) / "workspace";

// The manifest of a stored workspace file.
std::string stored_manifest(const std::string& name) {
  if (name.ends_with(".yaml")) return test::read_file(fixtures / name);
  const workspace::ZipReader archive(fixtures / name);
  const auto bytes = archive.read(std::string(workspace::manifest_entry), 1 << 24);
  return {bytes.begin(), bytes.end()};
}

Manifest sample_manifest() {
  Manifest m;
  File file{file_id(0),
            "Mes\u00e9 \u2013 r\u00e9seau \xF0\x9F\x94\x8C",
            parquet_entry(0),
            {"__index__", "V"},
            3,
            "/data/a.csv",
            Json{{"start_time", 12.5}, {"is_datetime", true}},
            "no"};
  m.files.push_back(file);
  Cell cell;
  cell.index = 0;
  cell.axis_limits =
      AxisLimits{-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                 0.1, std::nan(""), std::pair{1.0, 2.0}};
  cell.y_axis_label = "1e5";
  cell.y_axis2_label = "";
  cell.title = "2024-01-05";
  cell.legend = Legend{3, true, false, true, false};
  Series series;
  series.label = "null";
  series.column = "V";
  series.file_id = "file_0";
  series.series_type = SeriesType::Stairs;
  series.y_axis2 = true;
  cell.series.push_back(series);
  Module module;
  module.settings = Json{{"module_active", true},
                         {"selected_series", nullptr},
                         {"mean_start_time", nullptr},
                         {"end_time", 10.0},
                         {"num_modes", 6},
                         {"selected_series_label", "null"},
                         {"selected_series_occurrence", 1}};
  module.results_table =
      Json{{"fx", 0.25}, {"fy", 1.0}, {"x", -3}, {"y", 40}, {"visible", true}, {"logical", true}};
  module.spectrum = Json{{"docked", true}, {"logical", true}};
  cell.module = module;
  Grid grid{2, 3, {cell}, {1.0, 2.0}, {}, true};
  const Json template_block = {
      {"data",
       {{"name", "Layout"}, {"grid", {{"rows", 2}, {"cols", 3}}}, {"subplots", Json::array()}}},
      {"state", {{"name", "Layout"}, {"path", nullptr}, {"is_dirty", true}}}};
  m.plot_books.push_back(
      {"yes", std::vector<Tab>{{"1.0", grid, template_block}}, {0.5, 0.25, 1.0, 1.0}});
  return m;
}

// The manifests of the stored workspace files, each the save of a program of its day, read into
// a document and write back to the same text, given the time of their save.
TEST(ManifestText, StoredWorkspaceFilesReadAndWriteBackByteForByte) {
  for (const char* name : {"every_record_kind.yaml", "markup_bands_analysis.trazzo"}) {
    SCOPED_TRACE(name);
    const std::string text = stored_manifest(name);
    const std::string created_at = core::yaml_load(text).at("created_at");
    EXPECT_EQ(manifest_text(parse_manifest(text), created_at), text);
  }
}

// The paths of every text value of a tree (keys are the records' own).
void text_values(const Json& value, const Json::json_pointer& at,
                 std::vector<Json::json_pointer>& out) {
  if (value.is_string()) out.push_back(at);
  if (value.is_object())
    for (const auto& [key, item] : value.items()) text_values(item, at / key, out);
  if (value.is_array())
    for (std::size_t i = 0; i < value.size(); ++i) text_values(value[i], at / i, out);
}

// The stored manifests (the one that holds every kind of record, of which the quick fuzz target's
// seeds are cut) and the fuzz targets' stored inputs, each text value of them given in turn texts
// of every shape: the YAML reads back as written, and of a manifest what a load accepts (a value
// the records read as something else than text, such as an id or a kind of series, refuses a text
// and is given back what it held) passes the read-back check and writes the same text again.
// Every text is written in some manifest, and every text value is given some.
TEST(ManifestReadBack, EveryTextValueOfTheFuzzInputsTakesTextsOfEveryShape) {
  const std::filesystem::path corpus = std::filesystem::path(TRAZZO_SOURCE_DIR) / "fuzz/corpus";
  std::vector<std::pair<std::string, std::string>> inputs;
  for (const char* name : {"every_record_kind.yaml", "markup_bands_analysis.trazzo"})
    inputs.emplace_back(name, stored_manifest(name));
  for (const char* target : {"workspace_manifest", "yaml_readers", "template"})
    for (const auto& entry : std::filesystem::directory_iterator(corpus / target))
      inputs.emplace_back(entry.path().filename().string(), test::read_file(entry.path()));
  // The texts of fixed shapes, those of several kilobytes and one in ten of the random ones: each
  // round of a manifest reads it three times and more.
  const std::vector<std::string> all = test::texts_of_every_shape();
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < all.size(); ++i)
    if (i < 60 || i + 5 >= all.size() || i % 10 == 0) texts.push_back(all[i]);
  std::vector<bool> written(texts.size());
  for (const auto& [name, input] : inputs) {
    SCOPED_TRACE(name);
    Json tree;
    try {
      tree = core::yaml_load(input);
    } catch (const core::YamlError&) {
      continue;  // a refusal the fuzz target starts from
    }
    bool manifest = true;
    try {
      manifest_from_tree(tree);
    } catch (const ManifestError&) {
      manifest = false;
    }
    const auto accepted = [](const Json& changed) {
      try {
        manifest_from_tree(changed);
        return true;
      } catch (const ManifestError&) {
        return false;
      }
    };
    std::vector<Json::json_pointer> values;
    text_values(tree, Json::json_pointer(), values);
    // A round gives one value in 13 each the next text.
    constexpr std::size_t stride = 13;
    std::size_t next = 0;
    for (std::size_t round = 0; round < stride || next < texts.size(); ++round) {
      Json changed = tree;
      std::vector<std::pair<Json::json_pointer, std::size_t>> given;
      for (std::size_t v = round % stride; v < values.size(); v += stride) {
        given.emplace_back(values[v], next++ % texts.size());
        changed[values[v]] = texts[given.back().second];
      }
      if (given.empty()) break;
      EXPECT_EQ(core::yaml_load(core::yaml_dump(changed, core::YamlKeyOrder::inserted)), changed)
          << "round " << round;
      if (!manifest) continue;
      if (!accepted(changed))
        for (const auto& [at, text] : given) {
          changed[at] = tree[at];
          if (!accepted(changed)) changed[at] = texts[text];  // this one takes any text
        }
      const Json records = manifest_json(manifest_from_tree(changed), "2024-01-01T00:00:00");
      const std::string text = core::yaml_dump(records, core::YamlKeyOrder::inserted);
      try {
        EXPECT_EQ(manifest_text(read_back_manifest(text, records), "2024-01-01T00:00:00"), text);
      } catch (const ManifestError& e) {
        ADD_FAILURE() << "round " << round << ": " << e.what();
      }
      for (const auto& [at, index] : given)
        if (changed[at] == texts[index]) written[index] = true;
    }
  }
  EXPECT_EQ(std::count(written.begin(), written.end(), false), 0);
}

// The read-back check refuses a text the reader refuses, and one that reads back as other values
// than the records it was written of, saying where in the whole text.
TEST(ManifestReadBack, RefusesWhatDoesNotReadBackAsWrittenSayingWhere) {
  Manifest many = sample_manifest();
  while (many.plot_books.size() < 3000) many.plot_books.push_back(many.plot_books.front());
  for (const Manifest& manifest : {sample_manifest(), many}) {
    const Json tree = manifest_json(manifest, "2024-01-01T00:00:00");
    const std::string written = core::yaml_dump(tree, core::YamlKeyOrder::inserted);
    SCOPED_TRACE(written.size());
    // What it reads back is what a load reads of it.
    EXPECT_EQ(manifest_text(read_back_manifest(written, tree), "2024-01-01T00:00:00"), written);
    // The lines of the text, and the text with one line changed.
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < written.size();) {
      const std::size_t end = written.find('\n', at) + 1;
      lines.push_back(written.substr(at, end - at));
      at = end;
    }
    const auto with = [&](std::size_t line, const std::string& text) {
      std::string out;
      for (std::size_t i = 0; i < lines.size(); ++i) out += i + 1 == line ? text : lines[i];
      return out;
    };
    // The line (from 1) of the first line `text`, or of the last.
    const auto line_of = [&](const std::string& text, bool last = false) {
      const auto first = std::find(lines.begin(), lines.end(), text);
      const auto from_end = std::find(lines.rbegin(), lines.rend(), text);
      return last ? lines.size() - static_cast<std::size_t>(from_end - lines.rbegin())
                  : 1 + static_cast<std::size_t>(first - lines.begin());
    };
    const std::size_t last_tab = line_of("  - name: 'yes'\n", true) + 2;
    ASSERT_EQ(lines[last_tab - 1], "    - name: '1.0'\n");
    const std::size_t grid = line_of("      - rows: 2\n");
    ASSERT_LE(grid, lines.size());
    const struct {
      const char* name;
      std::string text;
      std::string refusal;  // none: read back
    } cases[] = {
        {"other spellings of the same values",
         with(1, "version: \"1.0\"  # a comment\n") + "\n# the end\n", ""},
        {"another value in the last book", with(last_tab, "    - name: 1.0\n"),
         fmt::format("line {} of the manifest reads back as other values", last_tab)},
        {"another value in the first book", with(grid, "      - rows: 3\n"),
         fmt::format("line {} of the manifest reads back as other values", grid)},
        {"a book broken", with(grid, "      - rows: [2\n"),
         fmt::format("the manifest is not valid YAML: while parsing a flow sequence (line {}",
                     grid)},
        {"a value after the books", with(lines.size(), lines.back() + "  more: 1\n"),
         fmt::format("line {} of the manifest reads back as other values", lines.size() + 1)},
        {"not YAML at its end", written + "  [", "the manifest is not valid YAML"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      try {
        read_back_manifest(c.text, tree);
        EXPECT_EQ(c.refusal, "") << "read back";
      } catch (const ManifestError& e) {
        EXPECT_THAT(e.what(), HasSubstr(c.refusal));
        EXPECT_NE(c.refusal, "");
      }
    }
  }
  // Values that read back, but not as records a load takes.
  const Json no_workspace = {{"version", "1.0"}};
  try {
    read_back_manifest(core::yaml_dump(no_workspace, core::YamlKeyOrder::inserted), no_workspace);
    ADD_FAILURE() << "read back";
  } catch (const ManifestError& e) {
    EXPECT_THAT(e.what(), HasSubstr("manifest.workspace is missing"));
  }
}

// The writer writes the manifest text in parts, on threads in any order, and refuses one that does
// not read back as the records it was written of as the whole text's read-back does: a small
// manifest in one part, a large one in several, up to two for each thread.
TEST(ManifestWriter, WritesTheTextInPartsAndRefusesWhatDoesNotReadBackAsAWholeReadDoes) {
  constexpr std::string_view created_at = "2024-01-01T00:00:00";
  // Three threads each taking every third part from the first up while the text is asked for.
  const auto written = [&](const Manifest& manifest) {
    ManifestWriter writer(manifest, created_at, 7);
    std::string text;
    {
      constexpr std::size_t threads_used = 3;
      std::vector<std::jthread> threads;
      for (std::size_t first = 0; first < threads_used; ++first)
        threads.emplace_back([&writer, first] {
          for (std::size_t taken = first; taken < writer.parts(); taken += threads_used)
            writer.write(taken);
        });
      text = writer.text();
    }
    writer.check();
    return std::pair{writer.parts(), text};
  };
  Manifest many = sample_manifest();
  while (many.plot_books.size() < 3000) many.plot_books.push_back(many.plot_books.front());
  Manifest one_book = sample_manifest();
  one_book.plot_books.resize(1);
  Manifest no_books = sample_manifest();
  no_books.plot_books.clear();
  const Manifest sample = sample_manifest();
  // Values a series kept as read holds that no text can: written as null.
  Manifest unwritable = many;
  Series& kept = unwritable.plot_books.back().plots->back().grid->plots.at(0).series.at(0);
  kept.unshown = "a file not restored";
  kept.as_read = Json{{"label", "A"}, {"raw", Json::binary({1, 2, 3})}};
  const struct {
    const char* name;
    const Manifest* manifest;
    std::size_t fewest, most;
  } cases[] = {{"no books", &no_books, 1, 1},
               {"one book", &one_book, 1, 1},
               {"the sample", &sample, 1, 1},
               {"3,000 books", &many, 2, 14},
               {"3,000 books, the last unwritable", &unwritable, 2, 14}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string whole = manifest_text(*c.manifest, created_at);
    std::string refusal;
    try {
      read_back_manifest(whole, manifest_json(*c.manifest, created_at));
    } catch (const ManifestError& e) {
      refusal = e.what();
    }
    EXPECT_EQ(refusal.empty(), c.manifest != &unwritable);
    try {
      const auto [parts, text] = written(*c.manifest);
      EXPECT_GE(parts, c.fewest);
      EXPECT_LE(parts, c.most);
      EXPECT_EQ(text, whole);
      EXPECT_EQ(refusal, "");
    } catch (const ManifestError& e) {
      EXPECT_EQ(e.what(), refusal);
    }
  }
}

// A record of a file in the older layout names its source instead of an entry; a save that
// carries such a file writes it back as it was read, under the number of that save.
TEST(ManifestText, AFileRecordInTheOlderLayoutIsWrittenAsItWasRead) {
  const Manifest m = parse_manifest(
      "workspace:\n  files:\n  - {id: file_7, filename: feeder.csv, is_lazy: true, "
      "original_path: /x/feeder.csv, extra: 1}\n  plot_books: []\n  ui_state: {}\n");
  File file = m.files.at(0);
  file.id = "file_0";
  EXPECT_EQ(to_json(file).dump(), R"({"id":"file_0","filename":"feeder.csv","is_lazy":true,)"
                                  R"("original_path":"/x/feeder.csv","extra":1})");
}

// A file of last data names the file it came from as text; an older record names none, and
// another value is passed over at no cost to the rest of the record.
TEST(ManifestText, AFileOfLastDataNamesTheFileItCameFromAsText) {
  const struct {
    const char* value;  // none: the key is left out
    std::optional<std::string> read;
  } cases[] = {
      {"/x/feeder.csv", "/x/feeder.csv"},
      {nullptr, std::nullopt},
      {"''", std::nullopt},
      {"3", std::nullopt},
      {"[/x]", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(left out)");
    std::string record = "{id: file_1, filename: feeder (last data), parquet_path: f.parquet";
    if (c.value) record += std::string(", last_data_of: ") + c.value;
    const Manifest m = parse_manifest("workspace:\n  files:\n  - " + record +
                                      "}\n  plot_books: []\n  ui_state: {}\n");
    ASSERT_EQ(m.files.size(), 1u);
    EXPECT_EQ(m.files[0].filename, "feeder (last data)");
    EXPECT_EQ(m.files[0].last_data_of, c.read);
    const Json written = to_json(m.files[0]);
    EXPECT_EQ(written.contains("last_data_of"), c.read.has_value());
  }
}

TEST(ManifestText, TopLevelKeysAndVersionAreWrittenInOrderAndQuoted) {
  const std::string text = manifest_text(Manifest{}, "2024-03-05T14:07:09");
  EXPECT_EQ(text,
            "version: '1.0'\n"
            "type: workspace\n"
            "created_at: '2024-03-05T14:07:09'\n"
            "workspace:\n"
            "  files: []\n"
            "  plot_books: []\n"
            "  ui_state: {}\n");
  const Json back = core::yaml_load(text);
  EXPECT_TRUE(back["version"].is_string());
}

TEST(ManifestText, ValuesReadBackAsWhatTheyWere) {
  const Manifest original = sample_manifest();
  const std::string text = manifest_text(original, created_at_now());
  for (unsigned char c : text)
    EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << "byte " << int(c);
  const Manifest back = parse_manifest(text);
  ASSERT_EQ(back.files.size(), 1u);
  EXPECT_EQ(back.files[0].filename, original.files[0].filename);
  EXPECT_EQ(back.files[0].folder, std::optional<std::string>("no"));
  EXPECT_EQ(back.files[0].file_metadata, original.files[0].file_metadata);
  const auto& book = back.plot_books.at(0);
  EXPECT_EQ(book.name, "yes");
  const auto& plot = book.plots->at(0);
  EXPECT_EQ(plot.name, "1.0");
  const auto& cell = plot.grid->plots.at(0);
  EXPECT_TRUE(std::isinf(cell.axis_limits->x_min) && cell.axis_limits->x_min < 0);
  EXPECT_TRUE(std::isinf(cell.axis_limits->x_max) && cell.axis_limits->x_max > 0);
  EXPECT_TRUE(std::isnan(cell.axis_limits->y_max));
  EXPECT_EQ(cell.axis_limits->y2, (std::pair{1.0, 2.0}));
  EXPECT_EQ(cell.y_axis_label, "1e5");
  EXPECT_EQ(cell.title, "2024-01-05");
  EXPECT_EQ(cell.legend->location, 3);
  EXPECT_FALSE(cell.legend->visible);
  EXPECT_EQ(cell.series.at(0).label, "null");
  EXPECT_EQ(cell.series.at(0).series_type, SeriesType::Stairs);
  EXPECT_TRUE(cell.series.at(0).y_axis2);
  EXPECT_EQ(plot.grid->row_ratios, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(plot.grid->time_series_enabled, true);
  EXPECT_EQ(plot.template_block, original.plot_books[0].plots->at(0).template_block)
      << "the template keeps its state";
  const auto& saved_cell = original.plot_books[0].plots->at(0).grid->plots.at(0);
  ASSERT_TRUE(cell.module && saved_cell.module);
  const std::pair<const char*, std::optional<Json> Module::*> module_parts[] = {
      {"analysis_config", &Module::settings},
      {"stats_overlay_pos", &Module::results_table},
      {"fft_overlay_pos", &Module::spectrum}};
  for (const auto& [key, part] : module_parts) {
    ASSERT_TRUE((*cell.module).*part) << key;
    EXPECT_EQ(((*cell.module).*part)->dump(), ((*saved_cell.module).*part)->dump())
        << key << ": keys, order, types";
  }
  std::vector<std::string> cell_keys;
  const Json written_cell = to_json(saved_cell);
  for (const auto& [key, value] : written_cell.items()) cell_keys.push_back(key);
  EXPECT_EQ(std::vector<std::string>(cell_keys.end() - 4, cell_keys.end()),
            (std::vector<std::string>{"annotations", "analysis_config", "stats_overlay_pos",
                                      "fft_overlay_pos"}));
}

// Texts of every kind of byte run (ASCII, letters of two, three and four bytes, U+FFFD written
// out, and bytes that are no UTF-8: Latin-1 letters, Shift-JIS, surrogates as WTF-8 writes them,
// cut sequences, overlong forms) wherever a manifest holds text, keys included: a file's name,
// path, columns and channel names, a series' label, name and column, a band's series, a book's,
// a tab's and a cell's names, the sidebar's state. The manifest is printable ASCII, reads back
// as written, and gives every text back byte for byte.
TEST(ManifestText, TextsOfBytesThatAreNoUtf8ReadBackByteForByte) {
  const std::string pieces[] = {"feeder",
                                " ",
                                "caf\xC3\xA9",
                                "\xE5\xA4\x89",
                                "\xF0\x9F\x94\x8C",
                                "\xEF\xBF\xBD",
                                "\xE9",
                                "\xFC",
                                "\x85",
                                "\xFF",
                                "\x83\x65\x83\x58",
                                "\xED\xA0\x80",
                                "\xC3",
                                "\xE2\x82",
                                "\xC0\xAF",
                                "'",
                                "\"",
                                "#",
                                ": "};
  std::minstd_rand pick(121);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1), count(1, 5);
  const auto text = [&] {
    std::string bytes;
    for (std::size_t n = count(pick); n > 0; --n) bytes += pieces[piece(pick)];
    return bytes;
  };
  for (int round = 0; round < 200; ++round) {
    const std::string name = text(), path = "/data/" + text() + "/" + name + ".csv";
    const std::string column = text(), channel = text(), label = name + " - " + channel;
    const std::string book = text(), tab = text(), title = text(), group = text();
    SCOPED_TRACE(::testing::PrintToString(name + "|" + column + "|" + channel));
    Manifest m;
    File file{file_id(0), name, parquet_entry(0), {"__index__", column}, 3, path};
    file.channel_names[column] = channel;
    file.last_data_of = path;
    m.files.push_back(file);
    Cell cell;
    cell.title = title;
    Series& series = cell.series.emplace_back();
    series.label = label;
    series.display_name = label;
    series.column = column;
    series.file_id = file_id(0);
    cell.bands.push_back(read_band(Json{{"base_series_label", label}, {"percentage", 5.0}}));
    Grid grid;
    grid.plots.push_back(cell);
    m.plot_books.push_back(Book{book, std::vector<Tab>{Tab{tab, grid, {}}}, {}});
    m.ui_state = Json{{"sidebar", {{"groups", {group}}, {"members", {{group, {name}}}}}}};

    const Json tree = manifest_json(m, "2024-01-01T00:00:00");
    const std::string written = manifest_text(m, "2024-01-01T00:00:00");
    ASSERT_TRUE(std::all_of(written.begin(), written.end(),
                            [](unsigned char c) { return c == '\n' || (c >= 0x20 && c < 0x7F); }));
    EXPECT_NO_THROW(read_back_manifest(written, tree)) << "the save's check passes";
    const Manifest back = parse_manifest(written);
    ASSERT_EQ(back.files.size(), 1u);
    const File& f = back.files[0];
    EXPECT_EQ(f.filename, name);
    EXPECT_EQ(f.original_path, std::optional(path));
    EXPECT_EQ(f.last_data_of, std::optional(path));
    EXPECT_EQ(f.columns, file.columns);
    EXPECT_EQ(f.channel_names, file.channel_names);
    const Cell& c = back.plot_books.at(0).plots->at(0).grid->plots.at(0);
    EXPECT_EQ(back.plot_books[0].name, book);
    EXPECT_EQ(back.plot_books[0].plots->at(0).name, tab);
    EXPECT_EQ(c.title, title);
    ASSERT_EQ(c.series.size(), 1u);
    EXPECT_EQ(c.series[0].label, label);
    EXPECT_EQ(c.series[0].display_name, std::optional(label));
    EXPECT_EQ(c.series[0].column, std::optional(column));
    ASSERT_EQ(c.bands.size(), 1u);
    EXPECT_EQ(to_json(c.bands[0])["base_series_label"], label);
    EXPECT_TRUE(back.ui_state == m.ui_state) << "the sidebar's state, keys and all";
    EXPECT_EQ(manifest_text(back, "2024-01-01T00:00:00"), written) << "and writes back the same";
  }
}

TEST(ManifestText, ConfidenceBandRecordsAreKept) {
  Cell cell;
  cell.bands.push_back(
      read_band(Json{{"base_series_label", "V"}, {"absolute", nullptr}, {"percentage", 12.5}}));
  Grid grid;
  grid.plots.push_back(cell);
  Tab plot{"Plot", grid, {}};
  Manifest manifest;
  manifest.version = "1.0";
  manifest.plot_books.push_back(Book{"Book 1", std::vector<Tab>{plot}, {}});
  const Manifest back = parse_manifest(manifest_text(manifest, "2024-01-01T00:00:00"));
  const auto& bands = back.plot_books.at(0).plots->at(0).grid->plots.at(0).bands;
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(to_json(bands[0]), to_json(cell.bands[0]));
}

// Each option of a series, alone on its record, reads back as written; a series of a file
// closed before a copy of its tab (orphaned) is one no workspace file holds, only tab copies.
TEST(ManifestText, EachOptionOfASeriesReadsBackAsWritten) {
  const auto with = [](auto set) {
    Series s;
    s.label = "s";
    set(s);
    return s;
  };
  const std::vector<Series> cases = {
      with([](Series& s) { s.enabled = false; }),
      with([](Series& s) { s.column = "V"; }),
      with([](Series& s) { s.display_name = "Bus V"; }),
      with([](Series& s) { s.file_id = "file_3"; }),
      with([](Series& s) { s.orphaned = true; }),
      with([](Series& s) { s.transforms = TransformValues{.x_mult = 2.0, .y_add = -0.5}; }),
      with([](Series& s) { s.use_timestamp = false; }),
      with([](Series& s) { s.use_timestamp = true; }),
      with([](Series& s) {
        s.metadata = Json{{"unit", "kV"}, {"rate", 50}};
      }),
      with([](Series& s) { s.datetime_offset = -3600.5; }),
      with([](Series& s) { s.series_type = SeriesType::Scatter; }),
      with([](Series& s) { s.y_axis2 = true; }),
      with([](Series& s) { s.link_x_files = true; }),
  };
  Cell cell;
  cell.series = cases;
  Manifest m;
  m.plot_books.push_back(
      Book{"B", std::vector<Tab>{Tab{"P", Grid{1, 1, {cell}, {}, {}, {}}, {}}}, {}});
  const Manifest back = parse_manifest(manifest_text(m, "2024-01-01T00:00:00"));
  const auto& read = back.plot_books.at(0).plots->at(0).grid->plots.at(0).series;
  ASSERT_EQ(read.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(to_json(read[i]).dump(), to_json(cases[i]).dump()) << to_json(cases[i]).dump();
}

TEST(ManifestText, SeriesRecordsLeaveOutDefaults) {
  Series line;
  line.label = "a";
  EXPECT_EQ(to_json(line).dump(), R"({"label":"a","enabled":true})");
}

// A file an earlier version wrote, with every kind of markup, confidence bands, transforms and
// analysis modules with their windows: each plot tab's record reads and writes back as the
// same keys in the same order with the same values. (File records and book colours are
// written from the open workspace, never from what was read.)
TEST(ManifestText, PlotRecordsOfAnEarlierWorkspaceFileWriteBackUnchanged) {
  const std::string text = stored_manifest("markup_bands_analysis.trazzo");
  const Json stored = core::yaml_load(text)["workspace"]["plot_books"];
  const Manifest manifest = parse_manifest(text);
  ASSERT_EQ(manifest.plot_books.size(), stored.size());
  std::size_t plots = 0;
  for (std::size_t b = 0; b < stored.size(); ++b) {
    const auto& read = *manifest.plot_books[b].plots;
    ASSERT_EQ(read.size(), stored[b]["plots"].size());
    for (std::size_t p = 0; p < read.size(); ++p, ++plots)
      EXPECT_EQ(to_json(read[p]).dump(1), stored[b]["plots"][p].dump(1))
          << "book " << b << ", plot " << p;
  }
  EXPECT_EQ(plots, 3u);
}

// A manifest of one book with one tab whose grid holds `cells`.
std::string with_cells(std::string_view cells) {
  return "workspace: {files: [], plot_books: [{name: b, plots: [{name: p, subplots: [{rows: 1, "
         "cols: 1, plots: [" +
         std::string(cells) + "]}]}]}], ui_state: {}}\n";
}

// Each form of a series' transforms a file may hold reads into its six factors (a factor left
// out reading as the identity's) and the file writes back byte for byte: the six as the program
// writes them, none, some, another order, whole numbers, numbers at the ends of their range, or
// a key the program does not know.
TEST(ManifestText, EachFormOfASeriesTransformReadsAndWritesBackAsItWas) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    const char* transforms;  // the series' "transforms", in flow style; null: no such key
    std::optional<TransformValues> read;
    bool as_the_program_writes;
  };
  const Case cases[] = {
      {"all six", "{x_mult: 1.0, x_div: 1.0, x_add: 1.5, y_mult: 2.0, y_div: 1.0, y_add: 0.25}",
       TransformValues{.x_add = 1.5, .y_mult = 2.0, .y_add = 0.25}, true},
      {"none", nullptr, std::nullopt, true},
      {"an empty mapping", "{}", TransformValues{}, false},
      {"one factor", "{y_mult: 2.0}", TransformValues{.y_mult = 2.0}, false},
      {"some factors", "{x_div: 4.0, y_add: -1.5}", TransformValues{.x_div = 4.0, .y_add = -1.5},
       false},
      {"another order",
       "{y_add: 0.5, x_mult: 2.0, x_div: 1.0, x_add: 0.0, y_mult: 1.0, y_div: 1.0}",
       TransformValues{.x_mult = 2.0, .y_add = 0.5}, false},
      {"whole numbers", "{x_mult: 2, x_div: 1, x_add: 0, y_mult: -3, y_div: 1, y_add: 10}",
       TransformValues{.x_mult = 2.0, .y_mult = -3.0, .y_add = 10.0}, false},
      {"numbers at the ends of their range",
       "{x_mult: 1.0e-300, x_div: -0.0, x_add: 1.7976931348623157e+308, y_mult: 5.0e-324, "
       "y_div: .inf, y_add: -.inf}",
       TransformValues{1e-300, -0.0, 1.7976931348623157e308, 5e-324, inf, -inf}, true},
      {"a key the program does not know",
       "{x_mult: 1.0, x_div: 1.0, x_add: 0.0, y_mult: 1.0, y_div: 1.0, y_add: 0.0, z_mult: 3.0}",
       TransformValues{}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string series =
        c.transforms ? std::string("{label: s, enabled: true, transforms: ") + c.transforms + "}"
                     : std::string("{label: s, enabled: true}");
    // The text as a save writes it.
    const std::string text = core::yaml_dump(
        core::yaml_load("version: '1.0'\ntype: workspace\ncreated_at: '2024-01-01T00:00:00'\n" +
                        with_cells("{index: 0, series: [" + series +
                                   "], confidence_bands: [], annotations: []}")),
        core::YamlKeyOrder::inserted);
    const Manifest read = parse_manifest(text);
    const Series& record = read.plot_books.at(0).plots->at(0).grid->plots.at(0).series.at(0);
    EXPECT_EQ(record.transforms, c.read);
    if (record.transforms && c.read) {
      EXPECT_EQ(std::signbit(record.transforms->x_div), std::signbit(c.read->x_div));
    }
    EXPECT_EQ(record.transforms_as_read.is_null(), c.as_the_program_writes);
    const std::string written = manifest_text(read, "2024-01-01T00:00:00");
    EXPECT_EQ(written, text);
  }
}

// A series' type reads by its key; a type the program does not know draws, and saves, as a line.
TEST(ManifestText, ASeriesTypeReadsByItsKey) {
  const std::pair<const char*, SeriesType> cases[] = {{"line", SeriesType::Line},
                                                      {"scatter", SeriesType::Scatter},
                                                      {"stairs", SeriesType::Stairs},
                                                      {"bars", SeriesType::Line},
                                                      {"Scatter", SeriesType::Line}};
  for (const auto& [key, type] : cases) {
    SCOPED_TRACE(key);
    const Manifest read =
        parse_manifest(with_cells(std::string("{series: [{label: s, series_type: ") + key + "}]}"));
    EXPECT_EQ(read.plot_books.at(0).plots->at(0).grid->plots.at(0).series.at(0).series_type, type);
  }
}

// A cell's markup, bands and module: each record of the form the program writes reads into its
// typed record, and any other entry a file holds is kept as read; either way the cell writes
// back as the file held it.
TEST(ManifestText, EachMarkupBandAndModuleRecordReadsBackAsWritten) {
  const auto cell_with = [](const char* key, Json value) {
    Json cell = {{"index", 0},
                 {"series", Json::array()},
                 {"confidence_bands", Json::array()},
                 {"annotations", Json::array()}};
    cell[key] = std::move(value);
    return cell;
  };
  const auto markup = [&](Json entry) { return cell_with("annotations", Json::array({entry})); };
  const auto band = [&](Json entry) { return cell_with("confidence_bands", Json::array({entry})); };
  const auto typed_markup = [](const char* kind, const char* first_field) {
    return [=](const Cell& c) {
      ASSERT_EQ(c.markup.size(), 1u);
      EXPECT_EQ(c.markup[0].kind, kind);
      EXPECT_EQ(c.markup[0].fields.begin().key(), first_field);
      EXPECT_FALSE(c.markup[0].fields.contains("type"));
      EXPECT_TRUE(c.markup[0].as_read.is_null());
    };
  };
  const auto markup_as_read = [](const Cell& c) {
    ASSERT_EQ(c.markup.size(), 1u);
    EXPECT_FALSE(c.markup[0].as_read.is_null());
  };
  const auto band_as_read = [](std::optional<std::string> unreadable) {
    return [=](const Cell& c) {
      ASSERT_EQ(c.bands.size(), 1u);
      EXPECT_FALSE(c.bands[0].as_read.is_null());
      EXPECT_EQ(c.bands[0].unreadable, unreadable);
    };
  };
  const Json full_band = {{"base_series_label", "V"}, {"percentage", 15.0}, {"mode", "percent"},
                          {"absolute", nullptr},      {"start_time", 2.0},  {"end_time", 8.0},
                          {"mask_enabled", false}};
  // `record` with the keys of `changes` changed or added, in place.
  const auto patched = [](Json record, const Json& changes) {
    for (const auto& [key, value] : changes.items()) record[key] = value;
    return record;
  };
  const auto with_band_value = [&](const char* key, Json value) {
    return patched(full_band, {{key, std::move(value)}});
  };
  const Json settings = {{"module_active", true}, {"module_type", "fft"}, {"end_time", 0.9}};
  const struct Case {
    const char* what;
    Json cell;
    std::function<void(const Cell&)> check;
  } cases[] = {
      {"a free text label",
       markup({{"type", "PlotAnnotation"}, {"x", 1.0}, {"y", 2.0}, {"text", "n"}}),
       typed_markup("PlotAnnotation", "x")},
      {"a text point",
       markup({{"type", "DragPoint"},
               {"x", 20.0},
               {"y", 4.0},
               {"text", "Peak \u00e9"},
               {"color", {202, 158, 230, 255}},
               {"radius", 5.0}}),
       typed_markup("DragPoint", "x")},
      {"a horizontal line",
       markup({{"type", "HorizontalLineAnnotation"},
               {"y_position", 3.25},
               {"color", {129, 200, 190}},
               {"show_intersections", true},
               {"y_axis", "Y2"}}),
       typed_markup("HorizontalLineAnnotation", "y_position")},
      {"a vertical line",
       markup({{"type", "VerticalLineAnnotation"},
               {"x_position", 12.5},
               {"color", {202, 158, 230}},
               {"show_intersections", false}}),
       typed_markup("VerticalLineAnnotation", "x_position")},
      {"a linked line",
       markup({{"type", "LinkedVLine"},
               {"x_position", 40.0},
               {"shared_line_id", nullptr},
               {"show_intersections", true}}),
       typed_markup("LinkedVLine", "x_position")},
      {"a kind of earlier versions", markup({{"type", "DragHLine"}, {"y", 2.0}, {"thickness", 1}}),
       typed_markup("DragHLine", "y")},
      {"a kind this program does not know, its fields in their order",
       markup({{"type", "Marker"}, {"z", 1}, {"a", {{"b", 2}}}}), typed_markup("Marker", "z")},
      {"markup that is no mapping", markup(3), markup_as_read},
      {"markup whose type comes later", markup({{"x", 1.0}, {"type", "PlotAnnotation"}}),
       markup_as_read},
      {"markup whose type is a number", markup({{"type", 7}, {"x", 1.0}}), markup_as_read},
      {"markup without a type", markup({{"x", 1.0}}), markup_as_read},
      {"a band in percent", band(full_band),
       [](const Cell& c) {
         ASSERT_EQ(c.bands.size(), 1u);
         EXPECT_EQ(c.bands[0].base_series_label, "V");
         EXPECT_EQ(c.bands[0].percentage, 15.0);
         EXPECT_EQ(c.bands[0].start_time, 2.0);
         EXPECT_EQ(c.bands[0].end_time, 8.0);
         EXPECT_FALSE(c.bands[0].absolute);
         EXPECT_TRUE(c.bands[0].as_read.is_null());
       }},
      {"a masked band in absolute units",
       band(patched(full_band, {{"mode", "absolute"}, {"absolute", 0.5}, {"mask_enabled", true}})),
       [](const Cell& c) {
         ASSERT_EQ(c.bands.size(), 1u);
         EXPECT_EQ(c.bands[0].mode, "absolute");
         EXPECT_EQ(c.bands[0].absolute, 0.5);
         EXPECT_TRUE(c.bands[0].mask_enabled);
         EXPECT_TRUE(c.bands[0].as_read.is_null());
       }},
      {"a band naming its series' place after its label",
       band(Json{{"base_series_label", "V"},
                 {"base_series_index", 2},
                 {"percentage", 15.0},
                 {"mode", "percent"},
                 {"absolute", nullptr},
                 {"start_time", 2.0},
                 {"end_time", 8.0},
                 {"mask_enabled", false}}),
       [](const Cell& c) {
         ASSERT_EQ(c.bands.size(), 1u);
         EXPECT_EQ(c.bands[0].base_series_index, 2u);
         EXPECT_TRUE(c.bands[0].as_read.is_null());
       }},
      {"a band whose series' place is no place", band(with_band_value("base_series_index", -1)),
       [](const Cell& c) {
         ASSERT_EQ(c.bands.size(), 1u);
         EXPECT_FALSE(c.bands[0].base_series_index) << "the label alone names the series";
         EXPECT_FALSE(c.bands[0].as_read.is_null());
         EXPECT_FALSE(c.bands[0].unreadable);
       }},
      {"a band whose series' place is text", band(with_band_value("base_series_index", "2")),
       [](const Cell& c) {
         ASSERT_EQ(c.bands.size(), 1u);
         EXPECT_FALSE(c.bands[0].base_series_index);
         EXPECT_FALSE(c.bands[0].as_read.is_null());
       }},
      {"a band with a whole number", band(with_band_value("percentage", 15)),
       band_as_read(std::nullopt)},
      {"a band with a key of its own", band(with_band_value("colour", "red")),
       band_as_read(std::nullopt)},
      {"a band with a key left out", band({{"base_series_label", "V"}, {"percentage", 12.5}}),
       band_as_read(std::nullopt)},
      {"a band whose width is text", band(with_band_value("percentage", "wide")),
       band_as_read("percentage must be a number")},
      {"a band whose absolute width is text", band(with_band_value("absolute", "wide")),
       band_as_read("absolute must be a number")},
      {"a band that is no mapping", band("band"), band_as_read(std::nullopt)},
      {"a module's settings alone", cell_with("analysis_config", settings),
       [&](const Cell& c) {
         ASSERT_TRUE(c.module);
         EXPECT_EQ(c.module->settings, settings);
         EXPECT_FALSE(c.module->results_table || c.module->spectrum);
       }},
      {"a module with both its windows",
       patched(cell_with("analysis_config", settings),
               {{"stats_overlay_pos", {{"x", 1e12}, {"visible", true}}},
                {"fft_overlay_pos", {{"docked", true}, {"logical", true}}}}),
       [](const Cell& c) {
         ASSERT_TRUE(c.module && c.module->results_table && c.module->spectrum);
         EXPECT_EQ((*c.module->spectrum)["docked"], true);
       }},
      {"a window's place without settings",
       cell_with("fft_overlay_pos", {{"fx", 0.5}, {"fy", 0.25}}),
       [](const Cell& c) {
         ASSERT_TRUE(c.module);
         EXPECT_FALSE(c.module->settings);
         EXPECT_TRUE(c.module->spectrum);
       }},
      {"settings that are no mapping", cell_with("analysis_config", 3),
       [](const Cell& c) {
         ASSERT_TRUE(c.module && c.module->settings);
         EXPECT_EQ(*c.module->settings, 3);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Manifest m = parse_manifest(with_cells(c.cell.dump()));
    const Cell& read = m.plot_books.at(0).plots->at(0).grid->plots.at(0);
    c.check(read);
    EXPECT_EQ(to_json(read).dump(), c.cell.dump());
  }
}

// What the program writes reads into typed records: none of the stored files' markup or bands
// is kept as read.
TEST(ManifestText, TheProgramsOwnMarkupAndBandsReadAsTypedRecords) {
  for (const char* name : {"every_record_kind.yaml", "markup_bands_analysis.trazzo"}) {
    SCOPED_TRACE(name);
    std::size_t markup = 0, bands = 0;
    for (const Book& book : parse_manifest(stored_manifest(name)).plot_books)
      for (const Tab& tab : book.plots.value_or(std::vector<Tab>{}))
        for (const Cell& cell : tab.grid ? tab.grid->plots : std::vector<Cell>{}) {
          for (const Markup& item : cell.markup) {
            EXPECT_TRUE(item.as_read.is_null()) << item.as_read.dump();
            ++markup;
          }
          for (const Band& band : cell.bands) {
            EXPECT_TRUE(band.as_read.is_null()) << band.as_read.dump();
            EXPECT_FALSE(band.unreadable);
            ++bands;
          }
        }
    EXPECT_GT(markup, 0u);
    EXPECT_GT(bands, 0u);
  }
}

// A file whose structure is no workspace is refused, naming the first bad value and its place.
TEST(ManifestCheck, BrokenOrForeignManifestsAreRefusedWithTheirPlace) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "not a mapping"},
      {"- 1\n- 2\n", "not a mapping"},
      {"version: '1.0'\n", "workspace is missing"},
      {"workspace: {files: [], plot_books: []}\n", "ui_state is missing"},
      {"workspace: {files: {}, plot_books: [], ui_state: {}}\n", "files must be a list"},
      {"workspace: {files: [{parquet_path: a}], plot_books: [], ui_state: {}}\n",
       "files[0].filename is missing"},
      {"workspace: {files: [{filename: a}], plot_books: [], ui_state: {}}\n",
       "files[0].parquet_path is missing"},
      {"workspace: {files: [], plot_books: [], ui_state: {}}\n: [\n", "not valid YAML"},
      {"workspace: !!python/object:os.system {}\n", "not valid YAML"},
      {"workspace: {files: [], plot_books: {}, ui_state: {}}\n",
       "workspace.plot_books must be a list"},
      {"workspace: {files: [], plot_books: [], ui_state: []}\n",
       "workspace.ui_state must be a mapping"},
      {"workspace: {files: [3], plot_books: [], ui_state: {}}\n",
       "workspace.files[0] must be a mapping"},
      {"workspace: {files: [{filename: 3, parquet_path: a}], plot_books: [], ui_state: {}}\n",
       "workspace.files[0].filename must be text"},
      {"workspace: {files: [{filename: a, parquet_path: a, folder: [x]}], plot_books: [], "
       "ui_state: {}}\n",
       "workspace.files[0].folder must be text"},
      {"workspace: {files: [], plot_books: [{name: b, plots: 3}], ui_state: {}}\n",
       "workspace.plot_books[0].plots must be a list"},
      {"workspace: {files: [], plot_books: [{name: b, plots: [{name: p, subplots: [3]}]}], "
       "ui_state: {}}\n",
       "workspace.plot_books[0].plots[0].subplots[0] must be a mapping"},
  };
  for (const auto& c : cases) {
    try {
      parse_manifest(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ManifestError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.text;
    }
  }
}

// A value of a tab's or a cell's record that cannot be read costs that record the setting it
// belongs to, which keeps what a new tab or cell has of it; the rest of the file reads as it
// stands, and the flaw is named with the record it is in.
TEST(ManifestCheck, AValueOfATabOrCellThatCannotBeReadCostsOnlyItsSetting) {
  const std::string tab = "tab \"p\" in book \"b\"";
  const struct {
    std::string cells;  // the tab's cell records, the first of them flawed
    std::string where;
    std::string problem;
    std::function<void(const Grid&)> check;
  } cases[] = {
      {"{index: 1, legend: {horizontal: true}, title: T}", "cell 2 of " + tab,
       "legend.location is missing",
       [](const Grid& g) {
         EXPECT_FALSE(g.plots[0].legend);
         EXPECT_EQ(g.plots[0].title, "T");
       }},
      {"{legend: {location: top}}", "cell 1 of " + tab, "legend.location must be a whole number",
       [](const Grid& g) { EXPECT_FALSE(g.plots[0].legend); }},
      {"{axis_limits: {x_min: 0, x_max: 1, y_min: 0}, y_axis_label: pu}", "cell 1 of " + tab,
       "axis_limits.y_max is missing",
       [](const Grid& g) {
         EXPECT_FALSE(g.plots[0].axis_limits);
         EXPECT_EQ(g.plots[0].y_axis_label, "pu");
       }},
      {"{axis_limits: {x_min: a, x_max: 1, y_min: 0, y_max: 1}}", "cell 1 of " + tab,
       "axis_limits.x_min must be a number",
       [](const Grid& g) { EXPECT_FALSE(g.plots[0].axis_limits); }},
      {"{axis_limits: {x_min: 0, x_max: 1, y_min: 0, y_max: 2, y2_min: 0}}", "cell 1 of " + tab,
       "axis_limits.y2_max is missing",
       [](const Grid& g) {
         ASSERT_TRUE(g.plots[0].axis_limits);
         EXPECT_EQ(g.plots[0].axis_limits->y_max, 2.0);
         EXPECT_FALSE(g.plots[0].axis_limits->y2);
       }},
      {"{title: [t], y_axis2_label: u}", "cell 1 of " + tab, "title must be text",
       [](const Grid& g) {
         EXPECT_FALSE(g.plots[0].title);
         EXPECT_EQ(g.plots[0].y_axis2_label, "u");
       }},
      {"{y_axis_label: 3, title: t}", "cell 1 of " + tab, "y_axis_label must be text",
       [](const Grid& g) {
         EXPECT_FALSE(g.plots[0].y_axis_label);
         EXPECT_EQ(g.plots[0].title, "t");
       }},
      {"{confidence_bands: {}, annotations: [{type: DragPoint}]}", "cell 1 of " + tab,
       "confidence_bands must be a list",
       [](const Grid& g) {
         EXPECT_TRUE(g.plots[0].bands.empty());
         EXPECT_EQ(g.plots[0].markup.size(), 1u);
       }},
      {"{annotations: {type: DragPoint}}", "cell 1 of " + tab, "annotations must be a list",
       [](const Grid& g) { EXPECT_TRUE(g.plots[0].markup.empty()); }},
      {"{series: [{label: s, transforms: {x_mult: two, y_mult: 2}}]}", "cell 1 of " + tab,
       "series[0].transforms.x_mult must be a number",
       [](const Grid& g) {
         const Series& s = g.plots[0].series.at(0);
         ASSERT_TRUE(s.transforms);
         EXPECT_EQ(s.transforms->y_mult, 2.0);
         EXPECT_EQ(s.transforms->x_mult, 1.0);
         EXPECT_EQ(s.transforms_as_read, Json({{"y_mult", 2}}));
       }},
      {"{series: [{label: s, enabled: 3, column: c}]}", "cell 1 of " + tab,
       "series[0].enabled must be true or false",
       [](const Grid& g) {
         EXPECT_TRUE(g.plots[0].series.at(0).enabled);
         EXPECT_EQ(g.plots[0].series.at(0).column, "c");
       }},
      {"{series: [{label: s, series_type: 3}]}", "cell 1 of " + tab,
       "series[0].series_type must be text",
       [](const Grid& g) { EXPECT_EQ(g.plots[0].series.at(0).series_type, SeriesType::Line); }},
      {"{series: [{label: s, metadata: [1]}]}", "cell 1 of " + tab,
       "series[0].metadata must be a mapping",
       [](const Grid& g) { EXPECT_FALSE(g.plots[0].series.at(0).metadata); }},
      {"{series: [{label: s, color: red, y_axis2: true}]}", "cell 1 of " + tab,
       "series[0].color must be a colour as #rrggbb",
       [](const Grid& g) {
         EXPECT_FALSE(g.plots[0].series.at(0).color) << "the palette's colour";
         EXPECT_TRUE(g.plots[0].series.at(0).y_axis2);
       }},
      // Binary data that is no text is no setting: left out, the rest read.
      {"{series: [{label: s, color: !!binary /w==, column: c}]}", "cell 1 of " + tab,
       "series[0].color must be text",
       [](const Grid& g) {
         EXPECT_FALSE(g.plots[0].series.at(0).color);
         EXPECT_EQ(g.plots[0].series.at(0).column, "c");
       }},
      {"{series: [3, {label: s}]}", "cell 1 of " + tab, "series[0] must be a mapping",
       [](const Grid& g) {
         EXPECT_EQ(g.plots[0].series.at(0).unshown, "it is no series record");
         EXPECT_EQ(to_json(g.plots[0].series[0]), Json(3)) << "kept as read";
         EXPECT_EQ(g.plots[0].series.at(1).label, "s");
       }},
      {"3", "cell 1 of " + tab, "the record must be a mapping",
       [](const Grid& g) { EXPECT_EQ(g.plots.at(0).title, "second"); }},
      {"{index: 1.5, title: t}", "cell 1 of " + tab, "index must be a whole number",
       [](const Grid& g) { EXPECT_EQ(g.plots[0].index, -1); }},
      // An index past what an int holds names no cell: it never wraps onto another.
      {"{index: 4294967296, title: t}", "cell 1 of " + tab,
       "index 4294967296 names no cell of the grid",
       [](const Grid& g) { EXPECT_EQ(g.plots[0].index, -1); }},
      {"{index: 15, title: t}", "cell 1 of " + tab, "index 15 names no cell of the grid",
       [](const Grid& g) { EXPECT_EQ(g.plots[0].index, 15); }},
      {"{analysis_config: [1], stats_overlay_pos: {visible: true}}", "cell 1 of " + tab,
       "analysis_config must be a mapping",
       [](const Grid& g) {
         ASSERT_TRUE(g.plots[0].module && g.plots[0].module->settings);
         EXPECT_EQ(*g.plots[0].module->settings, Json::array({1})) << "kept for a save";
         EXPECT_TRUE(g.plots[0].module->results_table);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cells);
    const Manifest m = parse_manifest(with_cells(c.cells + ", {index: 3, title: second}"));
    ASSERT_EQ(m.flaws.size(), 1u);
    EXPECT_EQ(m.flaws[0].where, c.where);
    EXPECT_EQ(m.flaws[0].problem, c.problem);
    EXPECT_EQ(m.flaws[0].path, "workspace.plot_books[0].plots[0].subplots[0].plots[0]");
    const Grid& grid = *m.plot_books.at(0).plots->at(0).grid;
    EXPECT_EQ(grid.plots.back().title, "second") << "the next cell reads as it stands";
    c.check(grid);
  }
  const struct {
    std::string plot;  // the keys of the tab's record after its name
    std::string problem;
    std::function<void(const Tab&)> check;
  } tab_cases[] = {
      {"subplots: [{rows: 9, cols: 1}]", "subplots[0].rows is out of range",
       [](const Tab& t) { EXPECT_EQ(t.grid->rows, max_grid_rows); }},
      {"subplots: [{rows: 1, cols: 4}]", "subplots[0].cols is out of range",
       [](const Tab& t) { EXPECT_EQ(t.grid->cols, max_grid_cols); }},
      {"subplots: [{rows: two, cols: 2, plots: [{title: t}]}]",
       "subplots[0].rows must be a whole number",
       [](const Tab& t) {
         EXPECT_EQ(t.grid->rows, 1);
         EXPECT_EQ(t.grid->plots.at(0).title, "t");
       }},
      {"subplots: [{rows: 1, cols: 1, row_ratios: [a], col_ratios: [2]}]",
       "subplots[0].row_ratios must hold numbers only",
       [](const Tab& t) {
         EXPECT_TRUE(t.grid->row_ratios.empty());
         EXPECT_EQ(t.grid->col_ratios, std::vector<double>{2});
       }},
      {"subplots: [{rows: 1, cols: 1, time_series_enabled: 3}]",
       "subplots[0].time_series_enabled must be true or false",
       [](const Tab& t) { EXPECT_FALSE(t.grid->time_series_enabled); }},
      {"subplots: [{rows: 2, cols: 1}], template: [1]", "template must be a mapping",
       [](const Tab& t) {
         EXPECT_FALSE(t.template_block);
         EXPECT_EQ(t.grid->rows, 2);
       }},
  };
  // A book or tab without a name that reads takes the one a new one in its place gets.
  const Manifest unnamed = parse_manifest(
      "workspace: {files: [], plot_books: [{name: b}, {plots: [{name: p}, {name: [x]}]}], "
      "ui_state: {}}\n");
  ASSERT_EQ(unnamed.flaws.size(), 2u);
  EXPECT_EQ(unnamed.flaws[0].where, "book 2");
  EXPECT_EQ(unnamed.flaws[0].problem, "name is missing");
  EXPECT_EQ(unnamed.flaws[1].where, "tab 2 in book \"Book 2\"");
  EXPECT_EQ(unnamed.flaws[1].problem, "name must be text");
  EXPECT_EQ(unnamed.plot_books.at(1).name, "Book 2");
  EXPECT_EQ(unnamed.plot_books.at(1).plots->at(1).name, "Plot 2");
  for (const auto& c : tab_cases) {
    SCOPED_TRACE(c.plot);
    const Manifest m =
        parse_manifest("workspace: {files: [], plot_books: [{name: b, plots: [{name: p, " + c.plot +
                       "}, {name: q}]}], ui_state: {}}\n");
    ASSERT_EQ(m.flaws.size(), 1u);
    EXPECT_EQ(m.flaws[0].where, tab);
    EXPECT_EQ(m.flaws[0].problem, c.problem);
    EXPECT_EQ(m.plot_books.at(0).plots->at(1).name, "q");
    c.check(m.plot_books.at(0).plots->at(0));
  }
}

// Each analysis setting the reader finds flawed costs the module that setting only, which takes
// what the reader gives in its place, and is named with the cell.
TEST(ManifestCheck, AFlawedAnalysisSettingCostsItsModuleThatSettingOnly) {
  const ModuleSettingReader numbers_only = [](const std::string& key, Json& value) {
    if (value.is_number()) return std::optional<std::string>();
    value = 0.0;
    return std::optional<std::string>(key == "start_time" ? "must be a number" : "is odd");
  };
  const std::string cells =
      "{analysis_config: {start_time: soon, end_time: 4.5, num_modes: [2]}}, {index: 1}";
  const Manifest m = parse_manifest(with_cells(cells), numbers_only);
  ASSERT_EQ(m.flaws.size(), 2u);
  EXPECT_EQ(m.flaws[0].where, "cell 1 of tab \"p\" in book \"b\"");
  EXPECT_EQ(m.flaws[0].problem, "analysis start_time must be a number");
  EXPECT_EQ(m.flaws[1].problem, "analysis num_modes is odd");
  const Cell& cell = m.plot_books.at(0).plots->at(0).grid->plots.at(0);
  EXPECT_EQ(*cell.module->settings,
            Json({{"start_time", 0.0}, {"end_time", 4.5}, {"num_modes", 0.0}}));
  // Without a reader the settings are taken as they stand.
  const Manifest as_read = parse_manifest(with_cells(cells));
  EXPECT_TRUE(as_read.flaws.empty());
  EXPECT_EQ(
      as_read.plot_books.at(0).plots->at(0).grid->plots.at(0).module->settings->at("start_time"),
      "soon");
}

// A second record of a cell is no second cell: the first is read, and the other is kept as read
// at its place, named as a flaw.
TEST(ManifestCheck, ASecondRecordOfACellIsKeptAsReadAtItsPlace) {
  const std::string cells =
      "{index: 0, title: first}, {index: 1, title: other}, {title: second, series: [{label: s}]}";
  const Manifest m = parse_manifest(with_cells(cells));
  ASSERT_EQ(m.flaws.size(), 1u);
  EXPECT_EQ(m.flaws[0].where, "cell 1 of tab \"p\" in book \"b\"");
  EXPECT_EQ(m.flaws[0].problem,
            "the record names the cell of an earlier record: it is kept as read, not shown");
  const Grid& grid = *m.plot_books.at(0).plots->at(0).grid;
  ASSERT_EQ(grid.plots.size(), 2u);
  EXPECT_EQ(grid.plots[0].title, "first");
  EXPECT_TRUE(grid.plots[0].series.empty());
  const auto cells_of = [](const Json& manifest) {
    return manifest["workspace"]["plot_books"][0]["plots"][0]["subplots"][0]["plots"];
  };
  const Json written = cells_of(core::yaml_load(manifest_text(m, "now")));
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[0]["title"], "first");
  EXPECT_EQ(written[1]["title"], "other");
  EXPECT_EQ(written[2], cells_of(core::yaml_load(with_cells(cells)))[2])
      << "written back as read, at its place";
}

TEST(ManifestCheck, OptionalPartsMayBeMissingOrNull) {
  const auto m = parse_manifest(
      "workspace:\n  files:\n  - {filename: a, parquet_path: files/file_0.parquet, folder: 3}\n"
      "  - {filename: b, is_lazy: true, original_path: /x.csv}\n"
      "  plot_books:\n  - {name: B}\n  - name: C\n    plots:\n    - {name: P}\n  ui_state:\n");
  EXPECT_TRUE(m.version.is_null());
  EXPECT_EQ(m.files[0].folder, std::optional<std::string>("3"));
  EXPECT_TRUE(m.files[1].older_lazy);
  EXPECT_FALSE(m.plot_books[0].plots.has_value());
  EXPECT_FALSE(m.plot_books[1].plots->at(0).grid.has_value());
  EXPECT_TRUE(m.ui_state.empty());
}

}  // namespace
}  // namespace trazzo::document
