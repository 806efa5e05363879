// Module kinds, their names, type codes, version prefixes and firmware folders.
#include "comms/session/ModuleKinds.h"

#include "core/ModuleTypes.h"
#include "core/ProjectData.h"

namespace qor::comms {

namespace mt = core::moduletype;

// Maps the ways a module is named onto one kind number and back. A DOV type or a who-are-you type
// code goes in through KindOfModuleType or KindOfWhoRUType, and the kind then selects the type
// code for a request, the display name, the version prefix and the firmware folder. The functions
// keep no state of their own. CurrentSingleLoopNames reads the open project's edition, and its
// result is passed on as an argument.
SingleLoopNames SingleLoopNamesOf(int edition) {
    const mt::CorvelModelNames n = mt::CorvelModels(edition);
    return {{std::string(n.first), std::string(n.second), std::string(n.third), std::string(n.fourth)}};
}

SingleLoopNames CurrentSingleLoopNames() {
    return SingleLoopNamesOf(core::ProjectDataExists() ? core::ProjectData().EditionNumber : 0);
}

int KindOfModuleType(std::string_view t, const SingleLoopNames& names) {
    if (t.starts_with("CPU")) return kKindCpu;
    if (t == mt::kAudioSource) return kKindAudio;
    // The older pair is tested first, so a name that stands in both pairs counts as kKindLoop.
    if (names.IsOlder(t)) return kKindLoop;
    if (names.IsNewer(t)) return kKindLoopNewer;
    if (t == mt::kTolk) return kKindTolk;
    if (t == mt::kTolk1) return kKindTolk1;
    if (mt::HasDialerName(t)) return kKindDialer;
    if (t == mt::kAccessController) return kKindAccess;
    if (mt::IsVun(t)) return kKindVun;
    return kKindCpu;
}

int KindOfWhoRUType(std::uint8_t code) {
    static constexpr std::uint8_t kTable[] = {0, 7, 5, 9, 10, 11, 9, 7, 12};
    // The first match wins: 7 gives kind 1 and not 7, and 9 gives kind 3 and not 6. The newer loop
    // pair and Q-TOLK1 therefore can't be told apart by the code alone.
    for (int i = 0; i < 9; ++i)
        if (kTable[i] == code) return i;
    return 0;
}

std::uint8_t ModuleTypeCode(int kind) {
    switch (kind) {
        case kKindLoop:
        case kKindLoopNewer:
            return 7;
        case kKindAudio:
            return 5;
        case kKindTolk:
        case kKindTolk1:
            return 9;
        case kKindDialer:
            return 10;
        case kKindAccess:
            return 11;
        case kKindVun:
            return 12;
        default:
            return 0;
    }
}

std::array<std::string, 7> BuildModuleKindNames(const SingleLoopNames& names) {
    return {"Q-CPU/Q-CPU1/Q-CPU3", names.OlderCaption(), "Q-HEB", "Q-TOLK", "Q-PARLON", "Q-KEL",
            "Q-VUNS/Q-VUND"};
}

std::string ModuleKindName(const std::array<std::string, 7>& names, int kind) {
    if (kind >= 0 && kind <= 5) return names[static_cast<std::size_t>(kind)];
    // The names array skips kinds 6 and 7, so kind 8 sits at index 6.
    if (kind == kKindVun) return names[6];
    return {};
}

std::string_view VersionPrefixOfKind(int kind) {
    static constexpr std::string_view kPrefix[] = {"CCU", "LPC",  "ASM",  "ZAS", "PARLON",
                                                   "KEL", "TOL1", "QUI1", "VUNX"};
    // A kind outside 0 to 8 gets the CPU prefix, which keeps the index inside the table.
    return kind >= 0 && kind <= 8 ? kPrefix[kind] : kPrefix[0];
}

std::string_view FirmwareFolderOfKind(int kind) {
    switch (kind) {
        case kKindCpu:
            return mt::kCpuFamily;
        case kKindAudio:
            return mt::kAudioFamily;
        case kKindTolk:
        case kKindTolk1:
            return mt::kTolkFamily;
        case kKindDialer:
            return mt::kDialerFamily;
        case kKindAccess:
            return mt::kAccessFamily;
        case kKindVun:
            return mt::kVunFamily;
        // Both loop kinds end here, and so does a number that is no kind.
        default:
            return mt::kCorvelFamily;
    }
}

bool IsNetworkOnlyType(std::string_view t) {
    return mt::IsAccessDevice(t) || t == mt::kAccessController || mt::HasDialerName(t);
}

// With base 0, 720 minutes give 0.5, which is noon of the first day.
double MinutesToDateTime(double minutes, double base) { return base + minutes / 1440.0; }

}  // namespace qor::comms
