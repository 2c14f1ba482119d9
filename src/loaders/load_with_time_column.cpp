#include "loaders/load_with_time_column.hpp"

#include <map>

#include "core/logging.hpp"
#include "loaders/notifications.hpp"

namespace trazzo::loaders {
namespace {

// Tells the tables an unattended load took nothing of, and why: in the file's one refusal where
// nothing loaded, else as the sheets left out.
void tell_refused(const std::filesystem::path& file,
                  const std::map<std::optional<std::string>, std::string>& refused,
                  bool nothing_loaded) {
  if (refused.empty()) return;
  const std::string name = file.filename().string();
  if (nothing_loaded && refused.size() == 1) {
    show_error_notification(name + ": " + refused.begin()->second + " Nothing was loaded.");
    return;
  }
  std::string sheets;
  for (const auto& [sheet, why] : refused) {
    if (!nothing_loaded)
      show_warning_notification(name + ": sheet '" + *sheet + "' was not loaded: " + why);
    sheets += " Sheet '" + *sheet + "': " + why;
  }
  if (nothing_loaded) show_error_notification(name + ": no sheet was loaded." + sheets);
}

}  // namespace

data::LoadResult load_with_time_column(BaseFileLoader& loader, const AskTimeColumn& ask,
                                       const TimeFallback& time_fallback) {
  std::map<std::optional<std::string>, int> unattended;
  std::map<std::optional<std::string>, std::string> refused;  // by sheet, why
  while (true) {
    TimeColumnResolver* resolver = loader.time_resolver();
    if (time_fallback && resolver) resolver->fallback = time_fallback();
    LoadOutcome outcome = loader.load();
    if (auto* result = std::get_if<data::LoadResult>(&outcome)) {
      tell_refused(loader.file_path(), refused, result->df_list.empty());
      return std::move(*result);
    }
    const TimeColumnRequired& request = std::get<TimeColumnRequired>(outcome);
    TimeChoice answer;
    if (ask) {
      answer = ask(request);
    } else {
      int& n = unattended[request.key];
      answer = n == 0 ? request.suggestion : n == 1 ? TimeChoice{} : SKIP;
      if (n == 0 && !request.refusal.empty()) {
        answer = SKIP;
        refused[request.key] = request.refusal;
      }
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
