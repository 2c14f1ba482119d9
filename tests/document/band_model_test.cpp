// The live document's confidence bands: adding, changing and removing them by uid, the change
// each edit tells, and a uid added twice. (model_test.cpp refuses the uids the model does not
// hold.)

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "document/model.hpp"
#include "model_fixture.hpp"

namespace trazzo::document {
namespace {

using test::band_on;

// A model with one tab of two cells, the first holding two bands, and every change it told.
struct BandModelFixture : test::ModelFixture {
  Id first = model.add_band(cell, band_on("V1"));
  Id second = model.add_band(cell, band_on("V2", 20.0));

  void SetUp() override { told.clear(); }

  std::vector<std::string> labels(Id of) const {
    std::vector<std::string> out;
    for (const Band& band : model.cell(of).bands) out.push_back(band.base_series_label);
    return out;
  }
};

// The three uids every band change names.
template <class Event>
bool names(const Change& change, Id tab, Id cell, Id band) {
  const auto* event = std::get_if<Event>(&change);
  return event && event->tab == tab && event->cell == cell && event->band == band;
}

TEST_F(BandModelFixture, EachBandEditChangesTheCellsBandsAndTellsWhichBand) {
  Band third = band_on("V3", 5.0);
  const Id third_uid = third.uid;
  struct Case {
    const char* name;
    std::function<void()> edit;
    std::vector<std::string> first_cell, other;
    std::function<bool(const Change&)> change;
  };
  const Case cases[] = {
      {"add to the other cell",
       [&] { model.add_band(other_cell, third); },
       {"V1", "V2"},
       {"V3"},
       [&](const Change& c) { return names<BandAdded>(c, tab, other_cell, third_uid); }},
      {"change in place",
       [&] { model.set_band(first, band_on("V1b", 30.0)); },
       {"V1b", "V2"},
       {"V3"},
       [&](const Change& c) { return names<BandChanged>(c, tab, cell, first); }},
      {"remove the first",
       [&] { model.remove_band(first); },
       {"V2"},
       {"V3"},
       [&](const Change& c) { return names<BandRemoved>(c, tab, cell, first); }},
      {"add again under its uid",
       [&] {
         model.add_band(cell, [&] {
           Band back = band_on("V1");
           back.uid = first;
           return back;
         }());
       },
       {"V2", "V1"},
       {"V3"},
       [&](const Change& c) { return names<BandAdded>(c, tab, cell, first); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    told.clear();
    c.edit();
    EXPECT_EQ(labels(cell), c.first_cell);
    EXPECT_EQ(labels(other_cell), c.other);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(c.change(told[0]));
  }
  EXPECT_EQ(model.cell_of_band(third_uid), other_cell);
  EXPECT_EQ(model.cell_of_band(first), cell);
}

TEST_F(BandModelFixture, AChangedBandKeepsItsUidAndItsPlace) {
  Band changed = band_on("V2", 40.0);
  changed.mask_enabled = true;
  model.set_band(second, changed);
  EXPECT_EQ(model.band(second).uid, second);
  EXPECT_EQ(model.band(second).percentage, 40.0);
  EXPECT_TRUE(model.band(second).mask_enabled);
  EXPECT_FALSE(model.holds_band(changed.uid));
  EXPECT_EQ(model.cell(cell).bands.back().uid, second);
}

TEST_F(BandModelFixture, ABandUidIsAddedOnlyOnce) {
  Band again = band_on("V9");
  again.uid = first;
  EXPECT_THROW(model.add_band(other_cell, again), std::invalid_argument);
  EXPECT_TRUE(told.empty());
  EXPECT_TRUE(model.cell(other_cell).bands.empty());
}

TEST_F(BandModelFixture, BandsGoWithTheirCellAndTab) {
  model.remove_cell(cell);
  EXPECT_FALSE(model.holds_band(first));
  EXPECT_FALSE(model.holds_band(second));
  const Id kept = model.add_band(other_cell, band_on("I1"));
  model.remove_tab(tab);
  EXPECT_FALSE(model.holds_band(kept));
}

}  // namespace
}  // namespace trazzo::document
