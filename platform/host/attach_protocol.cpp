// SPDX-License-Identifier: MIT
#include "platform/host/attach_protocol.h"

#include <algorithm>

namespace torvex::host::attach {

namespace {

// Turns each message into bytes and back, and cuts a received stream into messages. An encoder
// chains its fields through a Writer and returns a whole message, length and type included; a
// decoder takes only the body, which MessageReader::Next has already freed of both. An encoder and
// its decoder must agree on the order and width of the fields. Reads past the end yield zeros, so
// a decoder hands on nothing before Ok() has passed.
class Writer {
 public:
  explicit Writer(Type type) { out_.assign(4, '\0'), U8(static_cast<std::uint8_t>(type)); }
  Writer& U8(std::uint8_t v) {
    out_.push_back(static_cast<char>(v));
    return *this;
  }
  Writer& U16(std::uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
  Writer& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  Writer& Str(std::string_view s) {
    // A longer text is cut to 65535 bytes, the most its 2-byte length can state.
    s = s.substr(0, 0xFFFF);
    U16(static_cast<std::uint16_t>(s.size()));
    out_.append(s);
    return *this;
  }
  Writer& Bytes(std::string_view s) {
    out_.append(s);
    return *this;
  }
  // Fills the four bytes the constructor held free. The length counts the type byte but not
  // itself: a typist message is type and flag, so it starts 02 00 00 00. The buffer is moved out,
  // so a Writer is good for one message.
  std::string Done() {
    const std::uint32_t n = static_cast<std::uint32_t>(out_.size() - 4);
    for (int i = 0; i < 4; ++i) out_[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return std::move(out_);
  }

 private:
  std::string out_;
};

// Reads fields off a body; any read past its end marks it bad, and a body with bytes left over
// is bad too, so a decoder is one chain of reads and a final Ok().
class Reader {
 public:
  explicit Reader(std::string_view body) : body_(body) {}
  std::uint8_t U8() {
    if (body_.empty()) return bad_ = true, 0;
    auto v = static_cast<std::uint8_t>(body_[0]);
    body_.remove_prefix(1);
    return v;
  }
  std::uint16_t U16() {
    // The low byte is read in a statement of its own, as C++ does not fix which operand of | is
    // evaluated first.
    std::uint16_t lo = U8();
    return static_cast<std::uint16_t>(lo | U8() << 8);
  }
  std::uint32_t U32() {
    std::uint32_t lo = U16();
    return lo | static_cast<std::uint32_t>(U16()) << 16;
  }
  std::string_view Bytes(std::size_t n) {
    if (body_.size() < n) return bad_ = true, std::string_view();
    std::string_view v = body_.substr(0, n);
    body_.remove_prefix(n);
    return v;
  }
  std::string Str() { return std::string(Bytes(U16())); }
  bool Ok() const { return !bad_ && body_.empty(); }

 private:
  std::string_view body_;
  bool bad_ = false;
};

}  // namespace

std::string EncodeHello(const Hello& hello) {
  return Writer(Type::kHello)
      .U16(hello.version)
      .U8(static_cast<std::uint8_t>(hello.purpose))
      .Done();
}

std::string EncodeKey(const Key& key) {
  return Writer(Type::kKey).U16(key.code).U8(key.flags).Done();
}

std::string EncodeWho(const Who& who) {
  return Writer(Type::kWho)
      .U16(who.version)
      .U8(who.node)
      .U8(who.remote)
      .U8(who.headless)
      .U16(static_cast<std::uint16_t>(who.minutes_left))
      .U32(who.idle_seconds)
      .Str(who.door)
      .Str(who.caller)
      .Done();
}

std::string EncodeScreen(const wire::ScreenCells& screen) {
  Writer w(Type::kScreen);
  w.U8(static_cast<std::uint8_t>(screen.rows))
      .U8(screen.monochrome)
      .U8(static_cast<std::uint8_t>(screen.cursor_row))
      .U8(static_cast<std::uint8_t>(screen.cursor_col))
      .U8(screen.cursor_start)
      .U8(screen.cursor_end);
  static_assert(sizeof(wire::Cell) == 2);
  w.Bytes(std::string_view(reinterpret_cast<const char*>(screen.cells.data()),
                           static_cast<std::size_t>(screen.rows) * wire::kScreenColumns * 2));
  return w.Done();
}

std::string EncodeNotice(std::string_view text) {
  return Writer(Type::kNotice).Str(text).Done();
}

std::string EncodeTypist(bool you_type) {
  return Writer(Type::kTypist).U8(you_type).Done();
}

std::string EncodeEnd(const End& end) {
  return Writer(Type::kEnd).U16(end.exit_code).Str(end.reason).Done();
}

std::optional<Hello> DecodeHello(std::string_view body) {
  Reader r(body);
  Hello h;
  h.version = r.U16();
  std::uint8_t purpose = r.U8();
  // The purpose is checked before the cast, so no value outside the enum gets out; the version is
  // left for the caller to judge.
  if (!r.Ok() || purpose > static_cast<std::uint8_t>(Purpose::kWho)) return std::nullopt;
  h.purpose = static_cast<Purpose>(purpose);
  return h;
}

std::optional<Key> DecodeKey(std::string_view body) {
  Reader r(body);
  Key k;
  k.code = r.U16();
  k.flags = r.U8();
  if (!r.Ok()) return std::nullopt;
  return k;
}

std::optional<Who> DecodeWho(std::string_view body) {
  Reader r(body);
  Who w;
  w.version = r.U16();
  w.node = r.U8();
  w.remote = r.U8() != 0;
  w.headless = r.U8() != 0;
  // A negative count survives the trip through 16 unsigned bits: -1 is sent as 0xFFFF and read as
  // -1.
  w.minutes_left = static_cast<std::int16_t>(r.U16());
  w.idle_seconds = r.U32();
  w.door = r.Str();
  w.caller = r.Str();
  if (!r.Ok()) return std::nullopt;
  return w;
}

bool DecodeScreen(std::string_view body, wire::ScreenCells& out) {
  Reader r(body);
  const int rows = r.U8();
  const bool mono = r.U8() != 0;
  const int cursor_row = r.U8();
  const int cursor_col = r.U8();
  const std::uint8_t cursor_start = r.U8();
  const std::uint8_t cursor_end = r.U8();
  // The row count sizes the read below, so its range is checked first; 25 rows of 80 columns then
  // need exactly 25 * 80 * 2 = 4000 bytes.
  if (rows < 1 || rows > wire::kScreenMaxRows || cursor_row >= rows ||
      cursor_col >= wire::kScreenColumns)
    return false;
  std::string_view cells = r.Bytes(static_cast<std::size_t>(rows) * wire::kScreenColumns * 2);
  if (!r.Ok()) return false;
  // Written only once everything has passed, so a bad body leaves the caller's screen as it was.
  out.rows = rows;
  out.monochrome = mono;
  out.cursor_row = cursor_row;
  out.cursor_col = cursor_col;
  out.cursor_start = cursor_start;
  out.cursor_end = cursor_end;
  std::copy(cells.begin(), cells.end(), reinterpret_cast<char*>(out.cells.data()));
  return true;
}

std::optional<std::string> DecodeNotice(std::string_view body) {
  Reader r(body);
  std::string text = r.Str();
  if (!r.Ok()) return std::nullopt;
  return text;
}

std::optional<bool> DecodeTypist(std::string_view body) {
  Reader r(body);
  bool you = r.U8() != 0;
  if (!r.Ok()) return std::nullopt;
  return you;
}

std::optional<End> DecodeEnd(std::string_view body) {
  Reader r(body);
  End e;
  e.exit_code = r.U16();
  e.reason = r.Str();
  if (!r.Ok()) return std::nullopt;
  return e;
}

std::optional<Message> MessageReader::Next() {
  if (broken_) return std::nullopt;
  std::string_view rest(buffer_);
  rest.remove_prefix(taken_);
  if (rest.size() < 4) return std::nullopt;
  std::uint32_t n = 0;
  for (int i = 0; i < 4; ++i)
    n |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(rest[i])) << (8 * i);
  // Checked before waiting for the rest, so a bad length cannot make the buffer fill up. The least
  // is 1, a type with an empty body.
  if (n == 0 || n > kMaxMessage) {
    broken_ = true;
    return std::nullopt;
  }
  if (rest.size() < 4 + n) return std::nullopt;
  // The type is not checked against the enum here. The body is copied, as the buffer may be cut
  // below.
  Message m{static_cast<Type>(static_cast<std::uint8_t>(rest[4])),
            std::string(rest.substr(5, n - 1))};
  taken_ += 4 + n;
  // Keep the buffer from growing with what has been read.
  if (taken_ == buffer_.size()) {
    buffer_.clear();
    taken_ = 0;
  } else if (taken_ > 64 * 1024) {
    // Erasing moves the unread bytes down, so it waits for 64 KB of read ones.
    buffer_.erase(0, taken_);
    taken_ = 0;
  }
  return m;
}

}  // namespace torvex::host::attach
