// SPDX-License-Identifier: MIT
// The sysop at the local console of the oneliner: keys typed faster than the door reads them,
// display files written on the host. The real binary on a pseudo-terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/file_fixtures.h"
#include "support/pty_session.h"

namespace torvex::test {
namespace {

const std::string kOneliner = std::string(TORVEX_BIN_DIR) + "/oneliner";
const std::string kPrompt = "Add a new line to oneliner? (y/n)";
const std::string kInputHeader = "Enter text below, up to 70 characters";

class SysopConsole : public ::testing::Test {
 protected:
  PtyOptions Door() const {
    PtyOptions o;
    o.program = kOneliner;
    o.cwd = dir_.path();
    o.env = {"PCEXPRESS=" + dir_.path()};
    return o;
  }
  std::string Path(const std::string& name) const { return dir_ / name; }
  std::string Store() const {
    auto bytes = testing::ReadBytes(Path("KRU!TEXT.DAT"));
    return {bytes.begin(), bytes.end()};
  }

  testing::TempDir dir_;
};

// A paste reaches the door in one read of the terminal; every key of it counts.
TEST_F(SysopConsole, PastedTextReachesTheEditorWhole) {
  const std::string pasted = "The quick brown fox jumps over the lazy dog, twice: 0123456789";
  ASSERT_EQ(pasted.size(), 62u);
  PtySession s(Door());
  ASSERT_TRUE(s.WaitForText(kPrompt, 10s)) << s.ScreenDump();
  s.SendKeys("y");
  ASSERT_TRUE(s.WaitForText(kInputHeader)) << s.ScreenDump();
  s.SendKeys(pasted + "\r");
  EXPECT_EQ(s.WaitForExit(10s), 0) << s.ScreenDump();
  std::string store = Store();
  ASSERT_GE(store.size(), pasted.size() + 2);
  EXPECT_EQ(store.substr(store.size() - pasted.size() - 2), pasted + "\r\n") << store;
}

}  // namespace
}  // namespace torvex::test
