// What the two pickers of the loop editors show and return, without widgets: another loop controller
// card of the caller's family (by cabinet and controller), and a device key of one kind and loop of a
// two-loop Corvel controller. Every entry carries its cabinet number and slot, so two cards with one
// label stay apart and a label's characters never reach a query. Read only; Qt-free.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qor::loopdevices {

inline constexpr int kPickAnalogAddressable = 0;
inline constexpr int kPickAnalogLoopFamily = 2;

class TPickLoop {
  public:
    struct CabinetEntry {
        std::string label;
        int cabinet = 0;
    };
    struct ControllerEntry {
        std::string text;
        int slot = 0;
    };

    // The calling card's family (0 or 2), sub-kind (protocol 2: 1 single loop, 2 dual loop) and place.
    TPickLoop(int protocol, int subKind, int cabinet, int slot);

    std::string Caption() const;
    // Cabinets with cards of the family, the caller's only when it holds another; and the entry to
    // select (the caller's cabinet, else the first; -1 when the list is empty).
    const std::vector<CabinetEntry>& Cabinets() const { return cabinets_; }
    int InitialCabinet() const { return initial_; }
    // The family's cards of a cabinet in slot order, the caller excluded.
    std::vector<ControllerEntry> Controllers(int cabinet) const;

  private:
    std::string FamilyFilter() const;
    int protocol_, subKind_, cabinet_, slot_;
    std::vector<CabinetEntry> cabinets_;
    int initial_ = -1;
};

// The device address picker: 125 keys of a loop and kind in a grid of ten columns and 13 rows.
class TAvailDevAddrs {
  public:
    static constexpr int kColumns = 10;
    static constexpr int kRows = 13;
    static constexpr int kKeys = 125;

    // `address` the device's current key (0 = none); loop 1 or else 2; kind 1 detectors, else modules;
    // `inUse` entry k set when key k is taken (keys 1 .. 508).
    void Setup(int address, int loop, int kind, const std::array<std::uint8_t, 509>& inUse);

    int FirstKey() const { return first_; }
    // The key shown in a cell; 0 for the empty cells after the last key.
    int KeyAt(int row, int col) const;
    bool InUse(int key) const;
    // The cell to select at first: the current key's, else the first free key's.
    std::pair<int, int> InitialCell() const;
    // OK on a cell: its key (keys in use may be chosen too), 0 for an empty cell.
    int Choose(int row, int col) const { return KeyAt(row, col); }

    int Address = 0;

  private:
    int first_ = 1;
    std::array<std::uint8_t, 509> inUse_{};
};

}  // namespace qor::loopdevices
