// The cabinet rows the rule compiler's preparation writes: the DOV address of every rail module and the
// CCU DOV value of the CPU, power and loop-controller modules (DOV.DB of the work folder), and the labels
// of its scratch copies of CABINET.DB and ASM.DB in TEMP, fitted to the rules (upper case, every "_" as
// "#", as the compiler reads a label).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Session.h"

namespace qor::cabinet {

struct DovAddressSettings {
    std::string workDatabase = "TAV_WORK";
    std::string globalDatabase = "TAV_GLOBAL";
    // The loop-controller module types of the program's edition: their rows take a CCU DOV value too.
    std::vector<std::string> loopControllerTypes;
    // Called every few dozen slots: the window repaints and answers Cancel (by throwing, which leaves the
    // table as it was).
    std::function<void()> tick;
};

// Numbers the modules of each cabinet in the order of its slots: the DOV Address of every DOV.DB row (a
// data module's 32 above its slot's) and the CCU DOV Value of the CPU, power and loop-controller modules.
// An empty slot on an audio-source rail takes no number; address 1 is never used in an annunciator
// cabinet. In one transaction of its own.
void HandOutDovAddresses(const DovAddressSettings& settings, db::Session& session = db::Session::Default());

// The CCU DOV value of a module row: the library value of its type, then the CPU bits (ports, more than one
// cabinet, Param 1) or the power module's fixed values.
long long CcuDovValue(std::string_view dovType, long long libraryValue, bool portsInUse, bool severalCabinets,
                      int param1, int slot);

// The cabinet labels of the scratch CABINET.DB, fitted to the rules.
void FitScratchCabinetLabels(std::string_view tempDatabase, db::Session& session = db::Session::Default());

// The eight channel labels of every row of the scratch ASM.DB, fitted to the rules.
void FitScratchChannelLabels(std::string_view tempDatabase, db::Session& session = db::Session::Default());

}  // namespace qor::cabinet
