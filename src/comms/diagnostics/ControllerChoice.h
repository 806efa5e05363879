// Choosing one loop controller of a family by cabinet and label, for its configuration window or its
// status window. Every entry keeps its (cabinet, slot): two controllers may carry the same label in two
// cabinets, and the choice must open the one the user picked.
#pragma once

#include <string>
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
