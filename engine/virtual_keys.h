#pragma once

#include <cstdint>

namespace engine {

// Key codes of accelerator events, in the numbering the accelerator table is written in.
// Letters and digits are their upper-case ASCII codes ('A' is 0x41, '0' is 0x30).
using VirtualKey = uint32_t;

inline constexpr VirtualKey kVkBack = 0x08;
inline constexpr VirtualKey kVkTab = 0x09;
inline constexpr VirtualKey kVkReturn = 0x0D;
inline constexpr VirtualKey kVkShift = 0x10;
inline constexpr VirtualKey kVkControl = 0x11;
inline constexpr VirtualKey kVkMenu = 0x12;  // Alt
inline constexpr VirtualKey kVkPause = 0x13;
inline constexpr VirtualKey kVkEscape = 0x1B;
inline constexpr VirtualKey kVkSpace = 0x20;
inline constexpr VirtualKey kVkPrior = 0x21;  // Page Up
inline constexpr VirtualKey kVkNext = 0x22;   // Page Down
inline constexpr VirtualKey kVkEnd = 0x23;
inline constexpr VirtualKey kVkHome = 0x24;
inline constexpr VirtualKey kVkLeft = 0x25;
inline constexpr VirtualKey kVkUp = 0x26;
inline constexpr VirtualKey kVkRight = 0x27;
inline constexpr VirtualKey kVkDown = 0x28;
inline constexpr VirtualKey kVkInsert = 0x2D;
inline constexpr VirtualKey kVkDelete = 0x2E;
inline constexpr VirtualKey kVkLeftWin = 0x5B;
inline constexpr VirtualKey kVkRightWin = 0x5C;
inline constexpr VirtualKey kVkApps = 0x5D;
inline constexpr VirtualKey kVkF1 = 0x70;  // F1 … F24 follow in order
inline constexpr VirtualKey kVkF4 = 0x73;
inline constexpr VirtualKey kVkF5 = 0x74;
inline constexpr VirtualKey kVkF6 = 0x75;
inline constexpr VirtualKey kVkF10 = 0x79;
inline constexpr VirtualKey kVkF11 = 0x7A;
inline constexpr VirtualKey kVkF12 = 0x7B;
inline constexpr VirtualKey kVkF24 = 0x87;

inline constexpr VirtualKey KeyOfLetter(char upper) { return static_cast<VirtualKey>(upper); }

}  // namespace engine
