#pragma once
// A workspace file written back with no view: the program's save (snapshot_of) run on the
// document read from the file, as the open workspace's document holds it once its tabs are
// rebuilt, with the time of the save the file names (its manifest's `created_at` and the date of
// its entry): a file the program wrote comes back byte for byte. It reads no file outside the
// workspace (a file of the older layout is carried as it was read) and needs none of the
// program's services.

#include <filesystem>

#include "workspace/serializer.hpp"

namespace trazzo::workspace {

// What a save of `loaded` writes: its restored files in manifest order, those it could not
// restore but keeps after them, its books as the save writes their records and the UI state as
// read, the series naming their files by the ids of that order.
WorkspaceSnapshot snapshot_of_loaded(const LoadedWorkspace& loaded);

// Reads `source` and writes it to `target` (which may be `source`). Throws WorkspaceError when
// `source` cannot be loaded, and what write_workspace throws; the loaded workspace is returned
// so that callers can name what it could not restore.
LoadedWorkspace rewrite_workspace(const std::filesystem::path& source,
                                  const std::filesystem::path& target);

}  // namespace trazzo::workspace
