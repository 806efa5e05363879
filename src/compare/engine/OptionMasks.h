// The small option records the compared objects decode from a packed field before comparing it: the
// key list of the project settings, the queue flags of a group membership, the display filters of a CPU,
// the filter mask of a keypad and the switch settings of a display module; and ExtractByte, which takes a
// 64-bit value apart byte by byte.
#pragma once

#include <array>
#include <cstdint>

namespace qor::db {
class Field;
}

namespace qor::compare {

// The access levels and key assignments of the panel's four keys ("KeyAccessLvls", "KeyPressures").
class TKeyAssignmentList {
  public:
    // Key assignment value of a disabled key.
    static constexpr std::uint8_t kDisabled = 255;
    std::array<std::uint8_t, 4> AccessLevels{};
    std::array<std::uint8_t, 4> KeyAssignments{};

    // A null field, or one of fewer than four bytes, makes all four entries 0; otherwise entry i takes
    // byte i-1. A failure is reported (shown) and gives false.
    bool FillKeyAccessLevels(const db::Field& field);
    bool FillKeyAssignments(const db::Field& field);
};

// The five filter flags of a keypad ("PLX_ROUTE_PRIORITY_MASK").
class TKeyPadFilterList {
  public:
    std::array<bool, 5> Filters{};
    // Filter n of 1..5; false for any other n.
    bool Filter(int n) const { return n >= 1 && n <= 5 && Filters[static_cast<std::size_t>(n - 1)]; }
    // Filter n := bit n-1 of the mask. Always true.
    bool FillKeyPadFilterMask(std::int32_t mask);
};

// Byte n of a 64-bit value: n = 1..4 the bytes of the low 32 bits (1 least significant), 5..8 those of
// the high 32 bits; 0 for any other n.
std::uint8_t ExtractByte(std::uint8_t n, std::uint64_t value);

// The five queue flags of an instruction-text, matrix or AND group membership ("Queue Type").
class TQueueList {
  public:
    bool Queue1 = false;
    bool Queue2 = false;
    bool Queue3 = false;
    bool Queue4 = false;
    bool Queue5 = false;

    // Flag n of 1..5; false for any other n.
    bool Queue(int n) const;
    // A null field changes nothing; otherwise its first byte (0 when it has none) masked with 0x1F:
    // queue 1 bit value 8, 2 bit 4, 3 bit 2, 4 bit 1, 5 bit 16. A field that is not a bytes field, or
    // any other failure, is reported (shown) and gives false.
    bool FillQueueMask(const db::Field& field);
};

// The six display-filter flags of a CPU ("Display Filters").
class TDisplayList {
  public:
    std::array<bool, 6> Flags{};
    // Flag n of 1..6; false for any other n.
    bool Flag(int n) const { return n >= 1 && n <= 6 && Flags[static_cast<std::size_t>(n - 1)]; }
    // Flag n := bit n-1 of the mask. Always true.
    bool FillDisplayMask(std::int32_t mask);
};

// The twelve switch configurations of a display module whose switches are set one by one ("Switches").
class TSwitchSettingList {
  public:
    // No setting until filled.
    bool Filled = false;
    std::array<std::uint8_t, 12> Settings{};
    // Setting n of 1..12; 0 ("Default") for any other n or while nothing was filled.
    std::uint8_t Setting(int n) const;
    // A null field fills nothing and gives false. Fewer than 12 bytes make every setting 2 (Toggle);
    // otherwise each group of four bytes is read last byte first (settings 1-4 from bytes 3, 2, 1, 0, and
    // so on), each through ResolveSwitchConfigurations. A failure is reported (shown) and gives false.
    bool FillSwitchSettings(const db::Field& field);
};

}  // namespace qor::compare
