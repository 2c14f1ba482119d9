#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "core/utf8_path.hpp"
#include "support/temp_home.hpp"
#include "tracefold/tracefold.h"

namespace {

namespace fs = std::filesystem;
namespace test = trazzo::test;

constexpr RecordFileStatus kFailed = RECORD_FILE_FAILED;

std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

template <class T>
T field(const std::string& bytes, std::size_t offset) {
  T v;
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

struct File {
  RecordFileHandle t{};
  RecordFileStatus status;
  File(const fs::path& path, int type, RecordFileOpenOptions options = {})
      : status(OpenRecordFileHandleA(trazzo::core::utf8_path(path).c_str(), type, &options, &t)) {}
  ~File() { RecordFileHandle_close(&t); }
  RecordFileCallHandle root() {
    RecordFileCallHandle c{};
    EXPECT_EQ(t.getRoot(&t, &c), 0u);
    return c;
  }
};

// A file of one run holding one trace of 64-bit floats, in sections of the least size.
void write_one_trace(const fs::path& path, const std::vector<double>& values) {
  File f(path, RECORD_FILE_OPEN_ALWAYS, {1, 0, 0});
  RecordFileCallHandle root = f.root(), call{};
  root.addTraceCall(&root, 1, &call);
  RecordFileRunHandle run{};
  f.t.addRun(&f.t, 1, &run);
  RecordFileTraceHandle trace{};
  run.addTrace(&run, &call, 33, nullptr, &trace);
  int32_t out = 0;
  trace.writeValues(&trace, values.data(), 8, 33, static_cast<int32_t>(values.size()), &out);
  trace.close(&trace);
  run.close(&run);
  call.close(&call);
  root.close(&root);
}

class Tracefold : public ::testing::Test {
 protected:
  test::TempFolder dir;
  fs::path path = dir.path() / "case.curvo";
};

TEST_F(Tracefold, NewFileIsReservedWhileOpenAndCutToItsSectionsOnClose) {
  {
    File f(path, RECORD_FILE_OPEN_ALWAYS);
    ASSERT_EQ(f.status, 0u);
    EXPECT_EQ(fs::file_size(path), 4096u * 1024u);
  }
  const std::string bytes = bytes_of(path);
  EXPECT_EQ(bytes.size(), 32768u);
  EXPECT_EQ(field<uint64_t>(bytes, 88), 7u);
  EXPECT_EQ(field<uint64_t>(bytes, 64), 4096u);
  EXPECT_EQ(field<uint64_t>(bytes, 80), 44u);
}

TEST_F(Tracefold, OpenTypesAndHeaderChecks) {
  EXPECT_EQ(File(path, RECORD_FILE_OPEN_EXISTING).status, kFailed);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(File(path, 9).status, kFailed);
  { ASSERT_EQ(File(path, RECORD_FILE_CREATE_NEW).status, 0u); }
  EXPECT_EQ(File(path, RECORD_FILE_CREATE_NEW).status, kFailed);
  test::write_file(dir.path() / "case_1.curvo", "x");
  { EXPECT_EQ(File(path, RECORD_FILE_CREATE_NUMBERED).status, 0u); }
  EXPECT_TRUE(fs::exists(dir.path() / "case_2.curvo"));

  const std::string good = bytes_of(path);
  const auto refused = [&](std::string bytes) {
    test::write_file(path, bytes);
    File f(path, RECORD_FILE_OPEN_EXISTING);
    return f.status == kFailed;
  };
  std::string version2 = good;
  version2[48] = 2;
  std::string check4 = good;
  check4[40] ^= 1;
  EXPECT_TRUE(refused(version2));
  EXPECT_TRUE(refused(check4));
  EXPECT_TRUE(refused(good.substr(0, 159)));
  EXPECT_TRUE(refused(good.substr(0, 160)));  // header alone: the sections it names are missing
  EXPECT_FALSE(refused(good));

  // A last section past the file's end, up to the largest value the field holds (which would
  // let a chain of sections that links back to itself be followed without end), is refused by
  // every kind of open, and the file keeps its size.
  const std::uint64_t sections = good.size() / field<std::uint64_t>(good, 64);
  for (const std::uint64_t last : {sections, std::uint64_t{0xFFFFFFFFFFFFFFFF}}) {
    SCOPED_TRACE(last);
    std::string past_end = good;
    std::memcpy(past_end.data() + 88, &last, sizeof last);
    EXPECT_TRUE(refused(past_end));
    EXPECT_EQ(fs::file_size(path), past_end.size());
    EXPECT_EQ(File(path, RECORD_FILE_OPEN_READ_ONLY).status, kFailed);
  }
}

TEST_F(Tracefold, OneWriterAtATimeWhileReadersComeAndGo) {
  File writer(path, RECORD_FILE_OPEN_ALWAYS);
  ASSERT_EQ(writer.status, 0u);
  EXPECT_EQ(File(path, RECORD_FILE_OPEN_EXISTING).status, kFailed);
  EXPECT_EQ(File(path, RECORD_FILE_OPEN_READ_ONLY).status, 0u);
}

TEST_F(Tracefold, ModifiedTimeIsRewrittenOnlyAfterAChange) {
  { File f(path, RECORD_FILE_OPEN_ALWAYS); }
  std::string bytes = bytes_of(path);
  std::memset(bytes.data() + 144, 0, 8);
  test::write_file(path, bytes);
  {
    File f(path, RECORD_FILE_OPEN_EXISTING);
    RecordFileCallHandle root = f.root();
    int32_t n = 0;
    root.getCallCount(&root, &n);
    root.close(&root);
  }
  EXPECT_EQ(field<int64_t>(bytes_of(path), 144), 0);
  {
    File f(path, RECORD_FILE_OPEN_EXISTING);
    RecordFileCallHandle root = f.root(), call{};
    ASSERT_EQ(root.addCall(&root, 1, &call), 0u);
    call.close(&call);
    root.close(&root);
  }
  EXPECT_GT(field<int64_t>(bytes_of(path), 144), 0);
}

TEST_F(Tracefold, ReopeningKeepsTheFilesOwnSectionSize) {
  { File f(path, RECORD_FILE_OPEN_ALWAYS, {1, 0, 0}); }
  { File f(path, RECORD_FILE_OPEN_EXISTING, {7, 0, 0}); }
  EXPECT_EQ(field<uint64_t>(bytes_of(path), 64), 1024u);
  EXPECT_EQ(bytes_of(path).size() % 1024, 0u);
}

// Writes many runs, calls, traces and values so that every table chains into further sections,
// then reads all of it back after reopening.
class Chains : public Tracefold, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(Chains, EverythingRoundTripsAcrossSectionChains) {
  const uint32_t code = GetParam();
  constexpr int kRuns = 40, kCalls = 200, kValues = 3000, kStrings = 300;
  {
    File f(path, RECORD_FILE_OPEN_ALWAYS, {code, 0, 0});
    ASSERT_EQ(f.status, 0u);
    RecordFileCallHandle root = f.root();
    std::vector<RecordFileCallHandle> calls(kCalls);
    for (int i = 0; i < kCalls; ++i) {
      ASSERT_EQ(root.addTraceCall(&root, kCalls - i, &calls[i]), 0u) << i;  // reverse id order
      RecordFileVariableListHandle vars{};
      ASSERT_EQ(calls[i].getVariableList(&calls[i], &vars), 0u);
      const std::string name = "Signal number " + std::to_string(i) + " with a long name";
      ASSERT_EQ(vars.setVariableA(&vars, "Name", name.c_str(), 0, 128), 0u);
      vars.close(&vars);
    }
    for (int r = 0; r < kRuns; ++r) {
      RecordFileRunHandle run{};
      ASSERT_EQ(f.t.addRun(&f.t, 100 + r, &run), 0u) << r;
      if (r == 0) {
        RecordFileTraceHandle time{}, strings{};
        ASSERT_EQ(run.addTrace(&run, &calls[0], 33, nullptr, &time), 0u);
        for (int i = 0; i < kValues; ++i) {
          const double v = i * 0.5;
          ASSERT_EQ(time.writeValue(&time, &v, 8, 33), 0u);
        }
        for (int i = 1; i < kCalls; ++i) {
          RecordFileTraceHandle trace{};
          ASSERT_EQ(run.addTrace(&run, &calls[i], 32, &time, &trace), 0u) << i;
          const float v = static_cast<float>(i);
          ASSERT_EQ(trace.writeValue(&trace, &v, 4, 32), 0u);
          trace.close(&trace);
        }
        RecordFileCallHandle text_call{};
        ASSERT_EQ(root.addTraceCall(&root, 5000, &text_call), 0u);
        ASSERT_EQ(run.addTrace(&run, &text_call, 128, nullptr, &strings), 0u);
        for (int i = 0; i < kStrings; ++i) {
          const std::string s = i % 2 ? "s" + std::to_string(i)
                                      : "a string long enough for the heap " + std::to_string(i);
          ASSERT_EQ(strings.writeValue(&strings, s.c_str(), s.size() + 1, 128), 0u);
        }
        text_call.close(&text_call);
        strings.close(&strings);
        time.close(&time);
      }
      run.close(&run);
    }
    for (auto& c : calls) c.close(&c);
    root.close(&root);
  }
  File f(path, RECORD_FILE_OPEN_READ_ONLY);
  ASSERT_EQ(f.status, 0u);
  int32_t n = 0;
  ASSERT_EQ(f.t.getRunCount(&f.t, &n), 0u);
  EXPECT_EQ(n, kRuns);
  RecordFileRunHandle last{};
  ASSERT_EQ(f.t.getRun(&f.t, kRuns - 1, &last), 0u);
  int32_t id = 0;
  last.getId(&last, &id);
  EXPECT_EQ(id, 100 + kRuns - 1);
  last.close(&last);

  RecordFileCallHandle root = f.root();
  ASSERT_EQ(root.getCallCount(&root, &n), 0u);
  EXPECT_EQ(n, kCalls + 1);
  RecordFileCallHandle first{};
  ASSERT_EQ(root.getCall(&root, 0, &first), 0u);
  first.getId(&first, &id);
  EXPECT_EQ(id, 1);  // children come in ascending id order
  RecordFileVariableListHandle vars{};
  ASSERT_EQ(first.getVariableList(&first, &vars), 0u);
  char name[64];
  ASSERT_EQ(vars.getVariableA(&vars, "name", name, sizeof name, 128), 0u);
  EXPECT_STREQ(name, ("Signal number " + std::to_string(kCalls - 1) + " with a long name").c_str());
  vars.close(&vars);

  RecordFileRunHandle run{};
  ASSERT_EQ(f.t.fetchRun(&f.t, 100, &run), 0u);
  ASSERT_EQ(run.getTraceCount(&run, &n), 0u);
  EXPECT_EQ(n, kCalls + 1);
  RecordFileTraceHandle trace{}, time{};
  ASSERT_EQ(run.fetchTrace(&run, &first, &trace), 0u);
  ASSERT_EQ(trace.getDomain(&trace, &time), 0u);
  uint64_t size = 0;
  time.getSize(&time, &size);
  ASSERT_EQ(size, static_cast<uint64_t>(kValues));
  std::vector<double> values(kValues + 5);
  int32_t got = 0;
  ASSERT_EQ(time.readValues(&time, values.data(), 0, 33, kValues + 5, &got), 0u);
  ASSERT_EQ(got, kValues);
  for (int i = 0; i < kValues; ++i) ASSERT_EQ(values[i], i * 0.5) << i;

  RecordFileTraceHandle strings{};
  ASSERT_EQ(run.getTrace(&run, kCalls, &strings), 0u);
  std::vector<std::vector<char>> buffers(kStrings + 1, std::vector<char>(64));
  std::vector<void*> pointers;
  for (auto& b : buffers) pointers.push_back(b.data());
  ASSERT_EQ(strings.readValues(&strings, pointers.data(), 64, 128, kStrings + 1, &got), 0u);
  ASSERT_EQ(got, kStrings);
  EXPECT_STREQ(buffers[299].data(), "s299");
  EXPECT_STREQ(buffers[298].data(), "a string long enough for the heap 298");
  for (auto* t : {&trace, &time, &strings}) t->close(t);
  run.close(&run);
  first.close(&first);
  root.close(&root);
}

INSTANTIATE_TEST_SUITE_P(SectionSizes, Chains, ::testing::Values(1u, 2u));

TEST_F(Tracefold, AppendAfterReopenContinuesInTheLastDataSection) {
  auto write = [&](int count, bool create) {
    File f(path, create ? RECORD_FILE_CREATE_ALWAYS : RECORD_FILE_OPEN_EXISTING);
    RecordFileCallHandle root = f.root(), call{};
    RecordFileRunHandle run{};
    RecordFileTraceHandle trace{};
    if (create) {
      root.addTraceCall(&root, 1, &call);
      f.t.addRun(&f.t, 1, &run);
      run.addTrace(&run, &call, 32, nullptr, &trace);
    } else {
      root.fetchCall(&root, 1, &call);
      f.t.fetchRun(&f.t, 1, &run);
      run.fetchTrace(&run, &call, &trace);
    }
    for (int i = 0; i < count; ++i) {
      const float v = static_cast<float>(i);
      EXPECT_EQ(trace.writeValue(&trace, &v, 4, 32), 0u);
    }
    uint64_t size = 0;
    trace.getSize(&trace, &size);
    trace.close(&trace);
    run.close(&run);
    call.close(&call);
    root.close(&root);
    return size;
  };
  write(1000, true);
  const uint64_t before = field<uint64_t>(bytes_of(path), 88);
  EXPECT_EQ(write(24, false), 1024u);
  EXPECT_EQ(field<uint64_t>(bytes_of(path), 88), before);  // filled the first data section
  EXPECT_EQ(write(1, false), 1025u);
  EXPECT_EQ(field<uint64_t>(bytes_of(path), 88), before + 1);
}

// Conversions as seen through a variable: stored in one type, read in another.
struct Conversion {
  uint32_t from;
  std::vector<uint8_t> value;
  uint32_t to;
  bool ok;
  std::vector<uint8_t> expected;
};

template <class T>
std::vector<uint8_t> raw(T v) {
  std::vector<uint8_t> out(sizeof v);
  std::memcpy(out.data(), &v, sizeof v);
  return out;
}

template <class T>
std::vector<uint8_t> raw2(T a, T b) {
  auto out = raw(a);
  auto second = raw(b);
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

TEST_F(Tracefold, ValueConversionMatrix) {
  const std::vector<Conversion> cases = {
      {1, raw<uint8_t>(7), 2, true, raw<uint8_t>(1)},
      {2, raw<uint8_t>(7), 1, false, {}},
      {8, raw<uint8_t>(0xE9), 9, true, raw<uint16_t>(0xFFE9)},
      {9, raw<uint16_t>(127), 8, true, raw<uint8_t>(127)},
      {9, raw<uint16_t>(128), 8, false, {}},
      {16, raw<int16_t>(-1), 17, false, {}},
      {16, raw<int16_t>(-5), 18, true, raw<int32_t>(-5)},
      {16, raw<int16_t>(-5), 21, false, {}},
      {17, raw<uint16_t>(40000), 16, false, {}},
      {17, raw<uint16_t>(40000), 20, true, raw<int32_t>(40000)},
      {18, raw<int32_t>(-40000), 16, false, {}},
      {18, raw<int32_t>(-1), 17, false, {}},
      {21, raw<uint32_t>(70000), 17, false, {}},
      {19, raw<uint32_t>(32768), 16, false, {}},
      {18, raw<int32_t>(-1), 19, false, {}},
      {20, raw<int32_t>(-1), 21, false, {}},
      {19, raw<uint32_t>(70000), 18, true, raw<int32_t>(70000)},
      {19, raw<uint32_t>(3000000000u), 18, false, {}},
      {21, raw<uint32_t>(3000000000u), 20, false, {}},
      {18, raw<int32_t>(-1), 21, true, raw<uint32_t>(0xFFFFFFFFu)},
      {19, raw<uint32_t>(3000000000u), 20, true, raw<uint32_t>(3000000000u)},
      {20, raw<int32_t>(-2), 18, true, raw<int32_t>(-2)},
      {21, raw<uint32_t>(5), 19, true, raw<uint32_t>(5)},
      {20, raw<int32_t>(5), 19, false, {}},
      {19, raw<uint32_t>(3000000000u), 33, true, raw<double>(3e9)},
      {16, raw<int16_t>(-3), 65, true, raw2<double>(-3.0, 0.0)},
      {17, raw<uint16_t>(3), 64, true, raw2<float>(3.0f, 0.0f)},
      {32, raw<float>(1.5f), 33, true, raw<double>(1.5)},
      {32, raw<float>(1.5f), 64, true, raw2<float>(1.5f, 0.0f)},
      {32, raw<float>(1.5f), 18, false, {}},
      {33, raw<double>(1e300), 32, false, {}},
      {33, raw<double>(0.1), 32, true, raw<float>(0.1f)},
      {33, raw<double>(1e300), 64, false, {}},
      {33, raw<double>(2.5), 65, true, raw2<double>(2.5, 0.0)},
      {64, raw2<float>(1.5f, -2.0f), 65, true, raw2<double>(1.5, -2.0)},
      {65, raw2<double>(1.5, -2.0), 64, true, raw2<float>(1.5f, -2.0f)},
      {65, raw2<double>(1e300, 0.0), 64, false, {}},
      {65, raw2<double>(1.0, 0.0), 33, false, {}},
  };
  File f(path, RECORD_FILE_OPEN_ALWAYS);
  RecordFileVariableListHandle vars{};
  ASSERT_EQ(f.t.getVariableList(&f.t, &vars), 0u);
  for (const Conversion& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    ASSERT_EQ(vars.setVariableA(&vars, "v", c.value.data(), c.value.size(), c.from), 0u);
    std::vector<uint8_t> out(16, 0xAA);
    const RecordFileStatus status = vars.getVariableA(&vars, "v", out.data(), out.size(), c.to);
    EXPECT_EQ(status, c.ok ? 0u : kFailed);
    if (c.ok) {
      EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + c.expected.size()), c.expected);
    }
  }
  vars.close(&vars);
}

TEST_F(Tracefold, VariableLengthsNamesAndCallPrefixes) {
  File f(path, RECORD_FILE_OPEN_ALWAYS);
  RecordFileCallHandle root = f.root(), a{}, b{};
  root.addCall(&root, 1, &a);
  root.addCall(&root, 2, &b);
  RecordFileVariableListHandle va{}, vb{};
  a.getVariableList(&a, &va);
  b.getVariableList(&b, &vb);
  const char16_t wide[] = u"\u00e9ab";
  ASSERT_EQ(va.setVariableW(&va, u"Description", wide, sizeof wide, 129), 0u);
  ASSERT_EQ(va.setVariableA(&va, "Name", "abc", 4, 128), 0u);
  ASSERT_EQ(va.setVariableA(&va, "Raw", "\x01\x00\x02", 3, 255), 0u);
  ASSERT_EQ(vb.setVariableA(&vb, "Name", "other", 6, 128), 0u);
  int64_t length = 0;
  va.getVariableLengthW(&va, u"description", &length);
  EXPECT_EQ(length, 8);
  va.getVariableLengthA(&va, "NAME", &length);
  EXPECT_EQ(length, 4);
  va.getVariableLengthA(&va, "raw", &length);
  EXPECT_EQ(length, 3);
  va.getVariableLengthA(&va, "missing", &length);
  EXPECT_EQ(length, -1);
  int32_t type = -1;
  EXPECT_EQ(va.getVariableTypeW(&va, u"missing", &type), 0u);
  EXPECT_EQ(type, 0);
  int64_t count = 0;
  va.getCount(&va, &count);
  EXPECT_EQ(count, 3);
  va.getNameSize(&va, 0, &length);
  EXPECT_EQ(length, 12);  // "Description" and its terminator
  va.getNameSize(&va, 3, &length);
  EXPECT_EQ(length, 0);
  char small[5];
  ASSERT_EQ(va.getNameA(&va, 0, small, sizeof small), 0u);
  EXPECT_STREQ(small, "Desc");
  EXPECT_EQ(va.getNameA(&va, 3, small, sizeof small), kFailed);
  char narrow[8];
  ASSERT_EQ(va.getVariableA(&va, "Description", narrow, sizeof narrow, 128), 0u);
  EXPECT_STREQ(narrow, "?ab");
  int32_t value = 5;
  EXPECT_EQ(va.setVariableA(&va, "Gain", &value, 2, 18), kFailed);
  ASSERT_EQ(va.setVariableA(&va, "Gain", &value, 4, 18), 0u);
  int16_t too_small = 0;
  EXPECT_EQ(va.getVariableA(&va, "Gain", &too_small, 2, 18), kFailed);
  EXPECT_EQ(va.getVariableA(&va, "Gain", &too_small, 2, 77), kFailed);
  for (auto* v : {&va, &vb}) v->close(v);
  for (auto* c : {&root, &a, &b}) c->close(c);
}

TEST_F(Tracefold, NewHeapTextNeverOverwritesStoredTextAfterReopening) {
  const char16_t first[] =
      u"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9";  // bytes with zeros
  {
    File f(path, RECORD_FILE_OPEN_ALWAYS);
    RecordFileVariableListHandle vars{};
    f.t.getVariableList(&f.t, &vars);
    ASSERT_EQ(vars.setVariableW(&vars, u"first", first, 0, 129), 0u);
    vars.close(&vars);
  }
  {
    File f(path, RECORD_FILE_OPEN_EXISTING);
    RecordFileVariableListHandle vars{};
    f.t.getVariableList(&f.t, &vars);
    ASSERT_EQ(vars.setVariableA(&vars, "second", "a text long enough to live in the heap", 0, 128),
              0u);
    vars.close(&vars);
  }
  File f(path, RECORD_FILE_OPEN_READ_ONLY);
  RecordFileVariableListHandle vars{};
  f.t.getVariableList(&f.t, &vars);
  char16_t back[16] = {};
  ASSERT_EQ(vars.getVariableW(&vars, u"first", back, sizeof back, 129), 0u);
  EXPECT_EQ(std::u16string(back), std::u16string(first));
  vars.close(&vars);
}

TEST_F(Tracefold, CursorReadsAndSeeks) {
  File f(path, RECORD_FILE_OPEN_ALWAYS);
  RecordFileCallHandle root = f.root(), call{}, empty_call{}, plain{};
  root.addTraceCall(&root, 1, &call);
  root.addTraceCall(&root, 2, &empty_call);
  root.addCall(&root, 3, &plain);
  RecordFileRunHandle run{}, other{};
  f.t.addRun(&f.t, 1, &run);
  f.t.addRun(&f.t, 2, &other);
  RecordFileTraceHandle trace{}, empty{}, again{}, foreign{};
  ASSERT_EQ(run.addTrace(&run, &call, 1, nullptr, &trace), 0u);
  EXPECT_EQ(run.addTrace(&run, &call, 1, nullptr, &again), kFailed);
  EXPECT_EQ(run.addTrace(&run, &plain, 1, nullptr, &again), RECORD_FILE_BAD_ARGUMENT);
  EXPECT_EQ(run.fetchTrace(&run, &plain, &again), kFailed);
  EXPECT_EQ(run.addTrace(&run, &empty_call, 99, nullptr, &again), kFailed);
  ASSERT_EQ(other.addTrace(&other, &call, 32, nullptr, &foreign), 0u);
  EXPECT_EQ(run.addTrace(&run, &empty_call, 32, &foreign, &again), RECORD_FILE_BAD_ARGUMENT);
  ASSERT_EQ(run.addTrace(&run, &empty_call, 32, nullptr, &empty), 0u);
  const uint8_t values[4] = {0, 3, 0, 9};
  int32_t out = 0;
  ASSERT_EQ(trace.writeValues(&trace, values, 0, 1, 4, &out), 0u);
  EXPECT_EQ(out, 4);
  uint8_t read[10] = {};
  ASSERT_EQ(trace.readValues(&trace, read, 0, 2, 10, &out), 0u);
  EXPECT_EQ(out, 4);
  EXPECT_EQ(read[1], 1);  // a boolean read as a byte is 0 or 1
  ASSERT_EQ(trace.readValues(&trace, read, 0, 2, 10, &out), 0u);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(empty.readValues(&empty, read, 0, 32, 10, &out), 0u);
  EXPECT_EQ(out, -1);
  EXPECT_EQ(empty.seek(&empty, 3, 0), 0u);
  uint64_t size = 0;
  EXPECT_EQ(empty.peek(&empty, &size), kFailed);

  ASSERT_EQ(trace.seek(&trace, 3, 0), 0u);
  ASSERT_EQ(trace.seek(&trace, -5, 1), 0u);
  uint8_t one = 0;
  ASSERT_EQ(trace.readValue(&trace, &one, 1, 1), 0u);
  EXPECT_EQ(one, 0);
  ASSERT_EQ(trace.seek(&trace, 10, 0), 0u);
  EXPECT_EQ(trace.readValue(&trace, &one, 1, 1), kFailed);
  EXPECT_EQ(trace.seek(&trace, 0, 3), RECORD_FILE_BAD_ARGUMENT);
  ASSERT_EQ(trace.seek(&trace, 2, 2), 0u);
  ASSERT_EQ(trace.peek(&trace, &size), 0u);
  EXPECT_EQ(size, 1u);
  double wide = 0;
  EXPECT_EQ(trace.readValue(&trace, &wide, 8, 33), kFailed);

  // Closing one handle of a trace starts every other handle again from the first value.
  ASSERT_EQ(run.fetchTrace(&run, &call, &again), 0u);
  again.close(&again);
  ASSERT_EQ(trace.readValue(&trace, &one, 1, 1), 0u);
  EXPECT_EQ(one, 0);

  int32_t is_run = -1;
  RecordFileRunHandle same{}, closed_run{};
  f.t.fetchRun(&f.t, 1, &same);
  ASSERT_EQ(trace.isRun(&trace, &same, &is_run), 0u);
  EXPECT_EQ(is_run, 1);
  ASSERT_EQ(trace.isRun(&trace, &closed_run, &is_run), 0u);
  EXPECT_EQ(is_run, 0);
  EXPECT_EQ(trace.isRun(&trace, nullptr, &is_run), RECORD_FILE_BAD_ARGUMENT);
  for (auto* t : {&trace, &empty, &foreign}) t->close(t);
  for (auto* r : {&run, &other, &same}) r->close(r);
  for (auto* c : {&root, &call, &empty_call, &plain}) c->close(c);
}

TEST_F(Tracefold, ManyValuesAtOnceCrossDataSections) {
  File f(path, RECORD_FILE_OPEN_ALWAYS, {1, 0, 0});
  RecordFileCallHandle root = f.root(), call{};
  root.addTraceCall(&root, 1, &call);
  RecordFileRunHandle run{};
  f.t.addRun(&f.t, 1, &run);
  RecordFileTraceHandle trace{};
  run.addTrace(&run, &call, 18, nullptr, &trace);
  std::vector<int32_t> values(2500);
  for (int i = 0; i < 2500; ++i) values[i] = i - 1000;
  int32_t out = 0;
  ASSERT_EQ(trace.writeValues(&trace, values.data(), 0, 18, 2500, &out), 0u);
  EXPECT_EQ(out, 2500);
  const int16_t more[2] = {-7, 7};
  ASSERT_EQ(trace.writeValues(&trace, more, 0, 16, 2, &out), 0u);
  EXPECT_EQ(out, 2);
  std::vector<int32_t> back(2510);
  ASSERT_EQ(trace.readValues(&trace, back.data(), 0, 18, 2510, &out), 0u);
  ASSERT_EQ(out, 2502);
  EXPECT_TRUE(std::equal(values.begin(), values.end(), back.begin()));
  EXPECT_EQ(back[2500], -7);
  // Read as another type of the same width, each value is converted on its own.
  std::vector<uint32_t> unsigned_back(10);
  ASSERT_EQ(trace.seek(&trace, 1001, 0), 0u);
  ASSERT_EQ(trace.readValues(&trace, unsigned_back.data(), 0, 21, 10, &out), 0u);
  EXPECT_EQ(out, 10);
  EXPECT_EQ(unsigned_back[0], 1u);
  trace.close(&trace);
  run.close(&run);
  call.close(&call);
  root.close(&root);
}

TEST_F(Tracefold, StaleHandlesAnswerTheirStatuses) {
  RecordFileRunHandle run{};
  RecordFileTraceHandle trace{};
  RecordFileVariableListHandle trace_vars{}, run_vars{};
  RecordFileCallHandle root{}, parent{};
  RecordFileRunHandle live{};
  RecordFileHandle f{};
  ASSERT_EQ(OpenRecordFileHandleA(trazzo::core::utf8_path(path).c_str(), RECORD_FILE_OPEN_ALWAYS,
                                  nullptr, &f),
            0u);
  ASSERT_EQ(f.getRoot(&f, &root), 0u);
  EXPECT_EQ(f.getRoot(&f, &root), RECORD_FILE_BAD_ARGUMENT);
  EXPECT_EQ(root.getParent(&root, &parent), kFailed);
  RecordFileCallHandle call{}, dup{};
  root.addTraceCall(&root, 1, &call);
  EXPECT_EQ(root.addCall(&root, 1, &dup), kFailed);
  EXPECT_EQ(root.getCall(&root, 1, &dup), kFailed);
  f.addRun(&f, 1, &run);
  EXPECT_EQ(f.addRun(&f, 1, &live), kFailed);
  run.addTrace(&run, &call, 33, nullptr, &trace);
  trace.getVariableList(&trace, &trace_vars);
  run.getVariableList(&run, &run_vars);
  int64_t n = 0;
  uintptr_t h1 = 0, h2 = 0;
  RecordFileRunHandle run2{};
  f.fetchRun(&f, 1, &run2);
  ASSERT_EQ(run.hash(&run, &h1), 0u);
  ASSERT_EQ(run2.hash(&run2, &h2), 0u);
  EXPECT_EQ(h1, h2);
  int32_t same = 0;
  ASSERT_EQ(run.equal(&run, &run2, &same), 0u);
  EXPECT_EQ(same, 1);

  ASSERT_EQ(run2.close(&run2), 0u);  // unloads the run under every handle
  EXPECT_EQ(trace.getSize(&trace, reinterpret_cast<uint64_t*>(&n)), 1u);
  EXPECT_EQ(run_vars.getCount(&run_vars, &n), 2u);
  EXPECT_EQ(trace_vars.getCount(&trace_vars, &n), 2u);
  EXPECT_EQ(run.equal(&run, &run2, &same), 1u);
  EXPECT_EQ(run2.hash(&run2, &h2), 1u);

  ASSERT_EQ(RecordFileHandle_close(&f), 0u);
  EXPECT_EQ(RecordFileHandle_close(&f), 0u);
  int32_t count = 0;
  EXPECT_EQ(run.getTraceCount(&run, &count), 1u);
  EXPECT_EQ(root.getCallCount(&root, &count), 1u);
  EXPECT_EQ(run_vars.close(&run_vars), 0u);
  EXPECT_EQ(trace_vars.close(&trace_vars), 0u);
  EXPECT_EQ(trace_vars.getCount(&trace_vars, &n), 2u);
  EXPECT_EQ(RecordFileVariableListHandle_getCount(nullptr, &n), 1u);
  for (auto* t : {&trace}) EXPECT_EQ(t->close(t), 0u);
  for (auto* c : {&root, &call}) EXPECT_EQ(c->close(c), 0u);
  EXPECT_EQ(run.close(&run), 0u);
  EXPECT_EQ(run.getTraceCount(&run, &count), 1u);
}

TEST_F(Tracefold, ReadOnlyOpenNeverChangesTheFile) {
  {
    File f(path, RECORD_FILE_OPEN_ALWAYS);
    RecordFileCallHandle root = f.root(), call{};
    root.addTraceCall(&root, 1, &call);
    RecordFileRunHandle run{};
    f.t.addRun(&f.t, 1, &run);
    RecordFileTraceHandle trace{};
    run.addTrace(&run, &call, 33, nullptr, &trace);
    trace.close(&trace);
    run.close(&run);
    call.close(&call);
    root.close(&root);
  }
  const std::string before = bytes_of(path);
  {
    File f(path, RECORD_FILE_OPEN_READ_ONLY);
    ASSERT_EQ(f.status, 0u);
    RecordFileRunHandle run{}, added{};
    ASSERT_EQ(f.t.getRun(&f.t, 0, &run), 0u);
    EXPECT_EQ(f.t.addRun(&f.t, 7, &added), kFailed);
    RecordFileTraceHandle trace{};
    ASSERT_EQ(run.getTrace(&run, 0, &trace), 0u);
    const double v = 1;
    EXPECT_EQ(trace.writeValue(&trace, &v, 8, 33), kFailed);
    RecordFileVariableListHandle vars{};
    ASSERT_EQ(trace.getVariableList(&trace, &vars), 0u);  // would allocate a section when writable
    EXPECT_EQ(vars.setVariableA(&vars, "x", &v, 8, 33), kFailed);
    RecordFileCallHandle root = f.root(), child{};
    EXPECT_EQ(root.addCall(&root, 9, &child), kFailed);
    vars.close(&vars);
    trace.close(&trace);
    run.close(&run);
    root.close(&root);
  }
  EXPECT_EQ(bytes_of(path), before);
}

// A file opened over a caller's source reads as the file opened by its path, through the
// source alone and each byte of it at most once; a source that holds no result file, or too
// few bytes of one, is refused as such a file is.
TEST_F(Tracefold, AFileOpenedOverASourceReadsThroughItEachByteOnce) {
  std::vector<double> written(5000);
  std::iota(written.begin(), written.end(), 0.5);
  write_one_trace(path, written);
  struct Source {
    std::string bytes;
    std::vector<int> reads;  // of each byte
    static int64_t read(void* context, void* out, uint64_t length, uint64_t offset) {
      auto& source = *static_cast<Source*>(context);
      const uint64_t n = offset < source.bytes.size()
                             ? std::min<uint64_t>(length, source.bytes.size() - offset)
                             : 0;
      std::memcpy(out, source.bytes.data() + offset, n);
      for (uint64_t i = offset; i < offset + n; ++i) ++source.reads[i];
      return static_cast<int64_t>(n);
    }
  };
  const auto source_of = [](std::string bytes) {
    Source source{std::move(bytes), {}};
    source.reads.assign(source.bytes.size(), 0);
    return source;
  };
  Source source = source_of(bytes_of(path));
  {
    const RecordFileSource over{&source, source.bytes.size(), &Source::read};
    RecordFileHandle t{};
    ASSERT_EQ(OpenRecordFileHandleSource(&over, &t), 0u);
    RecordFileRunHandle run{};
    ASSERT_EQ(t.getRun(&t, 0, &run), 0u);
    RecordFileTraceHandle trace{};
    ASSERT_EQ(run.getTrace(&run, 0, &trace), 0u);
    std::vector<double> values(5000);
    int32_t out = 0;
    ASSERT_EQ(trace.readValues(&trace, values.data(), 8, 33, 5000, &out), 0u);
    EXPECT_EQ(out, 5000);
    EXPECT_EQ(values[4999], 4999.5);
    const double v = 1;
    EXPECT_EQ(trace.writeValue(&trace, &v, 8, 33), kFailed) << "read-only";
    trace.close(&trace);
    run.close(&run);
    RecordFileHandle_close(&t);
  }
  EXPECT_LE(*std::max_element(source.reads.begin(), source.reads.end()), 1);
  EXPECT_EQ(bytes_of(path), source.bytes);
  for (const std::string& bytes : {std::string(4096, 'x'), source.bytes.substr(0, 100)}) {
    Source other = source_of(bytes);
    const RecordFileSource over{&other, other.bytes.size(), &Source::read};
    RecordFileHandle t{};
    EXPECT_EQ(OpenRecordFileHandleSource(&over, &t), kFailed);
  }
  RecordFileHandle t{};
  EXPECT_EQ(OpenRecordFileHandleSource(nullptr, &t), RECORD_FILE_BAD_ARGUMENT);
}

TEST_F(Tracefold, ReaderSurvivesTheFileBeingCutShortWhileOpen) {
  write_one_trace(path, std::vector<double>(1000, 2.5));
  File f(path, RECORD_FILE_OPEN_READ_ONLY);
  ASSERT_EQ(f.status, 0u);
  fs::resize_file(path, 2048);  // another program rewrites the file
  RecordFileRunHandle run{};
  ASSERT_EQ(f.t.getRun(&f.t, 0, &run), 0u);
  RecordFileTraceHandle trace{};
  if (run.getTrace(&run, 0, &trace) == 0) {
    std::vector<double> values(1000);
    int32_t out = 0;
    EXPECT_EQ(trace.readValues(&trace, values.data(), 8, 33, 1000, &out), 0u);
    trace.close(&trace);
  }
  run.close(&run);
}

TEST_F(Tracefold, DamagedFilesAreWalkedWithoutFault) {
  const std::u16string written = u"a wide text of some length";
  {
    File f(path, RECORD_FILE_OPEN_ALWAYS, {1, 0, 0});
    RecordFileCallHandle root = f.root(), call{};
    root.addTraceCall(&root, 1, &call);
    RecordFileRunHandle run{};
    f.t.addRun(&f.t, 1, &run);
    RecordFileTraceHandle trace{};
    run.addTrace(&run, &call, 129, nullptr, &trace);
    trace.writeValue(&trace, written.c_str(), 0, 129);
    for (auto* t : {&trace}) t->close(t);
    run.close(&run);
    call.close(&call);
    root.close(&root);
  }
  const std::string good = bytes_of(path);
  // A text that comes back is the written one, empty, or the written one with the damaged
  // character changed: never longer, never from elsewhere in the file.
  const auto one_character_apart = [&](const std::u16string& text) {
    if (text.size() != written.size()) return false;
    return std::inner_product(text.begin(), text.end(), written.begin(), 0, std::plus<>(),
                              std::not_equal_to<>()) == 1;
  };
  // Opens the file read-only and reads what it can; true when the written text came back.
  const auto walk = [&] {
    File f(path, RECORD_FILE_OPEN_READ_ONLY);
    if (f.status != 0) {
      EXPECT_EQ(f.status, kFailed);
      return false;
    }
    RecordFileCallHandle root{};
    if (f.t.getRoot(&f.t, &root) == 0) {
      int32_t n = -1;
      EXPECT_EQ(root.getCallCount(&root, &n), 0u);
      EXPECT_TRUE(n == 0 || n == 1) << n << " calls where one was written";
      root.close(&root);
    }
    RecordFileRunHandle run{};
    if (f.t.getRun(&f.t, 0, &run) != 0) return false;
    RecordFileTraceHandle trace{};
    bool intact = false;
    if (run.getTrace(&run, 0, &trace) == 0) {
      char16_t text[48];
      std::fill(std::begin(text), std::end(text), u'#');
      void* pointers[1] = {text};
      int32_t out = -2;
      EXPECT_EQ(trace.readValues(&trace, pointers, 40 * sizeof(char16_t), 129, 1, &out), 0u);
      EXPECT_TRUE(out == -1 || out == 0 || out == 1) << out;
      EXPECT_TRUE(std::all_of(text + 40, std::end(text), [](char16_t c) { return c == u'#'; }))
          << "written past the buffer";
      if (out == 1) {
        const auto end = std::find(text, text + 40, u'\0');
        EXPECT_NE(end, text + 40) << "no terminator";
        const std::u16string read(text, end);
        EXPECT_TRUE(read == written || read.empty() || one_character_apart(read))
            << std::string(read.begin(), read.end());
        intact = read == written;
      }
      trace.close(&trace);
    }
    run.close(&run);
    return intact;
  };
  int intact = 0, damaged = 0;
  for (std::size_t at = 160; at < good.size(); at += 7) {
    SCOPED_TRACE("byte " + std::to_string(at));
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ 0x5A);
    test::write_file(path, bad);
    walk() ? ++intact : ++damaged;
    EXPECT_TRUE(bytes_of(path) == bad) << "a read-only walk changed the file";
  }
  // Both kinds of places were hit: damage the reader passes over and damage it meets.
  EXPECT_GT(intact, 0);
  EXPECT_GT(damaged, 0);
}

}  // namespace
