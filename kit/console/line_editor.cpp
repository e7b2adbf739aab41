// SPDX-License-Identifier: MIT
#include "kit/console/line_editor.h"

#include <string>

#include "kit/console/key_support.h"
#include "kit/console/keys.h"

namespace torvex {

namespace {

// Edits one line of text in a field max_len wide, keeping a working copy and a cursor index in
// step with the screen. Each key from GetKey changes the copy, then sends the characters and
// cursor-left moves that make the screen match it. Enter stores the copy in the caller's text; Esc
// drops it and shows that text again.
constexpr std::string_view kCursorLeft = "\x1b[1D";

// Every piece goes out as its own string: a character echoed alone is never expanded by the
// pipeline, while a redrawn text is.
void Char(char c) {
  ConsolePrint(std::string_view(&c, 1));
}
void Chars(char c, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) Char(c);
}
void Left(std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) ConsolePrint(kCursorLeft);
}
void Redraw(std::string_view s) {
  if (!s.empty()) ConsolePrint(s);
}

bool IsEditingKey(KeyCode k) {
  switch (k) {
    case key::kBackspace:
    case key::kHome:
    case key::kUp:
    case key::kLeft:
    case key::kRight:
    case key::kEnd:
    case key::kDown:
    case key::kDel:
      return true;
    default:
      return false;
  }
}

}  // namespace

void InputLine(Text& text, std::uint8_t max_len, bool clear, bool upper_case, char fill) {
  Text work;
  std::size_t p = 0;  // characters left of the cursor
  if (clear) text.clear();
  // Keeps the length within max_len: the counts max_len - size() below are passed as size_t and
  // would wrap to huge values if negative.
  text.truncate(max_len);

  if (text.empty()) {
    Chars(fill, max_len);
    Left(max_len);
  } else {
    work = text;
    Redraw(work);
    Chars(fill, max_len - work.size());
    Left(max_len - work.size());
    p = work.size();
  }

  for (;;) {
    KeyCode k = GetKey();
    if (k == key::kEnter) {
      text = work;
      // Printing the rest moves the cursor from p to the end of the text, so the blanks replace
      // just the fill.
      Redraw(work.substr(p));
      Chars(' ', max_len - work.size());
      ConsoleNewLine();
      return;
    }
    if (k == key::kEsc) {
      // With clear set, text is already empty here, so Esc leaves a blank field.
      Left(p);
      Redraw(text);
      Chars(' ', max_len - text.size());
      ConsoleNewLine();
      return;
    }

    if (!IsEditingKey(k)) {
      if (k < 0x20) continue;
      char c = static_cast<char>(k);
      if (upper_case && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      // Typing appends at the end and overwrites elsewhere; it never inserts.
      if (p == work.size() && work.size() < max_len) {
        work.push_back(c);
        ++p;
        Char(c);
      } else if (p < work.size()) {
        work[p] = c;
        ++p;
        Char(c);
      } else if (!work.empty()) {
        // A full field with the cursor behind it: the last character is replaced.
        work[work.size() - 1] = c;
        ConsolePrint(kCursorLeft);
        Char(c);
      }
      continue;
    }

    switch (k) {
      case key::kBackspace:
        if (p == 0) break;
        if (p == work.size()) {
          work.truncate(work.size() - 1);
          --p;
          ConsolePrint(std::string(kCursorLeft) + fill + std::string(kCursorLeft));
        } else {
          // With max_len 10, "abcd" and p 2: two moves left, "acd" and seven fills end at column
          // 10, then nine moves left reach column 1, the new p.
          std::size_t old_p = p;
          work.erase(p - 1, 1);
          --p;
          Left(old_p);
          Redraw(work);
          Chars(fill, max_len - work.size());
          Left(max_len - p);
        }
        break;
      case key::kLeft:
        if (p > 0) {
          --p;
          ConsolePrint(kCursorLeft);
        }
        break;
      case key::kRight:
        if (p < work.size()) {
          // Reprinting the character under the cursor moves it right without changing the screen.
          Char(work[p]);
          ++p;
        }
        break;
      case key::kHome:
        if (p > 0) {
          Left(p);
          p = 0;
        }
        break;
      case key::kEnd:
        if (p < work.size()) {
          Redraw(work.substr(p));
          p = work.size();
        }
        break;
      case key::kDel:
        if (work.empty()) break;
        if (p == 0) {
          work.erase(0, 1);
          Redraw(work);
          Char(fill);
          Left(work.size() + 1);
        } else {
          // At the end of the text nothing is deleted, and the redraw is the same.
          work.erase(p, 1);
          // For "abcd" with p 2, the copy is now "abd": from column 1, "bd" and one fill reach
          // column 4, and two moves left return to 2.
          ConsolePrint(kCursorLeft);
          Redraw(work.substr(p - 1));
          Char(fill);
          Left(work.size() - p + 1);
        }
        break;
      default:  // Up, Down
        break;
    }
  }
}

}  // namespace torvex
