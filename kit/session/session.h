// SPDX-License-Identifier: MIT
// The door session record: who the caller is, the images of the BBS's drop file and node
// configuration, and the mode switches that decide how the session runs. One global instance.
#pragma once

#include <cstdint>

#include "kit/session/record_image.h"
#include "kit/text.h"

namespace torvex {

// The caller's record, laid out as the native drop file PCEDOOR.DA<node>: one record of 1704
// bytes.
class DropFileRecord : public RecordImage<1704> {
 public:
  // Where TimeLeft is in the record.
  static constexpr std::size_t kTimeLeft = 1317;

  // The caller's fields by name: each reads its field of the record and its Set... writes it, a
  // text cut to the field's length. Texts are in the PC's character set.
  // @{
  Text UserName() const { return String(0, 30); }
  void SetUserName(std::string_view s) { SetString(0, s, 30); }
  Text Location() const { return String(31, 46); }  // ends before offset 78
  void SetLocation(std::string_view s) { SetString(31, s, 46); }
  Text PhoneNumber() const { return String(78, 15); }
  void SetPhoneNumber(std::string_view s) { SetString(78, s, 15); }
  Text LastCallTime() const { return String(94, 8); }
  void SetLastCallTime(std::string_view s) { SetString(94, s, 8); }
  Text LastCallDate() const { return String(103, 8); }
  void SetLastCallDate(std::string_view s) { SetString(103, s, 8); }
  Text FirstCallDate() const { return String(112, 8); }
  void SetFirstCallDate(std::string_view s) { SetString(112, s, 8); }
  // Unbounded by the kit: read by its length byte, never past the record.
  Text BirthDate() const { return String(121); }
  void SetBirthDate(std::string_view s) { SetString(121, s, 255); }
  std::uint16_t MessagesPosted() const { return Word(1139); }
  std::uint16_t MessagesReceived() const { return Word(1141); }
  std::uint16_t SecurityLevel() const { return Word(1143); }
  void SetSecurityLevel(std::uint16_t v) { SetWord(1143, v); }
  std::uint16_t LastConference() const { return Word(1145); }
  std::uint16_t CallCount() const { return Word(1147); }
  void SetCallCount(std::uint16_t v) { SetWord(1147, v); }
  std::uint16_t UploadCount() const { return Word(1149); }
  void SetUploadCount(std::uint16_t v) { SetWord(1149, v); }
  std::uint16_t DownloadCount() const { return Word(1151); }
  void SetDownloadCount(std::uint16_t v) { SetWord(1151, v); }
  std::uint16_t Ratio() const { return Word(1153); }
  std::uint16_t RatioType() const { return Word(1155); }
  std::uint16_t ScreenLines() const { return Word(1157); }
  void SetScreenLines(std::uint16_t v) { SetWord(1157, v); }
  std::uint16_t ComputerType() const { return Word(1159); }
  void SetComputerType(std::uint16_t v) { SetWord(1159, v); }
  std::uint16_t MinutesPerDay() const { return Word(1161); }
  std::int32_t BytesDownloadedToday() const { return Long(1165); }
  std::int32_t BytesUploaded() const { return Long(1173); }
  std::int32_t BytesDownloaded() const { return Long(1177); }
  bool KillUserFlag() const { return Bool(1184); }
  void SetKillUserFlag(bool v) { SetBool(1184, v); }
  bool VipFlag() const { return Bool(1193); }
  void SetVipFlag(bool v) { SetBool(1193, v); }
  Text SysopComment() const { return String(1205, 45); }
  void SetSysopComment(std::string_view s) { SetString(1205, s, 45); }
  std::int32_t BytesUploadedWeek() const { return Long(1251); }
  std::int32_t BytesDownloadedWeek() const { return Long(1255); }
  std::uint16_t TopUploadCps() const { return Word(1260); }
  std::uint16_t TopDownloadCps() const { return Word(1262); }
  std::int32_t ByteCredit() const { return Long(1264); }
  std::int16_t FileCredit() const { return Integer(1268); }
  std::int32_t BytesUploadedMonth() const { return Long(1272); }
  std::int32_t BytesDownloadedMonth() const { return Long(1276); }
  bool ChatFlag() const { return Bool(1285); }
  void SetChatFlag(bool v) { SetBool(1285, v); }
  std::uint8_t PortNumber() const { return Byte(1306); }
  void SetPortNumber(std::uint8_t v) { SetByte(1306, v); }
  std::int32_t BaudRate() const { return Long(1307); }
  void SetBaudRate(std::int32_t v) { SetLong(1307, v); }
  std::int32_t LockedRate() const { return Long(1311); }
  void SetLockedRate(std::int32_t v) { SetLong(1311, v); }
  std::uint8_t CurrentConference() const { return Byte(1315); }
  void SetCurrentConference(std::uint8_t v) { SetByte(1315, v); }
  std::uint8_t NodeNumber() const { return Byte(1316); }
  void SetNodeNumber(std::uint8_t v) { SetByte(1316, v); }
  std::int16_t TimeLeft() const { return Integer(kTimeLeft); }
  void SetTimeLeft(std::int16_t v) { SetInteger(kTimeLeft, v); }
  bool AnsiFlag() const { return Bool(1319); }
  void SetAnsiFlag(bool v) { SetBool(1319, v); }
  bool LocalLogin() const { return Bool(1383); }
  void SetLocalLogin(bool v) { SetBool(1383, v); }
  // 3 drives the port through a FOSSIL driver.
  std::uint8_t PortDriverType() const { return Byte(1384); }
  void SetPortDriverType(std::uint8_t v) { SetByte(1384, v); }
  // @}
};

// The node configuration EXPRESS.CF<node>: one record of 15211 bytes.
class BbsConfigRecord : public RecordImage<15211> {
 public:
  // Where the colour strings are in the record: the four prompt colours, the sysop's and the
  // caller's chat colours.
  // @{
  static constexpr std::size_t kPromptColourOffsets[4] = {1920, 1931, 1942, 1953};
  static constexpr std::size_t kSysopChatColour = 3662;
  static constexpr std::size_t kUserChatColour = 3673;
  // @}
  // The entries that fit before TextFileDir.
  static constexpr std::size_t kComputerTypeCount = 35;

  // The node configuration's fields by name: each reads its field and its Set... writes it, a
  // text cut to the field's length.
  // @{
  Text BbsName() const { return String(501, 30); }
  void SetBbsName(std::string_view s) { SetString(501, s, 30); }
  Text SysopName() const { return String(532); }
  void SetSysopName(std::string_view s) { SetString(532, s, 255); }
  // A type outside the table has no name.
  Text ComputerTypeName(std::size_t i) const {
    return i < kComputerTypeCount ? String(1232 + 16 * i, 15) : Text();
  }
  void SetComputerTypeName(std::size_t i, std::string_view s) {
    if (i < kComputerTypeCount) SetString(1232 + 16 * i, s, 15);
  }
  Text TextFileDir() const { return String(1798); }
  void SetTextFileDir(std::string_view s) { SetString(1798, s, 120); }
  // n is 1..4.
  Text PromptColours(int n) const { return String(kPromptColourOffsets[n - 1], 10); }
  void SetPromptColours(int n, std::string_view s) {
    SetString(kPromptColourOffsets[n - 1], s, 10);
  }
  Text SysopChatColour() const { return String(kSysopChatColour, 10); }
  void SetSysopChatColour(std::string_view s) { SetString(kSysopChatColour, s, 10); }
  Text UserChatColour() const { return String(kUserChatColour, 10); }
  void SetUserChatColour(std::string_view s) { SetString(kUserChatColour, s, 10); }
  std::uint8_t PortIrq() const { return Byte(5053); }
  std::uint16_t PortBase() const { return Word(5054); }
  void SetPortIrq(std::uint8_t v) { SetByte(5053, v); }
  void SetPortBase(std::uint16_t v) { SetWord(5054, v); }
  Text BbsLocation() const { return String(5271); }
  void SetBbsLocation(std::string_view s) { SetString(5271, s, 255); }
  // @}
};

// A time of day, as DOS gives it.
struct ClockTime {
  // @{
  std::uint16_t hour = 0, minute = 0, second = 0,
                hundredths = 0;  // hours, minutes, seconds, hundredths
  // @}
};

class DropFileFormat;

// This run of the door: the caller, the BBS, and the switches that decide how the session runs,
// set by start-up from the BBS's files and the command line.
struct SessionInfo {
  // The caller as the BBS described them. Every format loads into this record and writes back
  // from it; it keeps the native drop file's layout, so that bytes no accessor names go back to
  // the native file as they came.
  // @{
  const DropFileRecord& Caller() const { return caller_; }
  DropFileRecord& Caller() { return caller_; }
  // @}

  // The node configuration (EXPRESS.CF<node>): the BBS's name, its sysop, its colours.
  BbsConfigRecord BbsConfig;
  // The format whose files start-up loaded (drop_format.h); nullptr before, or when none was
  // there.
  const DropFileFormat* Format = nullptr;
  std::uint8_t FileNode = 0;  // the node of the -N switch: which node's files are read
  // The BBS home directory from PCEXPRESS, whole (on the host a BBS's home may be any length),
  // ending in a separator.
  std::string HomeDir;
  bool DropFileLoaded = false;     // the drop file was read
  bool ConfigLoaded = false;       // the node configuration was read
  bool TimeCheck = true;           // the time limit is watched (-T turns it off)
  bool AnsiColour = false;         // colour sequences are sent (the drop file's ANSI flag; -A)
  bool LocalMode = true;           // no remote caller: the sysop is the caller (-L)
  bool CarrierCheck = true;        // a lost carrier ends the door (-C turns it off)
  bool QuietMode = false;          // the local screen rings no bells (-Q)
  bool TrapErrors = true;          // a run-time error shows its report on both screens at the end
  bool DirectScreenWrites = true;  // the local screen is written directly (-D turns it off)
  std::int16_t TimeLimit = 0;      // the caller's minutes for this call, from the drop file
  ClockTime SessionStart;          // when the session started: the time limit counts from it

 private:
  DropFileRecord caller_;
};

// The one session of this run.
extern SessionInfo Session;

// Back to the load-time state (tests).
void ResetSession();

}  // namespace torvex
