// SPDX-License-Identifier: MIT
// torvex-attach: the sysop's window into a running node, also one the BBS started without a
// terminal.
//   torvex-attach        lists the live nodes: node, door, caller, minutes left, idle, line
//   torvex-attach N      shows node N's screen as the door's own terminal would (the same
//                        drawing code) and types on its keyboard as the sysop at the PC would,
//                        until Ctrl-] detaches or the door ends (then it says how it ended)
// The nodes' sockets are in TORVEX_RUN_DIR, else $XDG_RUNTIME_DIR/torvex, else /tmp/torvex-UID.
// Several viewers may watch a node; the one that pressed a key last is the one that types (its
// bottom line says "you type"). Exit code 0 after a detach or the node's end, 1 when the node
// cannot be reached or the connection is lost, 2 for a usage error, 128 + the signal when
// SIGTERM, SIGHUP or SIGINT made it leave (the terminal handed back, the door going on).
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/attach_protocol.h"
#include "platform/host/attach_server.h"
#include "platform/host/cell_painter.h"
#include "platform/host/clock.h"
#include "platform/host/cp437.h"
#include "platform/host/event_loop.h"
#include "platform/host/key_decoder.h"
#include "platform/host/signals.h"
#include "platform/host/terminal.h"

#define NCURSES_NOMACROS
#include <curses.h>

namespace {

using namespace torvex;
namespace attach = host::attach;

constexpr std::uint8_t kDetachChar = 0x1D;  // Ctrl-]
constexpr const char* kDetachName = "Ctrl-]";
constexpr std::int64_t kNoticeNs = 4'000'000'000;
constexpr int kAnswerTimeoutMs = 2000;

void Usage(std::FILE* to) {
  std::fputs(
      "usage: torvex-attach        list the live nodes\n"
      "       torvex-attach N      watch node N and type on its keyboard (Ctrl-] detaches)\n",
      to);
}

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads until a whole message is there, for at most timeout_ms.
std::optional<attach::Message> ReadMessage(int fd, attach::MessageReader& reader, int timeout_ms) {
  const std::int64_t until = host::CurrentClock().MonotonicNs() + timeout_ms * 1'000'000LL;
  for (;;) {
    if (auto m = reader.Next()) return m;
    if (reader.Broken()) return std::nullopt;
    const std::int64_t left = until - host::CurrentClock().MonotonicNs();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left / 1'000'000) + 1) <= 0)
      return std::nullopt;
    char buf[16384];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    reader.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
  }
}

std::optional<attach::Who> AskWho(int fd, attach::MessageReader& reader, attach::Purpose purpose) {
  if (!SendAll(fd, attach::EncodeHello({attach::kVersion, purpose}))) return std::nullopt;
  auto m = ReadMessage(fd, reader, kAnswerTimeoutMs);
  if (!m || m->type != attach::Type::kWho) return std::nullopt;
  return attach::DecodeWho(m->body);
}

std::string Plain(std::string_view cp437) {
  return host::Cp437ToPlainText(cp437);
}

std::string Idle(std::uint32_t seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%u:%02u", seconds / 60, seconds % 60);
  return buf;
}

std::string LineOf(const attach::Who& w) {
  std::string s = w.remote ? "remote" : "local";
  if (w.headless) s += ", headless";
  return s;
}

int ListNodes() {
  const std::string dir = host::AttachRunDirectory();
  std::vector<int> nodes;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      int node = -1;
      char tail[8] = {};
      if (std::sscanf(e->d_name, "node%d.so%7s", &node, tail) == 2 && std::strcmp(tail, "ck") == 0)
        nodes.push_back(node);
    }
    ::closedir(d);
  }
  std::sort(nodes.begin(), nodes.end());
  int live = 0;
  for (int node : nodes) {
    int fd = host::ConnectAttachSocket(host::AttachSocketPath(node));
    if (fd < 0) continue;  // a dead node's socket: the next start on that node replaces it
    attach::MessageReader reader;
    auto who = AskWho(fd, reader, attach::Purpose::kWho);
    ::close(fd);
    if (!who) continue;
    if (live++ == 0) std::printf("Node  Door        Caller                    Left   Idle  Line\n");
    std::printf("%4d  %-10.10s  %-24.24s  %4d  %5s  %s\n", who->node, who->door.c_str(),
                Plain(who->caller).c_str(), who->minutes_left, Idle(who->idle_seconds).c_str(),
                LineOf(*who).c_str());
  }
  if (live == 0) std::printf("No live nodes in %s.\n", dir.c_str());
  return 0;
}

// Terminals that take a window title by OSC 2 (tmux's panes also under its default TERM,
// screen).
bool TakesTitles() {
  const char* term = std::getenv("TERM");
  if (term == nullptr) return false;
  for (const char* kind : {"xterm", "tmux", "screen", "rxvt"})
    if (std::strncmp(term, kind, std::strlen(kind)) == 0) return true;
  return false;
}

// The sysop's terminal while watching: the node's screen on top, the viewer's own line below it.
class Viewer {
 public:
  Viewer(int fd, attach::MessageReader reader, attach::Who who)
      : fd_(fd), reader_(std::move(reader)), who_(std::move(who)) {}

  // The exit code; what to say afterwards is in farewell().
  int Run();
  const std::string& farewell() const { return farewell_; }
  const std::string& fallback() const { return fallback_; }

 private:
  bool StartCurses();
  void StopCurses();
  void OnSocket();
  void Process();
  void OnKeys();
  void Keys(const std::vector<host::Keystroke>& keys);
  void Draw();
  void SetTitle();

  int fd_;
  attach::MessageReader reader_;
  attach::Who who_;
  SCREEN* screen_ = nullptr;
  termios shell_mode_{};
  host::CellPainter painter_;
  host::KeyDecoder decoder_;
  wire::ScreenCells cells_;
  bool have_cells_ = false;
  bool you_type_ = false;
  std::string notice_;
  std::int64_t notice_until_ = 0;
  std::int64_t escape_deadline_ = 0;
  bool done_ = false;
  int code_ = 0;
  std::string farewell_;
  std::string fallback_;  // TERM's own description was not used: why, said with the farewell
};

bool Viewer::StartCurses() {
  host::ChooseUtf8Locale();
  ::tcgetattr(STDIN_FILENO, &shell_mode_);
  // As the door's own terminal: TERM unset, unknown or dumb draws for the fallback, and says so.
  std::string why;
  screen_ = host::OpenSysopScreen(why);
  if (screen_ == nullptr) {
    farewell_ = "torvex-attach: " + why + ", nor can \"" + host::kFallbackTerminal + "\" be.";
    return false;
  }
  if (!why.empty())
    fallback_ =
        "torvex-attach: " + why + "; the screen was drawn for \"" + host::kFallbackTerminal + "\".";
  host::ArmEmergencyRestore(shell_mode_);
  raw();  // Ctrl-C and Ctrl-Z are the door's keys
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  typeahead(-1);
  painter_.Start();
  decoder_ = host::KeyDecoder(host::TerminfoKeySequences(host::CapString));
  SetTitle();
  return true;
}

void Viewer::StopCurses() {
  if (screen_ == nullptr) return;
  host::DisarmEmergencyRestore();
  endwin();
  delscreen(screen_);
  screen_ = nullptr;
  ::tcsetattr(STDIN_FILENO, TCSADRAIN, &shell_mode_);
  // The title back to the shell's (terminals that keep a stack of them restore it).
  if (TakesTitles()) std::fputs("\x1b[23;2t", stdout);
}

void Viewer::SetTitle() {
  if (!TakesTitles()) return;
  std::string title = "torvex-attach: node " + std::to_string(who_.node) + " (" + who_.door +
                      "), " + kDetachName + " detaches";
  std::printf("\x1b[22;2t\x1b]2;%s\x07", title.c_str());
  std::fflush(stdout);
}

void Viewer::Draw() {
  if (!have_cells_) return;
  if (!painter_.Paint(cells_)) {
    doupdate();
    return;
  }
  if (LINES > cells_.rows) {
    int y = 0, x = 0;
    getyx(stdscr, y, x);
    std::string line = " Node " + std::to_string(who_.node) + "  " + who_.door + "  " +
                       Plain(who_.caller) + "  (" + LineOf(who_) + ")  " + kDetachName +
                       " detaches";
    if (you_type_) line += "  - you type";
    const std::int64_t now = host::CurrentClock().MonotonicNs();
    if (!notice_.empty() && now < notice_until_) line = " " + notice_;
    line.resize(static_cast<std::size_t>(COLS), ' ');
    wattrset(stdscr, A_REVERSE);
    mvwaddnstr(stdscr, cells_.rows, 0, line.c_str(), COLS);
    wattrset(stdscr, A_NORMAL);
    wmove(stdscr, y, x);
    wnoutrefresh(stdscr);
  }
  doupdate();
}

void Viewer::OnSocket() {
  char buf[16384];
  ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    done_ = true, code_ = 1;
    farewell_ = "Lost node " + std::to_string(who_.node) + ": the connection closed.";
    return;
  }
  reader_.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
  Process();
}

void Viewer::Process() {
  bool redraw = false;
  while (auto m = reader_.Next()) {
    switch (m->type) {
      case attach::Type::kScreen:
        if (attach::DecodeScreen(m->body, cells_)) have_cells_ = redraw = true;
        break;
      case attach::Type::kNotice:
        if (auto text = attach::DecodeNotice(m->body)) {
          notice_ = Plain(*text);
          notice_until_ = host::CurrentClock().MonotonicNs() + kNoticeNs;
          redraw = true;
        }
        break;
      case attach::Type::kTypist:
        if (auto you = attach::DecodeTypist(m->body)) you_type_ = *you, redraw = true;
        break;
      case attach::Type::kEnd:
        if (auto end = attach::DecodeEnd(m->body)) {
          done_ = true;
          farewell_ = "Node " + std::to_string(who_.node) + " ended: exit code " +
                      std::to_string(end->exit_code) + " (" + Plain(end->reason) + ").";
          return;
        }
        break;
      default:
        break;  // a later version's message
    }
  }
  if (reader_.Broken()) {
    done_ = true, code_ = 1;
    farewell_ =
        "Lost node " + std::to_string(who_.node) + ": it sent what this viewer cannot read.";
    return;
  }
  if (redraw) Draw();
}

void Viewer::Keys(const std::vector<host::Keystroke>& keys) {
  std::string out;
  for (const host::Keystroke& k : keys) {
    if ((k.code & 0xFF) == kDetachChar) {
      done_ = true;
      farewell_ = "Detached from node " + std::to_string(who_.node) + "; the door goes on.";
      break;
    }
    if (k.code != 0) out += attach::EncodeKey({k.code, k.flags});
  }
  if (!out.empty() && !SendAll(fd_, out) && !done_) {
    done_ = true, code_ = 1;
    farewell_ = "Lost node " + std::to_string(who_.node) + ": the connection closed.";
  }
}

void Viewer::OnKeys() {
  char buf[256];
  ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    done_ = true;
    farewell_ = "Detached from node " + std::to_string(who_.node) + "; the door goes on.";
    return;
  }
  std::vector<host::Keystroke> keys;
  decoder_.Feed(std::string_view(buf, static_cast<std::size_t>(n)), keys);
  Keys(keys);
  if (decoder_.Pending())
    escape_deadline_ = host::CurrentClock().MonotonicNs() + host::kEscapeDelayNs;
}

int Viewer::Run() {
  // Asked to go (a kill, the window closed): the viewer leaves as a detach does, the terminal
  // handed back. Taken before curses starts, so that curses leaves them to the loop.
  constexpr int kLeaveSignals[] = {SIGTERM, SIGHUP, SIGINT};
  for (int sig : kLeaveSignals)
    host::WatchSignal(sig, [this, sig] {
      done_ = true, code_ = 128 + sig;
      farewell_ = "Detached from node " + std::to_string(who_.node) + " (SIG" + sigabbrev_np(sig) +
                  "); the door goes on.";
    });
  if (!StartCurses()) {
    for (int sig : kLeaveSignals) host::UnwatchSignal(sig);
    return 1;
  }
  host::EventLoop& loop = host::Loop();
  loop.Watch(fd_, POLLIN, [this](short) { OnSocket(); });
  loop.Watch(STDIN_FILENO, POLLIN, [this](short) { OnKeys(); });
  // Continued after a stop (a kill -STOP and fg): the shell has had the terminal, its modes and
  // its lines are on it.
  host::WatchSignal(SIGCONT, [this] {
    reset_prog_mode();
    painter_.Invalidate();
    clearok(curscr, TRUE);
    Draw();
  });
  host::WatchSignal(SIGWINCH, [this] {
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
      resizeterm(ws.ws_row, ws.ws_col);
    painter_.Invalidate();
    clearok(curscr, TRUE);
    Draw();
  });
  // The node's screen follows the answer to the hello, often in the same read.
  Process();
  while (!done_) {
    if (decoder_.Pending()) loop.WakeBy(escape_deadline_);
    if (!notice_.empty()) loop.WakeBy(notice_until_);
    loop.RunOnce();
    const std::int64_t now = host::CurrentClock().MonotonicNs();
    if (decoder_.Pending() && now >= escape_deadline_) {
      std::vector<host::Keystroke> keys;
      decoder_.Flush(keys);
      Keys(keys);
    }
    if (!notice_.empty() && now >= notice_until_) {
      notice_.clear();
      Draw();
    }
  }
  host::UnwatchSignal(SIGWINCH);
  host::UnwatchSignal(SIGCONT);
  StopCurses();
  for (int sig : kLeaveSignals) host::UnwatchSignal(sig);
  return code_;
}

int Watch(int node) {
  const std::string path = host::AttachSocketPath(node);
  int fd = host::ConnectAttachSocket(path);
  if (fd < 0) {
    if (errno == ENOENT || errno == ECONNREFUSED)
      std::fprintf(stderr, "torvex-attach: node %d is not running (%s)\n", node, path.c_str());
    else
      std::fprintf(stderr, "torvex-attach: %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  attach::MessageReader reader;
  auto who = AskWho(fd, reader, attach::Purpose::kWatch);
  if (!who) {
    std::fprintf(stderr, "torvex-attach: node %d did not answer (another user's node?)\n", node);
    ::close(fd);
    return 1;
  }
  if (who->version != attach::kVersion) {
    std::fprintf(stderr, "torvex-attach: node %d speaks version %u, this viewer %u\n", node,
                 who->version, attach::kVersion);
    ::close(fd);
    return 1;
  }
  Viewer viewer(fd, std::move(reader), *who);
  int code = viewer.Run();
  ::close(fd);
  if (!viewer.fallback().empty()) std::fprintf(stderr, "%s\n", viewer.fallback().c_str());
  std::printf("%s\n", viewer.farewell().c_str());
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) return ListNodes();
  if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    Usage(stdout);
    return 0;
  }
  char* end = nullptr;
  long node = argc == 2 ? std::strtol(argv[1], &end, 10) : -1;
  if (argc != 2 || end == argv[1] || *end != '\0' || node < 0 || node > 255) {
    Usage(stderr);
    return 2;
  }
  return Watch(static_cast<int>(node));
}
