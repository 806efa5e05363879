/*
 * Sets up rail modules in a bench's project by driving the cabinet window's classes directly, with
 * no window open. The dialer, access-control and loop routines each call PlaceModule first, then
 * fill in the module through its own class and store the result. A refused placement throws before
 * any configuring starts, and the message ends with the cabinet and slot. Nothing here undoes a
 * placement when a later step throws.
 */
#include "ConfiguredModules.h"

#include <stdexcept>
#include <string>

#include "InstalledProject.h"
#include "cabinet/CabinetModules.h"
#include "cabinet/Dialer.h"
#include "cabinet/modules/AccessControlModule.h"
#include "loopdevices/TolkEditor.h"
#include "platform/db/Session.h"
#include "platform/ui/Prompt.h"

namespace qor::bench {

namespace {

std::string Where(int cabinet, int slot) {
    return " in cabinet " + std::to_string(cabinet) + ", slot " + std::to_string(slot);
}

// The slot's row as the cabinet window shows it.
cabinet::SlotRow SlotOf(cabinet::CabinetModules& modules, int cabinet, int slot) {
    // Returns a copy, so the row outlives the list it was found in.
    for (const cabinet::SlotRow& row : modules.Slots(cabinet, "L"))
        if (row.slot == slot) return row;
    throw std::runtime_error("no slot" + Where(cabinet, slot));
}

}  // namespace

// The prompt is declared before the scope that refers to it, so it is destroyed after that scope.
void PlaceModule(int cabinet, int slot, std::string_view type) {
    GoOnPrompt goOn;
    ui::ScopedPrompt scoped(goOn);
    cabinet::CabinetModules modules(cabinet::CabinetSettings{});
    const auto placed = modules.ChangeModule(cabinet, slot, "L", type);
    if (!placed.applied)
        throw std::runtime_error("no " + std::string(type) + Where(cabinet, slot) + ": " + placed.refusal);
}

void AddDialer(int cabinet, int slot, int receivers, int accounts) {
    PlaceModule(cabinet, slot, "Q-PARLON");
    cabinet::CabinetModules modules(cabinet::CabinetSettings{});
    // Read after the placement, because the dialer needs the ccu and type of the slot as it now
    // stands.
    const cabinet::SlotRow row = SlotOf(modules, cabinet, slot);
    // What the cabinet window does before the dialer's window opens.
    cabinet::TParlonData dialer;
    dialer.SetCurrentModule(cabinet, slot, static_cast<int>(row.ccu), row.type);
    dialer.DbFetchParlon(true);
    for (int r = 1; r <= receivers; ++r) {
        cabinet::ParlonReceiver receiver = dialer.DbAddReceiver();
        receiver.label = "C" + std::to_string(cabinet) + " Station " + std::to_string(receiver.number);
        // Receiver 1 gets 5550111; the number grows by a digit from receiver 90 on.
        receiver.phone1 = "55501" + std::to_string(10 + receiver.number);
        // Must precede the apply below, which is handed the receiver's messages as the dialer then
        // holds them.
        dialer.DbSetDefaultMessages(dialer.CurrentSeqNo(), receiver.number, receiver.protocol);
        dialer.DbApplyReceiverChanges(receiver, dialer.Messages(receiver.number));
    }
    for (int a = 1; a <= accounts; ++a) {
        cabinet::ParlonAccount account = dialer.DbAddAccount();
        // Deals accounts out in turn: with 3 receivers, accounts 1 to 4 go to receivers 1, 2, 3,
        // 1. Any account needs at least one receiver, since a remainder by zero is undefined.
        account.receiver = (account.number - 1) % receivers + 1;
        account.label = "C" + std::to_string(cabinet) + " Account " + std::to_string(account.number);
        account.description = "Account " + std::to_string(account.number);
        account.cmsAcctNum = std::to_string(1000 + account.number);
        dialer.DbApplyAccountChanges(account);
    }
}

void AddAccessControl(int cabinet, int slot, int devices) {
    PlaceModule(cabinet, slot, "Q-KEL");
    cabinet::AccessControlModule module(cabinet, slot, slot);
    for (int n = 1; n <= devices; ++n) {
        // Odd numbers take the first type, so 3 devices give two of it and one of the other.
        module.ChangeDeviceType(n, n % 2 ? cabinet::kKelVyro : cabinet::kKelPlavex);
        module.SetDeviceLabel(n, "C" + std::to_string(cabinet) + " Door " + std::to_string(n));
    }
    module.UpdateObjectsOnClose(false);
}

void AddAnalogLoop(int cabinet, int slot, int detectors, int modules) {
    PlaceModule(cabinet, slot, "Q-TOLK1");
    loopdevices::TTolkEditor editor(cabinet, slot, 0, 1);
    editor.Open();
    int row = 1;
    if (!editor.AddDevices(loopdevices::TolkGrid::Sensors, row, detectors, "VS-PHOTO"))
        throw std::runtime_error("no room for the detectors" + Where(cabinet, slot));
    // Starts the second grid at row 1 again, whatever the first call left in the variable.
    row = 1;
    if (!editor.AddDevices(loopdevices::TolkGrid::Modules, row, modules, "VS-RLY"))
        throw std::runtime_error("no room for the modules" + Where(cabinet, slot));
    // Reached only when both grids took their devices; a refusal above throws before this save.
    editor.SaveAll();
    db::Session::Default().ReleaseIdleFiles();
}

}  // namespace qor::bench
