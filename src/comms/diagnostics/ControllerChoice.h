// Choosing one loop controller of a family by cabinet and label, for its configuration window or its
// status window. Every entry keeps its (cabinet, slot): two controllers may carry the same label in two
// cabinets, and the choice must open the one the user picked.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qor::db {
class Session;
}

namespace qor::comms::diag {

struct ControllerEntry {
    int cabinet = 0;
    int slot = 0;
    std::string cabinetLabel;
    std::string label;
    std::string dovType;
    int address = 0;
};

// The DOV types of a family: 7 the Corvel controllers of the project's edition, 9 the analog
// addressable ones, 12 the Vun ones.
std::vector<std::string> ControllerTypesOf(int kind);
// The controllers of a family in the project (DOV.DB rows of its types), in table order.
std::vector<ControllerEntry> LoadControllers(int kind, db::Session& session);
// A loop controller as the status window lists it: its LPC.DB row with the DOV.DB row of its slot.
struct LoopControllerRow {
    ControllerEntry entry;
    bool dualLoop = false;
    std::string loop1Class, loop2Class;
    bool loop1Mapping = false, loop2Mapping = false;
};
// The LPC.DB rows of a kind (7: no hard-wired outputs and a protocol other than 2; 9: hard-wired
// outputs; 12: protocol 2) that have a loop-controller DOV.DB row, in table order.
std::vector<LoopControllerRow> LoadLoopControllers(int kind, db::Session& session);
// The catalogue's database type of a controller's tables: "VUN" for kind 12, "TOLK" for kind 9, else
// "LPC10" at level 0 and "LPC20" at levels 1 to 5; "" for another level.
std::string BabTypeOf(int kind, int level);
// The "Table Name" of each "Bab Table Index" of a database type of BAB.DB, read in one statement.
std::map<int, std::string> LoadBabNames(const std::string& databaseType, db::Session& session);
// The "Label Text" of the objects of a controller, by device address, read in one statement.
std::unordered_map<int, std::string> LoadObjectLabels(int cabinet, int slot, db::Session& session);
// The addresses the project gives the Corvel devices of a controller, by loop and serial number: the
// expected detectors and the expected modules, each read in one statement. A serial number listed twice
// gives the row that comes first in the table's order (the lower address).
struct SerialAddresses {
    // Hashed: a refresh looks up every device of both loops.
    struct KeyHash {
        std::size_t operator()(const std::pair<int, std::string>& key) const {
            return std::hash<std::string>{}(key.second) * 31 + static_cast<std::size_t>(key.first);
        }
    };
    using ByKey = std::unordered_map<std::pair<int, std::string>, int, KeyHash>;
    ByKey detectors, modules;
    // 0 when the project has no such device.
    int Find(int loop, const std::string& serial, bool module) const;
};
SerialAddresses LoadSerialAddresses(int cabinet, int slot, db::Session& session);
// What a refresh of the status window names the devices by: the labels of the controller's objects and,
// when devices are named by serial number, the addresses of its expected devices; read in one read
// transaction.
struct DeviceNames {
    std::unordered_map<int, std::string> labels;
    SerialAddresses serials;
};
DeviceNames LoadDeviceNames(int cabinet, int slot, bool bySerial, db::Session& session);
// Writes the loop settings of the status window's "Functions / Settings" page into the LPC.DB row.
void StoreLoopSettings(int cabinet, int slot, bool loop1Mapping, bool loop2Mapping, bool loop1ClassA,
                       bool loop2ClassA, db::Session& session);

// The module-settings window that configures a family ("CorvelEditor", "TolkEditor", "VunEditor").
std::string EditorOf(int kind);

class TfmSelectLCLogic {
  public:
    void SetControllerKind(int kind, std::vector<ControllerEntry> controllers);
    const std::string& Caption() const { return caption_; }
    // Distinct cabinet labels, consecutive rows of one cabinet giving one entry.
    const std::vector<std::string>& Cabinets() const { return cabinets_; }
    // The controllers of the cabinet at `cabinetIndex`, each with its key.
    std::vector<const ControllerEntry*> ControllersOf(int cabinetIndex) const;
    bool Enabled() const { return !cabinets_.empty(); }
    int Kind() const { return kind_; }

  private:
    int kind_ = 0;
    std::string caption_;
    std::vector<ControllerEntry> controllers_;
    std::vector<std::string> cabinets_;
    std::vector<int> cabinetNumbers_;
};

// Opens the configuration window of a controller through the module-settings seam; says plainly when the
// family's window is not built.
void OpenControllerEditor(int kind, const ControllerEntry& entry);

}  // namespace qor::comms::diag

namespace qor::comms::diag {

// Rebuilds a Corvel controller's tables after its loop settings changed: the level is the cabinet's
// version rank for the controller's family; below 1 the single-loop converter builds them, else the
// two-loop one. With `settings` the purge and mapping files of the settings download are written too.
// Returns the level.
struct LoopSettingsBuild {
    int cabinet = 0, slot = 0;
    std::string moduleType;
    bool loop1Mapping = true, loop2Mapping = true;
    bool settings = false, reinitLoop1 = false, reinitLoop2 = false, dualLoop = false;
};
int BuildLoopControllerTables(const LoopSettingsBuild& build);

}  // namespace qor::comms::diag
