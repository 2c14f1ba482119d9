#pragma once
// The entries of a ZIP archive as it holds them, to compare two archives entry for entry where
// their own bytes differ only in the times the entries were written.

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace trazzo::test {

// An entry as the archive holds it: its name, method, checksum, size and its data as stored
// (compressed or not), in the archive's order.
struct ArchiveEntry {
  std::string name;
  std::int32_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::string stored;
  bool operator==(const ArchiveEntry&) const = default;
};

inline std::vector<ArchiveEntry> archive_entries(const std::filesystem::path& path) {
  int error = 0;
  zip_t* zip = zip_open(path.string().c_str(), ZIP_RDONLY, &error);
  std::vector<ArchiveEntry> out;
  if (!zip) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st);
    ArchiveEntry entry{st.name, st.comp_method, st.crc, st.size, std::string(st.comp_size, '\0')};
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED);
    std::size_t done = 0;
    while (file && done < entry.stored.size()) {
      const auto n = zip_fread(file, entry.stored.data() + done, entry.stored.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (file) zip_fclose(file);
    out.push_back(std::move(entry));
  }
  zip_discard(zip);
  return out;
}

}  // namespace trazzo::test
