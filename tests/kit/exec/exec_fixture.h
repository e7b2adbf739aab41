// SPDX-License-Identifier: MIT
// Program execution on real files: a temporary directory, the variables the command search
// reads set per test and put back afterwards, the module as at start-up.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "kit/exec/command_search.h"
#include "kit/exec/environment.h"
#include "kit/exec/run_program.h"
#include "kit/startup/start.h"
#include "support/file_fixtures.h"

namespace torvex::testing {

class ExecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"COMSPEC", "SHELL", "PATH", "PROMPT"}) {
      const char* v = std::getenv(name);
      saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    ::unsetenv("COMSPEC");
    ::unsetenv("SHELL");
    ::unsetenv("PROMPT");
    ResetAllModules();
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    ResetAllModules();
  }

  // A file in the temporary directory (subdirectories made as needed); executable on request.
  std::string File(const std::string& name, const std::string& text = "", bool executable = false) {
    std::string path = dir_ / name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
    ::chmod(path.c_str(), executable ? 0755 : 0644);
    return path;
  }
  std::string Script(const std::string& name, const std::string& body) {
    return File(name, "#!/bin/sh\n" + body + "\n", true);
  }
  std::string Read(const std::string& name) { return Slurp(dir_ / name); }

  TempDir dir_;
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace torvex::testing
