// SPDX-License-Identifier: MIT
#include "platform/host/telnet.h"

namespace torvex::host {

using namespace telnet;

namespace {
void Send(std::vector<std::uint8_t>& out, std::uint8_t verb, std::uint8_t option) {
  out.insert(out.end(), {kIac, verb, option});
}
}  // namespace

void TelnetFraming::Start(std::vector<std::uint8_t>& replies) {
  for (std::uint8_t option : {kOptEcho, kOptSuppressGoAhead, kOptBinary}) {
    if (local_[option] != OptionState::kNo) continue;
    local_[option] = OptionState::kWantYes;
    Send(replies, kWill, option);
  }
  if (remote_[kOptBinary] == OptionState::kNo) {
    remote_[kOptBinary] = OptionState::kWantYes;
    Send(replies, kDo, kOptBinary);
  }
}

bool TelnetFraming::WeSupport(std::uint8_t option) {
  return option == kOptBinary || option == kOptEcho || option == kOptSuppressGoAhead;
}

// The caller echoing too would bounce every key between the two ends.
bool TelnetFraming::WeAccept(std::uint8_t option) {
  return option == kOptBinary || option == kOptSuppressGoAhead;
}

void TelnetFraming::Negotiate(std::uint8_t verb, std::uint8_t option,
                              std::vector<std::uint8_t>& replies) {
  bool remote_side = verb == kWill || verb == kWont;
  OptionState& state = remote_side ? remote_[option] : local_[option];
  bool& refused = remote_side ? refused_remote_[option] : refused_local_[option];
  bool enable = verb == kWill || verb == kDo;
  if (enable) {
    switch (state) {
      case OptionState::kNo:
        if (remote_side ? WeAccept(option) : WeSupport(option)) {
          state = OptionState::kYes;
          Send(replies, remote_side ? kDo : kWill, option);
        } else if (!refused) {  // told once; the same request again is a duplicate
          refused = true;
          Send(replies, remote_side ? kDont : kWont, option);
        }
        break;
      case OptionState::kWantYes:  // the answer to our own offer
        state = OptionState::kYes;
        break;
      case OptionState::kYes:  // already in force: answering would start a loop
        break;
    }
  } else {
    refused = false;  // taken back: a new request is a new state change
    switch (state) {
      case OptionState::kNo:
        break;
      case OptionState::kWantYes:  // our offer refused
        state = OptionState::kNo;
        break;
      case OptionState::kYes:
        state = OptionState::kNo;
        Send(replies, remote_side ? kDont : kWont, option);
        break;
    }
  }
}

void TelnetFraming::Command(std::uint8_t byte, std::vector<std::uint8_t>& data) {
  switch (byte) {
    case kIac:
      data.push_back(kIac);
      state_ = InputState::kData;
      break;
    case kWill:
    case kWont:
    case kDo:
    case kDont:
      verb_ = byte;
      state_ = InputState::kOption;
      break;
    case kSb:
      state_ = InputState::kSub;
      break;
    default:  // NOP, GA, BRK, IP, AYT, a stray SE, ...: nothing the door acts on
      state_ = InputState::kData;
      break;
  }
}

void TelnetFraming::Decode(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& data,
                           std::vector<std::uint8_t>& replies) {
  for (std::uint8_t byte : in) {
    switch (state_) {
      case InputState::kCr:
        if (byte == 0) {
          state_ = InputState::kData;
          break;
        }
        [[fallthrough]];
      case InputState::kData:
        if (byte == kIac) {
          state_ = InputState::kIac;
        } else {
          data.push_back(byte);
          state_ = byte == '\r' ? InputState::kCr : InputState::kData;
        }
        break;
      case InputState::kIac:
        Command(byte, data);
        break;
      case InputState::kOption:
        state_ = InputState::kData;
        Negotiate(verb_, byte, replies);
        break;
      case InputState::kSub:
        if (byte == kIac) state_ = InputState::kSubIac;
        break;
      case InputState::kSubIac:
        if (byte == kSe) {
          state_ = InputState::kData;
        } else if (byte == kIac) {
          state_ = InputState::kSub;  // an escaped 0xFF inside the subnegotiation
        } else {
          // A subnegotiation never closed: the next command ends it rather than swallowing
          // everything the caller types from now on.
          Command(byte, data);
        }
        break;
    }
  }
}

void TelnetFraming::Encode(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) {
  for (std::uint8_t byte : data) {
    out.push_back(byte);
    if (byte == kIac) out.push_back(kIac);
  }
}

}  // namespace torvex::host
