#pragma once
// What a test expects of a load's end: the datasets, or the question about the time column.

#include <stdexcept>
#include <utility>
#include <variant>

#include "loaders/base.hpp"

namespace trazzo::test {

// The datasets of a load that must not ask; a question fails the test with its reason.
inline data::LoadResult datasets(loaders::LoadOutcome outcome) {
  if (const auto* question = std::get_if<loaders::TimeColumnRequired>(&outcome))
    throw std::logic_error("the load asked about the time column: " + question->reason);
  return std::get<data::LoadResult>(std::move(outcome));
}

// The question of a load that must ask; datasets fail the test.
inline loaders::TimeColumnRequired question(loaders::LoadOutcome outcome) {
  if (!std::holds_alternative<loaders::TimeColumnRequired>(outcome))
    throw std::logic_error("the load ended without asking about the time column");
  return std::get<loaders::TimeColumnRequired>(std::move(outcome));
}

// Whether the load ended in the question.
inline bool asks(const loaders::LoadOutcome& outcome) {
  return std::holds_alternative<loaders::TimeColumnRequired>(outcome);
}

}  // namespace trazzo::test
