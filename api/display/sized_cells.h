// The cells of the fixed-width text and of the user-defined characters: size 0 is the small
// font's 7 x 5 cell, each further size doubles it in both directions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace orv::display {

struct CellSize {
  std::int32_t width;  // pixels, and the advance from one cell to the next
  std::int32_t height;
  std::int32_t bytes_per_row;  // of a row rounded up to whole bytes
  std::int32_t bitmap_words;   // 16-bit words a user-defined character is given in
};

inline constexpr std::array<CellSize, 4> kCellSizes = {{
    {7, 5, 1, 3},
    {14, 10, 2, 9},
    {28, 20, 4, 35},
    {56, 40, 7, 140},
}};

// Sizes are compared unsigned, so a negative one is as invalid as one above 3.
inline bool valid_cell_size(std::int32_t size) {
  return static_cast<std::uint32_t>(size) < kCellSizes.size();
}

inline const CellSize& cell_size(std::int32_t size) {
  return kCellSizes[static_cast<std::size_t>(size)];
}

// The words supplied always cover the cell's bits: 16 bits each, a whole row of bytes at least.
constexpr bool words_cover_cells() {
  for (const CellSize& c : kCellSizes) {
    if (c.bitmap_words * 16 < c.width * c.height) return false;
    if (c.bytes_per_row * 8 < c.width) return false;
    if (c.width != kCellSizes[0].width << (&c - kCellSizes.data())) return false;
  }
  return true;
}
static_assert(words_cover_cells(), "every size's words hold its cell, each size doubles the last");

}  // namespace orv::display
