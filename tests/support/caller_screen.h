// SPDX-License-Identifier: MIT
// The caller's terminal: what the door sent down the line, rendered by libvterm as a PC ANSI
// terminal would show it, so that it compares cell by cell with the sysop's screen. The bytes
// are the PC's character set; libvterm's quirks are evened out on the way in: ESC [ s and
// ESC [ u become ESC 7 and ESC 8, ESC [ 2 J also homes the cursor, and a glyph in the last
// column wraps at once, as a PC screen does, rather than at the next glyph.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "support/pty_session.h"

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace torvex::test {

// The caller's terminal of a test: feed it what the door sent, read its screen.
class CallerScreen {
 public:
  // A PC terminal takes the line's bytes as CP437; a modern one as UTF-8.
  enum class Charset { kCp437, kUtf8 };
  // An empty screen of this size that reads the line's bytes in charset.
  explicit CallerScreen(int rows = 25, int cols = 80, Charset charset = Charset::kCp437);
  ~CallerScreen();
  CallerScreen(const CallerScreen&) = delete;
  CallerScreen& operator=(const CallerScreen&) = delete;

  // Bytes as they came off the line, in any pieces: a sequence cut between two calls is kept
  // until the rest arrives.
  void Feed(std::string_view bytes);
  // Everything fed so far, as it came.
  const std::string& Received() const { return received_; }

  // A row as UTF-8, trailing blanks removed.
  std::string Text(int row) const;
  std::string Dump() const;                    // every row, one a line
  bool Contains(std::string_view text) const;  // a row contains text
  char32_t Char(int row, int col) const;       // a cell's character
  // Colours as PC colour numbers, as PtySession::CellColour gives them; the terminal's default
  // colours are the PC's, light grey (7) on black (0).
  CellLook Colour(int row, int col) const;
  std::pair<int, int> CursorPos() const;  // row, column
  // What the terminal answers (a cursor position report) goes to reply, as it would go back
  // down the line.
  void SetReply(std::function<void(std::string_view)> reply) { reply_ = std::move(reply); }

 private:
  static void Output(const char* bytes, std::size_t len, void* self);
  void Emit(std::string_view utf8);
  void Glyph(char c);

  int rows_;
  int cols_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermState* state_ = nullptr;
  std::string pending_;  // an escape sequence not yet complete
  std::string received_;
  Charset charset_;
  std::string utf8_char_;  // a UTF-8 character not yet complete
  std::function<void(std::string_view)> reply_;
};

}  // namespace torvex::test
