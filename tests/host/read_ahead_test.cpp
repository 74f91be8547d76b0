// Rows read ahead on a thread are the rows the file's own reader gives, in
// any order of asking, and a row it cannot read fails with the reader's own
// message, however far ahead the thread had gone.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "host/read_ahead.h"

namespace {

// Rows of a known pattern; `bad` fails.
class PatternRows : public host::RowReader {
 public:
  PatternRows(int width, int height, int bad) : bad_(bad) {
    g_.width = width;
    g_.height = height;
    g_.mode = host::ColorMode::RGB;
  }
  const host::ImageGeometry& geometry() const override { return g_; }
  int readRow(int y, uint16_t* out, std::string& error) override {
    ++reads;
    if (y == bad_) {
      error = "row " + std::to_string(y) + " is damaged";
      return -1;
    }
    for (int i = 0; i < g_.width * 3; ++i) out[i] = uint16_t(y * 131 + i);
    return 0;
  }
  std::atomic<int> reads{0};

 private:
  host::ImageGeometry g_;
  int bad_;
};

std::vector<uint16_t> Expected(int width, int y) {
  std::vector<uint16_t> row(size_t(width) * 3);
  for (int i = 0; i < width * 3; ++i) row[size_t(i)] = uint16_t(y * 131 + i);
  return row;
}

TEST(ReadAhead, RowsInAnyOrderAreTheReadersOwn) {
  constexpr int kWidth = 37, kHeight = 300;
  auto inner = std::make_unique<PatternRows>(kWidth, kHeight, -1);
  std::unique_ptr<host::RowReader> rows = host::ReadRowsAhead(std::move(inner));
  ASSERT_EQ(rows->geometry().height, kHeight);
  // Down the image, back to the top, a jump, single rows out of turn.
  std::vector<int> order;
  for (int y = 0; y < kHeight; ++y) order.push_back(y);
  for (int y : {0, 1, 2, 150, 151, 299, 64, 63, 65, 128, 5}) order.push_back(y);
  std::vector<uint16_t> row(size_t(kWidth) * 3);
  for (int y : order) {
    std::string error;
    ASSERT_EQ(rows->readRow(y, row.data(), error), 0) << error;
    ASSERT_EQ(row, Expected(kWidth, y)) << "row " << y;
  }
}

TEST(ReadAhead, ADamagedRowFailsWithTheReadersMessage) {
  constexpr int kWidth = 8, kHeight = 200, kBad = 90;
  std::unique_ptr<host::RowReader> rows = host::ReadRowsAhead(std::make_unique<PatternRows>(kWidth, kHeight, kBad));
  std::vector<uint16_t> row(size_t(kWidth) * 3);
  std::string error;
  for (int y = 0; y < kBad; ++y) ASSERT_EQ(rows->readRow(y, row.data(), error), 0) << error;
  EXPECT_EQ(rows->readRow(kBad, row.data(), error), -1);
  EXPECT_EQ(error, "row 90 is damaged");
  // The rows after it still read.
  error.clear();
  EXPECT_EQ(rows->readRow(kBad + 1, row.data(), error), 0) << error;
  EXPECT_EQ(row, Expected(kWidth, kBad + 1));
}

}  // namespace
