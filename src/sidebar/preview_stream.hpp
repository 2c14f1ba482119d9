#pragma once
// A lazy file opens with a preview of its first rows and no statistics. Right after its entry
// is made, a worker asks the loader's preview builder for rows sampled evenly across the whole
// file with whole-file statistics, installs them for the tooltips, and rebuilds the tooltips
// that were already filled. Files whose loader gives no preview builder keep their first preview.

#include <memory>

namespace trazzo::sidebar {

class FileWidget;

// Starts the update on the preview worker; returns at once.
void stream_preview_update(const std::shared_ptr<FileWidget>& file);

}  // namespace trazzo::sidebar
