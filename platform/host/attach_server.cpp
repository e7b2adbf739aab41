// SPDX-License-Identifier: MIT
#include "platform/host/attach_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host/clock.h"
#include "platform/host/event_loop.h"

namespace torvex::host {

// Runs the listening socket and its viewers from event-loop callbacks: OnAccept admits a
// connection, OnViewer reads it and passes whole messages to Handle, and what goes out leaves
// through Flush. A viewer's hello makes it a watcher or one that leaves after its answer. Flush
// can drop a viewer and so destroy it, as can Queue, OfferScreen and Handle through it; callers
// therefore keep the id and look it up again with Find. Screens are numbered, and comparing
// numbers tells who still needs the newest.
struct AttachServer::Viewer {
  int id = 0;
  int fd = -1;
  int watch = -1;
  bool greeted = false;  // its hello came
  bool watching = false;
  bool closing = false;  // goes once its queue is out
  attach::MessageReader in;
  std::string out;
  std::size_t sent = 0;  // of out
  std::uint64_t screen_seen = 0;
  std::int64_t missing_since = -1;  // missing screens since then
  std::int64_t connected_at = 0;
};

std::string AttachRunDirectory() {
  const char* dir = std::getenv("TORVEX_RUN_DIR");
  if (dir != nullptr && *dir) return dir;
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && *xdg) return std::string(xdg) + "/torvex";
  return "/tmp/torvex-" + std::to_string(::geteuid());
}

std::string AttachSocketPath(int node) {
  return AttachRunDirectory() + "/node" + std::to_string(node) + ".sock";
}

bool PeerMayAttach(uid_t peer, uid_t self) {
  // Root gets no exception: uid 0 is refused by a door that runs as 1000.
  return peer == self;
}

namespace {

std::string Why(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// The directory itself, owner only; one another user made (in /tmp) is not ours to use.
bool MakeRunDirectory(const std::string& dir, std::string* error) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = Why(dir);
    return false;
  }
  struct stat st {};
  // lstat does not follow links, so a symbolic link in the directory's place fails the S_ISDIR
  // test below.
  if (::lstat(dir.c_str(), &st) != 0) {
    *error = Why(dir);
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    *error = dir + ": not a directory of this user";
    return false;
  }
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
    *error = Why(dir);
    return false;
  }
  return true;
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  addr = {};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// A socket on the path that nobody accepts on belongs to a node that died.
bool StaleSocket(const std::string& path) {
  const int fd = ConnectAttachSocket(path);
  if (fd < 0) return errno == ECONNREFUSED;
  ::close(fd);
  return false;
}

}  // namespace

int ConnectAttachSocket(const std::string& path) {
  sockaddr_un addr;
  if (!FillAddress(path, addr)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // close may change errno, and StaleSocket decides by it.
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

AttachServer::AttachServer() = default;

AttachServer::~AttachServer() {
  Close();
}

bool AttachServer::Open(const std::string& path, Hooks hooks, std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  if (IsOpen()) Close();
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakeRunDirectory(path.substr(0, slash), error))
    return false;
  sockaddr_un addr;
  if (!FillAddress(path, addr)) {
    *error = path + ": the path is too long for a socket";
    return false;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = Why("socket");
    return false;
  }
  // Owner only from the moment it exists.
  const mode_t old_mask = ::umask(0177);
  // The mask leaves 0777 & ~0177 = 0600. It holds for the whole process, so it is put back once
  // the binding is done.
  int rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  if (rc != 0 && errno == EADDRINUSE && StaleSocket(path)) {
    ::unlink(path.c_str());
    rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  }
  ::umask(old_mask);
  if (rc != 0) {
    *error = errno == EADDRINUSE ? path + ": a live node has this socket" : Why(path);
    ::close(fd);
    return false;
  }
  struct stat st {};
  if (::chmod(path.c_str(), 0600) != 0 || ::stat(path.c_str(), &st) != 0 || ::listen(fd, 8) != 0) {
    *error = Why(path);
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  hooks_ = std::move(hooks);
  path_ = path;
  inode_ = st.st_ino;
  listen_fd_ = fd;
  listen_watch_ = Loop().Watch(fd, POLLIN, [this](short) { OnAccept(); });
  return true;
}

// Viewers go first, while the hooks are still in place, so the loss of the last watcher is
// reported. Without a listening socket the rest is skipped, so a second call does nothing.
void AttachServer::Close() {
  while (!viewers_.empty()) Drop(viewers_.back()->id);
  if (listen_fd_ < 0) return;
  Loop().Unwatch(listen_watch_);
  ::close(listen_fd_);
  listen_fd_ = listen_watch_ = -1;
  // A later node may have replaced a socket it found stale: that one is not ours to remove.
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0 && st.st_ino == inode_) ::unlink(path_.c_str());
  screen_.clear();
  screen_number_ = 0;
  typist_ = 0;
}

int AttachServer::Watchers() const {
  return static_cast<int>(
      std::count_if(viewers_.begin(), viewers_.end(), [](const auto& v) { return v->watching; }));
}

AttachServer::Viewer* AttachServer::Find(int id) {
  for (auto& v : viewers_)
    if (v->id == id) return v.get();
  return nullptr;
}

void AttachServer::OnAccept() {
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // EAGAIN, or a connection that went before it was taken
    ucred cred{};
    socklen_t len = sizeof cred;
    // All this is checked before a Viewer exists, with MakeRoom last so that a peer of another
    // user cannot push anyone out.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
        !PeerMayAttach(cred.uid, ::geteuid()) || !MakeRoom()) {
      ::close(fd);
      continue;
    }
    auto v = std::make_unique<Viewer>();
    v->id = next_viewer_++;
    v->fd = fd;
    v->connected_at = CurrentClock().MonotonicNs();
    const int id = v->id;
    // The callback holds the id, not the pointer, so an event for a viewer already dropped finds
    // nothing.
    v->watch = Loop().Watch(fd, POLLIN, [this, id](short revents) { OnViewer(id, revents); });
    viewers_.push_back(std::move(v));
  }
}

bool AttachServer::MakeRoom() {
  if (viewers_.size() < kMaxViewers) return true;
  const std::int64_t now = CurrentClock().MonotonicNs();
  for (const auto& v : viewers_)
    if (!v->greeted && now - v->connected_at >= hello_grace_ns_) {
      Drop(v->id);
      return true;
    }
  return false;
}

void AttachServer::OnViewer(int id, short revents) {
  Viewer* v = Find(id);
  if (v == nullptr) return;
  if (revents & POLLOUT) {
    Flush(*v);
    if ((v = Find(id)) == nullptr) return;
  }
  if (revents & (POLLIN | POLLHUP | POLLERR)) {
    char buf[4096];
    // A hang-up goes through recv too, so bytes sent before it are still read; an end of stream or
    // a real error then drops the viewer.
    ssize_t n = ::recv(v->fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
      Drop(id);
      return;
    }
    v->in.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
    while (auto m = v->in.Next()) {
      Handle(*v, *m);
      if ((v = Find(id)) == nullptr || v->closing) return;
    }
    if (v->in.Broken()) Drop(id);
  }
}

void AttachServer::Handle(Viewer& v, const attach::Message& m) {
  const int id = v.id;
  if (v.closing) return;  // it has had its answer
  if (!v.greeted) {
    auto hello = m.type == attach::Type::kHello ? attach::DecodeHello(m.body) : std::nullopt;
    if (!hello) {
      Drop(id);
      return;
    }
    v.greeted = true;
    // The listing only asks who is on; a viewer of another version learns ours from the answer.
    const bool only_who =
        hello->version != attach::kVersion || hello->purpose == attach::Purpose::kWho;
    v.closing = only_who;  // let go once the answer is out
    // closing has to be set by now: Queue may send everything at once, and Flush lets go only of a
    // viewer already marked. v may be gone afterwards.
    Queue(v, attach::EncodeWho(hooks_.who ? hooks_.who() : attach::Who{}));
    Viewer* w = Find(id);
    if (w == nullptr || only_who) return;
    w->watching = true;
    if (!watched_) {
      watched_ = true;
      if (hooks_.watched) hooks_.watched(true);
    }
    // The hook may call SendScreen, which already reaches this watcher; OfferScreen then finds
    // nothing new. If it sends nothing, the newest screen held is offered.
    if (hooks_.needs_screen) hooks_.needs_screen();
    if ((w = Find(id)) != nullptr) OfferScreen(*w);
    return;
  }
  auto key = m.type == attach::Type::kKey ? attach::DecodeKey(m.body) : std::nullopt;
  if (!key) {
    Drop(id);
    return;
  }
  // The first key from another viewer makes it the typist, and the watchers are told before the
  // key reaches the hook.
  if (typist_ != id) SetTypist(id);
  std::string notice = hooks_.key ? hooks_.key(*key) : std::string();
  if (Viewer* w = Find(id); w != nullptr && !notice.empty())
    Queue(*w, attach::EncodeNotice(notice));
}

std::vector<int> AttachServer::WatcherIds() const {
  std::vector<int> ids;
  for (const auto& v : viewers_)
    if (v->watching) ids.push_back(v->id);
  return ids;
}

void AttachServer::SetTypist(int id) {
  typist_ = id;
  // Queueing may drop a viewer that has gone, so each is looked up afresh.
  for (int each : WatcherIds())
    if (Viewer* v = Find(each)) Queue(*v, attach::EncodeTypist(each == id));
}

void AttachServer::Queue(Viewer& v, std::string bytes) {
  v.out += bytes;
  Flush(v);
}

// Sends until the queue is empty or the socket takes no more. Once empty, a closing viewer goes,
// and a watcher that fell behind gets the newest screen: if it last saw 3 and 7 is current, it
// gets 7 and never 4 to 6.
void AttachServer::Flush(Viewer& v) {
  const int id = v.id;
  while (v.sent < v.out.size()) {
    ssize_t n = ::send(v.fd, v.out.data() + v.sent, v.out.size() - v.sent, MSG_NOSIGNAL);
    if (n > 0) {
      v.sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    Drop(id);  // gone (EPIPE, a reset)
    return;
  }
  if (v.sent == v.out.size()) {
    v.out.clear();
    v.sent = 0;
    if (v.closing) {
      Drop(id);
      return;
    }
    if (v.screen_seen != screen_number_ && v.watching) {
      OfferScreen(v);
      return;
    }
  } else if (v.sent > kQueueLimit) {
    v.out.erase(0, v.sent);
    v.sent = 0;
  }
  // POLLOUT is asked for only while bytes wait; a socket with room is writable all the time and
  // would keep waking the loop.
  Loop().SetEvents(v.watch, v.sent < v.out.size() ? POLLIN | POLLOUT : POLLIN);
}

// The stall is measured only when a screen is offered, not by a timer. With the default limit, a
// viewer that first misses a screen at second 10 and still does not read goes with the first one
// offered at second 15 or later.
void AttachServer::OfferScreen(Viewer& v) {
  if (screen_number_ == 0 || v.screen_seen == screen_number_) return;
  const std::int64_t now = CurrentClock().MonotonicNs();
  if (v.out.size() - v.sent > kQueueLimit) {
    // It has not read what it was sent: it misses this screen, and it is let go if it goes on
    // not reading.
    if (v.missing_since < 0) v.missing_since = now;
    if (now - v.missing_since >= stall_limit_ns_) Drop(v.id);
    return;
  }
  v.missing_since = -1;
  // Marked before queueing, since Flush offers again while the numbers differ and would queue the
  // same screen over and over.
  v.screen_seen = screen_number_;
  Queue(v, screen_);
}

void AttachServer::SendScreen(const wire::ScreenCells& screen) {
  screen_ = attach::EncodeScreen(screen);
  ++screen_number_;
  for (int id : WatcherIds())
    if (Viewer* v = Find(id)) OfferScreen(*v);
}

void AttachServer::SendEndAndClose(const attach::End& end, int timeout_ms) {
  const std::string bytes = attach::EncodeEnd(end);
  // Appended directly, not through Queue, so no viewer is dropped while the list is walked.
  for (auto& v : viewers_)
    if (v->watching) v->out += bytes, v->closing = true;
  // The door is ending: a short blocking wait for the viewers to take their last messages.
  const std::int64_t until = CurrentClock().MonotonicNs() + std::int64_t{timeout_ms} * 1'000'000;
  while (!viewers_.empty()) {
    std::vector<pollfd> fds;
    for (auto& v : viewers_) fds.push_back({v->fd, POLLOUT, 0});
    const std::int64_t left = until - CurrentClock().MonotonicNs();
    // The added 1 keeps the last part of a millisecond from becoming a zero timeout: with 0.4 ms
    // left, poll waits up to 1 ms.
    if (left <= 0 || ::poll(fds.data(), fds.size(), static_cast<int>(left / 1'000'000) + 1) <= 0)
      break;
    std::vector<int> ids;
    for (auto& v : viewers_) ids.push_back(v->id);
    for (int id : ids)
      if (Viewer* v = Find(id)) {
        // A viewer not marked closing has no last message to take, and its writable socket would
        // make poll return at once each time.
        if (!v->closing) {
          Drop(id);
          continue;
        }
        Flush(*v);
      }
  }
  Close();
}

void AttachServer::Drop(int id) {
  auto it =
      std::find_if(viewers_.begin(), viewers_.end(), [id](const auto& v) { return v->id == id; });
  if (it == viewers_.end()) return;
  // Unwatched before the close, since the system may give the same number to the next descriptor
  // opened.
  Loop().Unwatch((*it)->watch);
  ::close((*it)->fd);
  viewers_.erase(it);
  if (typist_ == id) typist_ = 0;
  // Counted after the erase, so the viewer just dropped is left out; watched_ keeps the hook from
  // being told twice.
  if (watched_ && Watchers() == 0) {
    watched_ = false;
    if (hooks_.watched) hooks_.watched(false);
  }
}

}  // namespace torvex::host
