#pragma once
// The keys that the library's forms and controls act on, by keysym, and the keypad's keys as the
// keys they stand for. The keyboard gives a keypad key its own keysym (KP_Enter, KP_Left with
// Num Lock off); a control means the same by it as by its twin.

#include <cstdint>

namespace platform::keys {

inline constexpr std::uint32_t kSpace = 0x20, kBackSpace = 0xff08, kTab = 0xff09, kReturn = 0xff0d,
                               kEscape = 0xff1b, kHome = 0xff50, kLeft = 0xff51, kUp = 0xff52, kRight = 0xff53,
                               kDown = 0xff54, kPageUp = 0xff55, kPageDown = 0xff56, kEnd = 0xff57,
                               kInsert = 0xff63, kMenu = 0xff67, kF10 = 0xffc7, kDelete = 0xffff;
// ISO_Left_Tab: what Shift+Tab gives on most layouts.
inline constexpr std::uint32_t kLeftTab = 0xfe20;
inline constexpr std::uint32_t kKeypadEnter = 0xff8d, kKeypadHome = 0xff95, kKeypadLeft = 0xff96,
                               kKeypadUp = 0xff97, kKeypadRight = 0xff98, kKeypadDown = 0xff99,
                               kKeypadPageUp = 0xff9a, kKeypadPageDown = 0xff9b, kKeypadEnd = 0xff9c,
                               kKeypadInsert = 0xff9e, kKeypadDelete = 0xff9f;

// The key a keypad key stands for; any other key itself.
constexpr std::uint32_t Canonical(std::uint32_t keysym) {
    switch (keysym) {
        case kKeypadEnter: return kReturn;
        case kKeypadHome: return kHome;
        case kKeypadLeft: return kLeft;
        case kKeypadUp: return kUp;
        case kKeypadRight: return kRight;
        case kKeypadDown: return kDown;
        case kKeypadPageUp: return kPageUp;
        case kKeypadPageDown: return kPageDown;
        case kKeypadEnd: return kEnd;
        case kKeypadInsert: return kInsert;
        case kKeypadDelete: return kDelete;
        default: return keysym;
    }
}

}  // namespace platform::keys
