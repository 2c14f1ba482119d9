// Records' uids (unique, kept by copies, renewed for a duplicated tab, never in a file), those of
// a cell's markup, bands and module too, and the document's lookups by uid, over the workspace
// fixture that holds every kind of record.

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/yaml.hpp"
#include "document/codec.hpp"
#include "support/temp_home.hpp"

namespace trazzo::document {
namespace {

std::string every_record_kind() {
  return test::read_file(std::filesystem::path(TRAZZO_TEST_DATA_DIR) / "workspace" /
                         "every_record_kind.yaml");
}

// Every uid of `tab`, the tab's own first.
std::vector<Id> uids_of(const Tab& tab) {
  std::vector<Id> out{tab.uid};
  if (tab.grid)
    for (const Cell& cell : tab.grid->plots) {
      out.push_back(cell.uid);
      for (const Series& series : cell.series) out.push_back(series.uid);
      for (const Markup& item : cell.markup) out.push_back(item.uid);
      for (const Band& band : cell.bands) out.push_back(band.uid);
      if (cell.module) out.push_back(cell.module->uid);
    }
  return out;
}

std::vector<Id> uids_of(const Document& doc) {
  std::vector<Id> out;
  for (const File& file : doc.files) out.push_back(file.uid);
  for (const Book& book : doc.plot_books) {
    out.push_back(book.uid);
    for (const Tab& tab : book.plots.value_or(std::vector<Tab>{})) {
      const auto tab_uids = uids_of(tab);
      out.insert(out.end(), tab_uids.begin(), tab_uids.end());
    }
  }
  return out;
}

bool all_distinct(std::vector<Id> uids) {
  std::sort(uids.begin(), uids.end());
  return std::adjacent_find(uids.begin(), uids.end()) == uids.end();
}

TEST(Uids, EveryRecordReadHasOneOfItsOwnAndEveryReadGivesNewOnes) {
  const std::string text = every_record_kind();
  const Manifest first = parse_manifest(text);
  const Manifest second = parse_manifest(text);
  auto uids = uids_of(first);
  EXPECT_GT(uids.size(), 50u) << "files, books, tabs, cells and series";
  const Cell& marked = first.plot_books.at(0).plots->at(0).grid->plots.at(0);
  EXPECT_FALSE(marked.markup.empty() || marked.bands.empty() || !marked.module)
      << "markup, bands and modules among them";
  EXPECT_EQ(std::count(uids.begin(), uids.end(), Id{0}), 0);
  const auto again = uids_of(second);
  uids.insert(uids.end(), again.begin(), again.end());
  EXPECT_TRUE(all_distinct(uids));
}

TEST(Uids, AreUniqueWhenTakenOnManyThreadsAtOnce) {
  constexpr int threads = 8, each = 20000;
  std::vector<std::vector<Id>> taken(threads);
  std::vector<std::thread> workers;
  for (auto& ids : taken)
    workers.emplace_back([&ids] {
      for (int i = 0; i < each; ++i) ids.push_back(new_id());
    });
  for (auto& worker : workers) worker.join();
  std::vector<Id> all;
  for (const auto& ids : taken) all.insert(all.end(), ids.begin(), ids.end());
  EXPECT_EQ(all.size(), std::size_t{threads} * each);
  EXPECT_TRUE(all_distinct(all));
}

TEST(Uids, ACopyKeepsThemAndADuplicatedTabGetsNewOnes) {
  const Manifest read = parse_manifest(every_record_kind());
  const Manifest copy = read;
  EXPECT_EQ(uids_of(copy), uids_of(read));

  const Tab& source = read.plot_books.at(0).plots->at(0);
  Tab duplicate = source;
  renew_ids(duplicate);
  const auto before = uids_of(source);
  const auto after = uids_of(duplicate);
  ASSERT_EQ(after.size(), before.size());
  auto both = before;
  both.insert(both.end(), after.begin(), after.end());
  EXPECT_TRUE(all_distinct(both)) << "the duplicate shares no uid with its source";
  EXPECT_EQ(uids_of(source), uids_of(read.plot_books.at(0).plots->at(0)));
  EXPECT_EQ(to_json(duplicate), to_json(source)) << "the duplicate holds what its source does";
}

// A file written from a document is the same whatever uids its records carry.
TEST(Uids, AreNeverWrittenToAFile) {
  const std::string text = every_record_kind();
  const std::string created_at = core::yaml_load(text).at("created_at");
  Manifest m = parse_manifest(text);
  const std::string written = manifest_text(m, created_at);
  for (File& file : m.files) file.uid = new_id();
  for (Book& book : m.plot_books) {
    book.uid = new_id();
    for (Tab& tab : book.plots.value_or(std::vector<Tab>{})) renew_ids(tab);
  }
  EXPECT_EQ(manifest_text(m, created_at), written);
}

TEST(Lookups, FindEveryRecordByItsUidAndTheTabAndCellThatHoldASeries) {
  Manifest m = parse_manifest(every_record_kind());
  Document& doc = m;
  const Document& shown = m;
  std::size_t series_found = 0;
  for (File& file : doc.files) {
    EXPECT_EQ(doc.file(file.uid), &file) << file.filename;
    EXPECT_EQ(shown.file(file.uid), &file);
  }
  for (Book& book : doc.plot_books) {
    EXPECT_EQ(doc.book(book.uid), &book) << book.name;
    EXPECT_EQ(shown.book(book.uid), &book);
    if (!book.plots) continue;
    for (Tab& tab : *book.plots) {
      EXPECT_EQ(doc.tab(tab.uid), &tab) << tab.name;
      EXPECT_EQ(shown.tab(tab.uid), &tab);
      if (!tab.grid) continue;
      for (Cell& cell : tab.grid->plots) {
        EXPECT_EQ(doc.cell(cell.uid), &cell);
        EXPECT_EQ(shown.cell(cell.uid), &cell);
        for (Series& series : cell.series) {
          EXPECT_EQ(doc.series(series.uid), &series) << series.label;
          const Document::SeriesPlace place = doc.place_of_series(series.uid);
          EXPECT_EQ(place.book, &book);
          EXPECT_EQ(place.tab, &tab);
          EXPECT_EQ(place.cell, &cell);
          EXPECT_EQ(place.series, &series);
          const Document::ConstSeriesPlace seen = shown.place_of_series(series.uid);
          EXPECT_EQ(seen.cell, &cell);
          EXPECT_EQ(seen.series, &series);
          ++series_found;
        }
      }
    }
  }
  EXPECT_GT(series_found, 10u);
}

TEST(Lookups, AUidTheDocumentDoesNotHoldFindsNothing) {
  const Manifest m = parse_manifest(every_record_kind());
  const Tab outside;
  const Id uid = m.plot_books.at(0).uid;  // a book's uid is no cell's or series'
  const Document& doc = m;
  EXPECT_EQ(doc.book(outside.uid), nullptr);
  EXPECT_EQ(doc.tab(outside.uid), nullptr);
  EXPECT_EQ(doc.file(uid), nullptr);
  EXPECT_EQ(doc.tab(uid), nullptr);
  EXPECT_EQ(doc.cell(uid), nullptr);
  EXPECT_EQ(doc.series(uid), nullptr);
  const auto place = doc.place_of_series(uid);
  EXPECT_EQ(place.book, nullptr);
  EXPECT_EQ(place.tab, nullptr);
  EXPECT_EQ(place.cell, nullptr);
  EXPECT_EQ(place.series, nullptr);
}

}  // namespace
}  // namespace trazzo::document
