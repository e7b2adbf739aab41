// SPDX-License-Identifier: MIT
#include "support/caller_screen.h"

#include <vterm.h>

#include "platform/host/cp437.h"
#include "support/vterm_cells.h"

namespace torvex::test {

namespace {

// Turns libvterm's ANSI colour index into the PC's numbering, where red and blue (bits 0 and 2)
// change places. Bit 3, the bright bit, is carried over: index 1 gives 4, and index 9 gives 4 | 8
// = 12. A default or RGB colour has no index and gives -1.
int PcColour(const VTermColor& c, bool is_default) {
  if (is_default || !VTERM_COLOR_IS_INDEXED(&c)) return -1;
  int ansi = c.indexed.idx;
  if (ansi >= 16) return ansi;
  static constexpr int kSwap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kSwap[ansi & 7] | (ansi & 8);
}

bool IsFinal(unsigned char c) {
  return c >= 0x40 && c <= 0x7E;
}

}  // namespace

CallerScreen::CallerScreen(int rows, int cols, Charset charset)
    : rows_(rows), cols_(cols), charset_(charset) {
  vt_ = vterm_new(rows, cols);
  // UTF-8 input holds for both charsets, because Glyph converts CP437 bytes before they get here.
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &CallerScreen::Output, this);
  state_ = vterm_obtain_state(vt_);
  vterm_state_set_bold_highbright(state_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
}

CallerScreen::~CallerScreen() {
  if (vt_) vterm_free(vt_);
}

void CallerScreen::Emit(std::string_view utf8) {
  vterm_input_write(vt_, utf8.data(), utf8.size());
}

void CallerScreen::Output(const char* bytes, std::size_t len, void* self) {
  auto* screen = static_cast<CallerScreen*>(self);
  if (screen->reply_) screen->reply_(std::string_view(bytes, len));
}

void CallerScreen::Glyph(char c) {
  auto b = static_cast<unsigned char>(c);
  std::string utf8;
  if (charset_ == Charset::kUtf8) {
    // A character's bytes go in together, so that the wrap below sees whole characters.
    if (b >= 0x80) {
      // Bytes gather until they decode as a character; the swap then hands them over and leaves
      // utf8_char_ empty for the next one.
      utf8_char_.push_back(c);
      if (host::DecodeUtf8(utf8_char_).length == 0) return;
      utf8.swap(utf8_char_);
    } else {
      // An ASCII byte drops a character left unfinished before it.
      utf8_char_.clear();
      utf8.assign(1, c);
    }
  } else {
    utf8 = host::Cp437StreamToUtf8(std::string_view(&c, 1));
  }
  // The position must be read before the glyph goes in: with 80 columns the cursor stands on
  // column 79 after a glyph in column 78 and also after one in column 79.
  VTermPos before;
  vterm_state_get_cursorpos(state_, &before);
  Emit(utf8);
  // Control bytes must not cause a wrap. In CP437 the codes below 0x20 that are not stream
  // controls are drawn as glyphs, so they count.
  bool shown = b >= 0x20 || (charset_ == Charset::kCp437 &&
                             host::kStreamControls.find(c) == std::string_view::npos);
  // libvterm holds the cursor on the last column until the next glyph; the PC moves on at once.
  if (shown && before.col == cols_ - 1) Emit("\r\n");
}

void CallerScreen::Feed(std::string_view bytes) {
  received_.append(bytes);
  pending_.append(bytes);
  std::size_t i = 0;
  while (i < pending_.size()) {
    char c = pending_[i];
    if (c != '\x1b') {
      Glyph(c);
      ++i;
      continue;
    }
    if (i + 1 >= pending_.size()) break;  // ESC alone so far
    if (pending_[i + 1] != '[') {
      // Any other escape is passed on as ESC and one byte.
      Emit(pending_.substr(i, 2));
      i += 2;
      continue;
    }
    std::size_t end = i + 2;
    while (end < pending_.size() && !IsFinal(static_cast<unsigned char>(pending_[end]))) ++end;
    if (end >= pending_.size()) break;  // the rest of the sequence is still on the way
    std::string_view seq = std::string_view(pending_).substr(i, end - i + 1);
    if (seq == "\x1b[s") {
      // The literal is in two pieces because a hex escape takes in every hex digit after it, so
      // the 7 would become part of the number.
      Emit(
          "\x1b"
          "7");
    } else if (seq == "\x1b[u") {
      Emit(
          "\x1b"
          "8");
    } else {
      Emit(seq);
      if (seq == "\x1b[2J") Emit("\x1b[H");
    }
    i = end + 1;
  }
  // Drops what was handled and keeps an unfinished tail. After "A ESC [ 3" only "ESC [ 3" stays,
  // and a following "1m" completes the colour change.
  pending_.erase(0, i);
}

std::string CallerScreen::Text(int row) const {
  return testing::VTermRowText(screen_, row, cols_);
}

std::string CallerScreen::Dump() const {
  std::string out;
  for (int r = 0; r < rows_; ++r) out += Text(r) + "\n";
  return out;
}

bool CallerScreen::Contains(std::string_view text) const {
  // Rows are searched one by one, so text that wraps onto the next row is not found.
  for (int r = 0; r < rows_; ++r)
    if (Text(r).find(text) != std::string::npos) return true;
  return false;
}

char32_t CallerScreen::Char(int row, int col) const {
  return testing::VTermCellChar(screen_, row, col);
}

CellLook CallerScreen::Colour(int row, int col) const {
  CellLook look;
  VTermScreenCell cell;
  if (!vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell)) return look;
  // A PC's ANSI terminal has light grey on black as its default colours.
  look.fg = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) ? 7 : PcColour(cell.fg, false);
  look.bg = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) ? 0 : PcColour(cell.bg, false);
  look.bold = cell.attrs.bold;
  look.blink = cell.attrs.blink;
  look.underline = cell.attrs.underline != 0;
  look.reverse = cell.attrs.reverse;
  return look;
}

std::pair<int, int> CallerScreen::CursorPos() const {
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  return {pos.row, pos.col};
}

}  // namespace torvex::test
