// SPDX-License-Identifier: MIT
#include "kit/output/macros.h"

#include <array>
#include <filesystem>
#include <string>
#include <system_error>

#include "kit/output/colour_codes.h"
#include "kit/output/format.h"
#include "kit/output/output.h"
#include "kit/session/session.h"
#include "kit/session/shared_files.h"
#include "platform/dos/datetime.h"
#include "platform/dos/files.h"
#include "platform/dos/names.h"
#include "platform/dos/process.h"

namespace torvex {

ConferenceRecord Conference;
std::string MessageBaseDir;

namespace {

constexpr std::array<std::string_view, 7> kDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 4> kRatioTypeNames = {"files+bytes", "files only",
                                                             "bytes only", "disabled"};

constexpr std::string_view kClearToEol = "@CLREOL@";
// A macro name is read up to its closing "@", but never more than this many characters.
constexpr std::size_t kMaxNameLength = 21;
// A value may itself hold a macro, so a value that names itself ("@USERNAME@" as a user name)
// would expand for ever; a text of 255 characters never needs more expansions than this.
constexpr int kMaxExpansions = 255;

const DropFileRecord& Drop() {
  return Session.Caller();
}

// A run-time I/O error for a failed read or close of a file that did open.
void CheckIo(std::uint16_t err) {
  if (err != 0) dos::RunError(static_cast<std::uint8_t>(err));
}

// The first record of BBS.DAT, or nothing when the file cannot be opened or holds no whole
// record: a short file has no counters to show, and reading past its end would end every door
// that shows them, whatever a caller stored.
bool ReadBbsCounters(BbsCounterRecord& counters) {
  RecordFile file;
  file.Assign(dos::FindNameCase(Session.HomeDir + kBbsCounterFileName));
  if (!OpenWithRetries(file, BbsCounterRecord::kSize, true, false)) return false;
  if (file.Size() < static_cast<std::int64_t>(BbsCounterRecord::kSize)) {
    CheckIo(file.Close());
    return false;
  }
  CheckIo(file.Read(counters.bytes()));
  CheckIo(file.Close());
  return true;
}

Text TotalCallsValue() {
  BbsCounterRecord counters;
  return ReadBbsCounters(counters) ? NumToStr(counters.TotalCalls()) : Text("0");
}

Text TodayCallsValue() {
  BbsCounterRecord counters;
  return ReadBbsCounters(counters) ? NumToStr(counters.TodayCalls()) : Text("0");
}

Text RatioTypeValue() {
  std::uint16_t type = Drop().RatioType();
  return type < kRatioTypeNames.size() ? Text(kRatioTypeNames[type]) : Text();
}

Text ConferenceNameValue() {
  ReadConference(Drop().CurrentConference());
  return Conference.ConferenceName();
}

struct Macro {
  std::string_view name;  // with its closing "@"
  Text (*value)();
};

// Names are compared in this order.
const std::array<Macro, 36> kMacros = {{
    {"USERNAME@", [] { return Drop().UserName(); }},
    {"LOCATION@", [] { return Drop().Location(); }},
    {"BOARDNAME@", [] { return Session.BbsConfig.BbsName(); }},
    {"SYSOP@", [] { return Session.BbsConfig.SysopName(); }},
    {"BBSLOCATION@", [] { return Session.BbsConfig.BbsLocation(); }},
    {"KITVERSION@", [] { return Text("2.67"); }},
    {"SECLEVELS@", [] { return NumToStr(Drop().SecurityLevel()); }},
    {"PHONENR@", [] { return Drop().PhoneNumber(); }},
    {"LASTTIME@", [] { return Drop().LastCallTime(); }},
    {"LASTDATE@", [] { return Drop().LastCallDate(); }},
    {"LASTCONF@", [] { return NumToStr(Drop().LastConference()); }},
    {"MPOSTED@", [] { return NumToStr(Drop().MessagesPosted()); }},
    {"MRECIVED@", [] { return NumToStr(Drop().MessagesReceived()); }},
    {"UPS@", [] { return NumToStr(Drop().UploadCount()); }},
    {"DOWNS@", [] { return NumToStr(Drop().DownloadCount()); }},
    {"RATIO@", [] { return NumToStr(Drop().Ratio()); }},
    {"RATIOTYPE@", RatioTypeValue},
    {"COMPUTERTYPE@", [] { return Session.BbsConfig.ComputerTypeName(Drop().ComputerType()); }},
    {"TIMEDAY@", [] { return NumToStr(Drop().MinutesPerDay()); }},
    {"TOPUPCPS@", [] { return NumToStr(Drop().TopUploadCps()); }},
    {"TOPDOWNCPS@", [] { return NumToStr(Drop().TopDownloadCps()); }},
    {"DOWNBDAY@", [] { return NumToStr(Drop().BytesDownloadedToday()); }},
    {"UPK@", [] { return NumToStr(Drop().BytesUploaded()); }},
    {"DOWNK@", [] { return NumToStr(Drop().BytesDownloaded()); }},
    {"CONFNAME@", ConferenceNameValue},
    {"CALLS@", [] { return NumToStr(Drop().CallCount()); }},
    {"TIMELEFT@", [] { return NumToStr(Drop().TimeLeft()); }},
    {"DATE@", [] { return FormatDate(DateStyle::kShort); }},
    {"TIME@", [] { return FormatTime(); }},
    {"NODENR@", [] { return NumToStr(Drop().NodeNumber()); }},
    {"TOTALSCALLS@", TotalCallsValue},
    {"TODAYCALLS@", TodayCallsValue},
    {"BAUD@", [] { return Session.LocalMode ? Text("Local") : NumToStr(Drop().BaudRate()); }},
    {"MOREOFF@", [] { return Text(); }},
    {"MOREON@", [] { return Text(); }},
    {"CLS@", [] { return Text(); }},
}};

const Macro* FindMacro(std::string_view name) {
  Text upper = UpperStr(name);
  for (const Macro& m : kMacros)
    if (upper == m.name) return &m;
  return nullptr;
}

}  // namespace

void ExpandMacros(Text& text) {
  if (std::size_t at = text.find(kClearToEol); at != Text::npos) {
    text.erase(at, kClearToEol.size());
    text.insert(at, "\x1B[0K");
  }
  for (int expansions = 0; expansions < kMaxExpansions; ++expansions) {
    std::size_t p = text.find('@');
    if (p == Text::npos) return;
    std::string_view rest = text.substr(p + 1, kMaxNameLength);
    std::size_t close = rest.find('@');
    if (close == std::string_view::npos) return;  // too long, or runs to the end of the text
    const Macro* macro = FindMacro(rest.substr(0, close + 1));
    if (macro == nullptr) return;
    Text value = macro->value();
    std::string expanded(text.substr(0, p));
    expanded.append(value.view());
    expanded.append(text.substr(p + 1 + close + 1));
    text = expanded;
    if (macro->name == "CLS@") ClearScreen();
  }
}

Text FormatTime() {
  dos::DosTime t = dos::GetTime();
  Text s = NumToStr(t.hour);
  s += ":";
  s += ZeroPad2(t.minute);
  s += ":";
  s += ZeroPad2(t.second);
  return s;
}

Text FormatDate(DateStyle style) {
  dos::DosDate d = dos::GetDate();
  std::string_view day = kDayNames[d.weekday % kDayNames.size()];
  Text s;
  if (style == DateStyle::kLong) {
    s = day;
    s += " ";
    s += kMonthNames[(d.month + 11) % kMonthNames.size()];
    s += " ";
    s += NumToStr(d.day);
    s += ", ";
    s += NumToStr(d.year);
  } else {
    s = LeftStr(day, 3);
    s += " ";
    s += NumToStr(d.year);
    s += "-";
    s += ZeroPad2(d.month);
    s += "-";
    s += ZeroPad2(d.day);
  }
  return s;
}

Text LeftStr(std::string_view s, std::size_t n) {
  return Text(s.substr(0, n));
}

Text UpperStr(std::string_view s) {
  Text t(s);
  for (std::size_t i = 0; i < t.size(); ++i)
    if (t[i] >= 'a' && t[i] <= 'z') t[i] = static_cast<char>(t[i] - 'a' + 'A');
  return t;
}

void ReadConference(std::uint8_t n) {
  if (n > 200) return;
  RecordFile file;
  file.Assign(dos::FindNameCase(Session.HomeDir + kConferenceFileName));
  if (!OpenWithRetries(file, ConferenceRecord::kSize, true, false)) {
    MessageBaseDir = kNoMessageBase;
    return;
  }
  std::uint32_t record = n > 1 ? n - 1u : 0u;
  // A conference past the end of the file has no record to read: the one read last stays.
  std::error_code ec;
  std::uintmax_t size = std::filesystem::file_size(dos::HostPath(file.name()), ec);
  if (!ec && size < (std::uintmax_t{record} + 1) * ConferenceRecord::kSize) {
    CheckIo(file.Close());
    MessageBaseDir = kNoMessageBase;
    return;
  }
  CheckIo(file.SeekRecord(record));
  ConferenceRecord read;
  CheckIo(file.Read(read.bytes()));
  CheckIo(file.Close());
  Conference = read;
  Text dir = Conference.ConferenceDir();
  if (dir.empty() || !Conference.ConferenceHasBase())
    MessageBaseDir = kNoMessageBase;
  else
    MessageBaseDir = dir.str() + "MSGBASE/";
}

void ResetMacros() {
  Conference = ConferenceRecord{};
  MessageBaseDir.clear();
}

}  // namespace torvex
