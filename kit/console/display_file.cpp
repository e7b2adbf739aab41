// SPDX-License-Identifier: MIT
#include "kit/console/display_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "kit/console/keys.h"
#include "kit/output/output.h"
#include "kit/session/session.h"
#include "kit/session/shared_files.h"
#include "kit/text.h"
#include "platform/dos/crt.h"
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

  // The next byte, left in place; false at the end of the file. A read error ends the program
  // at once, or with defer_error only when RaiseError is called (once the bytes read before
  // it have been shown).
  bool Peek(std::uint8_t& byte, bool defer_error = false) {
    if (!held_) {
      if (!file_.ReadByte(next_)) {
        if (file_.error() != 0 && !defer_error) RaiseError();
        return false;
      }
      held_ = true;
    }
    byte = next_;
    return true;
  }
  bool failed() const { return file_.error() != 0; }
  void RaiseError() {
    if (file_.error() != 0) dos::RunError(static_cast<std::uint8_t>(file_.error()));
  }
  void Take() {
    held_ = false;
    last_ = next_;
  }
  // The byte taken last (skipped ones included); 0 before the first.
  std::uint8_t last() const { return last_; }
  // With no byte held, takes what the file buffer already holds up to the first CR, lone LF
  // or end-of-file mark, at most room bytes, into out: what Peek and Take would take one by
  // one before they first read the file. Returns how many.
  std::size_t TakeBuffered(char* out, std::size_t room) {
    if (held_) return 0;
    const std::string_view buffered = file_.Buffered();
    const std::size_t limit = std::min(room, buffered.size());
    // The stops are all controls: the text between them is passed over eight bytes at a time.
    constexpr dos::ControlSet kStops = 1u << '\r' | 1u << '\n' | 1u << kEndOfFileMark;
    std::size_t n = 0;
    while (n < limit) {
      n += dos::SpanWithout(buffered.substr(n, limit - n), kStops);
      if (n == limit) break;
      const char before = n > 0 ? buffered[n - 1] : static_cast<char>(last_);
      if (buffered[n] != '\n' || before != '\r') break;
      ++n;  // an LF after a CR ends no line here: the CR did
    }
    if (n == 0) return 0;
    std::memcpy(out, buffered.data(), n);
    file_.Consume(n);
    last_ = static_cast<std::uint8_t>(buffered[n - 1]);
    return n;
  }

  // Past the next LF, or to the end of the file. The end-of-file mark is the end of the file
  // here too, so a display that meets it mid-line ends there.
  void SkipLineEnd(bool defer_error) {
    std::uint8_t b = 0;
    while (Peek(b, defer_error) && b != kEndOfFileMark) {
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
  // A variant is looked up only when it may be shown: a name that matches nothing
  // costs a scan of its directory.
  if (Session.AnsiColour) {
    FileName ans = as_found(FileName(base_name) + ".ANS");
    if (FileExists(ans)) {
      ShowTextFile(ans, pause_on);
      return;
    }
  }
  FileName asc = as_found(FileName(base_name) + ".ASC");
  if (FileExists(asc)) ShowTextFile(asc, pause_on);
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
  // The bytes go to the pipeline in runs, each what remains of a line with its line end, or
  // what the file buffer holds, with the results of one byte at a time: no code or macro
  // expanded (a single byte never makes one, nor does the CR LF of a line end), the line ends
  // and the More prompt where they were, the carrier tested before each run instead of before
  // each byte. A read error ends the program after the bytes read before it are shown.
  char run[SharedTextFile::kBufferSize + 2];
  for (;;) {
    if (!in.Peek(b) || b == kEndOfFileMark) break;
    // A step takes its first byte whatever it is (a CR that starts a line is shown as it is, a
    // lone LF as CR LF), then each next byte up to a CR, a lone LF, the end-of-file mark or the
    // end of the file.
    std::size_t n = 0;
    bool line_end = false;
    const bool lone = LoneLineFeed(b, in.last());
    in.Take();
    if (lone) {
      run[n++] = '\r';
      run[n++] = '\n';
    } else {
      run[n++] = static_cast<char>(b);
    }
    for (;;) {
      n += in.TakeBuffered(run + n, SharedTextFile::kBufferSize - n);
      if (!in.Peek(b, true) || b == '\r' || b == kEndOfFileMark || LoneLineFeed(b, in.last())) {
        line_end = true;
        break;
      }
      if (n >= SharedTextFile::kBufferSize) break;
      in.Take();
      run[n++] = static_cast<char>(b);
    }
    if (line_end && !in.failed()) {
      in.SkipLineEnd(true);
      if (!in.failed()) {
        run[n++] = '\r';
        run[n++] = '\n';
      }
    }
    if (CarrierLost()) break;  // the door's next output reports it
    PrintVerbatim(std::string_view(run, n));
    in.RaiseError();
    if (!line_end) continue;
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
