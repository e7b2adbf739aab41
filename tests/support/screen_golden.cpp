// SPDX-License-Identifier: MIT
#include "support/screen_golden.h"

#include <cstdio>

#include "kit/console/status_bar.h"
#include "kit/output/local_screen.h"
#include "kit/session/session.h"
#include "kit/startup/start.h"
#include "platform/bios/video.h"
#include "platform/dos/crt.h"

namespace torvex::testing {

// Renders the emulated BIOS screen as plain text that tests can compare with expected strings.
// RowText gives a row's characters and RowAttrs its colours, and WholeVideo joins both for every
// row with the changed rows and the cursor. Rows and columns count from 1 here but from 0 in the
// video cells, hence the offsets.
std::string RowText(int row) {
  const bios::Video& v = bios::Screen();
  int end = bios::kColumns;
  while (end > 0 && v.At(row - 1, end - 1).ch == ' ') --end;
  std::string out;
  for (int c = 0; c < end; ++c) {
    unsigned ch = v.At(row - 1, c).ch;
    if (ch >= 0x20 && ch <= 0x7E) {
      // Other codes are written in hex, so 0xC4 becomes {C4} and the result stays printable ASCII.
      out += static_cast<char>(ch);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "{%02X}", ch);
      out += buf;
    }
  }
  return out;
}

std::string RowsText(int first, int last) {
  std::string out;
  for (int r = first; r <= last; ++r) {
    out += RowText(r);
    out += '\n';
  }
  return out;
}

std::string RowAttrs(int row) {
  const bios::Video& v = bios::Screen();
  std::string out;
  int c = 0;
  while (c < bios::kColumns) {
    // Equal neighbours are folded into one attribute:count entry; ten cells of 0x07 give "07:10".
    // The counts of a row add up to kColumns.
    int attr = v.At(row - 1, c).attr;
    int n = 0;
    while (c < bios::kColumns && v.At(row - 1, c).attr == attr) ++c, ++n;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s%02X:%d", out.empty() ? "" : " ", attr, n);
    out += buf;
  }
  return out;
}

int AttrAt(int column, int row) {
  return bios::Screen().At(row - 1, column - 1).attr;
}

std::string CursorAt() {
  const bios::Video& v = bios::Screen();
  return std::to_string(v.CursorCol() + 1) + "," + std::to_string(v.CursorRow() + 1);
}

std::string WholeVideo() {
  const bios::Video& v = bios::Screen();
  std::string out;
  for (int r = 1; r <= bios::kMaxRows; ++r) out += RowText(r) + " | " + RowAttrs(r) + "\n";
  out += "changed:";
  for (int r = 0; r < bios::kMaxRows; ++r)
    if (v.RowDirty(r)) out += " " + std::to_string(r + 1);
  out +=
      "\ncursor " + CursorAt() + (v.AnyDirty() ? ", a change to draw" : ", nothing to draw") + "\n";
  return out;
}

void ScreenFixture::ResetAll() {
  ResetAllModules();
}

}  // namespace torvex::testing
