// SPDX-License-Identifier: MIT
// The BBS's two files of the node, read at start into SessionInfo and written back at exit:
// the drop file PCEDOOR.DA<node> and the configuration EXPRESS.CF<node>, in HomeDir.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace torvex {

constexpr const char* kDropFileStem = "PCEDOOR.DA";
constexpr const char* kConfigFileStem = "EXPRESS.CF";

// HomeDir, the stem and FileNode in decimal.
std::string DropFilePath();
std::string ConfigFilePath();

// Each reads its file into Session if it is there and can be opened within 21 attempts; a file
// shorter than one record counts as not there. No result, no message.
void LoadDropFile();
// What a loaded drop record sets: AnsiColour, LocalMode, TimeLimit, TimeCheck, SessionStart and
// DropFileLoaded.
void TakeDropRecord();
void LoadConfigFile();

// Opens the existing file exclusively (21 attempts) and writes the record as its first one,
// flushed to disk. false when the file could not be opened (nothing written); an error while
// writing, flushing or closing comes back in error as its run-time code.
bool WriteBackRecord(const std::string& path, std::span<const std::uint8_t> record,
                     std::uint16_t& error);

}  // namespace torvex
