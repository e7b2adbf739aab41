// SPDX-License-Identifier: MIT
// The oneliner started on a pseudo-terminal in a temporary BBS home directory that is also its
// working directory: the base of end-to-end tests that set up the BBS's files around it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/file_fixtures.h"
#include "support/pty_session.h"

namespace torvex::test {

// Runs the program as user nobody: file modes do not bind root. Anyone else is bound already.
inline PtyOptions AsNobody(PtyOptions o) {
  if (::getuid() != 0) return o;
  std::vector<std::string> args = {"--reuid=65534", "--regid=65534", "--clear-groups", o.program};
  args.insert(args.end(), o.args.begin(), o.args.end());
  o.program = "/usr/bin/setpriv";
  o.args = std::move(args);
  return o;
}

// Node 1's drop and configuration files in the BBS home: Joe Caller, remote on COM1 with ANSI
// and 45 minutes left; extra mkdrop options after these override them.
inline void WriteRemoteDrop(const std::string& home, const std::string& extra = "") {
  ASSERT_EQ(
      std::system((std::string(TORVEX_TOOL_DIR) + "/mkdrop --dir " + home +
                   " --node 1 --name 'Joe Caller' --remote --ansi --port 1 --time-left 45 " + extra)
                      .c_str()),
      0);
}

// The oneliner as node 1 of the BBS home, its COM1 on the host line com1, started on a
// pseudo-terminal as the sysop's screen.
inline std::unique_ptr<PtySession> StartRemoteOneliner(const std::string& home,
                                                       const std::string& com1,
                                                       std::vector<std::string> extra_env = {},
                                                       std::string faketime = "") {
  PtyOptions o;
  o.program = TORVEX_DOOR_ONELINER;
  o.args = {"-N1"};
  o.cwd = home;
  o.env = {"PCEXPRESS=" + home, "TORVEX_COM1=" + com1};
  o.env.insert(o.env.end(), extra_env.begin(), extra_env.end());
  o.faketime = std::move(faketime);
  auto door = std::make_unique<PtySession>(o);
  EXPECT_TRUE(door->started());
  return door;
}

class DoorInTempHome : public ::testing::Test {
 protected:
  PtyOptions Door() const {
    PtyOptions o;
    o.program = TORVEX_DOOR_ONELINER;
    o.cwd = dir_.path();
    o.env = {"PCEXPRESS=" + dir_.path()};
    return o;
  }
  std::string Path(const std::string& name) const { return dir_ / name; }

  testing::TempDir dir_;
};

}  // namespace torvex::test
