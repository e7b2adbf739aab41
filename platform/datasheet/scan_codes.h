// SPDX-License-Identifier: MIT
// The PC keyboard as the BIOS reports it: the scan codes of the US layout (the high byte of a
// keystroke, ASCII the low byte), the extended codes the BIOS gives for shifted function and
// editing keys (ASCII 0), and the shift bits of the keyboard flags at 0040:0017.
#pragma once

#include <array>
#include <cstdint>

namespace torvex::datasheet::keyboard {

// Shift bits of the keyboard flags.
namespace shift {
constexpr std::uint8_t kRightShift = 0x01;
constexpr std::uint8_t kLeftShift = 0x02;
constexpr std::uint8_t kCtrl = 0x04;
constexpr std::uint8_t kAlt = 0x08;
// The bits a key held down sets (the lock states above them are not keys being held).
constexpr std::uint8_t kHeld = kRightShift | kLeftShift | kCtrl | kAlt;
}  // namespace shift

namespace scan {
// The keys themselves.
constexpr std::uint8_t kEsc = 0x01;
constexpr std::uint8_t k1 = 0x02;  // 1 .. 9 follow in order
constexpr std::uint8_t k2 = 0x03;
constexpr std::uint8_t k6 = 0x07;
constexpr std::uint8_t k0 = 0x0B;
constexpr std::uint8_t kMinus = 0x0C;
constexpr std::uint8_t kEquals = 0x0D;
constexpr std::uint8_t kBackspace = 0x0E;
constexpr std::uint8_t kTab = 0x0F;
constexpr std::uint8_t kQ = 0x10;  // the letter rows: Q .. P, A .. L, Z .. M
constexpr std::uint8_t kP = 0x19;
constexpr std::uint8_t kLeftBracket = 0x1A;
constexpr std::uint8_t kRightBracket = 0x1B;
constexpr std::uint8_t kEnter = 0x1C;
constexpr std::uint8_t kA = 0x1E;
constexpr std::uint8_t kL = 0x26;
constexpr std::uint8_t kSemicolon = 0x27;
constexpr std::uint8_t kApostrophe = 0x28;
constexpr std::uint8_t kBackquote = 0x29;
constexpr std::uint8_t kBackslash = 0x2B;
constexpr std::uint8_t kZ = 0x2C;
constexpr std::uint8_t kM = 0x32;
constexpr std::uint8_t kComma = 0x33;
constexpr std::uint8_t kPeriod = 0x34;
constexpr std::uint8_t kSlash = 0x35;
constexpr std::uint8_t kSpace = 0x39;
constexpr std::uint8_t kF1 = 0x3B;  // F1 .. F10 follow in order
constexpr std::uint8_t kF10 = 0x44;
constexpr std::uint8_t kHome = 0x47;
constexpr std::uint8_t kUp = 0x48;
constexpr std::uint8_t kPgUp = 0x49;
constexpr std::uint8_t kLeft = 0x4B;
constexpr std::uint8_t kRight = 0x4D;
constexpr std::uint8_t kEnd = 0x4F;
constexpr std::uint8_t kDown = 0x50;
constexpr std::uint8_t kPgDn = 0x51;
constexpr std::uint8_t kIns = 0x52;
constexpr std::uint8_t kDel = 0x53;

// The letter keys A .. Z.
constexpr std::array<std::uint8_t, 26> kLetters = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Extended codes: what the BIOS reports for a key with Shift, Ctrl or Alt where the key's own
// code would not tell them apart. Each F-key block runs in order from F1 (or F11).
constexpr std::uint8_t kShiftF1 = 0x54;
constexpr std::uint8_t kCtrlF1 = 0x5E;
constexpr std::uint8_t kAltF1 = 0x68;
constexpr std::uint8_t kCtrlLeft = 0x73;
constexpr std::uint8_t kCtrlRight = 0x74;
constexpr std::uint8_t kCtrlEnd = 0x75;
constexpr std::uint8_t kCtrlPgDn = 0x76;
constexpr std::uint8_t kCtrlHome = 0x77;
constexpr std::uint8_t kAlt1 = 0x78;  // Alt-1 .. Alt-9 follow in order
constexpr std::uint8_t kAlt0 = 0x81;
constexpr std::uint8_t kAltMinus = 0x82;
constexpr std::uint8_t kAltEquals = 0x83;
constexpr std::uint8_t kCtrlPgUp = 0x84;
constexpr std::uint8_t kF11 = 0x85;  // F12 follows
constexpr std::uint8_t kShiftF11 = 0x87;
constexpr std::uint8_t kCtrlF11 = 0x89;
constexpr std::uint8_t kAltF11 = 0x8B;
constexpr std::uint8_t kAltF12 = 0x8C;  // the last extended code
constexpr std::uint8_t kCtrlUp = 0x8D;
constexpr std::uint8_t kCtrlDown = 0x91;
constexpr std::uint8_t kCtrlIns = 0x92;
constexpr std::uint8_t kCtrlDel = 0x93;
constexpr std::uint8_t kCtrlTab = 0x94;
constexpr std::uint8_t kAltHome = 0x97;
constexpr std::uint8_t kAltUp = 0x98;
constexpr std::uint8_t kAltPgUp = 0x99;
constexpr std::uint8_t kAltLeft = 0x9B;
constexpr std::uint8_t kAltRight = 0x9D;
constexpr std::uint8_t kAltEnd = 0x9F;
constexpr std::uint8_t kAltDown = 0xA0;
constexpr std::uint8_t kAltPgDn = 0xA1;
constexpr std::uint8_t kAltIns = 0xA2;
constexpr std::uint8_t kAltDel = 0xA3;
constexpr std::uint8_t kAltTab = 0xA5;
}  // namespace scan

}  // namespace torvex::datasheet::keyboard
