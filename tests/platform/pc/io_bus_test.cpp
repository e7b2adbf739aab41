// SPDX-License-Identifier: MIT
#include "platform/pc/io_bus.h"

#include <gtest/gtest.h>

#include <vector>

namespace torvex::pc {
namespace {

// Checks that the bus hands each access to the device mapped there, as an offset from its base,
// and that unmapped ports read 0xFF. Latch answers 0x40 plus the offset, so 0x3FF read as 0x47
// proves offset 7.
class Latch : public IoDevice {
 public:
  std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
  std::uint8_t Read(std::uint16_t offset) override {
    return static_cast<std::uint8_t>(0x40 + offset);
  }
  void Write(std::uint16_t offset, std::uint8_t value) override {
    writes.push_back({offset, value});
  }
};

TEST(IoBus, DecodesRangesAndFloatsElsewhere) {
  ResetIoBus();
  Latch a, b;
  ASSERT_TRUE(Bus().Map(0x3F8, 8, &a));
  ASSERT_TRUE(Bus().Map(0x2F8, 8, &b));
  EXPECT_EQ(Inb(0x3F8), 0x40);
  EXPECT_EQ(Inb(0x3FF), 0x47);
  EXPECT_EQ(Inb(0x3F7), 0xFF);
  EXPECT_EQ(Inb(0x400), 0xFF);
  Outb(0x2FB, 0x83);
  Outb(0x300, 0x01);  // nobody there: lost
  EXPECT_TRUE(a.writes.empty());
  ASSERT_EQ(b.writes.size(), 1u);
  EXPECT_EQ(b.writes[0], (std::pair<std::uint16_t, std::uint8_t>{3, 0x83}));

  // 0x3FC to 0x403 would share 0x3FC to 0x3FF with a.
  EXPECT_FALSE(Bus().Map(0x3FC, 8, &b));   // overlaps COM1
  EXPECT_FALSE(Bus().Map(0xFFFC, 8, &b));  // past the end
  Bus().Unmap(&a);
  EXPECT_EQ(Inb(0x3F8), 0xFF);
  EXPECT_TRUE(Bus().Map(0x3FC, 8, &b));
  // The latches are locals, so the bus lets go of them first.
  ResetIoBus();
}

}  // namespace
}  // namespace torvex::pc
