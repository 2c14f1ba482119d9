#include "core/app_context.hpp"

#include <memory>

namespace trazzo::core {

AppContext& app() {
  // Never destroyed: worker threads and the destructors of other singletons may still reach
  // it while the process exits.
  static AppContext* const context = std::make_unique<AppContext>().release();
  return *context;
}

}  // namespace trazzo::core
