// SPDX-License-Identifier: MIT
// What the text drop files of other BBSes (DOOR32.SYS, DOOR.SYS, DORINFO<n>.DEF) tell the door,
// read by pure functions of their text: one file per format, table-tested. A field a format does
// not carry stays unset, so the session record keeps its default for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvex {

struct DropInfo {
  enum class Line : std::uint8_t { kLocal, kSerial, kSocket };
  Line line = Line::kLocal;
  // DOOR32.SYS: the socket or serial handle the BBS keeps open in the door; -1 when the BBS has
  // none to give (ENiGMA's DOOR32.SYS), the caller then being on standard input and output.
  std::optional<int> handle;
  // DOOR.SYS, DORINFO<n>.DEF: COM1 is 1; 0 is a local session.
  std::optional<int> com_port;
  std::optional<std::int32_t> baud;
  std::optional<int> node;
  std::string user_name;
  std::string alias;
  std::optional<std::string> location;
  std::optional<std::string> phone;
  std::optional<std::uint16_t> security;
  std::optional<std::int16_t> minutes_left;
  std::optional<bool> ansi;
  std::optional<std::uint16_t> screen_lines;
  std::optional<std::uint16_t> calls;
  std::optional<std::uint16_t> uploads;
  std::optional<std::uint16_t> downloads;
  std::optional<std::string> last_call_date;
  std::optional<std::string> last_call_time;
  std::optional<std::string> birth_date;
  std::optional<std::string> bbs_name;
  std::optional<std::string> sysop_name;
};

// A parse: the fields, or why the text is no such file (error names the line and what is wrong).
struct DropParse {
  std::optional<DropInfo> info;
  std::string error;
};

// Which format a drop file is: by its name (any case) first, else by its content. A file of
// exactly one native record is the native format.
enum class DropKind : std::uint8_t { kNative, kDoor32Sys, kDoorSys, kDorinfoDef, kUnknown };
DropKind DropKindOf(std::string_view file_name, std::string_view content);
const char* DropKindName(DropKind kind);

// The text's lines: CR LF, LF or a lone CR end a line; a DOS end-of-file mark (1Ah) ends the
// text; blanks around each line are trimmed.
std::vector<std::string> DropLines(std::string_view text);
// A decimal number (an optional sign, then digits) filling the whole field.
std::optional<long> DropNumber(std::string_view field);
// "COM1", "COM1:" or a bare "1" (any case): the port number; "COM0" and "0" are local.
std::optional<int> DropComPort(std::string_view field);
// The text upper-cased, a to z only.
std::string DropUpper(std::string_view s);
// A count clamped into a word, as the session record holds it.
std::uint16_t DropWord(long value);
// Minutes left clamped into the record's signed word.
std::int16_t DropMinutes(long value);
// The parse of a text with fewer lines than its format needs.
DropParse DropTooFewLines(std::size_t have, std::size_t need);

}  // namespace torvex
