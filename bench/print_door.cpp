// SPDX-License-Identifier: MIT
// A door for the output benchmarks (bench/throughput.py), linked like the oneliner. It starts
// the session, prints "ready", waits for the caller's first key, then sends either text lines
// through PrintLine or a display file through DisplayFile, and ends at the caller's next key, so
// that the measured stretch holds nothing but the output:
//   print_door --bytes N [-- SWITCHES]     PrintLine of PrintDoorLine(0), (1), ... until N bytes
//   print_door --display FILE [-- SWITCHES]
// SWITCHES are the kit's own (-N1 and so on). PrintDoorLine must stay in step with line() in
// bench/throughput.py, which writes the same bytes for the `cat` baseline.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/frame/door_frame.h"
#include "kit/console/display_file.h"
#include "kit/console/keys.h"
#include "kit/output/output.h"
#include "platform/dos/process.h"

namespace {

long long bytes_wanted = 0;
std::string display_name;

// 79 characters: a line number and a window on a pangram that moves with it. Neither "|" nor
// "@", so the pipeline's expansions are skipped as for most plain text.
std::string PrintDoorLine(long long i) {
  static const std::string kText =
      "The quick brown fox jumps over the lazy dog. The quick brown fox jumps over the lazy dog. "
      "The quick brown fox jumps over the lazy dog. ";
  char number[16];
  std::snprintf(number, sizeof number, "%08lld ", i % 100000000);
  return number + kText.substr(static_cast<std::size_t>(i % 44), 70);
}

void Body() {
  using namespace torvex;
  PrintLine("ready");
  GetKey();
  if (!display_name.empty()) {
    DisplayFile(display_name, false);
  } else {
    long long sent = 0;
    for (long long i = 0; sent < bytes_wanted; ++i) {
      std::string text = PrintDoorLine(i);
      PrintLine(text);
      sent += static_cast<long long>(text.size()) + 2;
    }
  }
  GetKey();
  dos::Halt(0);
}

[[noreturn]] void Usage() {
  std::fputs("usage: print_door (--bytes N | --display FILE) [-- SWITCHES]\n", stderr);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace torvex;
  std::vector<const char*> door_args = {argv[0]};
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--bytes") == 0 && i + 1 < argc) {
      bytes_wanted = std::atoll(argv[++i]);
    } else if (std::strcmp(argv[i], "--display") == 0 && i + 1 < argc) {
      display_name = argv[++i];
    } else {
      Usage();
    }
  }
  if (bytes_wanted <= 0 && display_name.empty()) Usage();
  for (++i; i < argc; ++i) door_args.push_back(argv[i]);

  return RunDoorFrame(static_cast<int>(door_args.size()), door_args.data(), Body);
}
