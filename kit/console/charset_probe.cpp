// SPDX-License-Identifier: MIT
#include "kit/console/charset_probe.h"

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "kit/comm/caller_side.h"
#include "kit/output/output.h"
#include "platform/bios/fine_timer.h"
#include "platform/bios/ticks.h"

namespace torvex {
namespace {

constexpr std::string_view kAskColumn = "\x1b[6n";
constexpr std::string_view kProbeCharacter = "\xc3\xa9";

void SendRaw(std::string_view bytes) {
  for (char c : bytes) SendRawByte(static_cast<std::uint8_t>(c));
}

// Picks the columns out of cursor position reports (ESC [ row ; column R); anything else the
// caller sends meanwhile is dropped, as no prompt has asked for it.
class ReportReader {
 public:
  void Feed(std::uint8_t b) {
    switch (state_) {
      case 0:
        if (b == 0x1B) state_ = 1;
        return;
      case 1:
        state_ = b == '[' ? 2 : 0;
        params_.clear();
        return;
      default:
        if ((b >= '0' && b <= '9') || b == ';') {
          if (params_.size() < 16) params_.push_back(static_cast<char>(b));
          return;
        }
        if (b == 'R') {
          // The caller's bytes decide what stands here: a column that is no number is no report.
          std::size_t semi = params_.find(';');
          int column = 0;
          if (semi != std::string::npos) {
            const char* end = params_.data() + params_.size();
            auto [at, ec] = std::from_chars(params_.data() + semi + 1, end, column);
            if (ec == std::errc() && at == end) columns.push_back(column);
          }
        }
        state_ = b == 0x1B ? 1 : 0;
    }
  }
  std::vector<int> columns;

 private:
  int state_ = 0;
  std::string params_;
};

}  // namespace

Charset ProbeCallerCharset() {
  CallerSide& line = TheCallerSide();
  SendRaw(kAskColumn);
  SendRaw(kProbeCharacter);
  SendRaw(kAskColumn);
  ReportReader reader;
  std::int64_t until = bios::MonotonicNs() + kCharsetProbeWaitNs;
  while (reader.columns.size() < 2 && line.CarrierPresent()) {
    if (line.ByteWaiting()) {
      reader.Feed(line.Receive());
      continue;
    }
    if (bios::MonotonicNs() >= until) break;
    bios::WakeAtNs(until);
    bios::ReleaseTimeSlice();
  }
  int moved = 2;  // what a CP437 terminal that does not answer has drawn
  if (reader.columns.size() >= 2) moved = reader.columns[1] - reader.columns[0];
  if (moved < 0 || moved > 2) moved = 2;
  // Back over what the character drew, blank it, and back again.
  std::string wipe = std::string(moved, '\b') + std::string(moved, ' ') + std::string(moved, '\b');
  SendRaw(wipe);
  return reader.columns.size() >= 2 && moved == 1 ? Charset::kUtf8 : Charset::kCp437;
}

}  // namespace torvex
