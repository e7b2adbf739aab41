// SPDX-License-Identifier: MIT
// A node's attach socket: a listening Unix socket in the run directory, one more descriptor in
// the event loop, through which viewers of the door's own user watch the node's screen and type
// on its keyboard. It knows nothing of the PC: the door's frame gives it screens and who is on
// the node, and takes the keys. A viewer that stops reading never holds the door up: past a
// small queue it misses screens (it gets the newest once it reads again), and after a while of
// that it is dropped. A viewer that sends what the protocol does not allow is dropped at once.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/attach_protocol.h"
#include "platform/wire/screen_cells.h"

namespace torvex::host {

// TORVEX_RUN_DIR when set, else $XDG_RUNTIME_DIR/torvex, else /tmp/torvex-UID.
std::string AttachRunDirectory();
// The node's socket in the run directory: nodeN.sock.
std::string AttachSocketPath(int node);
// A viewer's connection to the socket at path; -1 with errno set when there is none.
int ConnectAttachSocket(const std::string& path);
// Only the door's own user may attach; the check of the peer's credentials on every connection.
bool PeerMayAttach(uid_t peer, uid_t self);

class AttachServer {
 public:
  struct Hooks {
    // Who is on the node, for the listing and for every new viewer.
    std::function<attach::Who()> who;
    // The first watcher came or the last one left: screens are wanted, or no longer.
    std::function<void(bool watched)> watched;
    // A watcher that has no screen yet came: send one (even if it did not change).
    std::function<void()> needs_screen;
    // A key from the viewer that types (the last one to have pressed a key). Returns a notice
    // for that viewer when the key was refused, else an empty string.
    std::function<std::string(const attach::Key&)> key;
  };

  // Queue of one viewer beyond which it misses screens, and how long it may miss them.
  static constexpr std::size_t kQueueLimit = 64 * 1024;
  static constexpr std::int64_t kStallLimitNs = 5'000'000'000;
  // Connections held at once, so that a client that connects in a loop cannot use up the door's
  // descriptors. When all are taken, one that has not said hello within the grace makes room
  // for the newcomer; else the newcomer is closed.
  static constexpr std::size_t kMaxViewers = 16;
  static constexpr std::int64_t kHelloGraceNs = 2'000'000'000;

  AttachServer();
  ~AttachServer();
  AttachServer(const AttachServer&) = delete;
  AttachServer& operator=(const AttachServer&) = delete;

  // Makes the run directory (owner only) and the socket (0600) at path, replacing a stale one
  // of a node that died; a live node on the path is left alone. False with why.
  bool Open(const std::string& path, Hooks hooks, std::string* error);
  bool IsOpen() const { return listen_fd_ >= 0; }
  const std::string& path() const { return path_; }

  // The screen as it is now, to every watcher that can take it.
  void SendScreen(const wire::ScreenCells& screen);
  // The node's end to every watcher, written out for at most timeout_ms; then Close().
  void SendEndAndClose(const attach::End& end, int timeout_ms = 200);
  // Every viewer let go, the socket closed and removed (only if it is still this one's).
  void Close();

  // How long a viewer may go on missing screens before it is let go (tests shorten it).
  void SetStallLimit(std::int64_t ns) { stall_limit_ns_ = ns; }
  void SetHelloGrace(std::int64_t ns) { hello_grace_ns_ = ns; }

  int Watchers() const;
  int Viewers() const { return static_cast<int>(viewers_.size()); }

 private:
  struct Viewer;
  void OnAccept();
  void OnViewer(int id, short revents);
  void Handle(Viewer& v, const attach::Message& m);
  void Queue(Viewer& v, std::string bytes);
  void Flush(Viewer& v);
  void OfferScreen(Viewer& v);
  void Drop(int id);
  bool MakeRoom();
  void SetTypist(int id);
  Viewer* Find(int id);
  std::vector<int> WatcherIds() const;

  Hooks hooks_;
  std::string path_;
  ino_t inode_ = 0;
  int listen_fd_ = -1;
  int listen_watch_ = -1;
  std::vector<std::unique_ptr<Viewer>> viewers_;
  int next_viewer_ = 1;
  int typist_ = 0;
  bool watched_ = false;
  std::string screen_;  // the newest screen, encoded
  std::uint64_t screen_number_ = 0;
  std::int64_t stall_limit_ns_ = kStallLimitNs;
  std::int64_t hello_grace_ns_ = kHelloGraceNs;
};

}  // namespace torvex::host
