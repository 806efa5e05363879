// The compiler's companion questions about the project while rules are compiled: the class of module a
// slot holds, the response bit a device profile gives an input event, whether a switch is momentary,
// whether the project is bilingual. Each table is read once per compile into keyed memory.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/db/Session.h"

namespace qor::rules {

class RuleSupport {
  public:
    RuleSupport(std::string workDatabase, std::string globalDatabase, db::Session& session);

    // 5 for module Tav Index 68 and 69, 2 for 79, 4 for 89 and 93, 1 for 91, 3 for 169 and 170, else 0;
    // 0 when the slot holds no such module.
    int GetModuleClass(int cabinet, int slot, std::string_view functionFlag);
    static int ModuleClassOfTavIndex(int tavIndex);
    // 1 shifted left by the profile's response bit for the event; the event number itself when the
    // device's profile has no row for it.
    int GetProfileResponseBit(int tavIndex, int eventType);
    // Every switch of a module whose "Param 1" is 1 is momentary; otherwise the display's switch bytes.
    bool IsMomentarySwitch(int cabinet, int slot, std::string_view functionFlag, int address);
    bool IsProjectBilingual();
    // Entry 0 of the profile table (the market's), set when the compile starts.
    void SetDefaultProfile(int profile) { profiles_[0] = profile; }

  private:
    void LoadProfiles();
    std::string work_, global_;
    db::Session& session_;
    bool profilesLoaded_ = false;
    std::vector<int> profiles_ = std::vector<int>(256, 0);
    std::map<std::pair<int, int>, int> responseBits_;  // (profile, event type) -> response bit
    std::optional<std::map<std::tuple<int, int, std::string>, std::pair<int, int>, std::less<>>> modules_;
    // (cabinet, slot, flag) -> (module Tav Index, Param 1)
    std::map<std::pair<int, int>, std::vector<std::uint8_t>> switches_;
    bool displayLoaded_ = false;
    std::optional<bool> bilingual_;
    void LoadModules();
};

}  // namespace qor::rules
