#include "tracefold/reader/curvo_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <type_traits>

#include "core/logging.hpp"
#include "core/read_stop.hpp"
#include "core/utf8.hpp"
#include "core/utf8_path.hpp"

namespace trazzo::tracefold::reader {

namespace {

const core::Logger& logger() {
  static const core::Logger instance = core::get_logger("CURVO");
  return instance;
}

// A filled handle table that is closed when it goes out of scope.
template <class Table, RecordFileStatus (*Close)(Table*)>
class Scoped {
 public:
  Scoped() = default;
  Scoped(Scoped&& other) noexcept : t(other.t) { other.t.handle = nullptr; }
  Scoped& operator=(Scoped&& other) noexcept {
    if (this != &other) {
      Close(&t);
      t = other.t;
      other.t.handle = nullptr;
    }
    return *this;
  }
  ~Scoped() { Close(&t); }
  Table t{};
};

using Call = Scoped<RecordFileCallHandle, RecordFileCallHandle_close>;
using Run = Scoped<RecordFileRunHandle, RecordFileRunHandle_close>;
using Trace = Scoped<RecordFileTraceHandle, RecordFileTraceHandle_close>;
using VarList = Scoped<RecordFileVariableListHandle, RecordFileVariableListHandle_close>;

[[noreturn]] void fail(const std::string& what, const char* operation, RecordFileStatus status) {
  throw CurvoError(what + ": " + operation + " failed (" + std::to_string(status) + ")");
}

void check(RecordFileStatus status, const char* what, const char* operation) {
  if (status != RECORD_FILE_OK) fail(what, operation, status);
}

Run run_at(CurvoFile& file, int index) {
  RecordFileHandle& f = file.table();
  int32_t count = 0;
  check(f.getRunCount(&f, &count), "File", "getRunCount");
  if (index >= count || index < -count) throw CurvoError("Index out of range");
  Run run;
  check(f.getRun(&f, index < 0 ? index + count : index, &run.t), "File", "getRun");
  return run;
}

Call root_of(CurvoFile& file) {
  Call root;
  check(file.table().getRoot(&file.table(), &root.t), "File", "getRoot");
  return root;
}

Call node_at(CurvoFile& file, const CallPath& path) {
  Call node = root_of(file);
  for (const int position : path) {
    int32_t count = 0;
    check(node.t.getCallCount(&node.t, &count), "Call", "getCallCount");
    if (position >= count || position < -count) throw CurvoError("Index out of range");
    Call child;
    check(node.t.getCall(&node.t, position < 0 ? position + count : position, &child.t), "Call",
          "getCall");
    node = std::move(child);
  }
  return node;
}

std::optional<std::string> text_variable(RecordFileCallHandle& call, const char* name) {
  VarList vars;
  if (call.getVariableList(&call, &vars.t) != RECORD_FILE_OK) return std::nullopt;
  int32_t type = 0;
  int64_t length = 0;
  if (vars.t.getVariableTypeA(&vars.t, name, &type) != RECORD_FILE_OK ||
      vars.t.getVariableLengthA(&vars.t, name, &length) != RECORD_FILE_OK || length < 0)
    return std::nullopt;
  if (type == 128) {
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    if (vars.t.getVariableA(&vars.t, name, text.data(), text.size(), 128) != RECORD_FILE_OK)
      return std::nullopt;
    text.resize(std::strlen(text.c_str()));
    return text;
  }
  if (type == 129) {
    std::u16string wide(static_cast<std::size_t>(length) / 2 + 1, u'\0');
    if (vars.t.getVariableA(&vars.t, name, wide.data(), 2 * wide.size(), 129) != RECORD_FILE_OK)
      return std::nullopt;
    std::string text;
    for (std::size_t i = 0; i < wide.size() && wide[i]; ++i) {
      char32_t c = wide[i];
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
          wide[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        c = 0xFFFD;
      }
      core::append_utf8(text, c);
    }
    return text;
  }
  return std::nullopt;
}

// Values asked of the library at once: a read of a long trace looks at the read stop between
// such blocks.
constexpr std::size_t values_per_read = std::size_t{1} << 20;

// Every sample of a trace, converted to T.
template <class T>
std::vector<T> samples(RecordFileTraceHandle& trace) {
  int32_t type = 0;
  uint64_t size = 0;
  check(trace.getDataType(&trace, &type), "Trace", "getDataType");
  check(trace.getSize(&trace, &size), "Trace", "getSize");
  std::vector<T> out;
  if (size == 0) return out;
  auto read_all = [&](auto element, uint32_t requested) {
    using E = decltype(element);
    // Values stored as T are read straight into the column, others converted once read.
    std::vector<E> converted;
    std::vector<E>* into = &converted;
    if constexpr (std::is_same_v<E, T>) into = &out;
    std::vector<E>& raw = *into;
    raw.resize(static_cast<std::size_t>(size));
    check(trace.seek(&trace, 0, 0), "Trace", "seek");
    const core::ReadStop* stop = core::current_read_stop();
    std::size_t done = 0;
    while (done < raw.size()) {
      core::check_read_stop(stop);
      const int32_t want =
          static_cast<int32_t>(std::min<std::size_t>(raw.size() - done, values_per_read));
      int32_t got = 0;
      check(trace.readValues(&trace, raw.data() + done, sizeof(E), requested, want, &got), "Trace",
            "readValues");
      // A trace holding fewer values than its size says: stop instead of looping.
      if (got <= 0)
        throw CurvoError("Trace: readValues read no value with " +
                         std::to_string(raw.size() - done) + " values left");
      done += static_cast<std::size_t>(got);
    }
    if constexpr (!std::is_same_v<E, T>) out.assign(raw.begin(), raw.end());
  };
  switch (type) {
    case 1:
    case 2:
      read_all(uint8_t{}, 2);
      break;
    case 8:
      read_all(uint8_t{}, 8);
      break;
    case 9:
      read_all(uint16_t{}, 9);
      break;
    case 16:
      read_all(int16_t{}, 16);
      break;
    case 17:
      read_all(uint16_t{}, 17);
      break;
    case 18:
      read_all(int32_t{}, 18);
      break;
    case 19:
      read_all(uint32_t{}, 19);
      break;
    case 20:
      read_all(int32_t{}, 20);
      break;
    case 21:
      read_all(uint32_t{}, 21);
      break;
    case 32:
      read_all(float{}, 32);
      break;
    case 33:
      read_all(double{}, 33);
      break;
    default:
      throw CurvoError("Unsupported Type: " + std::to_string(type));
  }
  return out;
}

struct Found {
  CallPath path;
  std::string description;
  Trace trace;
};

// The library's status, then why it could not open `path` as far as can be told from outside
// it: it reports one status for every failure.
std::string open_failure(RecordFileStatus status, const std::filesystem::path& path) {
  const auto failed = [status](const std::string& why) {
    return "Open failed: " + std::to_string(status) + " (" + why + ")";
  };
  std::error_code error;
  const auto file = std::filesystem::status(path, error);
  if (!std::filesystem::exists(file)) return failed("no such file");
  if (error) return failed(error.message());
  if (!std::filesystem::is_regular_file(file)) return failed("not a regular file");
  errno = 0;
  if (!std::ifstream(path, std::ios::binary)) return failed(std::strerror(errno ? errno : EIO));
  return failed("not a result file, or a damaged one");
}

std::filesystem::path absolute_path(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path absolute =
      std::filesystem::weakly_canonical(std::filesystem::absolute(path), error);
  return error ? std::filesystem::absolute(path) : absolute;
}

}  // namespace

std::recursive_mutex& curvo_lock() {
  static std::recursive_mutex lock;
  return lock;
}

CurvoFile::CurvoFile(const std::filesystem::path& path) : lock_(curvo_lock()) {
  const std::filesystem::path absolute = absolute_path(path);
  const RecordFileStatus status = OpenRecordFileHandleA(
      core::utf8_path(absolute).c_str(), RECORD_FILE_OPEN_READ_ONLY, nullptr, &table_);
  if (status != RECORD_FILE_OK) throw CurvoError(open_failure(status, absolute));
}

CurvoFile::CurvoFile(const std::filesystem::path& path, platform::TakenBytes* taken)
    : lock_(curvo_lock()) {
  if (!taken) throw CurvoError(open_failure(RECORD_FILE_FAILED, absolute_path(path)));
  source_ = {taken, taken->size(), [](void* context, void* out, uint64_t length, uint64_t offset) {
               auto& bytes = *static_cast<platform::TakenBytes*>(context);
               const std::size_t at = std::min<uint64_t>(offset, bytes.size());
               return static_cast<int64_t>(
                   bytes.copy(at, at + std::min<uint64_t>(length, bytes.size() - at),
                              static_cast<std::uint8_t*>(out)));
             }};
  const RecordFileStatus status = OpenRecordFileHandleSource(&source_, &table_);
  if (status != RECORD_FILE_OK) throw CurvoError(open_failure(status, absolute_path(path)));
}

CurvoFile::~CurvoFile() { RecordFileHandle_close(&table_); }

std::string node_description(RecordFileCallHandle& call) {
  for (const char* key : {"Description", "Name"}) {
    if (auto text = text_variable(call, key); text && !text->empty()) return *text;
  }
  return "Unknown";
}

CURVOLayout scan_curvo(CurvoFile& file, int run_index) {
  RecordFileHandle& f = file.table();
  int32_t runs = 0;
  check(f.getRunCount(&f, &runs), "File", "getRunCount");
  if (runs == 0) throw CurvoError("No runs found in .curvo file");
  Run run = run_at(file, run_index);

  // Depth-first, pre-order, children in ascending position; no recursion.
  std::vector<Found> found;
  std::vector<std::pair<Call, CallPath>> stack;
  stack.emplace_back(root_of(file), CallPath{});
  while (!stack.empty()) {
    auto [node, path] = std::move(stack.back());
    stack.pop_back();
    Trace trace;
    if (run.t.fetchTrace(&run.t, &node.t, &trace.t) == RECORD_FILE_OK)
      found.push_back({path, node_description(node.t), std::move(trace)});
    int32_t count = 0;
    if (node.t.getCallCount(&node.t, &count) != RECORD_FILE_OK) continue;
    std::vector<std::pair<Call, CallPath>> children;
    for (int32_t i = 0; i < count; ++i) {
      Call child;
      if (node.t.getCall(&node.t, i, &child.t) != RECORD_FILE_OK) continue;
      CallPath child_path = path;
      child_path.push_back(i);
      children.emplace_back(std::move(child), std::move(child_path));
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
  }
  logger().debug("Found {} traces", found.size());
  if (found.empty()) throw CurvoError("No traces found in .curvo file");

  auto domain_of = [&](Found& entry, Trace& domain) {
    return entry.trace.t.getDomain(&entry.trace.t, &domain.t) == RECORD_FILE_OK;
  };
  CURVOLayout layout;
  layout.run_index = run_index;
  std::optional<int32_t> time_id;
  for (Found& entry : found) {
    uint64_t size = 0, domain_size = 0;
    int32_t id = 0;
    Trace domain;
    if (entry.trace.t.getSize(&entry.trace.t, &size) != RECORD_FILE_OK || size == 0 ||
        !domain_of(entry, domain) || domain.t.getSize(&domain.t, &domain_size) != RECORD_FILE_OK ||
        domain.t.getId(&domain.t, &id) != RECORD_FILE_OK)
      continue;
    if (static_cast<int64_t>(domain_size) > layout.n_rows) {
      layout.n_rows = static_cast<int64_t>(domain_size);
      time_id = id;
      layout.time_path = entry.path;
    }
  }
  if (!time_id) throw CurvoError("No traces with valid time domain found in .curvo file");

  std::set<std::string> taken;
  // Where the search for a free suffix of each base name resumes: every smaller suffix is taken.
  std::map<std::string, int> next_suffix;
  for (Found& entry : found) {
    Trace domain;
    int32_t id = 0;
    if (!domain_of(entry, domain) || domain.t.getId(&domain.t, &id) != RECORD_FILE_OK) {
      logger().warning("Trace '{}' has no valid domain, skipping", entry.description);
      continue;
    }
    if (id != *time_id) {
      logger().warning("Trace '{}' has different time domain, skipping", entry.description);
      continue;
    }
    const std::string base = entry.description.substr(0, entry.description.find(':'));
    std::string name = base;
    int& counter = next_suffix.try_emplace(base, 1).first->second;
    while (taken.count(name) || name == TIME_COL) name = base + "_" + std::to_string(counter++);
    taken.insert(name);
    layout.columns.emplace_back(name, entry.path);
  }
  int64_t seconds = 0;
  check(f.getCreatedOn(&f, &seconds), "File", "getCreatedOn");
  layout.created = seconds;
  check(f.getLastModifiedOn(&f, &seconds), "File", "getLastModifiedOn");
  layout.modified = seconds;
  return layout;
}

std::vector<CurvoColumn> read_curvo_columns(CurvoFile& file, const CURVOLayout& layout,
                                            const std::vector<std::string>& names) {
  Run run = run_at(file, layout.run_index);
  std::vector<CurvoColumn> out;
  auto trace_at = [&](const CallPath& path) {
    Call node = node_at(file, path);
    Trace trace;
    check(run.t.fetchTrace(&run.t, &node.t, &trace.t), "Run", "fetchTrace");
    return trace;
  };
  for (const std::string& name : names) {
    CurvoColumn column{name, {}};
    if (name == TIME_COL) {
      Trace source = trace_at(layout.time_path);
      Trace domain;
      check(source.t.getDomain(&source.t, &domain.t), "Trace", "getDomain");
      column.values = samples<double>(domain.t);
    } else {
      auto it = std::find_if(layout.columns.begin(), layout.columns.end(),
                             [&](const auto& c) { return c.first == name; });
      if (it == layout.columns.end()) throw CurvoError("Unknown column: " + name);
      Trace trace = trace_at(it->second);
      column.values = samples<float>(trace.t);
    }
    // A name asked for again keeps its first place and takes the values of the last read.
    auto same =
        std::find_if(out.begin(), out.end(), [&](const CurvoColumn& c) { return c.name == name; });
    if (same != out.end())
      *same = std::move(column);
    else
      out.push_back(std::move(column));
  }
  return out;
}

std::vector<CurvoColumn> read_curvo_file_columns(const std::filesystem::path& path,
                                                 const CURVOLayout& layout,
                                                 const std::vector<std::string>& names) {
  CurvoFile file(path);
  return read_curvo_columns(file, layout, names);
}

}  // namespace trazzo::tracefold::reader
