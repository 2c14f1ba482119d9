// The Save As path rule.

#include <gtest/gtest.h>

#include "app/workspace_commands.hpp"

namespace trazzo::app {
namespace {

TEST(SaveAsPath, GetsTheWorkspaceExtensionUnlessItHasIt) {
  const struct {
    const char* chosen;
    const char* saved;
  } cases[] = {
      {"/home/u/plan", "/home/u/plan.trazzo"},
      {"/home/u/PLAN.TRAZZO", "/home/u/PLAN.TRAZZO"},
      {"/home/u/plan.zip", "/home/u/plan.zip.trazzo"},
      {"plan.trazzo", "plan.trazzo"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(with_workspace_extension(c.chosen), std::filesystem::path(c.saved)) << c.chosen;
}

}  // namespace
}  // namespace trazzo::app
