// Objects behind Tracefold's handles: the mapped file, its string heaps, variable lists,
// call tree, runs and traces. Every record is located by section index and offset; no
// address into the mapping is kept across an operation that may grow the file.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tracefold/tracefold.h"

namespace trazzo::tracefold {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

class Owned;

// The shared slot that every object a handle can denote owns; cleared when the object dies.
struct SelfSlot {
  Owned* object = nullptr;
};
using SelfRef = std::shared_ptr<SelfSlot>;

class Owned {
 public:
  Owned() : self_(std::make_shared<SelfSlot>(SelfSlot{this})) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  virtual ~Owned() { self_->object = nullptr; }
  const SelfRef& self() const { return self_; }

 private:
  SelfRef self_;
};

// ---- data types -----------------------------------------------------------------------
std::size_t value_size(u32 type);
bool is_string_type(u32 type);
// Converts one value; with dst null it only tells whether the conversion succeeds.
bool convert_value(u32 from, u32 to, const void* src, void* dst);

// ---- the mapped file -------------------------------------------------------------------
class DataFile;
class StringTable;

struct FileOptions {
  u64 section_size = 4096;
  u64 reserve_count = 1024;
  u64 growth_rate = 512;
};

constexpr u64 kHeaderSize = 160;

// 20-byte string reference as stored in the file.
struct StringRef {
  u8 bytes[20] = {};
  u8 storage() const { return bytes[0]; }
  u8 encoding() const { return bytes[1]; }
  u8 inline_length() const { return bytes[2]; }
  u64 heap_position() const {
    u64 v;
    std::memcpy(&v, bytes + 4, 8);
    return v;
  }
  u64 heap_length() const {
    u64 v;
    std::memcpy(&v, bytes + 12, 8);
    return v;
  }
  void set(u8 storage, u8 encoding, u8 length = 0) {
    std::memset(bytes, 0, sizeof bytes);
    bytes[0] = storage;
    bytes[1] = encoding;
    bytes[2] = length;
  }
  void set_heap(u8 encoding, u64 position, u64 length) {
    set(2, encoding);
    std::memcpy(bytes + 4, &position, 8);
    std::memcpy(bytes + 12, &length, 8);
  }
};

// The seven string operations of every object that stores strings.
class IBuffered {
 public:
  virtual ~IBuffered() = default;
  // The heap that holds this object's strings; may be null (read-only file without heap).
  virtual StringTable* string_table() = 0;
  void readStringW(const StringRef& ref, char16_t* buffer, u64 capacity);
  void readStringA(const StringRef& ref, char* buffer, u64 size);
  bool writeStringW(StringRef& ref, const char16_t* text);
  bool writeStringA(StringRef& ref, const char* text);
  void readBytes(const StringRef& ref, void* buffer, u64 size);
  bool writeBytes(StringRef& ref, const void* bytes, u64 count);
  u64 getStringSize(const StringRef& ref);
};

class StringTable {
 public:
  StringTable(DataFile& file, u64 root) : file_(file), root_(root) {}
  void load();
  // Appends bytes and returns their heap position; false when the file cannot grow.
  bool append(const void* bytes, u64 count, u64& position);
  // Copies count bytes from position; bytes beyond the stored heap read as zero.
  void read(u64 position, void* out, u64 count) const;
  u64 stored_bytes() const;

 private:
  DataFile& file_;
  u64 root_;
  std::vector<u64> directory_;
  u64 directory_offset_ = 8;
  std::vector<u64> data_;
  u64 write_offset_ = 0;
};

// ---- variable lists --------------------------------------------------------------------
class VariableList : public Owned {
 public:
  virtual u32 getVariableTypeA(const char* name) = 0;
  virtual u32 getVariableTypeW(const char16_t* name) = 0;
  virtual std::int64_t getVariableLengthA(const char* name) = 0;
  virtual std::int64_t getVariableLengthW(const char16_t* name) = 0;
  virtual bool getVariableA(const char* name, void* buffer, u64 size, u32 type) = 0;
  virtual bool getVariableW(const char16_t* name, void* buffer, u64 size, u32 type) = 0;
  virtual bool setVariableA(const char* name, const void* value, u64 size, u32 type) = 0;
  virtual bool setVariableW(const char16_t* name, const void* value, u64 size, u32 type) = 0;
  virtual std::int64_t getCount() = 0;
  virtual bool getNameA(std::int64_t index, char* buffer, u64 size) = 0;
  virtual bool getNameW(std::int64_t index, char16_t* buffer, u64 size) = 0;
  virtual std::int64_t getNameSize(std::int64_t index) = 0;
};

class StdVariableList : public VariableList, public IBuffered {
 public:
  // first is the first section of the list's chain (0: an empty list that cannot grow).
  StdVariableList(DataFile& file, u64 first, IBuffered& owner);
  StringTable* string_table() override { return owner_.string_table(); }

  u32 getVariableTypeA(const char* name) override;
  u32 getVariableTypeW(const char16_t* name) override;
  std::int64_t getVariableLengthA(const char* name) override;
  std::int64_t getVariableLengthW(const char16_t* name) override;
  bool getVariableA(const char* name, void* buffer, u64 size, u32 type) override;
  bool getVariableW(const char16_t* name, void* buffer, u64 size, u32 type) override;
  bool setVariableA(const char* name, const void* value, u64 size, u32 type) override;
  bool setVariableW(const char16_t* name, const void* value, u64 size, u32 type) override;
  std::int64_t getCount() override { return static_cast<std::int64_t>(records_.size()); }
  bool getNameA(std::int64_t index, char* buffer, u64 size) override;
  bool getNameW(std::int64_t index, char16_t* buffer, u64 size) override;
  std::int64_t getNameSize(std::int64_t index) override;

  struct Location {
    u64 section;
    u64 offset;
  };
  const std::vector<Location>& records() const { return records_; }
  StringRef name_of(const Location& at) const;

 private:
  int find_a(const char* name);
  int find_w(const char16_t* name);
  std::int64_t length_of(int index);
  bool get_value(int index, void* buffer, u64 size, u32 type);
  // Stores the value of an existing or new record; the name is written only for a new one.
  bool set_value(int index, const StringRef* new_name, const void* value, u64 size, u32 type);

  DataFile& file_;
  u64 first_;
  Location write_{0, 8};
  std::vector<Location> records_;
  IBuffered& owner_;
};

class PrefixVariableList : public VariableList {
 public:
  PrefixVariableList(StdVariableList& shared, u32 prefix) : shared_(shared), prefix_(prefix) {}
  u32 getVariableTypeA(const char* name) override;
  u32 getVariableTypeW(const char16_t* name) override;
  std::int64_t getVariableLengthA(const char* name) override;
  std::int64_t getVariableLengthW(const char16_t* name) override;
  bool getVariableA(const char* name, void* buffer, u64 size, u32 type) override;
  bool getVariableW(const char16_t* name, void* buffer, u64 size, u32 type) override;
  bool setVariableA(const char* name, const void* value, u64 size, u32 type) override;
  bool setVariableW(const char16_t* name, const void* value, u64 size, u32 type) override;
  std::int64_t getCount() override;
  bool getNameA(std::int64_t index, char* buffer, u64 size) override;
  bool getNameW(std::int64_t index, char16_t* buffer, u64 size) override;
  std::int64_t getNameSize(std::int64_t index) override;

 private:
  std::string prefixed(const char* name) const;
  std::u16string prefixed(const char16_t* name) const;
  // The names (after the prefix) of this call's records, in record order.
  std::vector<std::u16string> own_names();

  StdVariableList& shared_;
  u32 prefix_;
};

// ---- call tree -------------------------------------------------------------------------
class CallStack;

class CallNode : public Owned {
 public:
  enum Kind : u32 { Plain = 1, TraceCall = 2, Root = 3 };
  CallNode(CallStack& stack, u32 kind, u32 id, u32 unique, u32 parent_unique, u64 var_section)
      : stack_(stack),
        kind_(kind),
        id_(id),
        unique_(unique),
        parent_unique_(parent_unique),
        var_section_(var_section) {}
  CallStack& stack() { return stack_; }
  u32 kind() const { return kind_; }
  u32 id() const { return id_; }
  u32 unique() const { return unique_; }
  u32 parent_unique() const { return parent_unique_; }
  CallNode* parent() const { return parent_; }
  const std::map<u32, CallNode*>& children() const { return children_; }
  CallNode* child_at(std::int64_t index) const;
  CallNode* child_by_id(u32 id) const;
  VariableList* variables();

 private:
  friend class CallStack;
  CallStack& stack_;
  u32 kind_, id_, unique_, parent_unique_;
  u64 var_section_;
  CallNode* parent_ = nullptr;
  std::map<u32, CallNode*> children_;
  std::unique_ptr<PrefixVariableList> variables_;
};

class CallStack {
 public:
  explicit CallStack(DataFile& file) : file_(file) {}
  ~CallStack();
  void load(u64 first);
  DataFile& file() { return file_; }
  CallNode* root() const { return root_; }
  CallNode* add_call(CallNode* parent, u32 id, u32 kind);
  CallNode* trace_call(u32 id) const;
  StdVariableList* shared_list(u64 section);

 private:
  DataFile& file_;
  std::vector<u64> sections_;
  u64 write_offset_ = 8;
  u32 counter_ = 1;
  CallNode* root_ = nullptr;
  std::map<u32, std::unique_ptr<CallNode>> calls_;
  std::map<u32, CallNode*> trace_calls_;
  std::map<u64, std::unique_ptr<StdVariableList>> shared_lists_;
  u64 shared_section_ = 0;
  std::int32_t shared_count_ = 0;
};

// ---- runs and traces -------------------------------------------------------------------
class RunSet;

class TraceIndex : public Owned, public IBuffered {
 public:
  TraceIndex(RunSet& run, u64 table_section, u64 table_offset);
  ~TraceIndex() override;
  StringTable* string_table() override;
  RunSet& run() { return run_; }
  u32 id() const;
  u64 header() const;
  u32 data_type() const;
  u32 domain_id() const;
  u32 call_id() const;
  u64 size() const;
  VariableList* variables();
  // Drops the loaded state: sections, cursor, write position, variable list, string heap.
  void unload();

  bool begin();
  bool peek(u64& size);
  bool read(void* buffer, u64 size, u32 type);
  // Copies up to count values of the trace's own fixed-size type; returns how many.
  u64 read_block(void* buffer, u64 count);
  void seek(std::int64_t delta);
  bool append(const void* value, u64 size, u32 type);
  // Appends up to count values of the trace's own fixed-size type; returns how many.
  u64 append_block(const void* values, u64 count);
  // Sets up the read position when there is none yet; false for a trace without data.
  bool ensure_cursor() { return cursor_valid_ || begin(); }
  // Sets up the append position once; false when nothing can be appended.
  bool prepare_write();

 private:
  bool load();
  u64 position() const { return k_ * per_section_ + read_offset_ / value_size_; }
  bool step_to_value();
  bool new_data_section();

  RunSet& run_;
  u64 table_section_, table_offset_;
  bool loaded_ = false;
  std::vector<u64> directory_;
  u64 directory_offset_ = 0;
  std::vector<u64> data_;
  bool cursor_valid_ = false;
  u64 k_ = 0, read_offset_ = 0;
  bool write_ready_ = false;
  u64 write_section_ = 0, write_offset_ = 0;
  std::unique_ptr<StdVariableList> variables_;
  std::unique_ptr<StringTable> strings_;
  u64 value_size_ = 0, per_section_ = 0;
  bool string_type_ = false;
};

class RunSet : public Owned, public IBuffered {
 public:
  RunSet(DataFile& file, u64 section, u64 offset)
      : file_(file), section_(section), offset_(offset) {}
  ~RunSet() override;
  StringTable* string_table() override;
  DataFile& file() { return file_; }
  u32 id() const;
  VariableList* variables();
  std::size_t trace_count();
  TraceIndex* trace_at(std::int64_t index);
  TraceIndex* trace_by_id(u32 id);
  TraceIndex* add_trace(CallNode& call, u32 type, u32 domain_id);
  void unload();

 private:
  bool load_traces();
  DataFile& file_;
  u64 section_, offset_;
  bool loaded_ = false;
  std::vector<u64> sections_;
  u64 write_offset_ = 8;
  std::unique_ptr<StdVariableList> variables_;
  std::unique_ptr<StringTable> strings_;
  std::map<u32, TraceIndex*> by_id_;
  std::vector<std::unique_ptr<TraceIndex>> traces_;
};

class DataFile : public Owned, public IBuffered {
 public:
  // Opens (or, with create, makes) the file at a native path; null when it cannot.
  static std::unique_ptr<DataFile> open(const std::string& path, bool create, bool read_only,
                                        const FileOptions& options);
  // Opens the file whose bytes `source` reads, read-only; null when it cannot.
  static std::unique_ptr<DataFile> open(const RecordFileSource& source);
  DataFile() = default;
  ~DataFile() override;
  StringTable* string_table() override { return strings_.get(); }

  u64 section_size() const { return section_size_; }
  bool read_only() const { return read_only_; }
  u64 last_section() const;
  // A section index that may be followed: not 0, allocated and inside the mapping.
  bool valid_link(u64 section) const;
  template <class T>
  T get(u64 section, u64 offset) const {
    T value{};
    if (const u8* p = bytes(section, offset, sizeof(T))) std::memcpy(&value, p, sizeof(T));
    return value;
  }
  template <class T>
  bool put(u64 section, u64 offset, T value) {
    u8* p = writable(section, offset, sizeof(T));
    if (p) std::memcpy(p, &value, sizeof(T));
    return p != nullptr;
  }
  // Copies bytes into a section; false when the place is outside the file or it is read-only.
  bool write_bytes(u64 section, u64 offset, const void* from, u64 length) {
    u8* p = writable(section, offset, length);
    if (p && length) std::memcpy(p, from, length);
    return p != nullptr;
  }
  // Where a walk over a chain of sections stopped: the last section entered and the offset
  // after the last record visited there.
  struct ChainEnd {
    u64 section;
    u64 offset;
  };
  // Visits the fixed-size records of the section chain that starts at `first` (records follow each
  // section's 8-byte link to the next) until `visit(section, offset)` returns false or the chain
  // ends; every section entered is appended to `sections` when given. A chain longer than the file
  // has sections is cut there, so a looping chain ends.
  template <class Visit>
  ChainEnd walk_records(u64 first, u64 record_size, std::vector<u64>* sections, Visit visit) const {
    u64 section = first, offset = 8;
    if (sections) *sections = {section};
    for (u64 hops = 0;;) {
      if (offset + record_size > section_size_) {
        const u64 next = get<u64>(section, 0);
        if (!valid_link(next) || ++hops > last_section()) break;
        section = next;
        if (sections) sections->push_back(section);
        offset = 8;
        continue;
      }
      if (!visit(section, offset)) break;
      offset += record_size;
    }
    return {section, offset};
  }
  const u8* bytes(u64 section, u64 offset, u64 length) const;
  u8* writable(u64 section, u64 offset, u64 length);
  bool all_zero(u64 section, u64 offset, u64 length) const;
  // Appends a zero-filled section and returns its index; 0 when the file cannot grow.
  u64 allocate_section();
  void mark_changed() { changed_ = true; }

  CallStack& calls() { return *calls_; }
  VariableList* variables() { return variables_.get(); }
  std::size_t run_count() const { return runs_.size(); }
  RunSet* run_at(std::int64_t index) const;
  RunSet* run_by_id(u32 id) const;
  RunSet* add_run(u32 id);
  std::int64_t created() const;
  std::int64_t modified() const;

 private:
  bool map(u64 size);
  void read_in(u64 offset, u64 length) const;
  bool initialise(bool create, const FileOptions& options);
  void load_runs();

  int fd_ = -1;
  // Where a read-only file's sections are read from: the open file, or the caller's source.
  RecordFileSource source_{};
  bool read_only_ = false;
  u8* base_ = nullptr;
  u64 mapped_ = 0;
  u64 mapped_sections_ = 0;
  mutable std::vector<bool> loaded_;  // read-only files: sections read in so far
  u64 section_size_ = 0;
  bool changed_ = false;
  u64 run_section_ = 0, run_offset_ = kHeaderSize;
  std::vector<u64> run_sections_;
  std::unique_ptr<StringTable> strings_;
  std::unique_ptr<StdVariableList> variables_;
  std::unique_ptr<CallStack> calls_;
  std::map<u32, RunSet*> runs_by_id_;
  std::vector<std::unique_ptr<RunSet>> runs_;
};

}  // namespace trazzo::tracefold
