// SPDX-License-Identifier: MIT
// Telnet framing for socket lines, without any I/O: the caller's bytes go in, the data and the
// answers to the caller's option requests come out. Option negotiation keeps a state per option
// and side, so a request for a state already in force is never answered and two peers cannot
// talk each other into a loop; a request refused once is not answered again until the caller
// takes it back, so a flood of requests gets one answer per state change.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace torvex::host {

namespace telnet {
constexpr std::uint8_t kSe = 240;    // end of subnegotiation
constexpr std::uint8_t kNop = 241;   // no operation
constexpr std::uint8_t kBrk = 243;   // break
constexpr std::uint8_t kGa = 249;    // go ahead
constexpr std::uint8_t kSb = 250;    // start of subnegotiation
constexpr std::uint8_t kWill = 251;  // sender wants to enable (or has enabled) an option
constexpr std::uint8_t kWont = 252;  // sender refuses or disables an option
constexpr std::uint8_t kDo = 253;    // sender asks the receiver to enable an option
constexpr std::uint8_t kDont = 254;  // sender asks the receiver to disable an option
constexpr std::uint8_t kIac = 255;   // interpret as command

constexpr std::uint8_t kOptBinary = 0;
constexpr std::uint8_t kOptEcho = 1;
constexpr std::uint8_t kOptSuppressGoAhead = 3;
}  // namespace telnet

class TelnetFraming {
 public:
  // The offer sent as soon as the connection is up: a client on a port other than 23 negotiates
  // nothing until the server does. WILL ECHO and WILL SUPPRESS-GO-AHEAD put it in character
  // mode, BINARY both ways keeps 8-bit bytes intact.
  void Start(std::vector<std::uint8_t>& replies);

  // Takes bytes as they came from the socket, in chunks of any size: appends the caller's data
  // to data and the answers the protocol needs to replies. IAC commands and subnegotiations are
  // removed, IAC IAC is one 0xFF, and the NUL of CR NUL is dropped.
  void Decode(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& data,
              std::vector<std::uint8_t>& replies);

  // Frames data for the socket: every 0xFF is doubled.
  static void Encode(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out);

  // Whether an option is in force on our side (we WILL) or the caller's side (the caller WILLs).
  bool LocalEnabled(std::uint8_t option) const { return local_[option] == OptionState::kYes; }
  bool RemoteEnabled(std::uint8_t option) const { return remote_[option] == OptionState::kYes; }

 private:
  enum class OptionState : std::uint8_t { kNo, kYes, kWantYes };
  enum class InputState : std::uint8_t {
    kData,
    kCr,      // the last data byte was CR: a NUL after it is dropped
    kIac,     // IAC seen
    kOption,  // IAC WILL/WONT/DO/DONT seen, the option byte follows
    kSub,     // inside IAC SB ... : bytes are dropped
    kSubIac,  // IAC inside a subnegotiation
  };

  // The byte after an IAC.
  void Command(std::uint8_t byte, std::vector<std::uint8_t>& data);
  void Negotiate(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& replies);
  static bool WeSupport(std::uint8_t option);
  static bool WeAccept(std::uint8_t option);

  InputState state_ = InputState::kData;
  std::uint8_t verb_ = 0;
  std::array<OptionState, 256> local_{};
  std::array<OptionState, 256> remote_{};
  // The caller has been told no (WONT, DONT) for an option he asked for.
  std::array<bool, 256> refused_local_{};
  std::array<bool, 256> refused_remote_{};
};

}  // namespace torvex::host
