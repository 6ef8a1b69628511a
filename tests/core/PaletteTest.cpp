/*
 * Builds the palette from its five colour stops and checks it by sample entries, by its structure
 * and against an exact integer formula. The fixture repeats the two building steps for each test
 * without preparing a surface or running a kernel, so the results depend on the palette code
 * alone.
 */
#include <gtest/gtest.h>

#include "core/render/HeadlessWindow.h"
#include "core/render/RenderState.h"

namespace zavrine {
namespace {

class Palette : public ::testing::Test {
 protected:
  // The stops must exist before BuildPalette blends them.
  void SetUp() override {
    State.InitColors();
    State.BuildPalette();
  }
  std::uint32_t Entry(int k) const { return static_cast<std::uint32_t>(State.FPalette[static_cast<std::size_t>(k)]); }

  THeadlessWindow Window{1, 1};
  TRenderState State{Window};
};

TEST_F(Palette, SelectedEntries) {
  const std::pair<int, std::uint32_t> cases[] = {
      {0, 0x000000},   {1, 0x000020},   {2, 0x040424},   {32, 0x7D7D8E},  {63, 0xFBFBFB},  {64, 0xFFFFFF},
      {65, 0xFFFFFF},  {66, 0xFBFBFD},  {96, 0x8282D0},  {127, 0x0404A2}, {128, 0x0000A0}, {129, 0x0000A0},
      {160, 0x1F7DCF}, {192, 0x40FFFF}, {193, 0x40FFFF}, {224, 0x3091FF}, {255, 0x2124FF}, {256, 0x2020FF},
      {257, 0x000020}, {320, 0xFFFFFF}, {321, 0xFFFFFF}, {384, 0x0000A0}, {511, 0x2124FF},
  };
  ASSERT_EQ(State.FPalette.size(), 512u);
  for (const auto& [k, word] : cases) EXPECT_EQ(Entry(k), word) << "entry " << k;
}

// Segment s covers entries 1 + 64s to 64 + 64s and includes both of its end colours, so an inner
// stop appears twice in a row, as at 64 and 65. The outermost stops appear once, at 1 and 256.
TEST_F(Palette, StopsSitAtSegmentEnds) {
  ASSERT_EQ(State.FColors.size(), 5u);
  const int firstEntry[] = {1, 64, 128, 192, 256};
  const int secondEntry[] = {1, 65, 129, 193, 256};
  for (int s = 0; s < 5; ++s) {
    EXPECT_EQ(State.FPalette[static_cast<std::size_t>(firstEntry[s])], State.FColors[static_cast<std::size_t>(s)]);
    EXPECT_EQ(State.FPalette[static_cast<std::size_t>(secondEntry[s])], State.FColors[static_cast<std::size_t>(s)]);
  }
}

TEST_F(Palette, UpperHalfRepeatsEntriesOneTo255) {
  for (int k = 257; k < 512; ++k) EXPECT_EQ(Entry(k), Entry(k - 256)) << k;
}

// The blend equals the exact integer formula, byte by byte, so no floating-point
// precision could change it; each channel runs monotonically and the top byte is 0.
TEST_F(Palette, EveryEntryEqualsTheIntegerBlend) {
  for (int s = 0; s < 4; ++s)
    for (int j = 0; j < 64; ++j) {
      const std::uint32_t word = Entry(1 + 64 * s + j);
      EXPECT_EQ(word >> 24, 0u);
      for (int c = 0; c < 3; ++c) {
        const int b = (State.FColors[static_cast<std::size_t>(s)] >> (8 * c)) & 0xFF;
        const int a = (State.FColors[static_cast<std::size_t>(s) + 1] >> (8 * c)) & 0xFF;
        // This is b + j * (a - b) / 63 rounded to nearest, scaled by 126 to stay in integers.
        // Entry 32 has s = 0 and j = 31; its lowest byte runs from 32 to 255, so (4032 + 13826 +
        // 63) / 126 gives 142, or 0x8E.
        const int exact = (126 * b + 2 * j * (a - b) + 63) / 126;
        const int value = static_cast<int>((word >> (8 * c)) & 0xFF);
        EXPECT_EQ(value, exact) << "segment " << s << " j " << j << " channel " << c;
        // At j = 0 the entry before belongs to another segment or is the black entry 0, so the
        // direction is not compared there.
        if (j > 0) {
          const int previous = static_cast<int>((Entry(64 * s + j) >> (8 * c)) & 0xFF);
          EXPECT_TRUE(a >= b ? value >= previous : value <= previous);
        }
      }
    }
}

}  // namespace
}  // namespace zavrine
