// What the object window shows: the filter text built from the chosen cabinet, module, device type,
// address range or tree node, the cabinet tree with its node texts and codes, and the choice lists.
// Every choice carries its numbers, so a label or a type name never becomes part of a filter text.
#pragma once

#include <string>
#include <vector>

#include "platform/db/Session.h"

namespace qor::objects {

enum class TreeNodeKind { Root, Cabinet, LModule, OtherModule, AccessDevice };

struct ObjectFilterState {
    bool treeMode = false;
    // Tree mode: the selected node (none: no cabinet part). Its code is 2, 4 or 8 digits.
    bool hasNode = false;
    TreeNodeKind nodeKind = TreeNodeKind::Root;
    std::string nodeCode;
    // List mode: -1 is all.
    int cabinet = -1;
    int slot = -1;
    std::string functionFlag;
    // -1 is all device types.
    int tavIndex = -1;
    int ccuIndex = -1;
    bool allAddresses = true;
    int lowerAddress = 0;
    int upperAddress = 9999;
};

// The filter text on OBJECT.DB for the window's choices ("" shows every object).
std::string BuildObjectFilter(const ObjectFilterState& state);

struct TreeNode {
    std::string text;
    std::string code;
    TreeNodeKind kind = TreeNodeKind::Root;
    int parent = -1;  // index of the parent node; -1 for the root
};

// The cabinet tree: the root "ALL CABINETS & DOVS", one node per cabinet, its modules and, under a
// "Q-KEL" module, its access devices. Node 0 is the root.
std::vector<TreeNode> BuildCabinetTree(db::Session& session = db::Session::Default());

struct CabinetChoice {
    std::string label;
    int cabinet = -1;
};
struct ModuleChoice {
    std::string label;
    int cabinet = -1;
    int slot = -1;
    std::string functionFlag;
};
struct DeviceTypeChoice {
    std::string name;
    int tavIndex = -1;
    int ccuIndex = -1;
};

inline constexpr const char* kAllCabinets = "ALL CABINETs";
inline constexpr const char* kAllModules = "ALL DOVs";
inline constexpr const char* kAllDeviceTypes = "ALL DEVICE TYPEs";
inline constexpr const char* kAllCabinetsAndModules = "ALL CABINETS & DOVS";

// Each list starts with its "ALL ..." entry (numbers -1), then the entries sorted by text; the cabinets'
// labels with their digits read as numbers (Cab2 before Cab10).
std::vector<CabinetChoice> CabinetChoices(db::Session& session = db::Session::Default());
// The modules of one cabinet (-1: of every cabinet), empty slots left out.
std::vector<ModuleChoice> ModuleChoices(int cabinet, db::Session& session = db::Session::Default());
// The device types present in OBJECT.DB, named from the catalogue; `keys` receives the sorted
// "%03.3d%03.3d" (Tav Index, CCU Index) list the label dialog takes.
std::vector<DeviceTypeChoice> DeviceTypeChoices(std::vector<std::string>* keys = nullptr,
                                                db::Session& session = db::Session::Default());

}  // namespace qor::objects
