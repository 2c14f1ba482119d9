#include "loaders/load_with_time_column.hpp"

#include <map>

#include "core/logging.hpp"
#include "loaders/notifications.hpp"

namespace trazzo::loaders {

data::LoadResult load_with_time_column(BaseFileLoader& loader, const AskTimeColumn& ask,
                                       const TimeFallback& time_fallback) {
  std::map<std::optional<std::string>, int> unattended;
  while (true) {
    TimeColumnResolver* resolver = loader.time_resolver();
    if (time_fallback && resolver) resolver->fallback = time_fallback();
    LoadOutcome outcome = loader.load();
    if (auto* result = std::get_if<data::LoadResult>(&outcome)) return std::move(*result);
    const TimeColumnRequired& request = std::get<TimeColumnRequired>(outcome);
    TimeChoice answer;
    if (ask) {
      answer = ask(request);
    } else {
      int& n = unattended[request.key];
      answer = n == 0 ? request.suggestion : n == 1 ? TimeChoice{} : SKIP;
      ++n;
      // A measurement taken for the time only because its values rise: said.
      if (answer.column && answer.column == request.suggestion.column && !request.guess.empty())
        show_warning_notification(request.file_path.filename().string() + ": " + request.guess +
                                  " It was taken as the time.");
      core::debug_logger().info("Time column of {} unclear ({}); using {}",
                                loader.file_path().filename().string(), request.reason,
                                answer.describe());
    }
    if (resolver) resolver->choices[request.key] = answer;
  }
}

}  // namespace trazzo::loaders
