// SPDX-License-Identifier: MIT
// The door session record: who the caller is, the images of the BBS's drop file and node
// configuration, and the mode switches that decide how the session runs. One global instance.
#pragma once

#include <cstdint>

#include "kit/session/record_image.h"
#include "kit/text.h"

namespace torvex {

// The drop file PCEDOOR.DA<node>: one record of 1704 bytes.
class DropFileRecord : public RecordImage<1704> {
 public:
  Text UserName() const { return String(0, 30); }
  void SetUserName(std::string_view s) { SetString(0, s, 30); }
  Text Location() const { return String(31, 46); }  // ends before offset 78
  Text PhoneNumber() const { return String(78, 15); }
  Text LastCallTime() const { return String(94, 8); }
  Text LastCallDate() const { return String(103, 8); }
  Text FirstCallDate() const { return String(112, 8); }
  Text BirthDate() const { return String(121); }
  std::uint16_t MessagesPosted() const { return Word(1139); }
  std::uint16_t MessagesReceived() const { return Word(1141); }
  std::uint16_t SecurityLevel() const { return Word(1143); }
  void SetSecurityLevel(std::uint16_t v) { SetWord(1143, v); }
  std::uint16_t LastConference() const { return Word(1145); }
  std::uint16_t CallCount() const { return Word(1147); }
  std::uint16_t UploadCount() const { return Word(1149); }
  std::uint16_t DownloadCount() const { return Word(1151); }
  std::uint16_t Ratio() const { return Word(1153); }
  std::uint16_t RatioType() const { return Word(1155); }
  std::uint16_t ScreenLines() const { return Word(1157); }
  std::uint16_t ComputerType() const { return Word(1159); }
  std::uint16_t MinutesPerDay() const { return Word(1161); }
  std::int32_t BytesDownloadedToday() const { return Long(1165); }
  std::int32_t BytesUploaded() const { return Long(1173); }
  std::int32_t BytesDownloaded() const { return Long(1177); }
  bool KillUserFlag() const { return Bool(1184); }
  void SetKillUserFlag(bool v) { SetBool(1184, v); }
  bool VipFlag() const { return Bool(1193); }
  void SetVipFlag(bool v) { SetBool(1193, v); }
  Text SysopComment() const { return String(1205, 45); }
  std::int32_t BytesUploadedWeek() const { return Long(1251); }
  std::int32_t BytesDownloadedWeek() const { return Long(1255); }
  std::uint16_t TopUploadCps() const { return Word(1260); }
  std::uint16_t TopDownloadCps() const { return Word(1262); }
  std::int32_t ByteCredit() const { return Long(1264); }
  std::int16_t FileCredit() const { return Integer(1268); }
  std::int32_t BytesUploadedMonth() const { return Long(1272); }
  std::int32_t BytesDownloadedMonth() const { return Long(1276); }
  bool ChatFlag() const { return Bool(1285); }
  std::uint8_t PortNumber() const { return Byte(1306); }
  std::int32_t BaudRate() const { return Long(1307); }
  std::int32_t LockedRate() const { return Long(1311); }
  std::uint8_t CurrentConference() const { return Byte(1315); }
  std::uint8_t NodeNumber() const { return Byte(1316); }
  std::int16_t TimeLeft() const { return Integer(1317); }
  void SetTimeLeft(std::int16_t v) { SetInteger(1317, v); }
  bool AnsiFlag() const { return Bool(1319); }
  bool LocalLogin() const { return Bool(1383); }
  std::uint8_t PortDriverType() const { return Byte(1384); }
};

// The node configuration EXPRESS.CF<node>: one record of 15211 bytes.
class BbsConfigRecord : public RecordImage<15211> {
 public:
  static constexpr std::size_t kPromptColourOffsets[4] = {1920, 1931, 1942, 1953};
  static constexpr std::size_t kSysopChatColour = 3662;
  static constexpr std::size_t kUserChatColour = 3673;

  Text BbsName() const { return String(501, 30); }
  Text SysopName() const { return String(532); }
  Text ComputerTypeName(std::size_t i) const { return String(1232 + 16 * i, 15); }
  Text TextFileDir() const { return String(1798); }
  // n is 1..4.
  Text PromptColours(int n) const { return String(kPromptColourOffsets[n - 1], 10); }
  void SetPromptColours(int n, std::string_view s) { SetString(kPromptColourOffsets[n - 1], s, 10); }
  Text SysopChatColour() const { return String(kSysopChatColour, 10); }
  void SetSysopChatColour(std::string_view s) { SetString(kSysopChatColour, s, 10); }
  Text UserChatColour() const { return String(kUserChatColour, 10); }
  void SetUserChatColour(std::string_view s) { SetString(kUserChatColour, s, 10); }
  std::uint8_t PortIrq() const { return Byte(5053); }
  std::uint16_t PortBase() const { return Word(5054); }
  Text BbsLocation() const { return String(5271); }
};

struct ClockTime {
  std::uint16_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

struct SessionInfo {
  DropFileRecord DropRecord;
  BbsConfigRecord BbsConfig;
  std::uint8_t FileNode = 0;
  ShortString<79> HomeDir;
  bool DropFileLoaded = false;
  bool ConfigLoaded = false;
  bool TimeCheck = true;
  bool AnsiColour = false;
  bool LocalMode = true;
  bool CarrierCheck = true;
  bool QuietMode = false;
  bool TrapErrors = true;
  bool DirectScreenWrites = true;
  std::int16_t TimeLimit = 0;
  ClockTime SessionStart;
};

// The one session of this run.
extern SessionInfo Session;

// Back to the load-time state (tests).
void ResetSession();

}  // namespace torvex
