// SPDX-License-Identifier: MIT
// mkdrop: writes a node's drop file PCEDOOR.DA<n> and configuration EXPRESS.CF<n> for a door
// from command-line options, and on request the BBS's CONFER.CFG and BBS.DAT beside them, or
// prints existing files as readable text. For sysops who run a door by hand and for tests that
// need fixtures.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "kit/output/macros.h"
#include "kit/session/session.h"
#include "kit/startup/start.h"

namespace {

using torvex::BbsConfigRecord;
using torvex::BbsCounterRecord;
using torvex::ConferenceRecord;
using torvex::DropFileRecord;

void Usage(std::FILE* to) {
  std::fputs(
      "usage: mkdrop [--dir DIR] [--node N] [field options]   write the node's pair\n"
      "       mkdrop --dump [--dir DIR] [--node N]            print the node's pair\n"
      "DIR defaults to $PCEXPRESS, else the current directory; N to 0.\n"
      "drop file:   --name S --location S --phone S --security N --time-left N\n"
      "             --remote | --local  --ansi | --no-ansi  --port N --baud N --locked-rate N\n"
      "             --fossil  --calls N --screen-lines N --computer-type N --conference N\n"
      "             --node-number N --comment S --last-time S --last-date S --first-date S\n"
      "             --birth-date S --vip --kill --chat\n"
      "config file: --bbs-name S --sysop S --text-dir S --bbs-location S --irq N --base N\n"
      "CONFER.CFG:  --conf NAME[,DIR[,HASBASE]]  one record per use, in order; HASBASE 0 or 1,\n"
      "             default 1 with a DIR, 0 without\n"
      "BBS.DAT:     --total-calls N --today-calls N  (either writes the file; the other is 0)\n"
      "other:       --fill BYTE  unused bytes of the records (default 0)\n"
      "             --no-drop, --no-config  leave that file out\n",
      to);
}

long Number(const char* s, const char* what) {
  char* end = nullptr;
  // Hexadecimal with 0x (port bases, fill bytes); otherwise decimal, so "045" minutes are 45.
  bool hex = s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  long v = std::strtol(s, &end, hex ? 16 : 10);
  if (end == s || *end != '\0') {
    std::fprintf(stderr, "mkdrop: %s wants a number, not '%s'\n", what, s);
    std::exit(2);
  }
  return v;
}

template <std::size_t N>
bool ReadImage(const std::string& path, torvex::RecordImage<N>& image, long& size) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size = static_cast<long>(data.size());
  image.Clear();
  for (std::size_t i = 0; i < N && i < data.size(); ++i)
    image.SetByte(i, static_cast<std::uint8_t>(data[i]));
  return true;
}

template <std::size_t N>
bool WriteImage(const std::string& path, const torvex::RecordImage<N>& image) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.bytes().data()), N);
  return static_cast<bool>(out);
}

void DumpDrop(const std::string& path) {
  DropFileRecord d;
  long size = 0;
  if (!ReadImage(path, d, size)) {
    std::printf("%s: missing\n", path.c_str());
    return;
  }
  std::printf("%s: %ld bytes%s\n", path.c_str(), size,
              size < static_cast<long>(DropFileRecord::kSize) ? " (short: not loaded)" : "");
  std::printf("  UserName          %s\n", d.UserName().str().c_str());
  std::printf("  Location          %s\n", d.Location().str().c_str());
  std::printf("  PhoneNumber       %s\n", d.PhoneNumber().str().c_str());
  std::printf("  LastCall          %s %s\n", d.LastCallDate().str().c_str(),
              d.LastCallTime().str().c_str());
  std::printf("  FirstCallDate     %s\n", d.FirstCallDate().str().c_str());
  std::printf("  BirthDate         %s\n", d.BirthDate().str().c_str());
  std::printf("  SecurityLevel     %u\n", d.SecurityLevel());
  std::printf("  TimeLeft          %d\n", d.TimeLeft());
  std::printf("  CallCount         %u\n", d.CallCount());
  std::printf("  ScreenLines       %u\n", d.ScreenLines());
  std::printf("  ComputerType      %u\n", d.ComputerType());
  std::printf("  LocalLogin        %s\n", d.LocalLogin() ? "yes (local)" : "no (remote)");
  std::printf("  AnsiFlag          %s\n", d.AnsiFlag() ? "yes" : "no");
  std::printf("  PortNumber        %u\n", d.PortNumber());
  std::printf("  PortDriverType    %u%s\n", d.PortDriverType(),
              d.PortDriverType() == 3 ? " (FOSSIL)" : "");
  std::printf("  BaudRate          %d\n", d.BaudRate());
  std::printf("  LockedRate        %d\n", d.LockedRate());
  std::printf("  NodeNumber        %u\n", d.NodeNumber());
  std::printf("  CurrentConference %u\n", d.CurrentConference());
  std::printf("  Marks             vip=%d kill=%d chat=%d\n", d.VipFlag(), d.KillUserFlag(),
              d.ChatFlag());
  std::printf("  SysopComment      %s\n", d.SysopComment().str().c_str());
}

void DumpConfig(const std::string& path) {
  BbsConfigRecord c;
  long size = 0;
  if (!ReadImage(path, c, size)) {
    std::printf("%s: missing\n", path.c_str());
    return;
  }
  std::printf("%s: %ld bytes%s\n", path.c_str(), size,
              size < static_cast<long>(BbsConfigRecord::kSize) ? " (short: not loaded)" : "");
  std::printf("  BbsName           %s\n", c.BbsName().str().c_str());
  std::printf("  SysopName         %s\n", c.SysopName().str().c_str());
  std::printf("  BbsLocation       %s\n", c.BbsLocation().str().c_str());
  std::printf("  TextFileDir       %s\n", c.TextFileDir().str().c_str());
  std::printf("  PortIrq/PortBase  %u / 0x%X\n", c.PortIrq(), c.PortBase());
  for (std::size_t i = 0; i < BbsConfigRecord::kComputerTypeCount; ++i)
    if (!c.ComputerTypeName(i).empty())
      std::printf("  ComputerType %-4zu %s\n", i, c.ComputerTypeName(i).str().c_str());
}

void DumpConferences(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::printf("%s: %zu bytes, %zu records\n", path.c_str(), data.size(),
              data.size() / ConferenceRecord::kSize);
  for (std::size_t i = 0; (i + 1) * ConferenceRecord::kSize <= data.size(); ++i) {
    ConferenceRecord r;
    for (std::size_t j = 0; j < ConferenceRecord::kSize; ++j)
      r.SetByte(j, static_cast<std::uint8_t>(data[i * ConferenceRecord::kSize + j]));
    // Conferences 0 and 1 both read the first record.
    std::printf("  %-4s %-16s %s%s\n", i == 0 ? "0,1" : std::to_string(i + 1).c_str(),
                r.ConferenceName().str().c_str(), r.ConferenceDir().str().c_str(),
                r.ConferenceHasBase() ? " (message base)" : "");
  }
}

void DumpCounters(const std::string& path) {
  BbsCounterRecord r;
  long size = 0;
  if (!ReadImage(path, r, size)) return;
  std::printf("%s: %ld bytes%s\n", path.c_str(), size,
              size < static_cast<long>(BbsCounterRecord::kSize) ? " (short)" : "");
  std::printf("  TotalCalls        %d\n", r.TotalCalls());
  std::printf("  TodayCalls        %u\n", r.TodayCalls());
}

// NAME[,DIR[,HASBASE]]
ConferenceRecord ParseConference(const std::string& setting, int fill) {
  ConferenceRecord r;
  for (auto& b : r.bytes()) b = static_cast<std::uint8_t>(fill);
  std::size_t first = setting.find(',');
  std::size_t second = first == std::string::npos ? first : setting.find(',', first + 1);
  std::string name = setting.substr(0, first);
  std::string dir = first == std::string::npos ? "" : setting.substr(first + 1, second - first - 1);
  bool has_base = !dir.empty();
  if (second != std::string::npos) {
    std::string flag = setting.substr(second + 1);
    if (flag != "0" && flag != "1") {
      std::fprintf(stderr, "mkdrop: --conf wants HASBASE 0 or 1, not '%s'\n", flag.c_str());
      std::exit(2);
    }
    has_base = flag == "1";
  }
  r.SetConferenceName(name);
  r.SetConferenceDir(dir);
  r.SetConferenceHasBase(has_base);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  enum Opt {
    kDir = 256,
    kNode,
    kDump,
    kName,
    kLocation,
    kPhone,
    kSecurity,
    kTimeLeft,
    kRemote,
    kLocal,
    kAnsi,
    kNoAnsi,
    kPort,
    kBaud,
    kLocked,
    kFossil,
    kCalls,
    kScreenLines,
    kComputerType,
    kConference,
    kNodeNumber,
    kComment,
    kLastTime,
    kLastDate,
    kFirstDate,
    kBirthDate,
    kVip,
    kKill,
    kChat,
    kBbsName,
    kSysop,
    kTextDir,
    kBbsLocation,
    kIrq,
    kBase,
    kFill,
    kNoDrop,
    kNoConfig,
    kConf,
    kTotalCalls,
    kTodayCalls,
    kHelp
  };
  static const option options[] = {{"dir", 1, nullptr, kDir},
                                   {"node", 1, nullptr, kNode},
                                   {"dump", 0, nullptr, kDump},
                                   {"name", 1, nullptr, kName},
                                   {"location", 1, nullptr, kLocation},
                                   {"phone", 1, nullptr, kPhone},
                                   {"security", 1, nullptr, kSecurity},
                                   {"time-left", 1, nullptr, kTimeLeft},
                                   {"remote", 0, nullptr, kRemote},
                                   {"local", 0, nullptr, kLocal},
                                   {"ansi", 0, nullptr, kAnsi},
                                   {"no-ansi", 0, nullptr, kNoAnsi},
                                   {"port", 1, nullptr, kPort},
                                   {"baud", 1, nullptr, kBaud},
                                   {"locked-rate", 1, nullptr, kLocked},
                                   {"fossil", 0, nullptr, kFossil},
                                   {"calls", 1, nullptr, kCalls},
                                   {"screen-lines", 1, nullptr, kScreenLines},
                                   {"computer-type", 1, nullptr, kComputerType},
                                   {"conference", 1, nullptr, kConference},
                                   {"node-number", 1, nullptr, kNodeNumber},
                                   {"comment", 1, nullptr, kComment},
                                   {"last-time", 1, nullptr, kLastTime},
                                   {"last-date", 1, nullptr, kLastDate},
                                   {"first-date", 1, nullptr, kFirstDate},
                                   {"birth-date", 1, nullptr, kBirthDate},
                                   {"vip", 0, nullptr, kVip},
                                   {"kill", 0, nullptr, kKill},
                                   {"chat", 0, nullptr, kChat},
                                   {"bbs-name", 1, nullptr, kBbsName},
                                   {"sysop", 1, nullptr, kSysop},
                                   {"text-dir", 1, nullptr, kTextDir},
                                   {"bbs-location", 1, nullptr, kBbsLocation},
                                   {"irq", 1, nullptr, kIrq},
                                   {"base", 1, nullptr, kBase},
                                   {"fill", 1, nullptr, kFill},
                                   {"no-drop", 0, nullptr, kNoDrop},
                                   {"no-config", 0, nullptr, kNoConfig},
                                   {"conf", 1, nullptr, kConf},
                                   {"total-calls", 1, nullptr, kTotalCalls},
                                   {"today-calls", 1, nullptr, kTodayCalls},
                                   {"help", 0, nullptr, kHelp},
                                   {nullptr, 0, nullptr, 0}};

  // Parse twice: the fill byte and the node go under every field, whatever their order.
  std::string dir = std::getenv("PCEXPRESS") ? std::getenv("PCEXPRESS") : "";
  long node = 0;
  int fill = 0;
  bool dump = false, write_drop = true, write_config = true;
  int opt;
  while ((opt = getopt_long(argc, argv, "", options, nullptr)) != -1) {
    switch (opt) {
      case kDir:
        dir = optarg;
        break;
      case kNode:
        node = Number(optarg, "--node");
        break;
      case kDump:
        dump = true;
        break;
      case kFill:
        fill = static_cast<int>(Number(optarg, "--fill"));
        break;
      case kNoDrop:
        write_drop = false;
        break;
      case kNoConfig:
        write_config = false;
        break;
      case kHelp:
        Usage(stdout);
        return 0;
      case '?':
        Usage(stderr);
        return 2;
      default:
        break;
    }
  }
  if (optind < argc) {
    Usage(stderr);
    return 2;
  }
  if (node < 0 || node > 9) {
    std::fprintf(stderr, "mkdrop: --node must be 0..9\n");
    return 2;
  }
  if (!dir.empty() && dir.back() != '/') dir += '/';
  std::string drop_path = dir + "PCEDOOR.DA" + std::to_string(node);
  std::string config_path = dir + "EXPRESS.CF" + std::to_string(node);
  if (dump) {
    DumpDrop(drop_path);
    DumpConfig(config_path);
    DumpConferences(dir + torvex::kConferenceFileName);
    DumpCounters(dir + torvex::kBbsCounterFileName);
    return 0;
  }

  DropFileRecord d;
  BbsConfigRecord c;
  for (auto& b : d.bytes()) b = static_cast<std::uint8_t>(fill);
  for (auto& b : c.bytes()) b = static_cast<std::uint8_t>(fill);
  d.SetUserName("SYSOP");
  d.SetLocation("Local");
  d.SetPhoneNumber("000-000-0000");
  d.SetLastCallTime("12:00");
  d.SetLastCallDate("01-01-26");
  d.SetFirstCallDate("01-01-26");
  d.SetBirthDate("01-01-70");
  d.SetSecurityLevel(100);
  d.SetTimeLeft(60);
  d.SetCallCount(1);
  d.SetScreenLines(24);
  d.SetComputerType(0);
  d.SetLocalLogin(true);
  d.SetAnsiFlag(true);
  d.SetPortNumber(1);
  d.SetPortDriverType(0);
  d.SetBaudRate(38400);
  d.SetLockedRate(38400);
  d.SetNodeNumber(static_cast<std::uint8_t>(node));
  d.SetCurrentConference(0);
  d.SetVipFlag(false);
  d.SetKillUserFlag(false);
  d.SetChatFlag(false);
  d.SetSysopComment("");
  c.SetBbsName("TORVeX Test BBS");
  c.SetSysopName("Sysop");
  c.SetBbsLocation("Nowhere");
  c.SetTextFileDir(dir);
  c.SetComputerTypeName(0, "IBM PC");
  c.SetComputerTypeName(1, "Amiga");
  FillDefaultColours(c);
  c.SetPortIrq(0);
  c.SetPortBase(0);

  std::vector<ConferenceRecord> conferences;
  BbsCounterRecord counters;
  for (auto& b : counters.bytes()) b = static_cast<std::uint8_t>(fill);
  counters.SetTotalCalls(0);
  counters.SetTodayCalls(0);
  bool write_counters = false;

  optind = 1;
  while ((opt = getopt_long(argc, argv, "", options, nullptr)) != -1) {
    auto n = [&](const char* what) { return Number(optarg, what); };
    switch (opt) {
      case kName:
        d.SetUserName(optarg);
        break;
      case kLocation:
        d.SetLocation(optarg);
        break;
      case kPhone:
        d.SetPhoneNumber(optarg);
        break;
      case kSecurity:
        d.SetSecurityLevel(static_cast<std::uint16_t>(n("--security")));
        break;
      case kTimeLeft:
        d.SetTimeLeft(static_cast<std::int16_t>(n("--time-left")));
        break;
      case kRemote:
        d.SetLocalLogin(false);
        break;
      case kLocal:
        d.SetLocalLogin(true);
        break;
      case kAnsi:
        d.SetAnsiFlag(true);
        break;
      case kNoAnsi:
        d.SetAnsiFlag(false);
        break;
      case kPort:
        d.SetPortNumber(static_cast<std::uint8_t>(n("--port")));
        break;
      case kBaud:
        d.SetBaudRate(static_cast<std::int32_t>(n("--baud")));
        break;
      case kLocked:
        d.SetLockedRate(static_cast<std::int32_t>(n("--locked-rate")));
        break;
      case kFossil:
        d.SetPortDriverType(3);
        break;
      case kCalls:
        d.SetCallCount(static_cast<std::uint16_t>(n("--calls")));
        break;
      case kScreenLines:
        d.SetScreenLines(static_cast<std::uint16_t>(n("--screen-lines")));
        break;
      case kComputerType:
        d.SetComputerType(static_cast<std::uint16_t>(n("--computer-type")));
        break;
      case kConference:
        d.SetCurrentConference(static_cast<std::uint8_t>(n("--conference")));
        break;
      case kNodeNumber:
        d.SetNodeNumber(static_cast<std::uint8_t>(n("--node-number")));
        break;
      case kComment:
        d.SetSysopComment(optarg);
        break;
      case kLastTime:
        d.SetLastCallTime(optarg);
        break;
      case kLastDate:
        d.SetLastCallDate(optarg);
        break;
      case kFirstDate:
        d.SetFirstCallDate(optarg);
        break;
      case kBirthDate:
        d.SetBirthDate(optarg);
        break;
      case kVip:
        d.SetVipFlag(true);
        break;
      case kKill:
        d.SetKillUserFlag(true);
        break;
      case kChat:
        d.SetChatFlag(true);
        break;
      case kBbsName:
        c.SetBbsName(optarg);
        break;
      case kSysop:
        c.SetSysopName(optarg);
        break;
      case kTextDir:
        c.SetTextFileDir(optarg);
        break;
      case kBbsLocation:
        c.SetBbsLocation(optarg);
        break;
      case kIrq:
        c.SetPortIrq(static_cast<std::uint8_t>(n("--irq")));
        break;
      case kBase:
        c.SetPortBase(static_cast<std::uint16_t>(n("--base")));
        break;
      case kConf:
        conferences.push_back(ParseConference(optarg, fill));
        break;
      case kTotalCalls:
        counters.SetTotalCalls(static_cast<std::int32_t>(n("--total-calls")));
        write_counters = true;
        break;
      case kTodayCalls:
        counters.SetTodayCalls(static_cast<std::uint16_t>(n("--today-calls")));
        write_counters = true;
        break;
      default:
        break;
    }
  }
  if (write_drop && !WriteImage(drop_path, d)) {
    std::fprintf(stderr, "mkdrop: cannot write %s\n", drop_path.c_str());
    return 1;
  }
  if (write_config && !WriteImage(config_path, c)) {
    std::fprintf(stderr, "mkdrop: cannot write %s\n", config_path.c_str());
    return 1;
  }
  if (!conferences.empty()) {
    std::string path = dir + torvex::kConferenceFileName;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const ConferenceRecord& r : conferences)
      out.write(reinterpret_cast<const char*>(r.bytes().data()), ConferenceRecord::kSize);
    if (!out) {
      std::fprintf(stderr, "mkdrop: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  if (write_counters && !WriteImage(dir + torvex::kBbsCounterFileName, counters)) {
    std::fprintf(stderr, "mkdrop: cannot write %s%s\n", dir.c_str(), torvex::kBbsCounterFileName);
    return 1;
  }
  return 0;
}
