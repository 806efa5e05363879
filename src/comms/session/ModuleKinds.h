// The module kinds of the direct serial road and what hangs off them: the kind of a DOV type and of a
// who-are-you type code, the display names of the kinds, the module type codes sent to a module, the
// version-column prefixes of CABINET.DB and the firmware family folders.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ModuleTypes.h"

namespace qor::comms {

enum ModuleKind : int {
    kKindCpu = 0,
    kKindLoop = 1,       // the older single-loop controller pair
    kKindAudio = 2,      // "Q-HEB"
    kKindTolk = 3,       // "Q-TOLK"
    kKindDialer = 4,     // a type containing "Q-PARLON"
    kKindAccess = 5,     // "Q-KEL"
    kKindTolk1 = 6,      // "Q-TOLK1"
    kKindLoopNewer = 7,  // the newer single-loop controller pair
    kKindVun = 8,        // "Q-VUNS", "Q-VUND"
};

// The edition's four single-loop controller names: the older pair, then the newer pair.
struct SingleLoopNames {
    std::array<std::string, 4> names;
    bool IsOlder(std::string_view type) const { return type == names[0] || type == names[1]; }
    bool IsNewer(std::string_view type) const { return type == names[2] || type == names[3]; }
    std::string OlderCaption() const { return names[0] + "/" + names[1]; }
    std::string NewerCaption() const { return names[2] + "/" + names[3]; }
};
// Edition 2 names its controllers "Q-BEMR", "Q-FREL", "Q-BEMR1", "Q-FREL1"; every other edition "Q-QUIL".
SingleLoopNames SingleLoopNamesOf(int edition);
// Of the open project's edition (TProjectData); the plain names when no project data exists.
SingleLoopNames CurrentSingleLoopNames();

// The kind of a DOV type; the tests run in the order "CPU" prefix, "Q-HEB", older pair, newer pair,
// "Q-TOLK", "Q-TOLK1", "Q-PARLON" inside, "Q-KEL", the Vun pair; anything else is a CPU.
int KindOfModuleType(std::string_view dovType, const SingleLoopNames& names);
// The kind of a who-are-you type code: its first place in 0, 7, 5, 9, 10, 11, 9, 7, 12; 0 when absent.
int KindOfWhoRUType(std::uint8_t typeCode);
// The module type code a request names for a kind: 0 CPU, 7 loop controllers, 5 audio unit, 9 analog
// controllers, 10 dialer, 11 access controller, 12 Vun controller.
std::uint8_t ModuleTypeCode(int kind);

// The seven display names (kinds 0, 1, 2, 3, 4, 5, 8).
std::array<std::string, 7> BuildModuleKindNames(const SingleLoopNames& names);
// The display name of a kind; empty for kinds 6 and 7 and unknown kinds.
std::string ModuleKindName(const std::array<std::string, 7>& names, int kind);

// The CABINET.DB column prefix of a kind's versions ("CCU", "LPC", "ASM", ...).
std::string_view VersionPrefixOfKind(int kind);
// The firmware family folder of a kind under MICRO ("Q-CPU", "Q-HEB", "Q-TOLK", "Q-PARL", ...).
std::string_view FirmwareFolderOfKind(int kind);

// A DOV type that only the network road reaches: "VYRO", "PLAVEX", "Q-KEL" or one containing "Q-PARLON".
bool IsNetworkOnlyType(std::string_view dovType);

// Days since the start of the date-time count: Base + Minutes / 1440.
double MinutesToDateTime(double minutes, double base);

}  // namespace qor::comms
