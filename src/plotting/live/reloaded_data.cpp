#include "plotting/live/reloaded_data.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>

#include "core/logging.hpp"
#include "equations/equation.hpp"
#include "files/file_columns.hpp"

namespace trazzo::plotting::live {
namespace {

core::Logger log() { return core::get_logger("LIVE"); }

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A numeric column as 64-bit values, nulls as NaN (which the column holds for them).
std::vector<double> doubles(const data::Column& column, const std::string& name) {
  switch (column.type()) {
    case data::DataType::Float64: {
      const auto values = column.float64();
      return {values.begin(), values.end()};
    }
    case data::DataType::Float32: {
      const auto values = column.float32();
      return {values.begin(), values.end()};
    }
    default:
      throw std::runtime_error("column '" + name + "' is not numeric");
  }
}

// The time a file's time axis counts from: date-time stamps count in seconds from the file's
// first stamp (its start time), plain seconds are the times themselves, whatever the first is.
double axis_origin(const data::DatasetMetadata& metadata) {
  return metadata.is_datetime() ? metadata.start_time_or(0.0) : 0.0;
}

// Two times of one sample, on the two time axes: within a microsecond, or within what a double
// resolves at that time.
bool same_time(double a, double b) { return std::abs(a - b) <= 1e-6 + 1e-12 * std::abs(a); }

// For each time of `now`, the row of `before` at the same time, shifted by `shift` onto the axis
// of `now`; none where `before` has no sample then.
std::vector<std::optional<std::size_t>> rows_at(std::span<const double> before, double shift,
                                                std::span<const double> now) {
  std::vector<std::optional<std::size_t>> rows(now.size());
  if (!std::is_sorted(before.begin(), before.end())) {
    // Times out of order: row by row, while a row stands at its old time.
    for (std::size_t i = 0; i < std::min(before.size(), now.size()); ++i)
      if (same_time(now[i], before[i] + shift)) rows[i] = i;
    return rows;
  }
  for (std::size_t i = 0; i < now.size(); ++i) {
    const double wanted = now[i] - shift;
    const auto at = std::lower_bound(before.begin(), before.end(), wanted);
    for (auto it : {at, at == before.begin() ? at : at - 1})
      if (it != before.end() && same_time(now[i], *it + shift)) {
        rows[i] = static_cast<std::size_t>(it - before.begin());
        break;
      }
  }
  return rows;
}

// The user's columns put into `model` (a copy of the data read again) one after the other.
class UserColumns {
 public:
  UserColumns(const files::FileModel& before, files::FileModel& model)
      : before_(before), model_(model) {
    t_ = doubles(*model.time_seconds(), "time");
    rows_ = rows_at(doubles(*before.time_seconds(), "time"),
                    axis_origin(before.metadata) - axis_origin(model.metadata), t_);
  }

  bool has(const std::string& name) const {
    const auto columns = files::model_columns(model_);
    return std::find(columns.begin(), columns.end(), name) != columns.end();
  }
  // The column's values before, at their times on the new time axis.
  void carry(const std::string& name) {
    const auto values = doubles(*before_.column(name), name);
    std::vector<double> moved(t_.size(), nan);
    for (std::size_t i = 0; i < t_.size(); ++i)
      if (rows_[i]) moved[i] = values[*rows_[i]];
    store(name, std::move(moved));
  }
  // The equation's values over the new data; throws when it cannot be computed.
  void compute(const equations::Equation& eq) {
    const auto columns = files::model_columns(model_);
    eq.validate(columns);
    std::map<std::string, std::vector<double>> read;
    auto values = equations::compute(eq, t_, [&](const std::string& name) {
      auto it = read.find(name);
      if (it == read.end()) it = read.emplace(name, doubles(*model_.column(name), name)).first;
      if (it->second.size() != t_.size())
        throw std::runtime_error("column '" + name + "' does not fill the time axis");
      return std::span<const double>(it->second);
    });
    store(eq.name, std::move(values));
  }

 private:
  void store(const std::string& name, std::vector<double> values) {
    files::store_channel(model_, files::prepare_channel(model_, name, t_, std::move(values)), true);
  }

  const files::FileModel& before_;
  files::FileModel& model_;
  std::vector<double> t_;
  std::vector<std::optional<std::size_t>> rows_;
};

}  // namespace

files::FileModelPtr with_user_columns(const files::FileModel& before,
                                      const files::FileModelPtr& read_again) {
  const std::string equations_key(data::DatasetMetadata::equations_key);
  const auto definitions = equations::file_equations(before.metadata.to_json());
  const auto had = files::model_columns(before);
  const auto held = [&](const std::string& name) {
    return std::find(had.begin(), had.end(), name) != had.end();
  };
  std::vector<std::string> added;
  for (const auto& name : files::added_columns(before))
    if (held(name)) added.push_back(name);
  if (definitions.empty() && added.empty()) return read_again;

  auto model = read_again->copy();
  if (before.metadata.contains(equations_key))
    model->metadata.set(equations_key, before.metadata.get(equations_key));
  files::set_added_columns(*model, added);
  UserColumns columns(before, *model);
  // The source's own columns stay the source's.
  for (const auto& name : added)
    if (!columns.has(name)) columns.carry(name);
  // Each channel once its inputs are there, since one may read another.
  std::vector<const equations::Equation*> waiting;
  for (const auto& eq : definitions)
    if (!columns.has(eq.name)) waiting.push_back(&eq);
  for (bool progress = true; progress && !waiting.empty();) {
    progress = false;
    for (auto it = waiting.begin(); it != waiting.end();) {
      const bool ready = std::all_of((*it)->inputs.begin(), (*it)->inputs.end(),
                                     [&](const auto& input) { return columns.has(input.second); });
      if (!ready) {
        ++it;
        continue;
      }
      try {
        columns.compute(**it);
      } catch (const std::exception& error) {
        log().warning("LIVE: equation '{}' not computed on the reloaded data: {}", (*it)->name,
                      error.what());
        if (held((*it)->name)) columns.carry((*it)->name);
      }
      it = waiting.erase(it);
      progress = true;
    }
  }
  for (const auto* eq : waiting) {
    log().warning("LIVE: the reloaded data lacks the inputs of equation '{}'; it keeps its values",
                  eq->name);
    if (held(eq->name)) columns.carry(eq->name);
  }
  return model;
}

}  // namespace trazzo::plotting::live
