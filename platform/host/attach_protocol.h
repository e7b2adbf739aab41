// SPDX-License-Identifier: MIT
// What a node's attach socket and its viewers say to each other. Every message is a 4-byte
// little-endian length, then that many bytes: a type byte and the message's fields (integers
// little-endian, texts as a 2-byte length and CP437 bytes). The viewer begins with a hello
// naming the version it speaks and what it wants (to watch, or only who is on the node); the
// node answers with who is on it, then, to a watcher, every screen that changed, notices, who
// types, and at the end how the node ended. A message that breaks these rules ends the
// connection; it never reaches the door.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/wire/screen_cells.h"

namespace torvex::host::attach {

constexpr std::uint16_t kVersion = 1;
// Longer than any message either side sends (a 50-row screen is 8 KB).
constexpr std::uint32_t kMaxMessage = 16 * 1024;

enum class Type : std::uint8_t {
  // viewer to node
  kHello = 1,
  kKey = 2,
  // node to viewer
  kWho = 16,
  kScreen = 17,
  kNotice = 18,
  kTypist = 19,
  kEnd = 20,
};

enum class Purpose : std::uint8_t { kWatch = 0, kWho = 1 };

struct Hello {
  std::uint16_t version = kVersion;
  Purpose purpose = Purpose::kWatch;
};

// A key as the PC keyboard gives it, with the Shift, Ctrl and Alt bits held for it.
struct Key {
  std::uint16_t code = 0;  // scan code << 8 | ASCII
  std::uint8_t flags = 0;
};

struct Who {
  std::uint16_t version = kVersion;
  std::uint8_t node = 0;
  bool remote = false;    // a caller on a line, not a local session
  bool headless = false;  // the door has no terminal of its own
  std::int16_t minutes_left = 0;
  std::uint32_t idle_seconds = 0;
  std::string door;    // the program's name
  std::string caller;  // CP437, as the drop file has it
};

struct End {
  std::uint16_t exit_code = 0;
  std::string reason;
};

std::string EncodeHello(const Hello& hello);
std::string EncodeKey(const Key& key);
std::string EncodeWho(const Who& who);
std::string EncodeScreen(const wire::ScreenCells& screen);
std::string EncodeNotice(std::string_view text);
std::string EncodeTypist(bool you_type);
std::string EncodeEnd(const End& end);

// Fields of a message's body (the bytes after the type); nothing when they do not fit the type.
std::optional<Hello> DecodeHello(std::string_view body);
std::optional<Key> DecodeKey(std::string_view body);
std::optional<Who> DecodeWho(std::string_view body);
bool DecodeScreen(std::string_view body, wire::ScreenCells& out);
std::optional<std::string> DecodeNotice(std::string_view body);
std::optional<bool> DecodeTypist(std::string_view body);
std::optional<End> DecodeEnd(std::string_view body);

struct Message {
  Type type;
  std::string body;
};

// Cuts a byte stream, in whatever pieces it arrives, into messages.
class MessageReader {
 public:
  void Feed(std::string_view bytes) { buffer_.append(bytes); }
  // The next whole message, or nothing yet. An empty or overlong length breaks the stream.
  std::optional<Message> Next();
  bool Broken() const { return broken_; }
  // Bytes of a message begun and not yet whole.
  std::size_t Held() const { return buffer_.size() - taken_; }

 private:
  std::string buffer_;
  std::size_t taken_ = 0;
  bool broken_ = false;
};

}  // namespace torvex::host::attach
