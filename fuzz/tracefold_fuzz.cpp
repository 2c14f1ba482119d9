// libFuzzer target: any bytes as a .curvo file, opened read-only and walked in full: call
// tree, runs, traces (values read in their own type), domains and every variable list.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "input_file.hpp"
#include "tracefold/tracefold.h"

namespace {

// The buffers values are read into, made once: each its own allocation, so that a value written
// past its buffer's end is caught, without an allocation for each value of each input.
constexpr int32_t kValues = 512;
constexpr std::size_t kTextBytes = 48;
struct Buffers {
  std::vector<uint8_t> variable = std::vector<uint8_t>(256);
  std::vector<uint8_t> numbers = std::vector<uint8_t>(kValues * 16);
  std::vector<std::vector<uint8_t>> texts =
      std::vector<std::vector<uint8_t>>(kValues, std::vector<uint8_t>(kTextBytes));
  std::vector<void*> text_pointers;
  Buffers() {
    for (auto& text : texts) text_pointers.push_back(text.data());
  }
};
Buffers& buffers() {
  static Buffers made;
  return made;
}

void walk_variables(RecordFileVariableListHandle& vars) {
  int64_t count = 0;
  if (vars.getCount(&vars, &count) != 0) return;
  for (int64_t i = 0; i < count && i < 64; ++i) {
    int64_t size = 0;
    vars.getNameSize(&vars, i, &size);
    char name[64];
    char16_t wide[32];
    if (vars.getNameA(&vars, i, name, sizeof name) != 0) continue;
    vars.getNameW(&vars, i, wide, sizeof wide);
    int32_t type = 0;
    int64_t length = 0;
    vars.getVariableTypeA(&vars, name, &type);
    vars.getVariableLengthA(&vars, name, &length);
    std::vector<uint8_t>& value = buffers().variable;
    if (type > 0)
      vars.getVariableA(&vars, name, value.data(), value.size(), static_cast<uint32_t>(type));
    vars.getVariableW(&vars, wide, value.data(), value.size(), 129);
  }
}

template <class Table>
void with_variables(Table& table) {
  RecordFileVariableListHandle vars{};
  if (table.getVariableList(&table, &vars) == 0) walk_variables(vars);
  RecordFileVariableListHandle_close(&vars);
}

void walk_trace(RecordFileTraceHandle& trace) {
  int32_t type = 0;
  uint64_t size = 0;
  trace.getDataType(&trace, &type);
  trace.getSize(&trace, &size);
  with_variables(trace);
  RecordFileTraceHandle domain{};
  if (trace.getDomain(&trace, &domain) == 0) domain.getSize(&domain, &size);
  RecordFileTraceHandle_close(&domain);
  RecordFileCallHandle call{};
  trace.getCall(&trace, &call);
  RecordFileCallHandle_close(&call);
  if (type <= 0) return;
  int32_t got = 0;
  uint64_t peeked = 0;
  trace.peek(&trace, &peeked);
  if (type == 128 || type == 129 || type == 255) {
    trace.readValues(&trace, buffers().text_pointers.data(), kTextBytes,
                     static_cast<uint32_t>(type), kValues, &got);
  } else {
    std::vector<uint8_t>& values = buffers().numbers;
    trace.readValues(&trace, values.data(), 0, static_cast<uint32_t>(type), kValues, &got);
    trace.seek(&trace, 3, 2);
    trace.readValue(&trace, values.data(), 16, 33);
  }
}

void walk(RecordFileHandle& file) {
  int64_t stamp = 0;
  file.getCreatedOn(&file, &stamp);
  with_variables(file);
  std::vector<RecordFileCallHandle> stack(1);
  if (file.getRoot(&file, &stack[0]) != 0) stack.clear();
  std::vector<RecordFileCallHandle> trace_calls;
  for (int visits = 0; !stack.empty() && visits < 2000; ++visits) {
    RecordFileCallHandle call = stack.back();
    stack.pop_back();
    with_variables(call);
    int32_t count = 0;
    call.getCallCount(&call, &count);
    for (int32_t i = 0; i < count && i < 64; ++i) {
      RecordFileCallHandle child{};
      if (call.getCall(&call, i, &child) == 0) stack.push_back(child);
    }
    if (trace_calls.size() < 64)
      trace_calls.push_back(call);
    else
      call.close(&call);
  }
  for (auto& c : stack) c.close(&c);
  int32_t runs = 0;
  file.getRunCount(&file, &runs);
  for (int32_t r = 0; r < runs && r < 16; ++r) {
    RecordFileRunHandle run{};
    if (file.getRun(&file, r, &run) != 0) continue;
    with_variables(run);
    int32_t traces = 0;
    run.getTraceCount(&run, &traces);
    for (int32_t t = 0; t < traces && t < 64; ++t) {
      RecordFileTraceHandle trace{};
      if (run.getTrace(&run, t, &trace) == 0) walk_trace(trace);
      RecordFileTraceHandle_close(&trace);
    }
    for (auto& c : trace_calls) {
      RecordFileTraceHandle trace{};
      if (run.fetchTrace(&run, &c, &trace) == 0) walk_trace(trace);
      RecordFileTraceHandle_close(&trace);
    }
    RecordFileRunHandle_close(&run);
  }
  for (auto& c : trace_calls) c.close(&c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const InputFile input("tracefold_fuzz", ".curvo");
  if (!input.hold(data, size)) return 0;
  RecordFileHandle file{};
  if (OpenRecordFileHandleA(input.path().c_str(), RECORD_FILE_OPEN_READ_ONLY, nullptr, &file) == 0)
    walk(file);
  RecordFileHandle_close(&file);
  return 0;
}
