// The module `_trazzo`: the C++ half of the add-on adapter. Add-on threads call these functions
// holding the interpreter lock; each converts its arguments to C++ values, releases the lock,
// runs its work on the UI thread through the UI queue and waits, then converts the result back.
// Handles hold `Ref`s: the uid of a record in the live document (a book, plot tab, cell, band,
// markup item or plotted series, which keeps its uid when undo, redo or a type change rebuilds
// its item) or a weak reference, only ever followed on the UI thread, so a handle whose object
// is gone gets an AddonError and never touches freed memory. The calls that read or edit what the
// live document holds need no item: with no window they work on the records alone, and their
// commands go to the history AdapterServices names.

#include <Python.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "addons/adapter.hpp"
#include "addons/forms.hpp"
#include "commands/bus.hpp"
#include "commands/identity.hpp"
#include "core/logging.hpp"
#include "core/natural_sort.hpp"
#include "core/paths.hpp"
#include "core/utf8_path.hpp"
#include "core/workspace_state.hpp"
#include "files/file_columns.hpp"
#include "files/file_store.hpp"
#include "files/open_files.hpp"
#include "gui/label.hpp"
#include "gui/toasts.hpp"
#include "gui/ui_queue.hpp"
#include "loaders/file_export.hpp"
#include "loaders/loading_queue.hpp"
#include "platform/thread.hpp"
#include "platform/thread_dump.hpp"
#include "plotting/analysis_module_host.hpp"
#include "plotting/annotations/markup_fields.hpp"
#include "plotting/bands/band_binding.hpp"
#include "plotting/bands/band_record.hpp"
#include "plotting/bands/bands.hpp"
#include "plotting/commands/annotations.hpp"
#include "plotting/commands/bands.hpp"
#include "plotting/commands/layout.hpp"
#include "plotting/commands/series_edit.hpp"
#include "plotting/commands/stats.hpp"
#include "plotting/commands/tab_command.hpp"
#include "plotting/commands/transform.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/drops/drop_sources.hpp"
#include "plotting/drops/file_drops.hpp"
#include "plotting/drops/series_drop.hpp"
#include "plotting/modules/analysis_output.hpp"
#include "plotting/modules/module_registry.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/query/query_commands.hpp"
#include "plotting/query/query_rect.hpp"
#include "plotting/series/draw_data.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/transforms/transform_manager.hpp"
#include "plotting/transforms/transform_math.hpp"
#include "templates/template_commands.hpp"
#include "templates/template_manager.hpp"

namespace py = pybind11;

namespace trazzo::addons {

namespace {

using plotting::PlotCell;
using plotting::PlotTab;

// Text for Python that keeps bytes that are no UTF-8 (a Latin-1 letter in a file's name) as
// Python keeps such bytes of a file name: each as a lone surrogate (surrogateescape), so that
// the text prints and goes back to the program as the bytes it was.
py::str python_text(std::string_view text) {
  PyObject* decoded =
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
  if (!decoded) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(decoded);
}
// The bytes of Python text, as python_text made them (any other object: its str()).
std::string text_of(const py::handle& value) {
  const py::str text(value);
  PyObject* encoded = PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogateescape");
  if (!encoded) throw py::error_already_set();
  const py::bytes bytes = py::reinterpret_steal<py::bytes>(encoded);
  return std::string(bytes);
}

// What a handle holds of a program object.
struct Ref {
  std::weak_ptr<gui::Item> item;
  // Books, plot tabs, cells, confidence bands, markup, plotted series and the open files: the
  // uid of their record; a file's channel: the file's uid and the channel's column.
  enum class Record {
    none,
    book,
    tab,
    cell,
    band,
    markup,
    series,
    file,
    channel
  } kind = Record::none;
  document::Id record = 0;
  files::ChannelRef channel;
  // Markup: the record as last seen. Once the record has gone (deleted, its add undone, its
  // cell closed), reads get this: a deleted line still tells where it was.
  std::optional<document::Markup> last_seen;
};
using RefPtr = std::shared_ptr<Ref>;

RefPtr record_ref(Ref::Record kind, document::Id uid) {
  if (!uid) return nullptr;
  auto ref = std::make_shared<Ref>();
  ref->kind = kind;
  ref->record = uid;
  return ref;
}
RefPtr book_ref(document::Id uid) { return record_ref(Ref::Record::book, uid); }
RefPtr tab_ref(document::Id uid) { return record_ref(Ref::Record::tab, uid); }
RefPtr cell_ref(document::Id uid) { return record_ref(Ref::Record::cell, uid); }
RefPtr band_ref(document::Id uid) { return record_ref(Ref::Record::band, uid); }
RefPtr markup_ref(document::Id uid) { return record_ref(Ref::Record::markup, uid); }
RefPtr series_ref(document::Id uid) { return record_ref(Ref::Record::series, uid); }
RefPtr file_ref(document::Id uid) { return record_ref(Ref::Record::file, uid); }
RefPtr channel_ref(files::ChannelRef channel) {
  auto ref = record_ref(Ref::Record::channel, channel.file);
  if (ref) ref->channel = std::move(channel);
  return ref;
}

RefPtr ref_of(const std::shared_ptr<gui::Item>& item) {
  if (!item) return nullptr;
  auto ref = std::make_shared<Ref>();
  ref->item = item;
  return ref;
}

// --- following references (UI thread only) ---

template <class T>
std::shared_ptr<T> deref(const RefPtr& ref, std::string_view what) {
  std::shared_ptr<T> object = ref ? std::dynamic_pointer_cast<T>(ref->item.lock()) : nullptr;
  if (!object || !object->parent())
    throw AddonError(fmt::format("The {} this handle refers to no longer exists", what));
  return object;
}

document::Model& model() { return plotting::live_document(); }

[[noreturn]] void gone(std::string_view what) {
  throw AddonError(fmt::format("The {} this handle refers to no longer exists", what));
}

// The program's book bar; none without a window.
std::shared_ptr<gui::TabBar> book_bar() {
  const auto& lent = core::app().services<AdapterServices>().book_bar;
  return lent ? lent() : nullptr;
}

// Whether add-ons see a book record: every record without a window; with one, those whose book
// sits on the book bar.
bool book_listed(document::Id uid, const gui::TabBar* bar) {
  auto item = plotting::bound_book(uid);
  if (!item) return !bar;
  return item->parent() && (!bar || item->parent() == bar);
}

// A plot tab's record, unless the window has taken its tab away: its item lives on a little.
bool tab_listed(document::Id uid) {
  const auto* item = plotting::bound_tab(uid);
  return !item || (item->tab() && item->tab()->parent());
}

// The uid of the record a handle names, checked to be there.
document::Id book_uid_of(const RefPtr& ref) {
  if (!ref || ref->kind != Ref::Record::book || !model().holds_book(ref->record) ||
      !book_listed(ref->record, nullptr))
    gone("book or plot tab");
  return ref->record;
}
document::Id tab_uid_of(const RefPtr& ref) {
  if (!ref || ref->kind != Ref::Record::tab || !model().holds_tab(ref->record)) gone("plot");
  const auto* item = plotting::bound_tab(ref->record);
  if (item && !item->parent()) gone("plot");
  if (!tab_listed(ref->record)) throw AddonError("The plot this handle refers to was closed");
  return ref->record;
}
// An open file's uid and its data; its row, whose series rows are the file's series handles.
document::Id file_uid_of(const RefPtr& ref) {
  if (!ref || ref->kind != Ref::Record::file || !model().holds_file(ref->record) ||
      !files::file_store().get(ref->record))
    gone("file");
  return ref->record;
}
files::FileModelPtr file_data(const RefPtr& ref) {
  return files::file_store().get(file_uid_of(ref));
}
std::string file_name_of(const RefPtr& ref) { return model().file(file_uid_of(ref)).filename; }
// A channel of an open file, checked to be there.
const files::ChannelRef& channel_of(const RefPtr& ref) {
  if (!ref || ref->kind != Ref::Record::channel || !model().holds_file(ref->record) ||
      !files::file_store().get(ref->record))
    gone("series");
  const auto& columns = model().file(ref->record).columns;
  if (std::find(columns.begin(), columns.end(), ref->channel.column) == columns.end())
    gone("series");
  return ref->channel;
}
std::string channel_name_of(const RefPtr& ref) {
  const files::ChannelRef& channel = channel_of(ref);
  return model().file(channel.file).channel_name(channel.column);
}
document::Id cell_uid_of(const RefPtr& ref) {
  if (!ref || ref->kind != Ref::Record::cell || !model().holds_cell(ref->record)) gone("plot cell");
  const auto* item = plotting::bound_cell(ref->record);
  if (item && !item->parent()) gone("plot cell");
  return ref->record;
}

// The items of a handle's record, for the calls that draw: the window shows them.
[[noreturn]] void not_shown(std::string_view what) {
  throw AddonError(fmt::format("The {} this handle refers to is not shown in a window", what));
}
std::shared_ptr<PlotTab> subplot_of(const RefPtr& ref) {
  auto* item = plotting::bound_tab(tab_uid_of(ref));
  if (!item) not_shown("plot");
  return std::static_pointer_cast<PlotTab>(item->shared_from_this());
}
std::shared_ptr<PlotCell> cell_of(const RefPtr& ref) {
  auto* item = plotting::bound_cell(cell_uid_of(ref));
  if (!item) not_shown("plot cell");
  return std::static_pointer_cast<PlotCell>(item->shared_from_this());
}
// The tab item of a book or a plot tab.
std::shared_ptr<gui::Tab> tab_of(const RefPtr& ref) {
  if (ref && ref->kind == Ref::Record::tab) {
    auto tab = std::dynamic_pointer_cast<gui::Tab>(subplot_of(ref)->tab());
    if (!tab) not_shown("plot");
    return tab;
  }
  auto book = plotting::bound_book(book_uid_of(ref));
  if (!book) not_shown("book");
  return book;
}

// The uid of a plotted series' record, checked to be there.
document::Id series_uid_of(const RefPtr& ref) {
  if (!ref || ref->kind != Ref::Record::series || !model().holds_series(ref->record))
    throw AddonError("The plotted series this handle refers to no longer exists");
  return ref->record;
}
const document::Series& held_series(const RefPtr& ref) {
  return model().series(series_uid_of(ref));
}
// The item that draws a series' record, for the calls that need its data or its place.
std::shared_ptr<plot::PlotSeries> line_of(const RefPtr& ref) {
  auto line = plotting::bound_series(series_uid_of(ref));
  if (!line) not_shown("plotted series");
  return line;
}

// --- running on the UI thread ---

// Runs `fn` on the UI thread and returns its result; the interpreter lock is released while
// the add-on's thread waits. `fn` must not touch Python objects.
template <class F>
auto on_ui(const char* name, F fn) {
  using R = std::invoke_result_t<F>;
  std::future<R> future;
  {
    py::gil_scoped_release release;
    future = gui::ui::call(std::move(fn), name);
    future.wait();
  }
  return future.get();
}

void wake() { gui::ui::wake(); }

// Waits, off the UI thread, until the tab's series transforms have landed, so that what an
// add-on reads next shows what it has just set. Returns at once when the tab closes first.
void wait_for_transforms(const RefPtr& tab) {
  auto landed = std::make_shared<std::promise<void>>();
  std::future<void> future = landed->get_future();
  on_ui("addon_wait_for_transforms", [tab, landed]() mutable {
    subplot_of(tab)->transform_manager().when_idle([landed] { landed->set_value(); });
  });
  landed.reset();  // a manager that goes away unrun drops the promise and ends the wait
  py::gil_scoped_release release;
  future.wait();
}

// Off the UI thread: makes the cells of a tab that has none yet (one not shown since a workspace
// was opened), then waits for its series' transforms, so that the add-on reads the tab as it
// would had it been rebuilt at the open.
void with_cells(const RefPtr& tab) {
  const bool made = on_ui("addon_build_cells", [tab] {
    auto* widget = plotting::bound_tab(tab_uid_of(tab));
    if (!widget || widget->cells_built()) return false;
    widget->plot_list();
    return true;
  });
  if (made) wait_for_transforms(tab);
}

// A command dispatched on the bus, then a new frame.
std::any dispatch(const std::shared_ptr<commands::Command>& command) {
  std::any result = commands::bus().dispatch(command);
  wake();
  return result;
}

// A command made from the live document and uids, one undo step of the plot tab `tab`.
template <class C, class... Args>
std::any dispatch_on(document::Id tab, Args&&... args) {
  return dispatch(plotting::tab_command<C>(tab, std::forward<Args>(args)...));
}

// Off the UI thread: runs `step` on the UI thread (waking a frame each time) until it reports
// true, at most a second, so that what rendered frames write back (a tab bar's selection) has
// settled before the add-on reads it.
void settle(const std::function<bool()>& step) {
  if (gui::ui::is_ui_thread()) {
    step();
    return;
  }
  py::gil_scoped_release release;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < deadline) {
    try {
      if (gui::ui::call(step, "addon_settle").get()) return;
    } catch (const std::exception&) {
      return;
    }
    gui::ui::wake();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The bar that shows a book or a plot tab; none for another item or a closed one.
std::shared_ptr<gui::TabBar> bar_showing(const gui::Item& tab) {
  auto book = plotting::book_uid(tab) ? nullptr : plotting::book_of(tab);
  auto bar = book ? plotting::plot_tab_bar_of(*book) : book_bar();
  return bar && bar.get() == tab.parent() ? bar : nullptr;
}

// Selects the book or plot tab `ref` names in its bar until the bar reports it selected. Only
// handles cross to the add-on's thread: the last owner of an item is never there.
void activate(const RefPtr& ref) {
  settle([ref] {
    std::shared_ptr<gui::Tab> tab;
    try {
      tab = tab_of(ref);
    } catch (const AddonError&) {
      return true;
    }
    auto bar = bar_showing(*tab);
    if (!bar || bar->selected() == tab) return true;
    bar->select(*tab);
    return false;
  });
}

// --- arrays ---

// A read-only NumPy array over `values` that keeps `owner` alive: no copy.
template <class T, class Owner>
py::array read_only_array(std::span<const T> values, Owner owner) {
  auto* keep = new Owner(std::move(owner));
  py::capsule base(keep, [](void* p) { delete static_cast<Owner*>(p); });
  py::array_t<T> array({static_cast<py::ssize_t>(values.size())},
                       {static_cast<py::ssize_t>(sizeof(T))}, values.data(), base);
  py::detail::array_proxy(array.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return array;
}

py::array column_array(const data::ColumnPtr& column) {
  if (column->type() == data::DataType::Float64) return read_only_array(column->float64(), column);
  if (column->type() == data::DataType::Float32) return read_only_array(column->float32(), column);
  throw AddonError("This column holds no numbers");
}

// --- the sidebar's files ---

// The open files with data, in the document's order.
std::vector<RefPtr> list_file_uids() {
  return on_ui("addon_list_files", [] {
    std::vector<RefPtr> refs;
    for (const document::File& file : model().document().files)
      if (files::file_store().get(file.uid)) refs.push_back(file_ref(file.uid));
    return refs;
  });
}

std::vector<std::string> series_labels(document::Id file) {
  std::vector<std::string> labels;
  const document::File& record = model().file(file);
  for (const auto& channel : plotting::file_channels(file))
    labels.push_back(record.channel_name(channel.column));
  return labels;
}

// The file's table and the name of one row's column, taken together on the UI thread.
struct ColumnSource {
  files::FileModelPtr model;
  std::string column;
};

void define_files(py::module_& m) {
  m.def("list_file_uids", &list_file_uids);
  m.def("file_name", [](RefPtr ref) {
    return python_text(on_ui("addon_file_name", [ref] { return file_name_of(ref); }));
  });
  m.def("rename_file", [](RefPtr ref, py::object name) {
    const std::string text = text_of(name);
    on_ui("addon_rename_file", [ref, text] {
      model().rename_file(file_uid_of(ref), text);
      wake();
    });
  });
  m.def("file_series_uids", [](RefPtr ref) {
    return on_ui("addon_file_series", [ref] {
      std::vector<RefPtr> channels;
      for (auto& channel : plotting::file_channels(file_uid_of(ref)))
        channels.push_back(channel_ref(std::move(channel)));
      return channels;
    });
  });
  m.def("file_series_names", [](RefPtr ref) {
    auto labels =
        on_ui("addon_file_series_names", [ref] { return series_labels(file_uid_of(ref)); });
    core::natural_sort(labels);
    return labels;
  });
  m.def("find_series", [](RefPtr ref, py::object name) -> RefPtr {
    // Labels are texts: any other value is compared as given and so matches none.
    const bool is_text = py::isinstance<py::str>(name);
    const std::string wanted = py::str(name);
    return on_ui("addon_find_series", [ref, wanted, is_text] {
      const document::Id file = file_uid_of(ref);
      const document::File& record = model().file(file);
      for (auto& channel : plotting::file_channels(file))
        if (is_text && record.channel_name(channel.column) == wanted)
          return channel_ref(std::move(channel));
      auto labels = series_labels(file);
      core::natural_sort(labels);
      std::string listed;
      for (const auto& label : labels) listed += (listed.empty() ? "'" : ", '") + label + "'";
      throw AddonError(fmt::format("File '{}' has no series '{}'. Available: [{}]",
                                   file_name_of(ref), wanted, listed));
    });
  });
  m.def("file_is_lazy", [](RefPtr ref) {
    return on_ui("addon_file_is_lazy", [ref] { return file_data(ref)->is_lazy(); });
  });
  m.def("file_column_names", [](RefPtr ref) {
    return on_ui("addon_file_columns", [ref] { return files::model_columns(*file_data(ref)); });
  });
  m.def("file_time", [](RefPtr ref) {
    auto model = on_ui("addon_file_time", [ref] { return file_data(ref); });
    data::ColumnPtr time;
    {
      py::gil_scoped_release release;
      time = model->time_seconds();
    }
    return column_array(time);
  });
  m.def("series_name", [](RefPtr ref) {
    return on_ui("addon_series_name", [ref] { return channel_name_of(ref); });
  });
  m.def("series_xy", [](RefPtr ref) {
    auto source = on_ui("addon_series_source", [ref] {
      const files::ChannelRef& channel = channel_of(ref);
      return ColumnSource{files::file_store().get(channel.file), channel.column};
    });
    data::ColumnPtr x, y;
    {
      // A lazy file reads the column from disk here, on the add-on's thread.
      py::gil_scoped_release release;
      x = source.model->time_seconds();
      y = source.model->column(source.column);
    }
    return py::make_tuple(column_array(x), column_array(y));
  });
  m.def("rename_series", [](RefPtr ref, std::string name) {
    on_ui("addon_rename_series", [ref, name] {
      const files::ChannelRef& channel = channel_of(ref);
      // A file's series are found by name: two of one name would leave either found.
      const document::File& record = model().file(channel.file);
      for (const auto& column : record.columns)
        if (column != channel.column && record.channel_name(column) == name)
          throw AddonError(
              fmt::format("'{}' already has a series named '{}'", record.filename, name));
      model().rename_channel(channel.file, channel.column, name);
      wake();
    });
  });
  m.def("add_series", [](RefPtr ref, std::string name,
                         py::array_t<double, py::array::c_style | py::array::forcecast> y) {
    std::vector<double> values(y.data(), y.data() + y.size());
    return on_ui("addon_add_series", [ref, name, values = std::move(values)]() mutable {
      const auto data = file_data(ref);
      if (data->live_stream)
        throw AddonError(fmt::format(
            "Cannot add a series to '{}' (a live stream's file is rebuilt from the stream)",
            file_name_of(ref)));
      const document::Id file = file_uid_of(ref);
      auto time = data->time_seconds();
      auto channel = files::prepare_channel(*data, name, time->float64(), std::move(values));
      files::add_column(file, channel);
      wake();
      const auto& columns = model().file(file).columns;
      if (std::find(columns.begin(), columns.end(), channel.name) != columns.end())
        return channel_ref({file, channel.name});
      throw AddonError(
          fmt::format("Series '{}' was not added to '{}'", channel.name, file_name_of(ref)));
    });
  });
  m.def("create_file",
        [](std::string name, std::map<std::string, py::array_t<double, py::array::c_style>> columns,
           py::array_t<double, py::array::c_style> index) {
          std::vector<std::string> names;
          for (const auto& [column, _] : columns) names.push_back(column);
          core::natural_sort(names);
          std::vector<data::Field> fields{
              {std::string(data::index_column_name),
               data::make_column(std::vector<double>(index.data(), index.data() + index.size()))}};
          for (const auto& column : names) {
            const auto& values = columns.at(column);
            fields.push_back({column, data::make_column(std::vector<double>(
                                          values.data(), values.data() + values.size()))});
          }
          auto model = std::make_shared<files::FileModel>();
          model->df = std::make_shared<data::Dataset>(std::move(fields));
          return on_ui("addon_create_file", [name, model = files::FileModelPtr(model)] {
            const document::Id file = files::open_file(name, model);
            wake();
            return file_ref(file);
          });
        });
  m.def("load_file", [](py::object path_object) {
    const std::filesystem::path path = core::path_from_utf8(text_of(path_object));
    std::vector<loaders::LoadedDataset> datasets;
    {
      py::gil_scoped_release release;
      datasets = loaders::load_single_file(path);
    }
    if (datasets.empty())
      throw AddonError("Could not load file (unsupported or empty): " + path.string());
    return on_ui("addon_load_file", [datasets] {
      const document::Id last = loaders::open_datasets(datasets).back();
      wake();
      return file_ref(last);
    });
  });
  m.def("export_file", [](RefPtr ref, py::object path_object) {
    const std::filesystem::path path = core::path_from_utf8(text_of(path_object));
    struct Export {
      files::FileModelPtr model;
      std::vector<std::pair<std::string, std::string>> columns;
      std::string label;
    };
    auto job = on_ui("addon_export_source", [ref] {
      const document::Id file = file_uid_of(ref);
      const document::File& record = model().file(file);
      Export job{file_data(ref), {}, file_name_of(ref)};
      for (const auto& channel : plotting::file_channels(file))
        job.columns.emplace_back(channel.column, record.channel_name(channel.column));
      return job;
    });
    if (job.columns.empty())
      throw AddonError(fmt::format("File '{}' has no series to export", job.label));
    py::gil_scoped_release release;
    loaders::export_file_data(*job.model, job.columns, path);
  });
  m.def("close_file", [](RefPtr ref) {
    on_ui("addon_close_file", [ref] {
      try {
        files::close_files_by_user(std::vector{file_uid_of(ref)});
      } catch (const AddonError&) {
        throw;
      } catch (const std::exception& error) {
        core::debug_logger().error(fmt::format("Error closing file: {}", error.what()));
      }
      wake();
    });
  });
}

// --- books and plot tabs ---

// The book records add-ons see, in the document's order.
std::vector<document::Id> listed_books() {
  const auto bar = book_bar();
  std::vector<document::Id> books;
  for (const document::Book& book : model().document().plot_books)
    if (book_listed(book.uid, bar.get())) books.push_back(book.uid);
  return books;
}

// The selected book's record; none without books.
document::Id active_book() {
  auto bar = book_bar();
  auto selected = bar ? bar->selected() : nullptr;
  return selected ? plotting::book_uid(*selected) : 0;
}

// The plot tab records of a book that add-ons see, in its order.
std::vector<document::Id> tabs_of_book(document::Id book) {
  std::vector<document::Id> tabs;
  if (const auto& plots = model().book(book).plots)
    for (const document::Tab& tab : *plots)
      if (tab_listed(tab.uid)) tabs.push_back(tab.uid);
  return tabs;
}

// The cell records of a plot's tab record, in the order of its grid (with_cells restored them).
const std::vector<document::Cell>& cell_records(const RefPtr& tab) {
  return model().tab(tab_uid_of(tab)).grid->plots;
}

std::shared_ptr<plotting::PlotTab> add_plot_tab(const std::shared_ptr<gui::Tab>& book) {
  auto subplots = plotting::bound_tabs_of_book(plotting::book_uid(*book));
  if (subplots.size() == 1 && !plotting::is_other_series_in_plot(*subplots.front()))
    return subplots.front();
  const auto* data = std::any_cast<plotting::BookTabData>(&book->user_data);
  if (!data || !data->on_add_plot)
    throw AddonError("This book cannot create plots (no on_add_plot callback)");
  auto plot = data->on_add_plot();
  if (!plot) throw AddonError("Plot creation failed");
  return plot;
}

// A record's name as the program shows it: without the "##" suffix that keeps labels apart.
std::string shown_name(std::string_view name) { return std::string(gui::visible_part(name)); }

void define_books(py::module_& m) {
  m.def("add_book", [](std::optional<std::string> name) {
    auto tab = on_ui("addon_add_book", [name] {
      const auto& add_book = core::app().services<AdapterServices>().add_book;
      auto tab = add_book ? add_book(name) : nullptr;
      if (!tab) throw AddonError("Book creation is not available (app not fully initialised)");
      wake();
      return book_ref(plotting::book_uid(*tab));
    });
    activate(tab);
    return tab;
  });
  m.def("active_book",
        [] { return on_ui("addon_active_book", [] { return book_ref(active_book()); }); });
  // The books add-ons see; with no window, where no book is selected, the way to the records.
  m.def("list_books", [] {
    return on_ui("addon_list_books", [] {
      std::vector<RefPtr> refs;
      for (const document::Id book : listed_books()) refs.push_back(book_ref(book));
      return refs;
    });
  });
  m.def("book_name", [](RefPtr ref) {
    return on_ui("addon_book_name",
                 [ref] { return shown_name(model().book(book_uid_of(ref)).name); });
  });
  m.def("rename_book", [](RefPtr ref, py::object name) {
    const std::string text = py::str(name);
    on_ui("addon_rename_book", [ref, text] {
      model().rename_book(book_uid_of(ref), text);
      core::workspace_state().mark_dirty();
      wake();
    });
  });
  m.def("add_plot", [](RefPtr ref, py::object name) {
    const std::optional<std::string> label =
        py::bool_(name) ? std::optional<std::string>(py::str(name)) : std::nullopt;
    auto subplot = on_ui("addon_add_plot", [ref, label] {
      auto subplot = add_plot_tab(tab_of(ref));
      if (label) model().rename_tab(subplot->record_uid(), *label);
      wake();
      return tab_ref(subplot->record_uid());
    });
    activate(ref);
    activate(subplot);
    return subplot;
  });
  m.def("book_subplots", [](RefPtr ref) {
    return on_ui("addon_book_subplots", [ref] {
      std::vector<RefPtr> refs;
      for (const document::Id tab : tabs_of_book(book_uid_of(ref))) refs.push_back(tab_ref(tab));
      return refs;
    });
  });
  m.def("active_subplot", [] {
    return on_ui("addon_active_subplot", []() -> RefPtr {
      auto book = plotting::bound_book(active_book());
      auto plot_bar = book ? plotting::plot_tab_bar_of(*book) : nullptr;
      auto plot_tab = plot_bar ? plot_bar->selected() : nullptr;
      auto subplot = plot_tab ? plotting::subplot_of(*plot_tab) : nullptr;
      return subplot ? tab_ref(subplot->record_uid()) : nullptr;
    });
  });
  m.def("subplot_default_plot", [](RefPtr ref) {
    with_cells(ref);
    return on_ui("addon_default_plot", [ref] {
      const auto& cells = cell_records(ref);
      return cells.empty() ? nullptr : cell_ref(cells.front().uid);
    });
  });
  m.def("subplot_tab", [](RefPtr ref) {
    return on_ui("addon_subplot_tab", [ref] { return tab_ref(tab_uid_of(ref)); });
  });
  m.def("plot_name", [](RefPtr ref) {
    return on_ui("addon_plot_name",
                 [ref] { return shown_name(model().tab(tab_uid_of(ref)).name); });
  });
  m.def("rename_plot", [](RefPtr ref, py::object name) {
    const std::string text = py::str(name);
    on_ui("addon_rename_plot", [ref, text] {
      const document::Id tab = tab_uid_of(ref);
      dispatch_on<plotting::RenamePlotCommand>(tab, tab, text);
    });
  });
  m.def("set_subplot_grid", [](RefPtr ref, std::optional<int> rows, std::optional<int> cols) {
    on_ui("addon_set_grid", [ref, rows, cols] {
      if (rows && *rows > plot::kMaxSubplotRows)
        throw AddonError(fmt::format("rows must be <= {}, got {}", plot::kMaxSubplotRows, *rows));
      if (cols && *cols > plot::kMaxSubplotCols)
        throw AddonError(fmt::format("cols must be <= {}, got {}", plot::kMaxSubplotCols, *cols));
      const document::Id tab = tab_uid_of(ref);
      dispatch_on<plotting::SetGridCommand>(tab, tab, rows, cols);
    });
  });
  m.def("subplot_plot_at", [](RefPtr ref, py::int_ index_object) {
    const long index = index_object.cast<long>();
    with_cells(ref);
    return on_ui("addon_plot_at", [ref, index] {
      const auto& cells = cell_records(ref);
      if (index < 0 || index >= static_cast<long>(cells.size()))
        throw AddonError(fmt::format("Plot cell {} is out of range (subplot has {} cells)", index,
                                     cells.size()));
      return cell_ref(cells[static_cast<std::size_t>(index)].uid);
    });
  });
  m.def("subplot_visible_plots", [](RefPtr ref) {
    with_cells(ref);
    return on_ui("addon_visible_plots", [ref] {
      const document::Grid& grid = *model().tab(tab_uid_of(ref)).grid;
      const auto shown =
          std::min(static_cast<std::size_t>(grid.rows * grid.cols), grid.plots.size());
      std::vector<RefPtr> refs;
      for (std::size_t i = 0; i < shown; ++i) refs.push_back(cell_ref(grid.plots[i].uid));
      return refs;
    });
  });
  const auto replay = [](bool is_undo) {
    return [is_undo](RefPtr ref) {
      return on_ui(is_undo ? "addon_undo" : "addon_redo", [ref, is_undo] {
        const document::Id tab = tab_uid_of(ref);
        const bool done = is_undo ? commands::bus().undo(tab) : commands::bus().redo(tab);
        wake();
        return done;
      });
    };
  };
  m.def("undo_plot", replay(true));
  m.def("redo_plot", replay(false));
  m.def("close_tab", [](RefPtr ref) {
    auto bar = on_ui("addon_close_tab", [ref] {
      auto tab = tab_of(ref);
      if (!plotting::is_plot_tab(*tab) && listed_books().size() <= 1)
        throw AddonError("Cannot close the last book");
      std::weak_ptr<gui::TabBar> bar = bar_showing(*tab);
      plotting::close_tab(*tab);
      wake();
      return bar;
    });
    // The bar shows another tab from the next frame on.
    settle([bar] {
      auto tabs = bar.lock();
      return !tabs || tabs->selected() != nullptr;
    });
  });
}

// --- cell titles, labels and legend ---

// The live document's record of a cell.
const document::Cell& cell_record(const RefPtr& ref) { return model().cell(cell_uid_of(ref)); }

// A command on a cell's record, one undo step of the plot tab `tab` names.
template <class C, class... Args>
std::any dispatch_on_cell(const RefPtr& tab, const RefPtr& cell, Args&&... args) {
  const document::Id tab_uid = tab_uid_of(tab);
  return dispatch_on<C>(tab_uid, cell_uid_of(cell), std::forward<Args>(args)...);
}

void define_labels(py::module_& m) {
  m.def("plot_title", [](RefPtr ref) {
    return on_ui("addon_plot_title", [ref] { return document::title_of(cell_record(ref)); });
  });
  const auto axis_label = [](document::Axis axis) {
    return [axis](RefPtr ref) {
      return on_ui("addon_axis_label",
                   [ref, axis] { return document::axis_label(cell_record(ref), axis); });
    };
  };
  m.def("plot_x_label", axis_label(document::Axis::x));
  m.def("plot_y_label", axis_label(document::Axis::y1));
  m.def("plot_y2_label", axis_label(document::Axis::y2));
  m.def("set_plot_title", [](RefPtr tab, RefPtr cell, py::object title) {
    const std::string text = py::str(title);
    on_ui("addon_set_title",
          [=] { dispatch_on_cell<plotting::SetPlotTitleCommand>(tab, cell, text); });
  });
  m.def("set_plot_x_label", [](RefPtr tab, RefPtr cell, py::object label) {
    const std::string text = py::str(label);
    on_ui("addon_set_x_label",
          [=] { dispatch_on_cell<plotting::SetXLabelCommand>(tab, cell, text); });
  });
  const auto set_y_label = [](bool secondary) {
    return [secondary](RefPtr tab, RefPtr cell, py::object label) {
      const std::string text = py::str(label);
      on_ui("addon_set_y_label",
            [=] { dispatch_on_cell<plotting::SetYLabelCommand>(tab, cell, text, secondary); });
    };
  };
  m.def("set_plot_y_label", set_y_label(false));
  m.def("set_plot_y2_label", set_y_label(true));
  m.def("legend_visible", [](RefPtr ref) {
    return on_ui("addon_legend_visible",
                 [ref] { return document::legend_visible(cell_record(ref)); });
  });
  m.def("set_legend_visible", [](RefPtr tab, RefPtr cell, py::object visible) {
    const bool want = py::bool_(visible);
    on_ui("addon_set_legend", [=] {
      tab_uid_of(tab);
      if (document::legend_visible(cell_record(cell)) == want) return;
      dispatch_on_cell<plotting::SetLegendVisibleCommand>(tab, cell, want);
    });
  });
}

// --- plotted series ---

void define_lines(py::module_& m) {
  // A handle of a plot item names its record, which keeps its uid through undo and redo.
  m.def("live_item", [](RefPtr ref) { return ref; });
  // The series records of a cell, in their order.
  m.def("plot_lines", [](RefPtr tab, RefPtr cell) {
    return on_ui("addon_plot_lines", [tab, cell] {
      tab_uid_of(tab);
      const document::Id uid = cell_uid_of(cell);
      std::vector<RefPtr> refs;
      for (const document::Series& series : model().cell(uid).series)
        refs.push_back(series_ref(series.uid));
      return refs;
    });
  });
  m.def("plot_series", [](RefPtr tab, RefPtr cell, RefPtr row) {
    // The drop runs on the UI thread and finishes there later; the add-on waits for its end.
    auto done = std::make_shared<std::promise<RefPtr>>();
    auto finished = done->get_future();
    on_ui("addon_plot_series", [tab, cell, row, done] {
      auto subplot = subplot_of(tab);
      auto plot = cell_of(cell);
      const std::string label = channel_name_of(row);
      auto sources = plotting::series_sources({channel_of(row)});
      plotting::CellDropOptions options;
      options.on_done = [done, label](const plotting::SeriesItems& created) {
        const document::Id uid = created.empty() ? 0 : plotting::series_record_uid(*created.back());
        if (!uid)
          done->set_exception(std::make_exception_ptr(commands::CommandError(
              fmt::format("Plotting '{}' failed (no line was created)", label))));
        else
          done->set_value(series_ref(uid));
      };
      plotting::drop_series_on_cell(*subplot, *plot, std::move(sources), std::move(options));
      wake();
    });
    py::gil_scoped_release release;
    return finished.get();
  });
  m.def("plot_line_name", [](RefPtr ref) {
    return on_ui("addon_line_name", [ref] {
      // A label without a display name shows the text before its "##".
      return shown_name(document::display_name_of(held_series(ref)));
    });
  });
  m.def("plot_line_xy", [](RefPtr ref) {
    auto data = on_ui("addon_line_xy", [ref]() -> data::downsample::XYPtr {
      auto line = line_of(ref);
      if (auto draw_data = plotting::draw_data_of(*line))
        if (auto normal = draw_data->normal_series()) return normal;
      const auto& drawn = line->data();
      if (!drawn || drawn->x.size() != drawn->y.size())
        return std::make_shared<const data::downsample::XYData>(0);
      std::vector<float> y(drawn->y.begin(), drawn->y.end());
      return data::downsample::make_xy(drawn->x, y);
    });
    return py::make_tuple(read_only_array(data->x(), data), read_only_array(data->y(), data));
  });
  m.def("plot_line_transform", [](RefPtr ref) {
    auto values = on_ui("addon_line_transform", [ref] {
      const auto& record = held_series(ref);
      return record.transforms.value_or(plotting::TransformValues{});
    });
    py::dict result;
    for (const auto& [key, value] : plotting::changes_of(values)) result[py::str(key)] = value;
    py::dict ordered;
    for (const char* key : {"x_mult", "x_div", "x_add", "y_mult", "y_div", "y_add"})
      ordered[key] = result[key];
    return ordered;
  });
  m.def("transform_plot_line", [](RefPtr tab, RefPtr ref, py::kwargs factors) {
    plotting::TransformChanges changes;
    for (const auto& [key, value] : factors)
      changes[key.cast<std::string>()] =
          py::float_(py::reinterpret_borrow<py::object>(value)).cast<double>();
    const bool shown = on_ui("addon_transform_line", [=] {
      const document::Id tab_uid = tab_uid_of(tab);
      dispatch_on<plotting::TransformLineCommand>(tab_uid, series_uid_of(ref), std::nullopt,
                                                  changes);
      return plotting::bound_tab(tab_uid) != nullptr;
    });
    // On screen, the drawn data follows the factors once the tab's transforms land.
    if (shown) wait_for_transforms(tab);
  });
  m.def("fit_plot", [](RefPtr tab, RefPtr cell, bool fit_x) {
    on_ui("addon_fit_plot", [=] {
      auto plot = cell_of(cell);
      if (fit_x) {
        plotting::fit_axis(*plot, plot::AxisSlot::X1);
        subplot_of(tab)->sync_x_axes(*plot);
      }
      plotting::delayed_y_fit(*plot);
      wake();
    });
  });
  m.def("rename_plot_line", [](RefPtr tab, RefPtr ref, py::object name) {
    const std::string text = py::str(name);
    on_ui("addon_rename_line", [=] {
      const document::Id tab_uid = tab_uid_of(tab);
      dispatch_on<plotting::RenameLineCommand>(tab_uid, series_uid_of(ref), text);
    });
  });
  m.def("delete_plot_line", [](RefPtr tab, RefPtr ref) {
    on_ui("addon_delete_line",
          [=] { dispatch_on<plotting::DeleteLineCommand>(tab_uid_of(tab), series_uid_of(ref)); });
  });
  m.def("move_plot_line", [](RefPtr tab, RefPtr ref, RefPtr target) {
    // The record keeps its uid on its new cell, and the handle with it.
    return on_ui("addon_move_line", [=] {
      dispatch_on<plotting::MoveLineCommand>(tab_uid_of(tab), series_uid_of(ref),
                                             cell_uid_of(target));
      return ref;
    });
  });
  m.def("plot_line_type", [](RefPtr ref) {
    return on_ui("addon_line_type", [ref] {
      return std::string(document::series_type_key(held_series(ref).series_type));
    });
  });
  m.def("set_plot_line_type", [](RefPtr tab, RefPtr ref, std::string type) {
    // The record keeps its uid through the item's rebuild, and the handle with it.
    return on_ui("addon_set_line_type", [=] {
      const document::Id tab_uid = tab_uid_of(tab);
      const document::Id uid = series_uid_of(ref);
      if (document::series_type_key(model().series(uid).series_type) == type) return ref;
      dispatch_on<plotting::ChangeSeriesTypeCommand>(tab_uid, uid, type);
      return ref;
    });
  });
  m.def("plot_line_on_y2", [](RefPtr ref) {
    return on_ui("addon_line_on_y2", [ref] { return held_series(ref).y_axis2; });
  });
  m.def("set_plot_line_y2", [](RefPtr tab, RefPtr ref, py::object secondary) {
    const bool want = py::bool_(secondary);
    on_ui("addon_set_line_y2", [=] {
      const document::Id tab_uid = tab_uid_of(tab);
      const document::Id uid = series_uid_of(ref);
      if (model().series(uid).y_axis2 == want) return;
      dispatch_on<plotting::SetLineYAxisCommand>(tab_uid, uid, want);
    });
  });
  m.def("plot_line_visible", [](RefPtr ref) {
    return on_ui("addon_line_visible", [ref] { return held_series(ref).enabled; });
  });
  m.def("move_plot_line_by", [](RefPtr tab, RefPtr ref, int direction) {
    on_ui("addon_move_line_by", [=] {
      dispatch_on<plotting::ReorderLineCommand>(tab_uid_of(tab), series_uid_of(ref), direction);
    });
  });
  m.def(
      "move_plot_line_to_end",
      [](RefPtr tab, RefPtr ref, bool to_top) {
        on_ui("addon_move_line_to_end", [=] {
          dispatch_on<plotting::MoveLineToEndCommand>(tab_uid_of(tab), series_uid_of(ref), to_top);
        });
      },
      py::arg("subplot"), py::arg("line"), py::arg("to_top"));
  m.def(
      "hide_other_plot_lines",
      [](RefPtr tab, RefPtr ref, bool show_all) {
        on_ui("addon_hide_others", [=] {
          const document::Id tab_uid = tab_uid_of(tab);
          dispatch_on<plotting::HideOtherLinesCommand>(tab_uid, series_uid_of(ref), show_all);
        });
      },
      py::arg("subplot"), py::arg("line"), py::arg("show_all") = false);
  m.def("delete_other_plot_lines", [](RefPtr tab, RefPtr ref) {
    on_ui("addon_delete_others", [=] {
      dispatch_on<plotting::DeleteOtherLinesCommand>(tab_uid_of(tab), series_uid_of(ref));
    });
  });
}

// --- markup: text annotations and lines ---

// The handle of the record an add made, which has seen the record.
RefPtr created(const std::any& result) {
  const auto* uid = std::any_cast<document::Id>(&result);
  if (!uid || !*uid) throw commands::CommandError("The item was not created");
  auto ref = markup_ref(*uid);
  ref->last_seen = model().markup(*uid);
  return ref;
}

// The handles of one markup kind: the check of the record a handle names, its fields, and the
// edits of it.
struct MarkupHandles {
  std::string_view kind;
  const char* what;

  // The uid of the record a handle names, checked to be there and of this kind.
  document::Id uid_of(const RefPtr& ref) const {
    if (!ref || ref->kind != Ref::Record::markup || !model().holds_markup(ref->record) ||
        model().markup(ref->record).kind != kind)
      gone(what);
    return ref->record;
  }
  // The fields of the record, or of the record as last seen once it has gone.
  const document::Json& fields_of(const RefPtr& ref) const {
    if (ref && ref->kind == Ref::Record::markup && !model().holds_markup(ref->record) &&
        ref->last_seen && ref->last_seen->kind == kind)
      return ref->last_seen->fields;
    remember(ref);
    return ref->last_seen->fields;
  }
  // An edit of the record `ref` names, one undo step of the plot tab `tab` names.
  template <class C, class... Args>
  void dispatch_on_record(const RefPtr& tab, const RefPtr& ref, Args&&... args) const {
    const document::Id tab_uid = tab_uid_of(tab);
    dispatch_on<C>(tab_uid, uid_of(ref), std::forward<Args>(args)...);
    remember(ref);
  }
  // A delete names the cell the handle came from, which must still be there.
  template <class C>
  void dispatch_delete(const RefPtr& tab, const RefPtr& cell, const RefPtr& ref) const {
    const document::Id tab_uid = tab_uid_of(tab);
    cell_uid_of(cell);
    remember(ref);
    dispatch_on<C>(tab_uid, ref->record);
  }
  // Keeps the record `ref` names, checked to be there, as last seen.
  void remember(const RefPtr& ref) const { ref->last_seen = model().markup(uid_of(ref)); }
};

constexpr MarkupHandles text_handles{plotting::text_point_kind, "text annotation"};
constexpr MarkupHandles vline_handles{plotting::vline_kind, "vertical line"};
constexpr MarkupHandles hline_handles{plotting::hline_kind, "horizontal line"};
constexpr MarkupHandles linked_handles{plotting::linked_vline_kind, "linked line"};

void define_markup(py::module_& m) {
  m.def(
      "add_text_annotation",
      [](RefPtr tab, RefPtr cell, std::string text, double x, double y,
         std::optional<std::vector<double>> color) {
        std::optional<plot::Rgba> rgba;
        if (color) {
          if (color->size() != 4)
            throw AddonError("color must be an RGBA tuple of four values from 0 to 255");
          const auto channel = [&color](std::size_t i) {
            return static_cast<int>(std::clamp((*color)[i], 0.0, 255.0));
          };
          rgba = plot::Rgba{channel(0), channel(1), channel(2), channel(3)};
        }
        return on_ui("addon_add_text", [=] {
          return created(
              dispatch_on_cell<plotting::AddTextAnnotationCommand>(tab, cell, text, x, y, rgba));
        });
      },
      py::arg("subplot"), py::arg("plot_widget"), py::arg("text"), py::arg("x"), py::arg("y"),
      py::arg("color") = py::none());
  m.def("move_text_annotation", [](RefPtr tab, RefPtr ref, double x, double y) {
    on_ui("addon_move_text", [=] {
      text_handles.dispatch_on_record<plotting::MoveTextAnnotationCommand>(tab, ref, x, y);
    });
  });
  m.def("edit_text_annotation", [](RefPtr tab, RefPtr ref, std::string text) {
    on_ui("addon_edit_text", [=] {
      text_handles.dispatch_on_record<plotting::EditTextAnnotationCommand>(tab, ref, text);
    });
  });
  m.def("delete_text_annotation", [](RefPtr tab, RefPtr cell, RefPtr ref) {
    on_ui("addon_delete_text", [=] {
      text_handles.dispatch_delete<plotting::DeleteTextAnnotationCommand>(tab, cell, ref);
    });
  });
  m.def("text_annotation_state", [](RefPtr ref) {
    auto [text, x, y] = on_ui("addon_text_state", [ref] {
      const auto& fields = text_handles.fields_of(ref);
      return std::tuple{fields.value("text", std::string()), fields.value("x", 0.0),
                        fields.value("y", 0.0)};
    });
    return py::make_tuple(text, x, y);
  });
  m.def("add_vline", [](RefPtr tab, RefPtr cell, double x) {
    return on_ui("addon_add_vline", [=] {
      return created(dispatch_on_cell<plotting::AddVLineCommand>(tab, cell, x));
    });
  });
  m.def("move_vline", [](RefPtr tab, RefPtr ref, double x) {
    on_ui("addon_move_vline",
          [=] { vline_handles.dispatch_on_record<plotting::MoveVLineCommand>(tab, ref, x); });
  });
  m.def("delete_vline", [](RefPtr tab, RefPtr cell, RefPtr ref) {
    on_ui("addon_delete_vline",
          [=] { vline_handles.dispatch_delete<plotting::DeleteVLineCommand>(tab, cell, ref); });
  });
  m.def("vline_x", [](RefPtr ref) {
    return on_ui("addon_vline_x",
                 [ref] { return vline_handles.fields_of(ref).value("x_position", 0.0); });
  });
  m.def("add_hline", [](RefPtr tab, RefPtr cell, double y) {
    return on_ui("addon_add_hline", [=] {
      return created(dispatch_on_cell<plotting::AddHLineCommand>(tab, cell, y));
    });
  });
  m.def("move_hline", [](RefPtr tab, RefPtr ref, double y) {
    on_ui("addon_move_hline",
          [=] { hline_handles.dispatch_on_record<plotting::MoveHLineCommand>(tab, ref, y); });
  });
  m.def("delete_hline", [](RefPtr tab, RefPtr cell, RefPtr ref) {
    on_ui("addon_delete_hline",
          [=] { hline_handles.dispatch_delete<plotting::DeleteHLineCommand>(tab, cell, ref); });
  });
  m.def("hline_y", [](RefPtr ref) {
    return on_ui("addon_hline_y",
                 [ref] { return hline_handles.fields_of(ref).value("y_position", 0.0); });
  });
  m.def("add_linked_vline", [](RefPtr tab, RefPtr cell, double x) {
    return on_ui("addon_add_linked_vline", [=] {
      return created(dispatch_on_cell<plotting::AddLinkedVLineCommand>(tab, cell, x));
    });
  });
  m.def("move_linked_vline", [](RefPtr tab, RefPtr ref, double x) {
    on_ui("addon_move_linked_vline", [=] {
      linked_handles.dispatch_on_record<plotting::MoveLinkedVLineCommand>(tab, ref, x);
    });
  });
  m.def("delete_linked_vline", [](RefPtr tab, RefPtr cell, RefPtr ref) {
    on_ui("addon_delete_linked_vline", [=] {
      linked_handles.dispatch_delete<plotting::DeleteLinkedVLineCommand>(tab, cell, ref);
    });
  });
  m.def("linked_vline_x", [](RefPtr ref) {
    return on_ui("addon_linked_vline_x",
                 [ref] { return linked_handles.fields_of(ref).value("x_position", 0.0); });
  });
}

// --- confidence bands ---

// The uid of a band's record, checked to be there.
document::Id band_uid_of(const RefPtr& ref) {
  if (!ref || ref->kind != Ref::Record::band || !model().holds_band(ref->record))
    gone("confidence band");
  return ref->record;
}

// The handle of a band item: its record's.
RefPtr ref_of_band(const plot::PlotSeries& band) {
  const auto record = plotting::band_record(band);
  if (!record || !record->record_uid) throw commands::CommandError("The item was not created");
  return band_ref(record->record_uid);
}

std::optional<double> optional_number(const py::object& value, const char* name) {
  if (value.is_none()) return std::nullopt;
  try {
    return py::float_(value).cast<double>();
  } catch (const py::error_already_set&) {
    throw py::value_error(
        fmt::format("{} must be a number, got {}", name, std::string(py::repr(value))));
  }
}

void define_bands(py::module_& m) {
  m.def(
      "add_confidence_band",
      [](RefPtr tab, RefPtr ref, py::object percentage, py::object start_time, py::object end_time,
         py::object absolute) {
        plotting::BandArgs args;
        args.percentage = *optional_number(percentage, "percentage");
        args.start_time = optional_number(start_time, "start_time");
        args.end_time = optional_number(end_time, "end_time");
        args.absolute = optional_number(absolute, "absolute");
        if (args.absolute) args.mode = std::string(plotting::kAbsoluteMode);
        return on_ui("addon_add_band", [=] {
          // The band's window comes from the view: the series and its tab must be shown.
          line_of(ref);
          subplot_of(tab);
          const auto result = dispatch_on<plotting::AddConfidenceBandCommand>(
              tab_uid_of(tab), series_uid_of(ref), args);
          const auto* uid = std::any_cast<document::Id>(&result);
          if (!uid || !*uid) throw commands::CommandError("The item was not created");
          return band_ref(*uid);
        });
      },
      py::arg("subplot"), py::arg("line"), py::arg("percentage") = 10.0,
      py::arg("start_time") = py::none(), py::arg("end_time") = py::none(),
      py::arg("absolute") = py::none());
  m.def("configure_confidence_band", [](RefPtr tab, RefPtr ref, py::kwargs changes) {
    plotting::BandValues values;
    for (const auto& [key, value] : changes) {
      const auto name = key.cast<std::string>();
      if (value.is_none())
        values[name] = std::monostate{};
      else if (py::isinstance<py::bool_>(value))
        values[name] = value.cast<bool>();
      else if (py::isinstance<py::str>(value))
        values[name] = value.cast<std::string>();
      else
        values[name] = py::float_(py::reinterpret_borrow<py::object>(value)).cast<double>();
    }
    on_ui("addon_configure_band", [=] {
      const document::Id tab_uid = tab_uid_of(tab);
      dispatch_on<plotting::ConfigureConfidenceBandCommand>(tab_uid, band_uid_of(ref), std::nullopt,
                                                            values);
    });
  });
  m.def("delete_confidence_band", [](RefPtr tab, RefPtr ref) {
    on_ui("addon_delete_band", [=] {
      const document::Id tab_uid = tab_uid_of(tab);
      dispatch_on<plotting::DeleteConfidenceBandCommand>(tab_uid, band_uid_of(ref));
    });
  });
  m.def("confidence_bands", [](RefPtr ref) {
    return on_ui("addon_bands", [ref] {
      std::vector<RefPtr> refs;
      for (const auto& band : plotting::confidence_bands_of(*line_of(ref)))
        refs.push_back(ref_of_band(*band));
      return refs;
    });
  });
  // The bands of a cell's record; with no window, where no series is drawn, the way to them.
  m.def("plot_bands", [](RefPtr cell) {
    return on_ui("addon_plot_bands", [cell] {
      std::vector<RefPtr> refs;
      // A record kept only for a save (one a load could not show) is no band of the cell.
      for (const document::Band& band : cell_record(cell).bands)
        if (!band.unreadable) refs.push_back(band_ref(band.uid));
      return refs;
    });
  });
  m.def("confidence_band_state", [](RefPtr ref) {
    auto params = on_ui("addon_band_state",
                        [ref] { return plotting::params_of(model().band(band_uid_of(ref))); });
    py::dict state;
    state["mode"] = params.mode;
    state["percentage"] = params.percentage;
    state["absolute"] = params.absolute ? py::object(py::float_(*params.absolute)) : py::none();
    state["start_time"] = params.start_time;
    state["end_time"] = params.end_time;
    state["mask_enabled"] = params.mask_enabled;
    return state;
  });
}

// --- query window and analysis modules ---

// A module's results as its entry lists them: numbers, texts and lists of records of numbers.
py::dict results_dict(const plotting::AnalysisOutput& output) {
  py::dict results;
  const auto& module = plotting::analysis_module(output.module_type);
  for (const auto& [name, value] : module.result_fields(output)) {
    if (const auto* number = std::get_if<double>(&value)) {
      results[py::str(name)] = *number;
    } else if (const auto* text = std::get_if<std::string>(&value)) {
      results[py::str(name)] = *text;
    } else {
      py::list list;
      for (const auto& numbers : std::get<std::vector<plotting::ResultNumbers>>(value)) {
        py::dict record;
        for (const auto& [key, number] : numbers) record[py::str(key)] = number;
        list.append(record);
      }
      results[py::str(name)] = list;
    }
  }
  return results;
}

// Analysis settings as the commands take them: none, flags, whole numbers, reals, texts and
// plotted series, named by their items. The series come as handles, whose items are found on
// the UI thread (`with_series_items`).
struct GivenAnalysisValues {
  plotting::AnalysisValues values;
  std::vector<std::pair<std::size_t, RefPtr>> series;  // the place of each series among values
};
GivenAnalysisValues analysis_values(const py::dict& given) {
  GivenAnalysisValues out;
  auto& values = out.values;
  for (const auto& [key, value] : given) {
    const auto name = key.cast<std::string>();
    if (value.is_none())
      values.emplace_back(name, std::monostate{});
    else if (py::isinstance<Ref>(value)) {
      out.series.emplace_back(values.size(), value.cast<RefPtr>());
      values.emplace_back(name, plotting::SeriesRef{});
    } else if (py::isinstance<py::bool_>(value))
      values.emplace_back(name, value.cast<bool>());
    else if (py::isinstance<py::int_>(value))
      values.emplace_back(name, value.cast<std::int64_t>());
    else if (py::isinstance<py::float_>(value))
      values.emplace_back(name, value.cast<double>());
    else
      values.emplace_back(name, std::string(py::str(value)));
  }
  return out;
}
// On the UI thread: the values with each series handle's record.
plotting::AnalysisValues with_series_records(GivenAnalysisValues given) {
  for (const auto& [at, ref] : given.series)
    given.values[at].second = plotting::SeriesRef{series_uid_of(ref)};
  return std::move(given.values);
}

// On the UI thread: the handle of an analysed series' record; one that names no record when the
// record is gone.
RefPtr analysed_series_ref(const plotting::SeriesRef& series) {
  auto ref = std::make_shared<Ref>();
  ref->kind = Ref::Record::series;
  ref->record = model().holds_series(series.uid) ? series.uid : 0;
  return ref;
}

// A stored analysis setting as the add-on sees it; a series comes back as its handle.
py::object analysis_value_object(const plotting::AnalysisValue& value, const RefPtr& series) {
  return std::visit(
      [&series](const auto& v) -> py::object {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          return py::none();
        } else if constexpr (std::is_same_v<V, plotting::SeriesRef>) {
          return py::cast(series);
        } else {
          return py::cast(v);
        }
      },
      value);
}

void define_analysis(py::module_& m) {
  m.def("add_query_rect", [](RefPtr tab, RefPtr cell, py::object x1, py::object y1, py::object x2,
                             py::object y2) {
    if (x1.equal(x2) || y1.equal(y2))
      throw commands::CommandError("Query window must span a non-zero area");
    const plotting::DataRect rect{py::float_(x1).cast<double>(), py::float_(y1).cast<double>(),
                                  py::float_(x2).cast<double>(), py::float_(y2).cast<double>()};
    return on_ui("addon_add_query", [=] {
      const auto made = dispatch(std::make_shared<plotting::AddQueryRectCommand>(
          subplot_of(tab)->record_uid(), cell_of(cell), rect));
      return ref_of(std::any_cast<std::shared_ptr<plotting::QueryRect>>(made));
    });
  });
  m.def("remove_query_rect", [](RefPtr tab, RefPtr cell) {
    on_ui("addon_remove_query", [=] {
      dispatch(std::make_shared<plotting::RemoveQueryRectCommand>(subplot_of(tab)->record_uid(),
                                                                  cell_of(cell)));
    });
  });
  m.def("query_rect_bounds", [](RefPtr cell) -> py::object {
    auto rect =
        on_ui("addon_query_bounds", [cell] { return plotting::query_rect_bounds(*cell_of(cell)); });
    if (!rect) return py::none();
    return py::make_tuple(rect->x1, rect->y1, rect->x2, rect->y2);
  });
  m.def("analysis_module_types", [] {
    const auto& modules = plotting::analysis_modules();
    py::tuple types(modules.size());
    for (std::size_t i = 0; i < modules.size(); ++i) types[i] = std::string(modules[i].kind);
    return types;
  });
  m.def("analysis_module", [](RefPtr cell) -> py::object {
    auto type = on_ui("addon_analysis_module", [cell]() -> std::optional<std::string> {
      const auto settings = plotting::record_settings(cell_record(cell));
      if (!settings.module_active()) return std::nullopt;
      return settings.module_type();
    });
    return type ? py::object(py::str(*type)) : py::none();
  });
  m.def("add_analysis_module", [](RefPtr tab, RefPtr cell, std::string type) {
    on_ui("addon_add_analysis",
          [=] { dispatch_on_cell<plotting::AddAnalysisModuleCommand>(tab, cell, type); });
  });
  m.def("remove_analysis_module", [](RefPtr tab, RefPtr cell) {
    on_ui("addon_remove_analysis",
          [=] { dispatch_on_cell<plotting::RemoveAnalysisModuleCommand>(tab, cell); });
  });
  m.def("set_stats_table", [](RefPtr tab, RefPtr cell, py::object wanted) {
    const bool show = py::bool_(wanted);
    on_ui("addon_stats_table",
          [=] { dispatch_on_cell<plotting::SetStatsTableCommand>(tab, cell, show); });
  });
  m.def("stats_table_visible", [](RefPtr cell) {
    return on_ui("addon_stats_visible", [cell] {
      const document::Cell& record = cell_record(cell);
      return plotting::record_settings(record).module_active() &&
             document::results_table_shown(record);
    });
  });
  m.def("configure_analysis", [](RefPtr tab, RefPtr cell, py::kwargs changes) {
    // `prev` is no field: it is what undo writes back (the values before a live gesture).
    std::optional<GivenAnalysisValues> given_prev;
    if (changes.contains("prev")) {
      given_prev = analysis_values(py::dict(changes["prev"]));
      PyDict_DelItemString(changes.ptr(), "prev");
    }
    const auto given = analysis_values(changes);
    on_ui("addon_configure_analysis", [=] {
      const auto values = with_series_records(given);
      std::optional<plotting::AnalysisValues> prev;
      if (given_prev) prev = with_series_records(*given_prev);
      dispatch_on_cell<plotting::ConfigureAnalysisCommand>(tab, cell, values, prev);
    });
  });
  m.def("analysis_config", [](RefPtr cell) {
    struct Config {
      plotting::AnalysisValues values;
      std::vector<RefPtr> series;  // the handle of each value that is a series
    };
    auto config = on_ui("addon_analysis_config", [cell] {
      const document::Id uid = cell_uid_of(cell);
      Config out{plotting::record_settings(model().cell(uid)).values(), {}};
      for (const auto& [key, value] : out.values) {
        const auto* series = std::get_if<plotting::SeriesRef>(&value);
        out.series.push_back(series ? analysed_series_ref(*series) : nullptr);
      }
      return out;
    });
    py::dict entries;
    for (std::size_t i = 0; i < config.values.size(); ++i)
      entries[py::str(config.values[i].first)] =
          analysis_value_object(config.values[i].second, config.series[i]);
    return entries;
  });
  m.def("analysis_results", [](RefPtr cell) {
    auto output = on_ui("addon_analysis_results", [cell] {
      auto& host = plotting::analysis_host(*cell_of(cell));
      host.flush_analysis();
      return host.analysis_results();
    });
    return output ? results_dict(*output) : py::dict();
  });
}

// --- templates ---

std::vector<std::string> template_names() {
  std::vector<std::string> names;
  for (const auto& path : templates::template_manager().list_templates())
    names.push_back(core::path_from_utf8(path).stem().string());
  return names;
}

// A template given as a path, a file name in the template folder or a saved template's name.
std::filesystem::path resolve_template(const std::string& given) {
  const std::filesystem::path as_path = core::path_from_utf8(given);
  if (std::filesystem::is_regular_file(as_path)) return as_path;
  const auto in_folder =
      templates::template_manager().template_dir() / core::path_from_utf8(given + ".yaml");
  if (std::filesystem::is_regular_file(in_folder)) return in_folder;
  for (const auto& path : templates::template_manager().list_templates())
    if (core::path_from_utf8(path).stem().string() == given) return core::path_from_utf8(path);
  // Each text as an add-on reads a text: in single quotes, its backslashes doubled.
  const auto quoted = [](const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out + "'";
  };
  std::string listed;
  for (const auto& name : template_names()) listed += (listed.empty() ? "" : ", ") + quoted(name);
  throw AddonError(fmt::format("Template not found: {}. Available: [{}]", quoted(given), listed));
}

void define_templates(py::module_& m) {
  m.def("list_template_names", [] {
    py::gil_scoped_release release;
    return template_names();
  });
  m.def("apply_template", [](RefPtr tab, py::object given) {
    const std::string name = py::str(given);
    std::filesystem::path path;
    {
      py::gil_scoped_release release;
      path = resolve_template(name);
    }
    with_cells(tab);
    on_ui("addon_apply_template", [tab, path] {
      const document::Id uid = tab_uid_of(tab);
      dispatch_on<templates::ApplyTemplateCommand>(uid, uid, path.string());
    });
  });
  m.def("clear_template", [](RefPtr tab) {
    with_cells(tab);
    on_ui("addon_clear_template", [tab] {
      const document::Id uid = tab_uid_of(tab);
      dispatch_on<templates::ClearTemplateCommand>(uid, uid);
    });
  });
  m.def("plot_file_with_template", [](RefPtr book, RefPtr file, py::object given) {
    const std::string name = py::str(given);
    std::filesystem::path path;
    {
      py::gil_scoped_release release;
      path = resolve_template(name);
    }
    auto done = std::make_shared<std::promise<void>>();
    auto dropped = done->get_future();
    auto subplot = on_ui("addon_plot_with_template", [book, file, path, done] {
      const document::Id uid = file_uid_of(file);
      auto subplot = add_plot_tab(tab_of(book));
      dispatch_on<templates::ApplyTemplateCommand>(subplot->record_uid(), subplot->record_uid(),
                                                   path.string());
      plotting::handle_sidebar_files_drop(*subplot, {uid}, [done] { done->set_value(); });
      wake();
      return tab_ref(subplot->record_uid());
    });
    {
      py::gil_scoped_release release;
      dropped.wait();
    }
    return subplot;
  });
}

// --- frame: logging, toasts, wake, threads, forms ---

FieldSpec field_spec(const py::dict& field) {
  FieldSpec spec;
  const auto text = [&field](const char* key) {
    return field.contains(key) ? field[key].cast<std::string>() : std::string();
  };
  spec.kind = text("kind");
  spec.label = text("label");
  spec.hint = text("hint");
  if (field.contains("value")) {
    py::object value = field["value"];
    if (py::isinstance<py::bool_>(value))
      spec.flag = value.cast<bool>();
    else if (py::isinstance<py::float_>(value))
      spec.number = value.cast<double>();
    else
      spec.text = value.cast<std::string>();
  }
  if (field.contains("multiline")) spec.flag = field["multiline"].cast<bool>();
  if (field.contains("horizontal")) spec.flag = field["horizontal"].cast<bool>();
  if (field.contains("step")) spec.step = field["step"].cast<double>();
  if (field.contains("options")) spec.options = field["options"].cast<std::vector<std::string>>();
  if (field.contains("selected")) spec.selected = field["selected"].cast<std::vector<bool>>();
  if (field.contains("height")) spec.height = field["height"].cast<float>();
  if (field.contains("wrap")) spec.wrap = field["wrap"].cast<float>();
  return spec;
}

py::object to_python(const FieldValue& value) {
  return std::visit(
      [](const auto& v) -> py::object {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>)
          return py::none();
        else
          return py::cast(v);
      },
      value);
}

void define_frame(py::module_& m) {
  m.def("addons_dir", [] { return (core::user_folder() / "addons").string(); });
  m.def("wake", &wake);
  m.def("has_context", [] { return gui::ui::installed() != nullptr; });
  m.def("log",
        [](const std::string& level, const std::string& category, const py::object& printed) {
          const std::string message = text_of(printed);
          py::gil_scoped_release release;
          const auto logger = core::get_logger(category);
          if (level == "error")
            logger.error(message);
          else if (level == "warning")
            logger.warning(message);
          else if (level == "debug")
            logger.debug(message);
          else
            logger.info(message);
        });
  m.def("toast", [](const std::string& kind, const py::object& text) {
    const std::string message = text_of(text);
    py::gil_scoped_release release;
    if (kind == "error")
      gui::show_error_notification(message);
    else if (kind == "success")
      gui::show_success_notification(message);
    else if (kind == "warning")
      gui::show_warning_notification(message);
    else
      gui::show_info_notification(message);
  });
  // A crash in native code (ctypes, an extension) names the add-ons that were running.
  m.def("begin_crash_note",
        [](const std::string& text) { return platform::begin_crash_note(text); });
  m.def("end_crash_note", &platform::end_crash_note);
  // The system's name of the calling thread, which the crash log heads its stack with.
  m.def("name_thread", [](const std::string& name) { platform::set_current_thread_name(name); });
  m.def("async_raise", [](unsigned long thread_id, py::object exception_type) {
    return PyThreadState_SetAsyncExc(thread_id, exception_type.ptr());
  });
  m.def("show_form",
        [](const std::string& title, py::list fields, const std::string& ok_label,
           const std::string& cancel_label, bool show_cancel, int width, int height) -> py::object {
          FormSpec spec{title, {}, ok_label, cancel_label, show_cancel, width, height};
          for (const auto& field : fields)
            spec.fields.push_back(field_spec(py::reinterpret_borrow<py::dict>(field)));
          std::optional<std::vector<FieldValue>> answer;
          {
            py::gil_scoped_release release;
            answer = show_form(std::move(spec));
          }
          if (!answer) return py::none();
          py::list values;
          for (const auto& value : *answer) values.append(to_python(value));
          return values;
        });
}

// The module's CommandError type, kept for the error translator (a plain function).
PyObject* command_error_type = nullptr;

void translate_errors() {
  py::register_exception_translator([](std::exception_ptr failure) {
    const auto raise_api = [](const char* name, const char* message) {
      py::object type = py::module_::import("api.errors").attr(name);
      PyErr_SetObject(type.ptr(), python_text(message).ptr());
    };
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const AddonError& error) {
      raise_api("AddonError", error.what());
    } catch (const commands::CommandError& error) {
      PyErr_SetObject(command_error_type, python_text(error.what()).ptr());
    } catch (const gui::QueueStopped&) {
      raise_api("TrazzoAPIError", "Trazzo is quitting");
    } catch (const py::builtin_exception& error) {
      error.set_error();
    } catch (const std::exception& error) {
      raise_api("TrazzoAPIError", error.what());
    }
  });
}

}  // namespace

PyObject* init_trazzo_module() {
  static py::module_::module_def definition;
  auto m = py::module_::create_extension_module("_trazzo", "The program's side of the add-on API.",
                                                &definition);
  py::class_<Ref, RefPtr>(m, "Ref").def("__repr__", [](const Ref& ref) {
    return ref.kind == Ref::Record::series ? fmt::format("<Trazzo plotted series {}>", ref.record)
                                           : std::string("<Trazzo object>");
  });
  auto command_error = py::exception<commands::CommandError>(m, "CommandError");
  command_error.attr("__module__") = "commands.errors";
  command_error_type = command_error.ptr();
  translate_errors();
  define_frame(m);
  define_files(m);
  define_books(m);
  define_labels(m);
  define_lines(m);
  define_markup(m);
  define_bands(m);
  define_analysis(m);
  define_templates(m);
  return m.release().ptr();
}

}  // namespace trazzo::addons
