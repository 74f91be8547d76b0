/*
 * Decodes the whole image on the first readRow, remembers whether that worked, and then serves
 * each row from its offset in the spill file.
 */
#include "host/spilled_rows.h"

namespace host {

int SpilledRows::readRow(int y, uint16_t* out, std::string& error) {
  if (!decoded_ && !failed_) {
    // A failed decode is never retried; its message is kept in failure_.
    failed_ = decode(failure_) != 0;
    decoded_ = !failed_;
  }
  if (failed_) {
    error = failure_;
    return -1;
  }
  if (y < 0 || y >= geometry_.height) {
    error = "row " + std::to_string(y) + " is outside the image";
    return -1;
  }
  row_.resize(rowBytes_);
  if (spill_.read(uint64_t(y) * rowBytes_, row_.data(), rowBytes_, error) != 0) return -1;
  widen(row_.data(), out);
  return 0;
}

}  // namespace host
