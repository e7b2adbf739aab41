// SPDX-License-Identifier: MIT
// Text macros such as @USERNAME@: facts about the caller, the BBS and the moment, put into a
// text by the output pipeline. Also the date and time texts, the conference file CONFER.CFG
// and the call counters of BBS.DAT that some macros read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kit/session/record_image.h"
#include "kit/text.h"

namespace torvex {

// One record of CONFER.CFG in HomeDir, one record per conference.
class ConferenceRecord : public RecordImage<718> {
 public:
  // The record's fields by name: each reads its field and its Set... writes it.
  // @{
  Text ConferenceName() const { return String(0, 16); }
  void SetConferenceName(std::string_view s) { SetString(0, s, 16); }
  // A path prefix for the conference's files.
  Text ConferenceDir() const { return String(17); }
  void SetConferenceDir(std::string_view s) { SetString(17, s, 255); }
  bool ConferenceHasBase() const { return Bool(691); }
  void SetConferenceHasBase(bool v) { SetBool(691, v); }
  // @}
};

// The first record of BBS.DAT in HomeDir.
class BbsCounterRecord : public RecordImage<139> {
 public:
  // The BBS's calls, all and today: each reads its field and its Set... writes it.
  // @{
  std::int32_t TotalCalls() const { return Long(0); }
  void SetTotalCalls(std::int32_t v) { SetLong(0, v); }
  std::uint16_t TodayCalls() const { return Word(17); }
  void SetTodayCalls(std::uint16_t v) { SetWord(17, v); }
  // @}
};

// The files the macros read, in HomeDir, and the message-base directory of a conference without
// one.
// @{
constexpr const char* kConferenceFileName = "CONFER.CFG";
constexpr const char* kBbsCounterFileName = "BBS.DAT";
constexpr const char* kNoMessageBase = "NODIR";
// @}

// The conference read last (all zero until one is read) and its message-base directory:
// ConferenceDir and "MSGBASE/", or "NODIR".
// @{
extern ConferenceRecord Conference;
extern std::string MessageBaseDir;
// @}

// Replaces the macros of text in place. @CLS@ sends its clear-screen at once. Expansion stops,
// leaving the rest as it is, at the first "@" that does not start a known macro.
void ExpandMacros(Text& text);

// The local time, 24-hour, no leading zero on the hour: "9:05:07".
Text FormatTime();
// The two date texts of FormatDate.
enum class DateStyle { kLong, kShort };
// Long: "Sunday January 5, 1997"; short: "Sun 1997-01-05".
Text FormatDate(DateStyle style);

// The first n characters, or all of s when it is shorter.
Text LeftStr(std::string_view s, std::size_t n);
// a..z in upper case; every other byte as it is.
Text UpperStr(std::string_view s);

// Loads the record of conference n (0 and 1 both the first record; above 200 nothing happens)
// and sets MessageBaseDir. A missing file or a conference past its end leaves Conference as it
// was and MessageBaseDir "NODIR".
void ReadConference(std::uint8_t n);

// Conference and MessageBaseDir back to their load-time state (tests).
void ResetMacros();

}  // namespace torvex
