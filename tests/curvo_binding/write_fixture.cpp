// Writes the small .curvo file that the Python tests of _curvo and zev.curvo read:
//   write_fixture PATH
// Root "Root" > call 1 "Main" > trace calls 10..16 with traces in run 7; run 9 is empty.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tracefold/tracefold.h"

namespace {

bool ok = true;

void check(RecordFileStatus status, const char* what) {
  if (status != RECORD_FILE_OK) {
    std::fprintf(stderr, "%s failed (%u)\n", what, status);
    ok = false;
  }
}

void set_text(RecordFileVariableListHandle& vars, const char* name, const char* text) {
  check(vars.setVariableA(&vars, name, text, std::strlen(text) + 1, 128), name);
}

template <class T>
void set_value(RecordFileVariableListHandle& vars, const char* name, T value, uint32_t type) {
  check(vars.setVariableA(&vars, name, &value, sizeof value, type), name);
}

template <class Table, class Fill>
void with_vars(Table& table, Fill&& fill) {
  RecordFileVariableListHandle vars{};
  check(table.getVariableList(&table, &vars), "getVariableList");
  fill(vars);
  vars.close(&vars);
}

RecordFileCallHandle child(RecordFileCallHandle& parent, int id, bool trace, const char* name,
                           const char* description) {
  RecordFileCallHandle call{};
  check(trace ? parent.addTraceCall(&parent, id, &call) : parent.addCall(&parent, id, &call),
        "addCall");
  with_vars(call, [&](RecordFileVariableListHandle& vars) {
    if (name) set_text(vars, "Name", name);
    if (description) set_text(vars, "Description", description);
  });
  return call;
}

template <class T>
RecordFileTraceHandle trace(RecordFileRunHandle& run, RecordFileCallHandle& call, uint32_t type,
                            RecordFileTraceHandle* domain, const std::vector<T>& values) {
  RecordFileTraceHandle t{};
  check(run.addTrace(&run, &call, type, domain, &t), "addTrace");
  int32_t written = 0;
  check(t.writeValues(&t, values.data(), sizeof(T), type, static_cast<int32_t>(values.size()),
                      &written),
        "writeValues");
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  RecordFileHandle file{};
  const RecordFileOpenOptions options{1, 0, 0};
  check(OpenRecordFileHandleA(argv[1], RECORD_FILE_CREATE_ALWAYS, &options, &file), "open");
  if (!ok) return 1;
  with_vars(file, [](RecordFileVariableListHandle& vars) {
    set_text(vars, "Name", "case");
    set_value<uint8_t>(vars, "Gain", 200, 2);
    set_value<double>(vars, "Ratio", 0.5, 33);
    set_value<int32_t>(vars, "Offset", -3, 18);
    const double z[2] = {1.5, -2.0};
    check(vars.setVariableA(&vars, "Z", z, sizeof z, 65), "Z");
    check(vars.setVariableA(&vars, "Raw", "\x01\x00\xff", 3, 255), "Raw");
    const char16_t wide[] = u"h\u00e9llo";
    check(vars.setVariableA(&vars, "Wide", wide, sizeof wide, 129), "Wide");
    set_text(vars, "Empty", "");
  });
  RecordFileCallHandle root{};
  check(file.getRoot(&file, &root), "getRoot");
  with_vars(root, [](RecordFileVariableListHandle& vars) { set_text(vars, "Name", "Root"); });
  RecordFileCallHandle main_call = child(root, 1, false, "Main", "");
  RecordFileCallHandle calls[] = {
      child(main_call, 10, true, "Time", nullptr),  child(main_call, 11, true, "ia", "Ia:phase A"),
      child(main_call, 12, true, nullptr, "Vb"),    child(main_call, 13, true, "Flag", nullptr),
      child(main_call, 14, true, "Label", nullptr), child(main_call, 15, true, "Count", nullptr),
      child(main_call, 16, true, "Empty", nullptr)};

  RecordFileRunHandle run{}, other{};
  check(file.addRun(&file, 7, &run), "addRun");
  with_vars(run, [](RecordFileVariableListHandle& vars) { set_text(vars, "Name", "first run"); });
  check(file.addRun(&file, 9, &other), "addRun");

  RecordFileTraceHandle time = trace<double>(run, calls[0], 33, nullptr, {0.0, 0.1, 0.2, 0.3, 0.4});
  RecordFileTraceHandle traces[] = {
      trace<float>(run, calls[1], 32, &time, {1.f, 2.f, 3.f, 4.f, 5.f}),
      trace<int16_t>(run, calls[2], 16, &time, {-1, 0, 1, 2, 3}),
      trace<uint8_t>(run, calls[3], 1, &time, {0, 1, 0, 1, 1}),
      trace<int32_t>(run, calls[5], 20, &time, {-5, 7}),
      trace<double>(run, calls[6], 33, &time, {}),
  };
  RecordFileTraceHandle labels{};
  check(run.addTrace(&run, &calls[4], 128, &time, &labels), "addTrace");
  check(labels.writeValue(&labels, "first", 6, 128), "writeValue");
  with_vars(traces[0], [](RecordFileVariableListHandle& vars) { set_text(vars, "Units", "A"); });

  labels.close(&labels);
  for (auto& t : traces) t.close(&t);
  time.close(&time);
  run.close(&run);
  other.close(&other);
  for (auto& c : calls) c.close(&c);
  main_call.close(&main_call);
  root.close(&root);
  check(RecordFileHandle_close(&file), "close");
  return ok ? 0 : 1;
}
