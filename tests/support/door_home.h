// SPDX-License-Identifier: MIT
// The oneliner started on a pseudo-terminal in a temporary BBS home directory that is also its
// working directory: the base of end-to-end tests that set up the BBS's files around it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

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
