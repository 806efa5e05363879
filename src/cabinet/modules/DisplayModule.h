// A switch and LED display module: the sizes of its type, the switch setting of the whole module
// ("Param 1"), the 24-byte switch-type blob of a module with mixed switches (DISPLAY.DB), the interlock
// groups of three, and the labels of its switch and LED points (OBJECT.DB, flag "A").
//
// Qt-free. Saving writes the module row, the DISPLAY.DB row and every label in one transaction.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cabinet/modules/RailModuleRows.h"
#include "platform/db/Session.h"

namespace qor::cabinet {

inline constexpr int kSwitchNone = 0;
inline constexpr int kSwitchMomentary = 1;
inline constexpr int kSwitchToggle = 2;
inline constexpr int kSwitchInterlock = 3;
inline constexpr int kSwitchesMixed = 10;
inline constexpr int kSwitchesOwnKind = 255;
inline constexpr std::size_t kSwitchBlobSize = 24;

struct DisplayLayout {
    int switches = 0;
    int leds = 0;
    bool groupedInThrees = false;
};
// By the exact type; a type that is none of the four display types has neither switches nor LEDs.
DisplayLayout DisplayLayoutFor(std::string_view type);

// "Momentary", "Toggle", "Interlock"; empty for 0 and unknown codes.
std::string SwitchTypeName(int code);
int SwitchTypeCode(std::string_view name);  // 0 for an unknown name

// The switch types a "Param 1" stands for (nothing for 10 or an unknown value).
std::vector<int> UniformSwitchTypes(std::string_view type, int param1);
// The code of switch k is byte 4 * ((k - 1) div 4) + 3 - ((k - 1) mod 4); absent switches give 0.
std::vector<std::uint8_t> PackSwitchTypes(const std::vector<int>& types);
std::vector<int> UnpackSwitchTypes(const std::vector<std::uint8_t>& blob, int switches);
// A choice for switch `index` (from 0): a grouped module or an Interlock choice sets the whole group of
// three; otherwise the group's Interlock switches and the switch itself take it.
void ChooseSwitchType(std::vector<int>& types, int index, int choice, bool groupedInThrees);
// "Param 1" for the types: uniform types give their code (255 for the type's own kind), mixed types 10;
// nothing when "Param 1" stays as it is (uniformly empty types, or no switches).
std::optional<int> SwitchSettingFor(std::string_view type, const std::vector<int>& types);

struct DisplayState {
    RailModuleRow module;
    DisplayLayout layout;
    std::vector<int> switchTypes;  // one per switch
    std::vector<std::string> switchLabels;
    std::vector<std::string> ledLabels;
};

class DisplayModule {
  public:
    DisplayModule(int cabinet, int slot, db::Session& session = db::Session::Default());
    const DisplayState& Loaded() const { return loaded_; }
    // Writes "Param 1", the DISPLAY.DB row (or its absence) and the labels, all or nothing.
    void Save(const std::vector<int>& switchTypes, const std::vector<std::string>& switchLabels,
              const std::vector<std::string>& ledLabels);

  private:
    db::Session& session_;
    DisplayState loaded_;
};

}  // namespace qor::cabinet
