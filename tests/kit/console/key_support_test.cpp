// SPDX-License-Identifier: MIT
#include "kit/console/key_support.h"

#include <gtest/gtest.h>

#include "support/key_machine.h"

namespace torvex {
namespace {

// Pins the clock through KeyMachine and compares the time and both date styles as exact text, then
// checks what the machine's tap records of console output; hours carry no leading zero, minutes
// and seconds do.
TEST(FormatTimeAndDate, Forms) {
  struct Case {
    host::LocalDateTime at;
    const char* time;
    const char* long_date;
    const char* short_date;
  };
  const Case cases[] = {
      {{1997, 1, 5, 0, 9, 5, 7, 0}, "9:05:07", "Sunday January 5, 1997", "Sun 1997-01-05"},
      {{2026, 12, 22, 2, 14, 30, 0, 0}, "14:30:00", "Tuesday December 22, 2026", "Tue 2026-12-22"},
      {{2027, 3, 13, 6, 0, 0, 9, 0}, "0:00:09", "Saturday March 13, 2027", "Sat 2027-03-13"},
  };
  for (const auto& c : cases) {
    testing::KeyMachine m(c.at);
    EXPECT_EQ(FormatTime().str(), c.time);
    EXPECT_EQ(FormatDate(DateStyle::kLong).str(), c.long_date);
    EXPECT_EQ(FormatDate(DateStyle::kShort).str(), c.short_date);
  }
}

TEST(ConsoleTap, SeesEachStringAndNewLineAsCrLf) {
  testing::KeyMachine m;
  ConsolePrint("ab");
  ConsoleNewLine();
  // ConsoleNewLine gives an entry of its own, so "ab" and the CR LF must not be merged into one.
  ASSERT_EQ(m.printed.size(), 2u);
  EXPECT_EQ(m.printed[0].text, "ab");
  EXPECT_EQ(m.printed[1].text, "\r\n");
}

}  // namespace
}  // namespace torvex
