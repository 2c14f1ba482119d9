#include "core/app_context.hpp"

namespace trazzo::core {

AppContext& app() {
  static AppContext context;
  return context;
}

}  // namespace trazzo::core
