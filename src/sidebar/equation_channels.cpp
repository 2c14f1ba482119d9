#include "sidebar/equation_channels.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>

#include "core/logging.hpp"
#include "core/natural_sort.hpp"
#include "core/preferences.hpp"
#include "core/workspace_state.hpp"
#include "document/model.hpp"
#include "equations/error.hpp"
#include "files/file_columns.hpp"
#include "files/file_store.hpp"
#include "files/open_files.hpp"
#include "gui/ui_queue.hpp"
#include "sidebar/equation_dialog.hpp"
#include "sidebar/file_records.hpp"
#include "sidebar/split_view.hpp"

namespace trazzo::sidebar {

using equations::Equation;
using equations::EquationError;
using equations::Json;
using files::finite_stats;
using files::preview_values;
using files::with_entry;

namespace {

constexpr std::string_view index_name = data::index_column_name;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

FileData::Doubles to_doubles(const data::ColumnPtr& column, const std::string& name) {
  FileData::Doubles out;
  if (column->type() == data::DataType::Float64 && !column->has_nulls()) {
    out.keep = column;
    out.view = column->float64();
    return out;
  }
  const auto widen = [&](auto values) {
    out.own.assign(values.begin(), values.end());
    if (column->has_nulls())
      for (std::size_t i = 0; i < out.own.size(); ++i)
        if (!column->is_valid(i)) out.own[i] = nan;
  };
  switch (column->type()) {
    case data::DataType::Float64:
      widen(column->float64());
      break;
    case data::DataType::Float32:
      widen(column->float32());
      break;
    default:
      throw std::runtime_error("column '" + name + "' is not numeric");
  }
  out.view = out.own;
  return out;
}

// Runs `fn` on the UI thread and waits for it (inline when called there).
template <class F>
auto on_ui(F fn) {
  return gui::ui::call(std::move(fn), "equation_channels").get();
}

// A fresh model to change, then replace the file's data with (files::change_file_data).
void change_model(FileWidget& file, const std::function<void(files::FileModel&)>& change) {
  files::change_file_data(file.record_uid(), change);
}

void store_definitions(files::FileModel& model, const std::function<void(Json& metadata)>& change) {
  Json metadata = model.metadata.to_json();
  change(metadata);
  model.metadata.set(data::DatasetMetadata::equations_key,
                     metadata[std::string(data::DatasetMetadata::equations_key)]);
}

std::vector<std::shared_ptr<SeriesWidget>> rows_of_column(const FileWidget& file,
                                                          const std::string& column) {
  std::vector<std::shared_ptr<SeriesWidget>> rows;
  for (auto& row : series_widgets(file))
    if (row->original_column_name() == column) rows.push_back(std::move(row));
  return rows;
}

// The sidebar after a change of the file's channels: the rows are already in place; a frame
// shows them. Channels added or removed change the split view's merged series, and the
// file's saved table.
void after_change() {
  if (auto* view = installed_split_view()) view->refresh();
  core::workspace_state().mark_dirty();
  gui::ui::wake();
}

std::mutex& apply_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

// --- the file's view ------------------------------------------------------------------------

bool is_lazy(const FileWidget& file) { return file.model()->is_lazy(); }

bool supports_equations(const gui::Item& item) {
  const auto* file = dynamic_cast<const FileWidget*>(&item);
  if (!file || file->model()->live_stream) return false;
  return file->model()->df.load() != nullptr || file->model()->lazy != nullptr;
}

std::vector<std::string> columns(const FileWidget& file) { return model_columns(*file.model()); }

std::vector<std::shared_ptr<SeriesWidget>> series_widgets(const FileWidget& file) {
  return file.series_rows();
}

std::vector<std::pair<std::string, std::string>> series_choices(const FileWidget& file) {
  std::vector<std::pair<std::string, std::string>> choices;
  for (const auto& row : series_widgets(file))
    choices.emplace_back(row->label(), row->original_column_name());
  return choices;
}

std::vector<Equation> file_equations(const FileWidget& file) {
  return equations::file_equations(file.model()->metadata.to_json());
}

std::optional<Equation> equation_for(const SeriesWidget& series) {
  const FileWidget* file = series.file();
  if (!file) return std::nullopt;
  for (auto& eq : file_equations(*file))
    if (eq.name == series.original_column_name()) return std::move(eq);
  return std::nullopt;
}

std::string equation_caption(const SeriesWidget& series) {
  const auto eq = equation_for(series);
  return eq ? "\n= " + eq->expression : std::string();
}

bool menu_enabled() {
  const auto value = core::preferences().get("experimental_features_enabled");
  return value.is_boolean() && value.get<bool>();
}

// --- reading a file -------------------------------------------------------------------------

FileData::FileData(files::FileModelPtr model, std::string label)
    : model_(std::move(model)), label_(std::move(label)), columns_(model_columns(*model_)) {
  const data::ColumnPtr time =
      model_->is_lazy() ? model_->time_seconds() : model_->df->column_ptr(index_name);
  time_ = to_doubles(time, std::string(index_name));
}

std::span<const double> FileData::column(const std::string& name) {
  if (auto it = cache_.find(name); it != cache_.end()) return it->second.view;
  if (name == index_name) return time_.view;
  if (!contains(columns_, name))
    throw EquationError("Series '" + name + "' is not in '" + label_ + "'");
  data::ColumnPtr column;
  if (!model_->is_lazy()) {
    column = model_->df->column_ptr(name);
  } else if (model_->in_memory(name)) {
    column = model_->column(name);
  } else {
    column =
        model_->lazy->select(data::col(name, data::DataType::Float64)).collect().column_ptr(name);
  }
  if (column->size() != time_.view.size())
    throw std::runtime_error("column '" + name + "' has " + std::to_string(column->size()) +
                             " rows, the time axis " + std::to_string(time_.view.size()));
  return cache_.insert_or_assign(name, to_doubles(column, name)).first->second.view;
}

void FileData::replace(const std::string& name, std::vector<double> values) {
  Doubles doubles;
  doubles.own = std::move(values);
  doubles.view = doubles.own;
  cache_.insert_or_assign(name, std::move(doubles));
}

std::vector<double> evaluate_on_file(FileData& data, std::span<const std::string> file_columns,
                                     const Equation& eq) {
  eq.validate(file_columns);
  return equations::compute(eq, data.t(),
                            [&](const std::string& name) { return data.column(name); });
}

// --- applying -------------------------------------------------------------------------------

namespace {

struct FileSnapshot {
  bool supported = false;
  bool attached = false;
  files::FileModelPtr model;
  std::string label;
  std::vector<std::string> columns;
};

FileSnapshot snapshot(const std::shared_ptr<FileWidget>& file) {
  return on_ui([&] {
    FileSnapshot s{
        supports_equations(*file), file->parent() != nullptr, file->model(), file->label(), {}};
    if (s.supported) s.columns = columns(*file);
    return s;
  });
}

void require_attached(const FileWidget& file) {
  if (!file.parent()) throw std::runtime_error("'" + file.label() + "' was closed");
}

// The values as the file keeps them, as 64-bit floats for the channels computed after them.
std::vector<double> stored_values(const ChannelValues& values) {
  const auto column = to_doubles(values.values, values.name);
  return column.keep ? std::vector<double>(column.view.begin(), column.view.end()) : column.own;
}

}  // namespace

std::vector<std::string> apply_equation(const std::shared_ptr<FileWidget>& file, const Equation& eq,
                                        const std::optional<std::string>& replace) {
  std::lock_guard serial(apply_mutex());
  const FileSnapshot before = snapshot(file);
  if (!before.supported) throw EquationError("Equation channels can't be added to a live file");
  const bool rename = replace && *replace != eq.name;
  if ((!replace || rename) && contains(before.columns, eq.name))
    throw EquationError("'" + before.label + "' already has a series named '" + eq.name + "'");
  for (const auto& [variable, column] : eq.inputs)
    if (column == eq.name) throw EquationError("An equation can't use itself as an input");

  FileData data(before.model, before.label);
  ChannelValues channel =
      prepare_channel(*before.model, eq.name, data.t(), evaluate_on_file(data, before.columns, eq));

  std::vector<Equation> others = on_ui([&] {
    require_attached(*file);
    if (rename) rename_column(*file, *replace, eq.name);
    set_column(*file, channel, !replace);
    change_model(*file, [&](files::FileModel& model) {
      store_definitions(model, [&](Json& metadata) {
        equations::set_file_equation(metadata, eq, replace.value_or(std::string()));
      });
    });
    std::vector<Equation> rest;
    for (auto& other : file_equations(*file))
      if (other.name != eq.name) rest.push_back(std::move(other));
    if (rename) {
      change_model(*file, [&](files::FileModel& model) {
        store_definitions(model, [&](Json& metadata) {
          for (auto& other : rest) {
            bool uses = false;
            equations::OrderedMap<std::string> inputs;
            for (const auto& [variable, column] : other.inputs) {
              uses = uses || column == *replace;
              inputs.set(variable, column == *replace ? eq.name : column);
            }
            if (!uses) continue;
            other.inputs = std::move(inputs);
            equations::set_file_equation(metadata, other);
          }
        });
      });
    }
    return rest;
  });

  std::vector<std::string> written{eq.name};
  if (replace) {
    const FileSnapshot after = snapshot(file);
    FileData fresh(after.model, after.label);
    for (const Equation* dependent : equations::dependents(others, eq.name)) {
      std::vector<double> y;
      try {
        y = evaluate_on_file(fresh, after.columns, *dependent);
      } catch (const EquationError& e) {
        core::error_logger().error("Equation '{}' not recomputed: {}", dependent->name, e.what());
        continue;
      }
      ChannelValues values =
          prepare_channel(*after.model, dependent->name, fresh.t(), std::move(y));
      on_ui([&] {
        require_attached(*file);
        set_column(*file, values, false);
      });
      fresh.replace(dependent->name, stored_values(values));
      written.push_back(dependent->name);
    }
    if (const auto& refresh = core::app().services<EquationServices>().refresh_plotted)
      refresh(file, written,
              rename ? EquationServices::Renamed({*replace, eq.name}) : std::nullopt);
  }
  on_ui([] { after_change(); });
  return written;
}

// --- storage --------------------------------------------------------------------------------

void set_column(FileWidget& file, const ChannelValues& channel, bool is_new, bool append_row) {
  set_column(file.record_uid(), channel, is_new);
  const std::string& name = channel.name;
  // A new channel has its row from the replace, at the end.
  if (is_new) {
    if (!append_row) {
      live_document().sort_channels(file.record_uid());
      file.sort_series();
    }
  } else {
    for (const auto& row : rows_of_column(file, name)) row->refresh_tooltip();
  }
}

void rename_column(FileWidget& file, const std::string& old_name, const std::string& new_name) {
  const std::map<std::string, std::string> names{{old_name, new_name}};
  // A name the user gave the channel goes with it to its new column.
  std::optional<std::string> given;
  if (file.has_record())
    if (const auto& record = live_document().file(file.record_uid());
        record.channel_names.contains(old_name))
      given = record.channel_names.at(old_name);
  // The rows follow first, so that the replace finds the renamed channel shown.
  for (const auto& row : rows_of_column(file, old_name)) row->rename_column(new_name);
  change_model(file, [&](files::FileModel& model) {
    if (!model.is_lazy()) {
      model.df = std::make_shared<data::Dataset>(ordered(model.df->rename(names)));
      return;
    }
    model.lazy = model.lazy->rename(names);
    const files::FileModel::Preview shown = model.tooltip_preview();
    if (shown.table != model.df.load() && shown.table->contains(old_name))
      model.install_sampled_preview(std::make_shared<data::Dataset>(shown.table->rename(names)),
                                    shown.column_stats);
    if (model.df && model.df->contains(old_name))
      model.df = std::make_shared<data::Dataset>(model.df->rename(names));
    if (model.in_memory(old_name)) {
      model.keep_column(new_name, model.column(old_name));
      model.forget_column(old_name);
    }
  });
  if (given && file.has_record())
    live_document().rename_channel(file.record_uid(), new_name, *given);
}

data::DatasetPtr line_frame(const FileWidget& file, const std::string& column) {
  const files::FileModelPtr& model = file.model();
  if (!model->is_lazy()) return model->df;
  const std::string time_key(index_name);
  if (!model->in_memory(column) || !model->in_memory(time_key)) return nullptr;
  return std::make_shared<data::Dataset>(std::vector<data::Field>{
      {time_key, model->column(time_key)}, {column, model->column(column)}});
}

PreviewWithChannels with_equation_columns(const files::FileModel& model, data::DatasetPtr table,
                                          nlohmann::json column_stats) {
  const std::string time_key(index_name);
  if (!table || !table->contains(index_name) || !model.in_memory(time_key))
    return {std::move(table), std::move(column_stats)};
  const data::ColumnPtr time = model.column(time_key);
  data::Dataset out = *table;
  bool changed = false;
  for (const auto& eq : equations::file_equations(model.metadata.to_json())) {
    if (out.contains(eq.name) || !model.in_memory(eq.name)) continue;
    const data::ColumnPtr values = model.column(eq.name);
    out = out.with_column(eq.name, preview_values(out, *time, *values));
    changed = true;
    const auto stats = values->type() == data::DataType::Float32 ? finite_stats(values->float32())
                                                                 : finite_stats(values->float64());
    column_stats = with_entry(std::move(column_stats), eq.name, stats);
  }
  if (changed) table = std::make_shared<data::Dataset>(std::move(out));
  return {std::move(table), std::move(column_stats)};
}

void delete_equation(SeriesWidget& series) {
  FileWidget* file = series.file();
  if (!file) return;
  const std::string name = series.original_column_name();
  change_model(*file, [&](files::FileModel& model) {
    if (model.is_lazy()) {
      model.lazy = model.lazy->drop(name);
      const files::FileModel::Preview shown = model.tooltip_preview();
      if (shown.table != model.df.load() && shown.table->contains(name))
        model.install_sampled_preview(std::make_shared<data::Dataset>(shown.table->drop(name)),
                                      shown.column_stats);
      if (model.df && model.df->contains(name))
        model.df = std::make_shared<data::Dataset>(model.df->drop(name));
      model.forget_column(name);
    } else {
      model.df = std::make_shared<data::Dataset>(model.df->drop(name));
    }
    store_definitions(model,
                      [&](Json& metadata) { equations::remove_file_equation(metadata, name); });
  });
  after_change();
}

// --- menus ----------------------------------------------------------------------------------

std::vector<gui::ContextMenuItem> series_menu_items(
    SeriesWidget& clicked, const std::vector<std::shared_ptr<gui::Item>>& series_list) {
  FileWidget* file = clicked.file();
  if (!menu_enabled() || !file || !supports_equations(*file)) return {};
  auto clicked_ptr = std::static_pointer_cast<SeriesWidget>(clicked.shared_from_this());
  auto file_ptr = std::static_pointer_cast<FileWidget>(file->shared_from_this());

  std::vector<std::shared_ptr<SeriesWidget>> same_file;
  std::vector<std::shared_ptr<FileWidget>> other_files;
  for (const auto& item : series_list) {
    auto row = std::dynamic_pointer_cast<SeriesWidget>(item);
    FileWidget* owner = row ? row->file() : nullptr;
    if (!owner) continue;
    if (owner == file) {
      same_file.push_back(row);
    } else if (std::none_of(other_files.begin(), other_files.end(),
                            [&](const auto& f) { return f.get() == owner; })) {
      other_files.push_back(std::static_pointer_cast<FileWidget>(owner->shared_from_this()));
    }
  }
  if (std::find(same_file.begin(), same_file.end(), clicked_ptr) == same_file.end())
    same_file = {clicked_ptr};
  const std::size_t n = same_file.size();

  using gui::ContextMenuItem;
  std::vector<ContextMenuItem> items{ContextMenuItem::separator("Equation")};
  std::weak_ptr<SeriesWidget> weak_clicked = clicked_ptr;
  std::weak_ptr<FileWidget> weak_file = file_ptr;
  if (equation_for(clicked)) {
    items.push_back(ContextMenuItem::entry("Edit Equation...", [weak_file, weak_clicked] {
      auto f = weak_file.lock();
      auto row = weak_clicked.lock();
      if (f && row) open_equation_dialog(f, {}, row);
    }));
    items.push_back(ContextMenuItem::entry("Delete Equation Channel", [weak_clicked] {
      if (auto row = weak_clicked.lock()) delete_equation(*row);
    }));
  }
  const std::string new_label = n == 1 ? std::string("New Equation Channel...")
                                       : "New Equation from " + std::to_string(n) + " Series...";
  items.push_back(ContextMenuItem::entry(new_label, [weak_file, same_file, other_files] {
    if (auto f = weak_file.lock()) open_equation_dialog(f, same_file, nullptr, other_files);
  }));
  if (n >= 2) {
    const auto quick = [same_file](std::string op) {
      return [same_file, op] { quick_equation(same_file, op); };
    };
    const std::string count = std::to_string(n);
    std::vector<ContextMenuItem> children{
        ContextMenuItem::entry("Average of " + count, quick("mean")),
        ContextMenuItem::entry("Sum of " + count, quick("sum")),
        ContextMenuItem::entry("Product of " + count, quick("product"))};
    if (n == 2) {
      children.push_back(ContextMenuItem::entry(
          same_file[0]->label() + " - " + same_file[1]->label(), quick("diff")));
      children.push_back(ContextMenuItem::entry(
          same_file[0]->label() + " / " + same_file[1]->label(), quick("ratio")));
    }
    items.push_back(ContextMenuItem::submenu("Quick Equation", std::move(children)));
  }
  return items;
}

std::vector<gui::ContextMenuItem> file_menu_item(FileWidget& file) {
  if (!menu_enabled() || !supports_equations(file)) return {};
  std::weak_ptr<FileWidget> weak = std::static_pointer_cast<FileWidget>(file.shared_from_this());
  return {gui::ContextMenuItem::entry("New Equation Channel...", [weak] {
    if (auto f = weak.lock()) open_equation_dialog(f);
  })};
}

}  // namespace trazzo::sidebar
