// The pre-compile run's writing steps: blank-key rows removed, the DOV address of every rail module and
// the CCU DOV value of the CPU, power and loop-controller modules numbered and copied into the objects
// and member tables, the address texts of the object messages refreshed, and the TAV_TEMP scratch
// copies built in which the compiler finds objects, channels, routings and cabinets by label: labels
// upper case with every "_" as "#", and per object its event and coverage flags.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ModuleTypes.h"
#include "platform/db/Session.h"

namespace qor::rules {

struct PreparationSettings {
    std::string workDatabase = "TAV_WORK";
    std::string globalDatabase = "TAV_GLOBAL";
    std::string tempDatabase = "TAV_TEMP";
    // The loop-controller module types of the program's edition.
    std::vector<std::string> loopControllerTypes = {
        std::string(core::moduletype::kQuil), std::string(core::moduletype::kFrel),
        std::string(core::moduletype::kQuil1), std::string(core::moduletype::kFrel1)};
    // The primary language puts the address before a generated location text.
    bool prependAddress = true;
    // The CCU Index of the market's event queues 1 to 4; default: the open project's market definition.
    std::function<std::array<int, 4>()> queueCcuIndexes;
    // The 16-bit group code of a Corvel loop point (cabinet, slot, address, function flag); none: read
    // from the project's loop tables.
    std::function<int(int, int, int, std::string_view)> corvelGroupCode;
    // Answers whether the scratch object table may be emptied now; none: always. (Tests stand in for
    // another program holding the table.)
    std::function<bool()> canEmptyTempObjects;
    // Called every few hundred rows of the long steps: the window repaints and answers Cancel (by
    // throwing, which leaves the step's table as it was).
    std::function<void()> tick;
};

class PreCompilePreparation {
  public:
    explicit PreCompilePreparation(PreparationSettings settings = {},
                                   db::Session& session = db::Session::Default());

    // Rows whose first key field is blank go from ACTMOD, ACTSENS, ACTVERS, LPC, MODULE, OBJECT and SENSOR.
    void DeleteBlankKeyRows();
    // DOV Address of every DOV.DB row and CCU DOV Value of the CPU, power and loop-controller modules.
    void AssignDovAddresses();
    // The modules' DOV addresses into their objects and the members of the groups.
    void PropagateDovAddresses();
    // TAV_TEMP OBJECT.DB: the project's objects, first nine fields, labels converted. Fails (and copies
    // nothing) when the scratch table cannot be emptied after five tries.
    void CopyObjectsToTemp();
    // Event and coverage flags of the TAV_TEMP objects.
    void SetObjectFlags();
    // The address text "CCDDAAAA" in entries 1 and 2 of each generated object message.
    void UpdateAddressTexts();
    // DOV.DB copied, CHANNEL.DB built from ASM.DB, ASM.DB copied with its channel labels converted.
    void CopyDovChannelsAndAsm();
    void CopyCabinetsToTemp();
    void CopyRoutingsToTemp();

    // The CCU DOV value of a module row: the library value of its type, then the CPU bits (ports, more
    // than one cabinet, Param 1) or the power module's fixed values.
    static long long CcuDovValue(std::string_view dovType, long long libraryValue, bool portsInUse,
                                 bool severalCabinets, int param1, int slot);

  private:
    void Tick();

    PreparationSettings settings_;
    db::Session& session_;
};

}  // namespace qor::rules
