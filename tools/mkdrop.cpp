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

// The caller picks the stream: stdout when --help asked for the text, stderr when the command line
// was wrong and the exit code is 2.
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

// Ends the program with exit code 2 on a bad number instead of returning an error, so the option
// setters that call it need no failure path of their own. main applies all options before it opens
// a file for writing, so a bad number leaves the files on disk as they were.
long Number(const char* s, const char* what) {
  char* end = nullptr;
  // Hexadecimal with 0x (port bases, fill bytes); otherwise decimal, so "045" minutes are 45.
  bool hex = s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  // The base is given outright because base 0 would take a leading zero as octal and read "045" as
  // 37. With base 16 strtol skips the 0x itself.
  long v = std::strtol(s, &end, hex ? 16 : 10);
  // The first test catches text with no digits at all, such as an empty argument; the second
  // catches anything left after the digits, so "12x" is refused rather than read as 12.
  if (end == s || *end != '\0') {
    std::fprintf(stderr, "mkdrop: %s wants a number, not '%s'\n", what, s);
    std::exit(2);
  }
  return v;
}

template <std::size_t N>
bool ReadImage(const std::string& path, torvex::RecordImage<N>& image, long& size) {
  // False means that the file could not be opened. A file of any length counts as read, and size
  // gets its real length, which the dump functions compare with the record's size to mark a short
  // one.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // The extra parentheses round the first iterator keep this from being parsed as a function
  // declaration.
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size = static_cast<long>(data.size());
  image.Clear();
  // Bounded by both lengths: bytes past the record are ignored, and after a short file the rest of
  // the image stays as Clear left it.
  for (std::size_t i = 0; i < N && i < data.size(); ++i)
    image.SetByte(i, static_cast<std::uint8_t>(data[i]));
  return true;
}

template <std::size_t N>
bool WriteImage(const std::string& path, const torvex::RecordImage<N>& image) {
  // Truncation drops any longer file that was there, so the result is N bytes. If the open fails
  // the stream is already in its failed state, the write does nothing, and the return value is
  // false.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.bytes().data()), N);
  return static_cast<bool>(out);
}

void DumpDrop(const std::string& path) {
  DropFileRecord d;
  long size = 0;
  // A missing file is reported and is no error: main goes on to dump the other files and still
  // exits with 0.
  if (!ReadImage(path, d, size)) {
    std::printf("%s: missing\n", path.c_str());
    return;
  }
  std::printf("%s: %ld bytes%s\n", path.c_str(), size,
              size < static_cast<long>(DropFileRecord::kSize) ? " (short: not loaded)" : "");
  // str() gives a temporary string here and below; it lives until the end of the whole printf
  // statement, so its c_str() pointer may be passed straight in but must not be kept.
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
  // 3 is the value that --fossil stores.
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
  // Empty slots are skipped but the slot's own index is printed, so the numbers may have gaps and
  // still match what a drop file's ComputerType refers to.
  for (std::size_t i = 0; i < BbsConfigRecord::kComputerTypeCount; ++i)
    if (!c.ComputerTypeName(i).empty())
      std::printf("  ComputerType %-4zu %s\n", i, c.ComputerTypeName(i).str().c_str());
}

void DumpConferences(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Unlike the node's pair, a missing CONFER.CFG is passed over in silence, since mkdrop writes
  // one just when --conf is used. DumpCounters treats BBS.DAT the same way.
  if (!in) return;
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::printf("%s: %zu bytes, %zu records\n", path.c_str(), data.size(),
              data.size() / ConferenceRecord::kSize);
  // Takes whole records and leaves out a partial one at the end, in step with the rounded-down
  // division above: a file of two records and five more bytes shows two.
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

// getopt_long gives an option's row as kFirstRowValue + its index, clear of '?' and of bytes.
constexpr int kFirstRowValue = 256;

// NAME[,DIR[,HASBASE]]
ConferenceRecord ParseConference(const std::string& setting, int fill) {
  ConferenceRecord r;
  // The fill goes in before the setters so that it survives just in the bytes they leave alone.
  for (auto& b : r.bytes()) b = static_cast<std::uint8_t>(fill);
  std::size_t first = setting.find(',');
  // Without a first comma there can be no second, so npos is carried over; searching from npos + 1
  // would wrap round to the start of the string.
  std::size_t second = first == std::string::npos ? first : setting.find(',', first + 1);
  std::string name = setting.substr(0, first);
  // For "Main,MAIN,0" first is 4 and second is 9, so this takes 4 characters from position 5,
  // "MAIN". With no second comma the count comes out huge and substr stops at the end of the
  // string.
  std::string dir = first == std::string::npos ? "" : setting.substr(first + 1, second - first - 1);
  // The default when HASBASE is not given: a conference with a directory has a message base.
  // "Main," has an empty directory and so counts as having none.
  bool has_base = !dir.empty();
  if (second != std::string::npos) {
    // Everything after the second comma is the flag, so an empty one ("Main,MAIN,") or one with a
    // further comma ("Main,MAIN,1,x") is refused below. A given flag wins over the default, so
    // "Main,,1" has a base without a directory.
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

// What the options build: the first pass settles where and how, the second fills the records.
struct Build {
  // Starts as $PCEXPRESS or empty and may be replaced by --dir; main then adds the trailing slash
  // in place, so later users can append a file name directly.
  std::string dir;
  // Kept as wide as Number returns it until main has checked the range; it is narrowed to a byte
  // after that.
  long node = 0;
  int fill = 0;
  bool dump = false, write_drop = true, write_config = true, help = false;
  DropFileRecord d;
  BbsConfigRecord c;
  // One entry per --conf in command-line order, which is the order of the records in the file.
  // While it is empty CONFER.CFG is not touched.
  std::vector<ConferenceRecord> conferences;
  BbsCounterRecord counters;
  // Set by either counter option. Without it an existing BBS.DAT is left as it is.
  bool write_counters = false;
};

// The fill byte and the node go under every field, whatever the order on the command line, so
// the options that set them are taken in a first pass.
enum class Pass { kFirst, kFields };

// One row serves both getopt_long, through GetoptTable, and the setting of the value, so a new
// option needs a row here and a line in Usage. The setters are lambdas without captures, which is
// what lets them become plain function pointers in a constexpr table.
struct OptionRow {
  const char* name;  // --name
  const char* arg;   // what the help calls its argument; nullptr for a flag
  Pass pass;
  // arg is getopt_long's optarg, which is null for a flag, so the rows without an argument name
  // must not read it.
  void (*set)(Build& b, const char* arg, const char* what);
};

// A number argument; `what` is the option as typed in messages ("--port").
template <typename T>
T Num(const char* arg, const char* what) {
  return static_cast<T>(Number(arg, what));
}

// In getopt_long's order: an abbreviated option that is ambiguous names its candidates in it.
constexpr OptionRow kOptions[] = {
    {"dir", "DIR", Pass::kFirst, [](Build& b, const char* a, const char*) { b.dir = a; }},
    {"node", "N", Pass::kFirst,
     [](Build& b, const char* a, const char* w) { b.node = Number(a, w); }},
    {"dump", nullptr, Pass::kFirst, [](Build& b, const char*, const char*) { b.dump = true; }},
    {"name", "S", Pass::kFields, [](Build& b, const char* a, const char*) { b.d.SetUserName(a); }},
    {"location", "S", Pass::kFields,
     [](Build& b, const char* a, const char*) { b.d.SetLocation(a); }},
    {"phone", "S", Pass::kFields,
     [](Build& b, const char* a, const char*) { b.d.SetPhoneNumber(a); }},
    {"security", "N", Pass::kFields,
     [](Build& b, const char* a, const char* w) {
       b.d.SetSecurityLevel(Num<std::uint16_t>(a, w));
     }},
    {"time-left", "N", Pass::kFields,
     [](Build& b, const char* a, const char* w) { b.d.SetTimeLeft(Num<std::int16_t>(a, w)); }},
    {"remote", nullptr, Pass::kFields,
     [](Build& b, const char*, const char*) { b.d.SetLocalLogin(false); }},
    {"local", nullptr, Pass::kFields,
     [](Build& b, const char*, const char*) { b.d.SetLocalLogin(true); }},
    {"ansi", nullptr, Pass::kFields,
     [](Build& b, const char*, const char*) { b.d.SetAnsiFlag(true); }},
    {"no-ansi", nullptr, Pass::kFields,
     [](Build& b, const char*, const char*) { b.d.SetAnsiFlag(false); }},
    {"port", "N", Pass::kFields,
     [](Build& b, const char* a, const char* w) { b.d.SetPortNumber(Num<std::uint8_t>(a, w)); }},
    {"baud", "N", Pass::kFields,
     [](Build& b, const char* a, const char* w) { b.d.SetBaudRate(Num<std::int32_t>(a, w)); }},
    {"locked-rate", "N", Pass::kFields,
     [](Build& b, const char* a, const char* w) { b.d.SetLockedRate(Num<std::int32_t>(a, w)); }},
    {"fossil", nullptr, Pass::kFields,
     [](Build& b, const char*, const char*) { b.d.SetPortDriverType(3); }},
    {"calls", "N", Pass::kFields,
     [](Build& b, const char* a, const char* w) { b.d.SetCallCount(Num<std::uint16_t>(a, w)); }},
    {"screen-lines", "N", Pass::kFields,
     [](Build& b, const char* a, const char* w) { b.d.SetScreenLines(Num<std::uint16_t>(a, w)); }},
    {"computer-type", "N", Pass::kFields,
     [](Build& b, const char* a, const char* w) { b.d.SetComputerType(Num<std::uint16_t>(a, w)); }},
    {"conference", "N", Pass::kFields,
     [](Build& b, const char* a, const char* w) {
       b.d.SetCurrentConference(Num<std::uint8_t>(a, w));
     }},
    {"node-number", "N", Pass::kFields,
     [](Build& b, const char* a, const char* w) { b.d.SetNodeNumber(Num<std::uint8_t>(a, w)); }},
    {"comment", "S", Pass::kFields,
     [](Build& b, const char* a, const char*) { b.d.SetSysopComment(a); }},
    {"last-time", "S", Pass::kFields,
     [](Build& b, const char* a, const char*) { b.d.SetLastCallTime(a); }},
    {"last-date", "S", Pass::kFields,
     [](Build& b, const char* a, const char*) { b.d.SetLastCallDate(a); }},
    {"first-date", "S", Pass::kFields,
     [](Build& b, const char* a, const char*) { b.d.SetFirstCallDate(a); }},
    {"birth-date", "S", Pass::kFields,
     [](Build& b, const char* a, const char*) { b.d.SetBirthDate(a); }},
    {"vip", nullptr, Pass::kFields,
     [](Build& b, const char*, const char*) { b.d.SetVipFlag(true); }},
    {"kill", nullptr, Pass::kFields,
     [](Build& b, const char*, const char*) { b.d.SetKillUserFlag(true); }},
    {"chat", nullptr, Pass::kFields,
     [](Build& b, const char*, const char*) { b.d.SetChatFlag(true); }},
    {"bbs-name", "S", Pass::kFields,
     [](Build& b, const char* a, const char*) { b.c.SetBbsName(a); }},
    {"sysop", "S", Pass::kFields,
     [](Build& b, const char* a, const char*) { b.c.SetSysopName(a); }},
    {"text-dir", "S", Pass::kFields,
     [](Build& b, const char* a, const char*) { b.c.SetTextFileDir(a); }},
    {"bbs-location", "S", Pass::kFields,
     [](Build& b, const char* a, const char*) { b.c.SetBbsLocation(a); }},
    {"irq", "N", Pass::kFields,
     [](Build& b, const char* a, const char* w) { b.c.SetPortIrq(Num<std::uint8_t>(a, w)); }},
    {"base", "N", Pass::kFields,
     [](Build& b, const char* a, const char* w) { b.c.SetPortBase(Num<std::uint16_t>(a, w)); }},
    {"fill", "BYTE", Pass::kFirst,
     [](Build& b, const char* a, const char* w) { b.fill = Num<int>(a, w); }},
    {"no-drop", nullptr, Pass::kFirst,
     [](Build& b, const char*, const char*) { b.write_drop = false; }},
    {"no-config", nullptr, Pass::kFirst,
     [](Build& b, const char*, const char*) { b.write_config = false; }},
    {"conf", "NAME[,DIR[,HASBASE]]", Pass::kFields,
     [](Build& b, const char* a, const char*) {
       // The fill byte is already final here, even when --fill comes after --conf on the command
       // line, because --fill belongs to the first pass.
       b.conferences.push_back(ParseConference(a, b.fill));
     }},
    {"total-calls", "N", Pass::kFields,
     [](Build& b, const char* a, const char* w) {
       // The other counter keeps the 0 that SetDefaults gave it unless its own option is used too.
       b.counters.SetTotalCalls(Num<std::int32_t>(a, w));
       b.write_counters = true;
     }},
    {"today-calls", "N", Pass::kFields,
     [](Build& b, const char* a, const char* w) {
       b.counters.SetTodayCalls(Num<std::uint16_t>(a, w));
       b.write_counters = true;
     }},
    {"help", nullptr, Pass::kFirst, [](Build& b, const char*, const char*) { b.help = true; }},
};
constexpr int kOptionCount = static_cast<int>(std::size(kOptions));

// getopt_long's view of the table: each option's value is its row.
std::vector<option> GetoptTable() {
  std::vector<option> out;
  // The index is coded into the value so that ParsePass can get back to the row: "dir" becomes
  // 256, "node" 257, "dump" 258.
  for (int i = 0; i < kOptionCount; ++i)
    out.push_back({kOptions[i].name, kOptions[i].arg ? required_argument : no_argument, nullptr,
                   kFirstRowValue + i});
  // getopt_long finds the end of the table by a row of zeros.
  out.push_back({nullptr, 0, nullptr, 0});
  return out;
}

// One pass over the command line: the rows of that pass applied in the order given. False on
// an option getopt_long does not know (it has said why); --help stops the first pass.
bool ParsePass(int argc, char** argv, const std::vector<option>& table, Pass pass, Build& b) {
  // getopt_long keeps its position in this global. Without the reset the second pass would start
  // where the first one ended and apply nothing.
  optind = 1;
  int opt;
  while ((opt = getopt_long(argc, argv, "", table.data(), nullptr)) != -1) {
    // getopt_long also returns '?' for an ambiguous abbreviation and for an option that lacks its
    // argument.
    if (opt == '?') return false;
    const OptionRow& row = kOptions[opt - kFirstRowValue];
    // Skipped after getopt_long has taken the option and its argument, so both passes step through
    // the command line in the same way.
    if (row.pass != pass) continue;
    const std::string what = std::string("--") + row.name;
    row.set(b, optarg, what.c_str());
    // Leaving at once means that nothing after --help is looked at: "--help --bogus" prints the
    // help and exits with 0.
    if (b.help) return true;
  }
  return true;
}

// Must run between the two passes. It needs the fill, node and directory that the first pass
// settles, and the field options of the second pass then overwrite these values; run any later, it
// would undo them.
void SetDefaults(Build& b) {
  DropFileRecord& d = b.d;
  BbsConfigRecord& c = b.c;
  // The fill goes in first and the setters write over it, so it shows just in bytes that no setter
  // reaches.
  for (auto& byte : d.bytes()) byte = static_cast<std::uint8_t>(b.fill);
  for (auto& byte : c.bytes()) byte = static_cast<std::uint8_t>(b.fill);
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
  // main has already limited the node to 0..9, so the cast loses nothing. --node-number may change
  // this field later, while the file names keep following --node.
  d.SetNodeNumber(static_cast<std::uint8_t>(b.node));
  d.SetCurrentConference(0);
  d.SetVipFlag(false);
  d.SetKillUserFlag(false);
  d.SetChatFlag(false);
  d.SetSysopComment("");
  c.SetBbsName("TORVeX Test BBS");
  c.SetSysopName("Sysop");
  c.SetBbsLocation("Nowhere");
  // By now main has put the trailing slash on the directory. An empty one, meaning the current
  // directory, is stored empty.
  c.SetTextFileDir(b.dir);
  c.SetComputerTypeName(0, "IBM PC");
  c.SetComputerTypeName(1, "Amiga");
  FillDefaultColours(c);
  c.SetPortIrq(0);
  c.SetPortBase(0);
  for (auto& byte : b.counters.bytes()) byte = static_cast<std::uint8_t>(b.fill);
  b.counters.SetTotalCalls(0);
  b.counters.SetTodayCalls(0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<option> table = GetoptTable();
  Build b;
  // The variable may be unset, and a std::string must not be built from a null pointer. The empty
  // string stands for the current directory.
  b.dir = std::getenv("PCEXPRESS") ? std::getenv("PCEXPRESS") : "";
  if (!ParsePass(argc, argv, table, Pass::kFirst, b)) {
    Usage(stderr);
    return 2;
  }
  if (b.help) {
    Usage(stdout);
    return 0;
  }
  // getopt_long moves words that are not options to the end and leaves optind at the first of
  // them, so anything left over is refused. For "mkdrop foo" optind is 1 and argc is 2.
  if (optind < argc) {
    Usage(stderr);
    return 2;
  }
  // The node forms the last character of both file names, so it has to be a single digit. The
  // check comes before the dump as well as before writing.
  if (b.node < 0 || b.node > 9) {
    std::fprintf(stderr, "mkdrop: --node must be 0..9\n");
    return 2;
  }
  std::string& dir = b.dir;
  // An empty directory gets no slash, since "/" would turn the relative file names into ones at
  // the root. The reference makes the change in b.dir itself, where SetDefaults picks it up.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  std::string drop_path = dir + "PCEDOOR.DA" + std::to_string(b.node);
  std::string config_path = dir + "EXPRESS.CF" + std::to_string(b.node);
  // Dumping ends the run before the second pass, so field options given along with --dump have no
  // effect and their numbers are not checked.
  if (b.dump) {
    DumpDrop(drop_path);
    DumpConfig(config_path);
    DumpConferences(dir + torvex::kConferenceFileName);
    DumpCounters(dir + torvex::kBbsCounterFileName);
    return 0;
  }

  SetDefaults(b);
  // The result needs no test: the first pass has been over the same command line with the same
  // table and would have stopped at an option getopt_long refuses.
  ParsePass(argc, argv, table, Pass::kFields, b);
  // The files are written one after another, and a failure ends the run with 1, so those already
  // written stay in place.
  if (b.write_drop && !WriteImage(drop_path, b.d)) {
    std::fprintf(stderr, "mkdrop: cannot write %s\n", drop_path.c_str());
    return 1;
  }
  if (b.write_config && !WriteImage(config_path, b.c)) {
    std::fprintf(stderr, "mkdrop: cannot write %s\n", config_path.c_str());
    return 1;
  }
  if (!b.conferences.empty()) {
    std::string path = dir + torvex::kConferenceFileName;
    // Replaces the whole file instead of adding to it, so the --conf options of one run have to
    // give the full list.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const ConferenceRecord& r : b.conferences)
      out.write(reinterpret_cast<const char*>(r.bytes().data()), ConferenceRecord::kSize);
    // One test after the loop is enough, because a failed stream stays failed and ignores the
    // writes that follow, whether the open or a record went wrong.
    if (!out) {
      std::fprintf(stderr, "mkdrop: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  if (b.write_counters && !WriteImage(dir + torvex::kBbsCounterFileName, b.counters)) {
    std::fprintf(stderr, "mkdrop: cannot write %s%s\n", dir.c_str(), torvex::kBbsCounterFileName);
    return 1;
  }
  return 0;
}
