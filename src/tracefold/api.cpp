// The exported C interface: handle tables, statuses and argument checks. No exception
// leaves an export: every body runs inside `guarded`.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "tracefold/model.hpp"
#include "tracefold/tracefold.h"

using namespace trazzo::tracefold;

namespace {

constexpr RecordFileStatus kOk = RECORD_FILE_OK;
constexpr RecordFileStatus kInvalid = RECORD_FILE_INVALID_HANDLE;
constexpr RecordFileStatus kBadArgument = RECORD_FILE_BAD_ARGUMENT;
constexpr RecordFileStatus kFailed = RECORD_FILE_FAILED;

struct HandleBlock {
  SelfRef ref;
};

template <class F>
RecordFileStatus guarded(F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return kFailed;
  }
}

Owned* object_of(const void* slot0) {
  const auto* block = static_cast<const HandleBlock*>(slot0);
  return block && block->ref ? block->ref->object : nullptr;
}

template <class T>
T* resolve(const void* slot0) {
  return dynamic_cast<T*>(object_of(slot0));
}

void* new_block(const SelfRef& ref) {
  return std::make_unique<HandleBlock>(HandleBlock{ref}).release();
}

void free_block(void*& slot0) {
  std::unique_ptr<HandleBlock> block(static_cast<HandleBlock*>(slot0));
  slot0 = nullptr;
}

template <class Table>
bool free_destination(const Table* table) {
  return table && !table->handle;
}

DataFile& file_of(CallNode& node) { return node.stack().file(); }
DataFile& file_of(TraceIndex& trace) { return trace.run().file(); }

RecordFileStatus shared_hash(void* table, uintptr_t* out) {
  return guarded([&] {
    Owned* object = table ? object_of(*static_cast<void**>(table)) : nullptr;
    if (!object) return kInvalid;
    *out = reinterpret_cast<uintptr_t>(object);
    return kOk;
  });
}

RecordFileStatus shared_equal(void* table, void* other, int32_t* out) {
  return guarded([&] {
    if (!table || !other) return kInvalid;
    Owned* a = object_of(*static_cast<void**>(table));
    Owned* b = object_of(*static_cast<void**>(other));
    if (!a || !b) return kInvalid;
    *out = a == b ? 1 : 0;
    return kOk;
  });
}

RecordFileStatus hand_out(RecordFileVariableListHandle* t, VariableList* list) {
  if (!list) return kFailed;
  t->getVariableTypeA = RecordFileVariableListHandle_getVariableTypeA;
  t->getVariableTypeW = RecordFileVariableListHandle_getVariableTypeW;
  t->getVariableLengthA = RecordFileVariableListHandle_getVariableLengthA;
  t->getVariableLengthW = RecordFileVariableListHandle_getVariableLengthW;
  t->getVariableA = RecordFileVariableListHandle_getVariableA;
  t->getVariableW = RecordFileVariableListHandle_getVariableW;
  t->setVariableA = RecordFileVariableListHandle_setVariableA;
  t->setVariableW = RecordFileVariableListHandle_setVariableW;
  t->getCount = RecordFileVariableListHandle_getCount;
  t->getNameA = RecordFileVariableListHandle_getNameA;
  t->getNameW = RecordFileVariableListHandle_getNameW;
  t->getNameSize = RecordFileVariableListHandle_getNameSize;
  t->hash = shared_hash;
  t->equal = shared_equal;
  t->close = RecordFileVariableListHandle_close;
  t->handle = new_block(list->self());
  return kOk;
}

RecordFileStatus hand_out(RecordFileCallHandle* t, CallNode* node) {
  if (!node) return kFailed;
  t->getId = RecordFileCallHandle_getId;
  t->getVariableList = RecordFileCallHandle_getVariableList;
  t->getCallCount = RecordFileCallHandle_getCallCount;
  t->getCall = RecordFileCallHandle_getCall;
  t->fetchCall = RecordFileCallHandle_fetchCall;
  t->addCall = RecordFileCallHandle_addCall;
  t->addTraceCall = RecordFileCallHandle_addTraceCall;
  t->getParent = RecordFileCallHandle_getParent;
  t->hash = shared_hash;
  t->equal = shared_equal;
  t->close = RecordFileCallHandle_close;
  t->handle = new_block(node->self());
  return kOk;
}

RecordFileStatus hand_out(RecordFileRunHandle* t, RunSet* run) {
  if (!run) return kFailed;
  t->getId = RecordFileRunHandle_getId;
  t->getVariableList = RecordFileRunHandle_getVariableList;
  t->getTraceCount = RecordFileRunHandle_getTraceCount;
  t->getTrace = RecordFileRunHandle_getTrace;
  t->fetchTrace = RecordFileRunHandle_fetchTrace;
  t->addTrace = RecordFileRunHandle_addTrace;
  t->hash = shared_hash;
  t->equal = shared_equal;
  t->close = RecordFileRunHandle_close;
  t->handle = new_block(run->self());
  return kOk;
}

RecordFileStatus hand_out(RecordFileTraceHandle* t, TraceIndex* trace) {
  if (!trace) return kFailed;
  t->getId = RecordFileTraceHandle_getId;
  t->getDataType = RecordFileTraceHandle_getDataType;
  t->getVariableList = RecordFileTraceHandle_getVariableList;
  t->getDomain = RecordFileTraceHandle_getDomain;
  t->getSize = RecordFileTraceHandle_getSize;
  t->getCall = RecordFileTraceHandle_getCall;
  t->isRun = RecordFileTraceHandle_isRun;
  t->peek = RecordFileTraceHandle_peek;
  t->readValue = RecordFileTraceHandle_readValue;
  t->writeValue = RecordFileTraceHandle_writeValue;
  t->readValues = RecordFileTraceHandle_readValues;
  t->writeValues = RecordFileTraceHandle_writeValues;
  t->seek = RecordFileTraceHandle_seek;
  t->reset = RecordFileTraceHandle_reset;
  t->hash = shared_hash;
  t->equal = shared_equal;
  t->close = RecordFileTraceHandle_close;
  t->handle = new_block(trace->self());
  return kOk;
}

RecordFileStatus hand_out(RecordFileHandle* t, DataFile* file) {
  t->getCreatedOn = RecordFileHandle_getCreatedOn;
  t->getLastModifiedOn = RecordFileHandle_getLastModifiedOn;
  t->getVariableList = RecordFileHandle_getVariableList;
  t->getRunCount = RecordFileHandle_getRunCount;
  t->getRun = RecordFileHandle_getRun;
  t->fetchRun = RecordFileHandle_fetchRun;
  t->addRun = RecordFileHandle_addRun;
  t->getRoot = RecordFileHandle_getRoot;
  t->close = RecordFileHandle_close;
  t->handle = new_block(file->self());
  return kOk;
}

// Runs body with the live object behind a table, or answers `dead` for a null table, an
// empty slot 0 or a destroyed object.
template <class T, class Table, class F>
RecordFileStatus with(Table* table, F&& body, RecordFileStatus dead = kInvalid) {
  return guarded([&]() -> RecordFileStatus {
    if (!table) return kInvalid;
    T* object = resolve<T>(table->handle);
    if (!object) return dead;
    return body(*object);
  });
}

template <class F>
RecordFileStatus with_list(RecordFileVariableListHandle* table, F&& body) {
  return with<VariableList>(table, body, kBadArgument);
}

// ---- opening ---------------------------------------------------------------------------

FileOptions decode(const RecordFileOpenOptions* options) {
  FileOptions out;
  if (!options) return out;
  if (options->section_size >= 1 && options->section_size <= 7)
    out.section_size = u64{1} << (options->section_size + 9);
  if (options->reserve_count >= 1 && options->reserve_count <= 11)
    out.reserve_count = u64{1} << (options->reserve_count + 9);
  if (options->growth_rate >= 1 && options->growth_rate <= 13)
    out.growth_rate = u64{1} << (options->growth_rate + 7);
  return out;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string utf8_of(const char16_t* text) {
  std::string out;
  for (std::size_t i = 0; text[i]; ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Candidate names of the numbered create: "base_n.ext", formatted within 260 characters.
constexpr std::size_t kNameLimit = 259;

RecordFileStatus open_path(std::string path, RecordFileOpenType type,
                           const RecordFileOpenOptions* options, RecordFileHandle* table) {
  if (!table) return kBadArgument;
  const FileOptions decoded = decode(options);
  const bool present = exists(path);
  switch (type) {
    case RECORD_FILE_CREATE_NEW:
      if (present) return kFailed;
      break;
    case RECORD_FILE_OPEN_EXISTING:
    case RECORD_FILE_OPEN_READ_ONLY:
      if (!present) return kFailed;
      break;
    case RECORD_FILE_OPEN_ALWAYS:
      break;
    case RECORD_FILE_CREATE_ALWAYS:
      if (present) ::unlink(path.c_str());
      break;
    case RECORD_FILE_CREATE_NUMBERED: {
      if (!present) break;
      const std::size_t dot = path.rfind('.');
      const std::string base = dot == std::string::npos ? path : path.substr(0, dot);
      const std::string extension = dot == std::string::npos ? path : path.substr(dot + 1);
      bool found = false;
      for (int n = 1; n <= 65535 && !found; ++n) {
        const std::string candidate = base + "_" + std::to_string(n) + "." + extension;
        if (candidate.size() > kNameLimit) return kFailed;
        if (!exists(candidate)) {
          path = candidate;
          found = true;
        }
      }
      if (!found) return kFailed;
      break;
    }
    default:
      return kFailed;
  }
  const bool create = !exists(path);
  std::unique_ptr<DataFile> file =
      DataFile::open(path, create, type == RECORD_FILE_OPEN_READ_ONLY, decoded);
  if (!file) return kFailed;
  // The library owns the open file until the file table's close.
  return hand_out(table, file.release());
}

}  // namespace

extern "C" {

RecordFileStatus OpenRecordFileHandleA(const char* path, RecordFileOpenType open_type,
                                       const RecordFileOpenOptions* options,
                                       RecordFileHandle* table) {
  return guarded([&] { return path ? open_path(path, open_type, options, table) : kFailed; });
}

RecordFileStatus OpenRecordFileHandleW(const char16_t* path, RecordFileOpenType open_type,
                                       const RecordFileOpenOptions* options,
                                       RecordFileHandle* table) {
  return guarded(
      [&] { return path ? open_path(utf8_of(path), open_type, options, table) : kFailed; });
}

RecordFileStatus OpenRecordFileHandleSource(const RecordFileSource* source,
                                            RecordFileHandle* table) {
  return guarded([&] {
    if (!source || !source->read || !table) return kBadArgument;
    std::unique_ptr<DataFile> file = DataFile::open(*source);
    return file ? hand_out(table, file.release()) : kFailed;
  });
}

// ---- file table ------------------------------------------------------------------------

RecordFileStatus RecordFileHandle_getCreatedOn(RecordFileHandle* t, int64_t* out) {
  return with<DataFile>(t, [&](DataFile& f) {
    *out = f.created();
    return kOk;
  });
}

RecordFileStatus RecordFileHandle_getLastModifiedOn(RecordFileHandle* t, int64_t* out) {
  return with<DataFile>(t, [&](DataFile& f) {
    *out = f.modified();
    return kOk;
  });
}

RecordFileStatus RecordFileHandle_getVariableList(RecordFileHandle* t,
                                                  RecordFileVariableListHandle* out) {
  return with<DataFile>(t, [&](DataFile& f) {
    return free_destination(out) ? hand_out(out, f.variables()) : kBadArgument;
  });
}

RecordFileStatus RecordFileHandle_getRunCount(RecordFileHandle* t, int32_t* out) {
  return with<DataFile>(t, [&](DataFile& f) {
    *out = static_cast<int32_t>(std::min<std::size_t>(f.run_count(), INT32_MAX));
    return kOk;
  });
}

RecordFileStatus RecordFileHandle_getRun(RecordFileHandle* t, int32_t index,
                                         RecordFileRunHandle* out) {
  return with<DataFile>(t, [&](DataFile& f) {
    return free_destination(out) ? hand_out(out, f.run_at(index)) : kBadArgument;
  });
}

RecordFileStatus RecordFileHandle_fetchRun(RecordFileHandle* t, uint32_t id,
                                           RecordFileRunHandle* out) {
  return with<DataFile>(t, [&](DataFile& f) {
    return free_destination(out) ? hand_out(out, f.run_by_id(id)) : kBadArgument;
  });
}

RecordFileStatus RecordFileHandle_addRun(RecordFileHandle* t, uint32_t id,
                                         RecordFileRunHandle* out) {
  return with<DataFile>(t, [&](DataFile& f) {
    return free_destination(out) ? hand_out(out, f.add_run(id)) : kBadArgument;
  });
}

RecordFileStatus RecordFileHandle_getRoot(RecordFileHandle* t, RecordFileCallHandle* out) {
  return with<DataFile>(t, [&](DataFile& f) {
    return free_destination(out) ? hand_out(out, f.calls().root()) : kBadArgument;
  });
}

RecordFileStatus RecordFileHandle_close(RecordFileHandle* t) {
  return guarded([&] {
    if (!t) return kInvalid;
    if (!t->handle) return kOk;
    // Destroying the file closes it and leaves every other handle into it stale.
    std::unique_ptr<DataFile> file(resolve<DataFile>(t->handle));
    file.reset();
    free_block(t->handle);
    return kOk;
  });
}

// ---- call table ------------------------------------------------------------------------

RecordFileStatus RecordFileCallHandle_getId(RecordFileCallHandle* t, int32_t* out) {
  return with<CallNode>(t, [&](CallNode& c) {
    *out = static_cast<int32_t>(c.id());
    return kOk;
  });
}

RecordFileStatus RecordFileCallHandle_getVariableList(RecordFileCallHandle* t,
                                                      RecordFileVariableListHandle* out) {
  return with<CallNode>(t, [&](CallNode& c) {
    return free_destination(out) ? hand_out(out, c.variables()) : kBadArgument;
  });
}

RecordFileStatus RecordFileCallHandle_getCallCount(RecordFileCallHandle* t, int32_t* out) {
  return with<CallNode>(t, [&](CallNode& c) {
    *out = static_cast<int32_t>(std::min<std::size_t>(c.children().size(), INT32_MAX));
    return kOk;
  });
}

RecordFileStatus RecordFileCallHandle_getCall(RecordFileCallHandle* t, int32_t index,
                                              RecordFileCallHandle* out) {
  return with<CallNode>(t, [&](CallNode& c) {
    return free_destination(out) ? hand_out(out, c.child_at(index)) : kBadArgument;
  });
}

RecordFileStatus RecordFileCallHandle_fetchCall(RecordFileCallHandle* t, uint32_t id,
                                                RecordFileCallHandle* out) {
  return with<CallNode>(t, [&](CallNode& c) {
    return free_destination(out) ? hand_out(out, c.child_by_id(id)) : kBadArgument;
  });
}

static RecordFileStatus add_child(RecordFileCallHandle* t, int32_t id, RecordFileCallHandle* out,
                                  u32 kind) {
  return with<CallNode>(t, [&](CallNode& c) {
    if (!free_destination(out)) return kBadArgument;
    return hand_out(out, c.stack().add_call(&c, static_cast<u32>(id), kind));
  });
}

RecordFileStatus RecordFileCallHandle_addCall(RecordFileCallHandle* t, int32_t id,
                                              RecordFileCallHandle* out) {
  return add_child(t, id, out, CallNode::Plain);
}

RecordFileStatus RecordFileCallHandle_addTraceCall(RecordFileCallHandle* t, int32_t id,
                                                   RecordFileCallHandle* out) {
  return add_child(t, id, out, CallNode::TraceCall);
}

RecordFileStatus RecordFileCallHandle_getParent(RecordFileCallHandle* t,
                                                RecordFileCallHandle* out) {
  return with<CallNode>(t, [&](CallNode& c) {
    return free_destination(out) ? hand_out(out, c.parent()) : kBadArgument;
  });
}

static RecordFileStatus release_handle(void** slot0) {
  return guarded([&] {
    if (!slot0) return kInvalid;
    if (*slot0) free_block(*slot0);
    return kOk;
  });
}

RecordFileStatus RecordFileCallHandle_close(RecordFileCallHandle* t) {
  return release_handle(t ? &t->handle : nullptr);
}

// ---- run table -------------------------------------------------------------------------

RecordFileStatus RecordFileRunHandle_getId(RecordFileRunHandle* t, int32_t* out) {
  return with<RunSet>(t, [&](RunSet& r) {
    *out = static_cast<int32_t>(r.id());
    return kOk;
  });
}

RecordFileStatus RecordFileRunHandle_getVariableList(RecordFileRunHandle* t,
                                                     RecordFileVariableListHandle* out) {
  return with<RunSet>(t, [&](RunSet& r) {
    return free_destination(out) ? hand_out(out, r.variables()) : kBadArgument;
  });
}

RecordFileStatus RecordFileRunHandle_getTraceCount(RecordFileRunHandle* t, int32_t* out) {
  return with<RunSet>(t, [&](RunSet& r) {
    *out = static_cast<int32_t>(std::min<std::size_t>(r.trace_count(), INT32_MAX));
    return kOk;
  });
}

RecordFileStatus RecordFileRunHandle_getTrace(RecordFileRunHandle* t, int32_t index,
                                              RecordFileTraceHandle* out) {
  return with<RunSet>(t, [&](RunSet& r) {
    return free_destination(out) ? hand_out(out, r.trace_at(index)) : kBadArgument;
  });
}

// The call argument of fetchTrace and addTrace: live and of the run's own file.
static CallNode* call_argument(RunSet& run, RecordFileCallHandle* call) {
  CallNode* node = call ? resolve<CallNode>(call->handle) : nullptr;
  return node && &file_of(*node) == &run.file() ? node : nullptr;
}

RecordFileStatus RecordFileRunHandle_fetchTrace(RecordFileRunHandle* t, RecordFileCallHandle* call,
                                                RecordFileTraceHandle* out) {
  return with<RunSet>(t, [&](RunSet& r) {
    CallNode* node = call_argument(r, call);
    if (!node || !free_destination(out)) return kBadArgument;
    if (node->kind() != CallNode::TraceCall) return kFailed;
    return hand_out(out, r.trace_by_id(node->unique()));
  });
}

RecordFileStatus RecordFileRunHandle_addTrace(RecordFileRunHandle* t, RecordFileCallHandle* call,
                                              uint32_t type, RecordFileTraceHandle* domain,
                                              RecordFileTraceHandle* out) {
  return with<RunSet>(t, [&](RunSet& r) {
    CallNode* node = call_argument(r, call);
    if (!node || node->kind() != CallNode::TraceCall || !free_destination(out)) return kBadArgument;
    u32 domain_id = 0;
    if (domain) {
      TraceIndex* d = resolve<TraceIndex>(domain->handle);
      if (!d || &d->run() != &r) return kBadArgument;
      domain_id = d->id();
    }
    if (r.trace_by_id(node->unique())) return kFailed;
    if (!value_size(type)) return kFailed;
    return hand_out(out, r.add_trace(*node, type, domain_id));
  });
}

RecordFileStatus RecordFileRunHandle_close(RecordFileRunHandle* t) {
  return guarded([&] {
    if (!t) return kInvalid;
    if (RunSet* run = resolve<RunSet>(t->handle)) run->unload();
    if (t->handle) free_block(t->handle);
    return kOk;
  });
}

// ---- trace table -----------------------------------------------------------------------

RecordFileStatus RecordFileTraceHandle_getId(RecordFileTraceHandle* t, int32_t* out) {
  return with<TraceIndex>(t, [&](TraceIndex& x) {
    *out = static_cast<int32_t>(x.id());
    return kOk;
  });
}

RecordFileStatus RecordFileTraceHandle_getDataType(RecordFileTraceHandle* t, int32_t* out) {
  return with<TraceIndex>(t, [&](TraceIndex& x) {
    *out = value_size(x.data_type()) ? static_cast<int32_t>(x.data_type()) : 0;
    return kOk;
  });
}

RecordFileStatus RecordFileTraceHandle_getVariableList(RecordFileTraceHandle* t,
                                                       RecordFileVariableListHandle* out) {
  return with<TraceIndex>(t, [&](TraceIndex& x) {
    return free_destination(out) ? hand_out(out, x.variables()) : kBadArgument;
  });
}

RecordFileStatus RecordFileTraceHandle_getDomain(RecordFileTraceHandle* t,
                                                 RecordFileTraceHandle* out) {
  return with<TraceIndex>(t, [&](TraceIndex& x) {
    if (!free_destination(out)) return kBadArgument;
    if (x.domain_id() == 0) return kFailed;
    return hand_out(out, x.run().trace_by_id(x.domain_id()));
  });
}

RecordFileStatus RecordFileTraceHandle_getSize(RecordFileTraceHandle* t, uint64_t* out) {
  return with<TraceIndex>(t, [&](TraceIndex& x) {
    *out = x.size();
    return kOk;
  });
}

RecordFileStatus RecordFileTraceHandle_getCall(RecordFileTraceHandle* t,
                                               RecordFileCallHandle* out) {
  return with<TraceIndex>(t, [&](TraceIndex& x) {
    return free_destination(out) ? hand_out(out, file_of(x).calls().trace_call(x.call_id()))
                                 : kBadArgument;
  });
}

RecordFileStatus RecordFileTraceHandle_isRun(RecordFileTraceHandle* t, RecordFileRunHandle* run,
                                             int32_t* out) {
  return with<TraceIndex>(t, [&](TraceIndex& x) {
    if (!run) return kBadArgument;
    *out = resolve<RunSet>(run->handle) == &x.run() ? 1 : 0;
    return kOk;
  });
}

RecordFileStatus RecordFileTraceHandle_peek(RecordFileTraceHandle* t, uint64_t* out) {
  return with<TraceIndex>(t, [&](TraceIndex& x) {
    u64 size = 0;
    if (!x.peek(size)) return kFailed;
    *out = size;
    return kOk;
  });
}

static bool read_one(TraceIndex& x, void* buffer, uint64_t size, uint32_t type) {
  if (!is_string_type(x.data_type())) size = value_size(type);
  return x.read(buffer, size, type);
}

RecordFileStatus RecordFileTraceHandle_readValue(RecordFileTraceHandle* t, void* buffer,
                                                 uint64_t size, uint32_t type) {
  return with<TraceIndex>(t, [&](TraceIndex& x) {
    if (!value_size(type) || !x.ensure_cursor()) return kFailed;
    return read_one(x, buffer, size, type) ? kOk : kFailed;
  });
}

RecordFileStatus RecordFileTraceHandle_readValues(RecordFileTraceHandle* t, void* buffer,
                                                  uint64_t size, uint32_t type, int32_t count,
                                                  int32_t* out) {
  return with<TraceIndex>(t, [&](TraceIndex& x) {
    if (!value_size(type)) return kFailed;
    if (!x.ensure_cursor()) {
      *out = -1;
      return kOk;
    }
    int32_t done = 0;
    const bool strings = is_string_type(x.data_type());
    if (!strings && type == x.data_type() && count > 0) {
      // Values of the stored type are copied section by section.
      done = static_cast<int32_t>(x.read_block(buffer, static_cast<u64>(count)));
    }
    for (; done < count; ++done) {
      void* target = strings ? static_cast<void**>(buffer)[done]
                             : static_cast<u8*>(buffer) + static_cast<u64>(done) * value_size(type);
      if (!read_one(x, target, size, type)) break;
    }
    *out = count <= 0 ? count : done;
    return kOk;
  });
}

static bool write_one(TraceIndex& x, const void* buffer, uint64_t size, uint32_t type) {
  if (!is_string_type(x.data_type())) size = value_size(type);
  return x.append(buffer, size, type);
}

RecordFileStatus RecordFileTraceHandle_writeValue(RecordFileTraceHandle* t, const void* buffer,
                                                  uint64_t size, uint32_t type) {
  return with<TraceIndex>(t, [&](TraceIndex& x) {
    if (!value_size(type)) return kFailed;
    return write_one(x, buffer, size, type) ? kOk : kFailed;
  });
}

RecordFileStatus RecordFileTraceHandle_writeValues(RecordFileTraceHandle* t, const void* buffer,
                                                   uint64_t size, uint32_t type, int32_t count,
                                                   int32_t* out) {
  return with<TraceIndex>(t, [&](TraceIndex& x) {
    if (!value_size(type)) return kFailed;
    if (!x.prepare_write()) {
      *out = -1;
      return kOk;
    }
    int32_t done = 0;
    const bool strings = is_string_type(x.data_type());
    if (!strings && type == x.data_type() && count > 0) {
      done = static_cast<int32_t>(x.append_block(buffer, static_cast<u64>(count)));
    }
    for (; done < count; ++done) {
      const void* source =
          strings ? static_cast<const void* const*>(buffer)[done]
                  : static_cast<const u8*>(buffer) + static_cast<u64>(done) * value_size(type);
      if (!write_one(x, source, size, type)) break;
    }
    *out = count <= 0 ? count : done;
    return kOk;
  });
}

RecordFileStatus RecordFileTraceHandle_seek(RecordFileTraceHandle* t, int64_t offset,
                                            int32_t origin) {
  return with<TraceIndex>(t, [&](TraceIndex& x) {
    switch (origin) {
      case 0:
        x.begin();
        x.seek(offset);
        return kOk;
      case 1:
        x.seek(offset);
        return kOk;
      case 2:
        x.seek(offset == INT64_MIN ? INT64_MAX : -offset);
        return kOk;
      default:
        return kBadArgument;
    }
  });
}

RecordFileStatus RecordFileTraceHandle_reset(RecordFileTraceHandle* t) {
  return with<TraceIndex>(t, [&](TraceIndex& x) {
    x.begin();
    return kOk;
  });
}

RecordFileStatus RecordFileTraceHandle_close(RecordFileTraceHandle* t) {
  return guarded([&] {
    if (!t) return kInvalid;
    if (TraceIndex* trace = resolve<TraceIndex>(t->handle)) trace->unload();
    if (t->handle) free_block(t->handle);
    return kOk;
  });
}

// ---- variable-list table ---------------------------------------------------------------

RecordFileStatus RecordFileVariableListHandle_getVariableTypeA(RecordFileVariableListHandle* t,
                                                               const char* name, int32_t* out) {
  return with_list(t, [&](VariableList& l) {
    *out = static_cast<int32_t>(name ? l.getVariableTypeA(name) : 0);
    return kOk;
  });
}

RecordFileStatus RecordFileVariableListHandle_getVariableTypeW(RecordFileVariableListHandle* t,
                                                               const char16_t* name, int32_t* out) {
  return with_list(t, [&](VariableList& l) {
    *out = static_cast<int32_t>(name ? l.getVariableTypeW(name) : 0);
    return kOk;
  });
}

RecordFileStatus RecordFileVariableListHandle_getVariableLengthA(RecordFileVariableListHandle* t,
                                                                 const char* name, int64_t* out) {
  return with_list(t, [&](VariableList& l) {
    *out = name ? l.getVariableLengthA(name) : -1;
    return kOk;
  });
}

RecordFileStatus RecordFileVariableListHandle_getVariableLengthW(RecordFileVariableListHandle* t,
                                                                 const char16_t* name,
                                                                 int64_t* out) {
  return with_list(t, [&](VariableList& l) {
    *out = name ? l.getVariableLengthW(name) : -1;
    return kOk;
  });
}

RecordFileStatus RecordFileVariableListHandle_getVariableA(RecordFileVariableListHandle* t,
                                                           const char* name, void* buffer,
                                                           uint64_t size, uint32_t type) {
  return with_list(t, [&](VariableList& l) {
    return value_size(type) && name && l.getVariableA(name, buffer, size, type) ? kOk : kFailed;
  });
}

RecordFileStatus RecordFileVariableListHandle_getVariableW(RecordFileVariableListHandle* t,
                                                           const char16_t* name, void* buffer,
                                                           uint64_t size, uint32_t type) {
  return with_list(t, [&](VariableList& l) {
    return value_size(type) && name && l.getVariableW(name, buffer, size, type) ? kOk : kFailed;
  });
}

RecordFileStatus RecordFileVariableListHandle_setVariableA(RecordFileVariableListHandle* t,
                                                           const char* name, const void* buffer,
                                                           uint64_t size, uint32_t type) {
  return with_list(t, [&](VariableList& l) {
    return value_size(type) && name && l.setVariableA(name, buffer, size, type) ? kOk : kFailed;
  });
}

RecordFileStatus RecordFileVariableListHandle_setVariableW(RecordFileVariableListHandle* t,
                                                           const char16_t* name, const void* buffer,
                                                           uint64_t size, uint32_t type) {
  return with_list(t, [&](VariableList& l) {
    return value_size(type) && name && l.setVariableW(name, buffer, size, type) ? kOk : kFailed;
  });
}

RecordFileStatus RecordFileVariableListHandle_getCount(RecordFileVariableListHandle* t,
                                                       int64_t* out) {
  return with_list(t, [&](VariableList& l) {
    *out = l.getCount();
    return kOk;
  });
}

RecordFileStatus RecordFileVariableListHandle_getNameA(RecordFileVariableListHandle* t,
                                                       int64_t index, char* buffer, uint64_t size) {
  return with_list(
      t, [&](VariableList& l) { return l.getNameA(index, buffer, size) ? kOk : kFailed; });
}

RecordFileStatus RecordFileVariableListHandle_getNameW(RecordFileVariableListHandle* t,
                                                       int64_t index, char16_t* buffer,
                                                       uint64_t size) {
  return with_list(
      t, [&](VariableList& l) { return l.getNameW(index, buffer, size) ? kOk : kFailed; });
}

RecordFileStatus RecordFileVariableListHandle_getNameSize(RecordFileVariableListHandle* t,
                                                          int64_t index, int64_t* out) {
  return with_list(t, [&](VariableList& l) {
    *out = l.getNameSize(index);
    return kOk;
  });
}

RecordFileStatus RecordFileVariableListHandle_close(RecordFileVariableListHandle* t) {
  return release_handle(t ? &t->handle : nullptr);
}

}  // extern "C"
