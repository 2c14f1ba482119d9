// Items belong to the UI thread: these tests run on the thread that owns a UI queue.

#include <memory>

#include <gtest/gtest.h>

#include "gui/ui_queue.hpp"

namespace {

class UiThreadEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { queue_ = std::make_unique<trazzo::gui::ScopedUiQueue>(); }
  void TearDown() override { queue_.reset(); }

 private:
  std::unique_ptr<trazzo::gui::ScopedUiQueue> queue_;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new UiThreadEnvironment);

}  // namespace
