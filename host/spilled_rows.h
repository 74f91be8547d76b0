// Rows of a file that can only be decoded from its start (PNG, JPEG): the
// whole image is decoded into a spill file on the first row asked for, and
// every row is read back from there, in any order, without holding the
// image in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/image_codecs.h"
#include "host/spill_file.h"

namespace host {

class SpilledRows : public RowReader {
 public:
  const ImageGeometry& geometry() const override { return geometry_; }
  int readRow(int y, uint16_t* out, std::string& error) final;

 protected:
  // Decodes every row into spill_, rowBytes_ bytes each, row y at y * rowBytes_.
  virtual int decode(std::string& error) = 0;
  // One spilled row to width * channels samples.
  virtual void widen(const uint8_t* row, uint16_t* out) const = 0;

  ImageGeometry geometry_;
  size_t rowBytes_ = 0;
  SpillFile spill_;

 private:
  bool decoded_ = false, failed_ = false;
  std::string failure_;  // a failed decode is said again for every later row
  std::vector<uint8_t> row_;
};

}  // namespace host
