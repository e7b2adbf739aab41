// SPDX-License-Identifier: MIT
// Arbitrary text as another BBS's drop file: the kind it is taken for, each format's reader, and
// the fields mapped onto the session record. Checks that a reader either gives fields or says
// why not, and that the mapping keeps every field within the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/frame/host_connection.h"
#include "kit/session/door32_sys.h"
#include "kit/session/door_sys.h"
#include "kit/session/dorinfo_def.h"
#include "kit/session/drop_info.h"
#include "kit/session/session.h"
#include "kit/session/text_drop_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The mapping stamps the session's start with the clock: the machine runs on the real host.
  torvex::frame::ConnectMachineToHost();
  using namespace torvex;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)DropKindOf("drop.txt", text);
  for (DropParse (*parse)(std::string_view) : {ParseDoor32Sys, ParseDoorSys, ParseDorinfoDef}) {
    DropParse p = parse(text);
    if (p.info.has_value() == !p.error.empty()) std::abort();
    if (!p.info) continue;
    ResetSession();
    // A serial or socket handle would wire a port: only the record's fields are looked at here.
    p.info->handle.reset();
    ApplyDropInfo(*p.info);
    if (Session.Caller().UserName().size() > 30) std::abort();
  }
  return 0;
}
