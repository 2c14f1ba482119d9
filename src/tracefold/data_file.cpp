#include <bit>
#include <ctime>

#include "tracefold/model.hpp"
#include "tracefold/os_file.hpp"

namespace trazzo::tracefold {

static_assert(std::endian::native == std::endian::little, "the file layout is little-endian");

namespace {

constexpr u64 kMagic1 = 0xF385CA3D83104EA2ull;
constexpr u64 kMagic2 = 0xAAF6D6A10E09C907ull;
constexpr u64 kChecks[4] = {0x400921FB54442D18ull, 0x4340CE5D5C1C2800ull, 0x390B860BD657B9E1ull,
                            0xBFF3C0CA4283DE1Bull};
constexpr u64 kRunRecord = 28;
constexpr u64 kMaxGrowth = 1u << 20;

bool valid_section_size(u64 s) { return s >= 1024 && s <= 65536 && std::has_single_bit(s); }

}  // namespace

std::unique_ptr<DataFile> DataFile::open(const std::string& path, bool create, bool read_only,
                                         const FileOptions& options) {
  auto file = std::make_unique<DataFile>();
  file->read_only_ = read_only && !create;
  file->fd_ = os::open(path, create             ? os::Access::create
                             : file->read_only_ ? os::Access::read
                                                : os::Access::write);
  if (file->fd_ < 0) return nullptr;
  // One writer at a time: a second open for writing, here or in another process, is refused.
  if (!file->read_only_ && !os::lock_exclusive(file->fd_)) return nullptr;
  const auto file_size = os::regular_file_size(file->fd_);
  if (!file_size) return nullptr;
  u64 size = *file_size;
  if (create) {
    size = options.section_size * options.reserve_count;
    if (!os::resize(file->fd_, size)) return nullptr;
  } else if (size < kHeaderSize) {
    return nullptr;
  }
  if (file->read_only_)
    file->source_ = {&file->fd_, size, [](void* fd, void* out, u64 length, u64 offset) {
                       return os::read_at(*static_cast<const int*>(fd), out, length, offset);
                     }};
  if (!file->map(size) || !file->initialise(create, options)) return nullptr;
  return file;
}

std::unique_ptr<DataFile> DataFile::open(const RecordFileSource& source) {
  auto file = std::make_unique<DataFile>();
  file->read_only_ = true;
  file->source_ = source;
  if (source.size < kHeaderSize || !file->map(source.size) || !file->initialise(false, {}))
    return nullptr;
  return file;
}

bool DataFile::map(u64 size) {
  if (base_) os::unmap(base_, mapped_);
  base_ = nullptr;
  mapped_ = 0;
  // A reader must survive another process cutting the file short: a mapping of the file
  // would fault then. Sections are read into private memory on first use instead.
  void* p = read_only_ ? os::map_private(size) : os::map_file(fd_, size);
  if (!p) return false;
  base_ = static_cast<u8*>(p);
  mapped_ = size;
  if (read_only_) read_in(0, std::min(size, kHeaderSize));
  return true;
}

void DataFile::read_in(u64 offset, u64 length) const {
  u64 done = 0;
  while (done < length) {
    const std::int64_t n =
        source_.read(source_.context, base_ + offset + done, length - done, offset + done);
    if (n <= 0) break;  // bytes the file no longer has stay zero
    done += static_cast<u64>(n);
  }
}

bool DataFile::initialise(bool create, const FileOptions& options) {
  if (create) {
    u8* h = base_;
    auto set = [h](u64 offset, u64 value) { std::memcpy(h + offset, &value, 8); };
    set(0, kMagic1);
    set(8, kMagic2);
    for (int i = 0; i < 4; ++i) set(16 + 8 * i, kChecks[i]);
    const u32 one = 1;
    std::memcpy(h + 48, &one, 4);
    std::memcpy(h + 52, &one, 4);
    set(56, kHeaderSize);
    set(64, options.section_size);
    set(72, options.growth_rate);
    set(80, 44);
    set(88, 0);
  }
  const u8* h = base_;
  auto field = [h](u64 offset) {
    u64 v;
    std::memcpy(&v, h + offset, 8);
    return v;
  };
  if (field(0) != kMagic1 || field(8) != kMagic2) return false;
  for (int i = 0; i < 4; ++i)
    if (field(16 + 8 * i) != kChecks[i]) return false;
  u32 version;
  std::memcpy(&version, h + 48, 4);
  if (version != 1) return false;
  section_size_ = field(64);
  mapped_sections_ = valid_section_size(section_size_) ? mapped_ / section_size_ : 0;
  if (read_only_) loaded_.assign(mapped_sections_, false);
  // Fields beyond the checks above are validated too: the rest of the code relies on them.
  if (!valid_section_size(section_size_) || mapped_ < section_size_) return false;
  const u64 growth = field(72);
  if (growth == 0 || growth > kMaxGrowth) return false;
  const u64 directory = field(80);
  if (directory < 44 || directory + 8 >= section_size_) return false;
  const u64 runs = field(56);
  if (runs < kHeaderSize || runs > section_size_) return false;
  if (last_section() >= mapped_sections_) return false;  // the field may hold any value

  if (create) {
    u64 sections[5];
    for (u64& s : sections) {
      s = allocate_section();
      if (!s) return false;
    }
    for (int i = 0; i < 5; ++i) put<u64>(0, 96 + 8 * i, sections[i]);
  }
  strings_ = std::make_unique<StringTable>(*this, get<u64>(0, 96));
  strings_->load();
  variables_ = std::make_unique<StdVariableList>(*this, get<u64>(0, 120), *this);
  calls_ = std::make_unique<CallStack>(*this);
  calls_->load(get<u64>(0, 104));
  if (create) {
    const std::int64_t now = std::time(nullptr);
    put<std::int64_t>(0, 136, now);
    put<std::int64_t>(0, 144, now);
  }
  load_runs();
  return true;
}

DataFile::~DataFile() {
  const bool writable = base_ && !read_only_;
  if (writable && changed_) put<std::int64_t>(0, 144, std::time(nullptr));
  // A file refused for a last section past its end keeps its size.
  const u64 used =
      base_ && last_section() < mapped_sections_ ? (last_section() + 1) * section_size_ : 0;
  runs_by_id_.clear();
  runs_.clear();
  calls_.reset();
  variables_.reset();
  strings_.reset();
  if (base_) os::unmap(base_, mapped_);
  if (fd_ >= 0) {
    if (writable && used != 0) {
      if (os::resize(fd_, used)) os::sync(fd_);
    }
    os::close(fd_);
  }
}

u64 DataFile::last_section() const { return get<u64>(0, 88); }

bool DataFile::valid_link(u64 section) const {
  return section != 0 && section < mapped_sections_ && section <= last_section();
}

const u8* DataFile::bytes(u64 section, u64 offset, u64 length) const {
  if (!base_ || offset > section_size_ || length > section_size_ - offset) return nullptr;
  if (section >= mapped_sections_) return nullptr;
  if (read_only_ && !loaded_[section]) {
    const u64 read_before = section == 0 ? kHeaderSize : 0;  // the header, read as mapped
    read_in(section * section_size_ + read_before, section_size_ - read_before);
    loaded_[section] = true;
  }
  return base_ + section * section_size_ + offset;
}

u8* DataFile::writable(u64 section, u64 offset, u64 length) {
  if (read_only_) return nullptr;
  return const_cast<u8*>(bytes(section, offset, length));
}

bool DataFile::all_zero(u64 section, u64 offset, u64 length) const {
  const u8* p = bytes(section, offset, length);
  if (!p) return true;
  for (u64 i = 0; i < length; ++i)
    if (p[i]) return false;
  return true;
}

u64 DataFile::allocate_section() {
  if (read_only_) return 0;
  const u64 last = last_section();
  const u64 s = section_size_;
  if (mapped_ < s * (last + 2)) {
    const u64 grown = mapped_ + s * get<u64>(0, 72);
    void* p = base_;
    const bool ok = os::grow_file_mapping(fd_, p, mapped_, grown);
    base_ = static_cast<u8*>(p);
    if (!ok) return 0;
    mapped_ = grown;
    mapped_sections_ = mapped_ / s;
  }
  std::memset(base_ + (last + 1) * s, 0, s);
  put<u64>(0, 88, last + 1);
  return last + 1;
}

void DataFile::load_runs() {
  const u64 s = section_size_;
  u64 section = 0, offset = get<u64>(0, 56);
  run_sections_ = {0};
  for (u64 steps = 0; steps <= last_section();) {
    if (offset + kRunRecord > s) {
      const u64 next = section == 0 ? get<u64>(0, 152) : get<u64>(section, 0);
      if (!valid_link(next)) break;
      section = next;
      offset = 8;
      run_sections_.push_back(section);
      ++steps;
      continue;
    }
    if (all_zero(section, offset, kRunRecord)) break;
    auto run = std::make_unique<RunSet>(*this, section, offset);
    runs_by_id_[run->id()] = run.get();
    runs_.push_back(std::move(run));
    offset += kRunRecord;
  }
  run_section_ = section;
  run_offset_ = offset;
}

RunSet* DataFile::run_at(std::int64_t index) const {
  if (index < 0 || static_cast<u64>(index) >= runs_.size()) return nullptr;
  return runs_[static_cast<std::size_t>(index)].get();
}

RunSet* DataFile::run_by_id(u32 id) const {
  auto it = runs_by_id_.find(id);
  return it == runs_by_id_.end() ? nullptr : it->second;
}

RunSet* DataFile::add_run(u32 id) {
  if (read_only_ || run_by_id(id)) return nullptr;
  if (run_offset_ + kRunRecord > section_size_) {
    const u64 next = allocate_section();
    if (!next) return nullptr;
    put<u64>(run_section_, run_section_ == 0 ? 152 : 0, next);
    run_section_ = next;
    run_offset_ = 8;
    run_sections_.push_back(next);
  }
  u64 sections[3];
  for (u64& s : sections) {
    s = allocate_section();
    if (!s) return nullptr;
  }
  put<u32>(run_section_, run_offset_, id);
  for (int i = 0; i < 3; ++i) put<u64>(run_section_, run_offset_ + 4 + 8 * i, sections[i]);
  auto run = std::make_unique<RunSet>(*this, run_section_, run_offset_);
  run_offset_ += kRunRecord;
  RunSet* made = run.get();
  runs_by_id_[id] = made;
  runs_.push_back(std::move(run));
  return made;
}

std::int64_t DataFile::created() const { return get<std::int64_t>(0, 136); }
std::int64_t DataFile::modified() const { return get<std::int64_t>(0, 144); }

}  // namespace trazzo::tracefold
