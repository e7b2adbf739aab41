// SPDX-License-Identifier: MIT
#include "kit/console/display_file.h"

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "kit/console/keys.h"
#include "kit/output/output.h"
#include "kit/session/session.h"
#include "kit/session/shared_files.h"
#include "kit/text.h"
#include "platform/dos/files.h"
#include "platform/dos/names.h"
#include "platform/dos/process.h"

namespace torvex {
namespace {

// A display file's name, whole: on the host a directory alone may be longer than the 79
// characters a DOS path could take, and a cut name would lose every file in it.
using FileName = std::string;

constexpr std::uint8_t kEndOfFileMark = 0x1A;
constexpr std::string_view kMorePrompt = "More [Y/n] >";

// The file's bytes with one byte of look-ahead, since each step asks what comes next. A read
// error after the open is a run-time I/O error.
class LookAhead {
 public:
  explicit LookAhead(SharedTextFile& file) : file_(file) {}

  // The next byte, left in place; false at the end of the file.
  bool Peek(std::uint8_t& byte) {
    if (!held_) {
      if (!file_.ReadByte(next_)) {
        if (file_.error() != 0) dos::RunError(static_cast<std::uint8_t>(file_.error()));
        return false;
      }
      held_ = true;
    }
    byte = next_;
    return true;
  }
  void Take() {
    held_ = false;
    last_ = next_;
  }
  // The byte taken last (skipped ones included); 0 before the first.
  std::uint8_t last() const { return last_; }

  // Past the next LF, or to the end of the file. The end-of-file mark is the end of the file
  // here too, so a display that meets it mid-line ends there.
  void SkipLineEnd() {
    std::uint8_t b = 0;
    while (Peek(b) && b != kEndOfFileMark) {
      Take();
      if (b == '\n') return;
    }
  }

 private:
  SharedTextFile& file_;
  std::uint8_t next_ = 0;
  std::uint8_t last_ = 0;
  bool held_ = false;
};

// Files written on the host end their lines with a lone LF: it ends a line as CR LF does, and
// where CR LF bytes would be passed on, it is passed on as CR LF, so that neither screen shows
// a staircase and the lines are counted for the More prompt as those of a DOS file.
bool LoneLineFeed(std::uint8_t byte, std::uint8_t before) {
  return byte == '\n' && before != '\r';
}

void CloseFile(SharedTextFile& file) {
  if (std::uint16_t err = file.Close()) dos::RunError(static_cast<std::uint8_t>(err));
}

}  // namespace

bool MorePrompt() {
  SaveCursor();
  PrintText(kMorePrompt);
  KeyCode key = GetKey();
  if (key == 'N' || key == 'n') {
    NewLine();
    return false;
  }
  // The prompt stays; the file's next text overwrites it from where it began.
  RestoreCursor();
  return true;
}

bool FileExists(std::string_view name) {
  FileName whole(name);
  if (whole.empty()) return false;
  // A DOS directory lists files, directories and the volume label; devices, pipes and sockets
  // are no files to show here (a pipe would block the open).
  struct stat st {};
  return ::stat(dos::HostPath(whole).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void DisplayFile(std::string_view base_name, bool pause_on) {
  // The BBS may have written its display files in another case: found as DOS finds them.
  auto as_found = [](const FileName& name) { return FileName(dos::FindNameCase(name)); };
  FileName base = as_found(FileName(base_name));
  if (FileExists(base)) {
    ShowTextFile(base, pause_on);
    return;
  }
  FileName ans = as_found(FileName(base_name) + ".ANS");
  FileName asc = as_found(FileName(base_name) + ".ASC");
  if (Session.AnsiColour && FileExists(ans))
    ShowTextFile(ans, pause_on);
  else if (FileExists(asc))
    ShowTextFile(asc, pause_on);
}

void ShowTextFile(std::string_view name, bool pause_on) {
  SharedTextFile file;
  file.Bind(FileName(name), true, true);
  bool opened = false;
  for (int attempt = 1; attempt <= kDisplayFileAttempts && !opened; ++attempt)
    opened = file.Open() == 0;
  if (!opened) return;

  LookAhead in(file);
  std::uint8_t lines = 0;
  // ScreenLines 0 gives 65535: the prompt never comes.
  const std::uint16_t lines_per_page =
      static_cast<std::uint16_t>(Session.Caller().ScreenLines() - 1);
  std::uint8_t b = 0;
  for (;;) {
    if (!in.Peek(b) || b == kEndOfFileMark) break;
    if (CarrierLost()) break;  // the door's next output reports it
    bool lone = LoneLineFeed(b, in.last());
    in.Take();
    char c = static_cast<char>(b);
    PrintText(lone ? std::string_view("\r\n") : std::string_view(&c, 1));
    if (in.Peek(b) && b != '\r' && b != kEndOfFileMark && !LoneLineFeed(b, in.last())) continue;
    in.SkipLineEnd();
    NewLine();
    ++lines;
    if (lines >= lines_per_page && pause_on) {
      if (!MorePrompt()) {
        CloseFile(file);
        PurgeBuffers();
        return;
      }
      lines = 0;
    }
  }
  CloseFile(file);
}

}  // namespace torvex
