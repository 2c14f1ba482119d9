#include "plotting/cell_records.hpp"

#include "plotting/annotations/annotation_io.hpp"

namespace trazzo::plotting {

const std::vector<CellRecordCodec>& cell_record_codecs() {
  static const std::vector<CellRecordCodec> codecs = {
      annotation_record_codec(),
  };
  return codecs;
}

}  // namespace trazzo::plotting
