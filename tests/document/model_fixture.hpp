#pragma once
// What the tests of the live document share: a model with one book holding one tab of two
// cells, every change it told since the test began, and a band on a series.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "document/model.hpp"

namespace trazzo::document::test {

struct ModelFixture : ::testing::Test {
  Model model;
  std::vector<Change> told;
  core::Subscription hearing = model.subscribe([this](const Change& c) { told.push_back(c); });
  Id book = model.add_book({});
  Id tab = model.add_tab(book, {});
  Id cell = model.add_cell(tab, {});
  Id other_cell = model.add_cell(tab, {});

  void SetUp() override { told.clear(); }
};

inline Band band_on(std::string label, double percentage = 10.0) {
  Band band;
  band.base_series_label = std::move(label);
  band.percentage = percentage;
  return band;
}

}  // namespace trazzo::document::test
