// The object window's filter text, cabinet tree and choice lists.
#include "objects/ObjectFilter.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string_view>
#include <tuple>

#include "core/ModuleTypes.h"
#include "core/ObjectRows.h"
#include "core/SharedTableFields.h"
#include "platform/db/Filter.h"
#include "platform/db/Query.h"
#include "platform/helper/AsciiText.h"

namespace qor::objects {

namespace ofield = core::objectfield;

namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;

namespace {

// Puts the joiner in only when a condition is already there. Each caller runs it right before
// adding its own condition, so the text never starts with AND and stays "" when nothing is chosen.
void And(std::string& text) {
    if (!text.empty()) text += " AND ";
}

// The arguments must match the format's conversions, so strings are passed with c_str(). A result
// longer than 255 characters is cut by snprintf, not written past the buffer.
template <typename... Args>
std::string Format(const char* format, Args... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, format, args...);
    return buf;
}

// An empty string gives false, so a selected node without a code is treated as no node.
bool AllDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

namespace {

// A field of OBJECT.DB as a filter names it.
std::string ObjectFilterField(std::string_view name) { return "[" + std::string(name) + "]"; }

}  // namespace

// Joins up to four conditions with AND: location, device type, address range and, for tree nodes
// below a cabinet, the function flag. Numbers are written from integers or from a code checked to
// be digits; the function flag is free text and goes in through QuoteFilterText.
std::string BuildObjectFilter(const ObjectFilterState& s) {
    std::string text;
    // A node code is made of digits by BuildCabinetTree; anything else is no node.
    const bool node = s.treeMode && s.hasNode && s.nodeKind != TreeNodeKind::Root && AllDigits(s.nodeCode);
    // The location comes either from the tree or from the lists, never from both. Tree mode
    // without a usable node adds no location at all and does not fall back to cabinet and slot.
    if (node) {
        const std::string& c = s.nodeCode;
        // The length of the code tells its level: "03" is cabinet 3, "0312" is slot 12 of cabinet
        // 3, and eight digits add an access device's address.
        if (c.size() == 2) {
            text = ObjectFilterField(ofield::kCabinetNumber) + " = " + c;
        } else if (c.size() == 4 || c.size() == 8) {
            text = ObjectFilterField(ofield::kCabinetNumber) + " = " + c.substr(0, 2) + " AND " +
                   ObjectFilterField(ofield::kSlotPosition) + " = " + c.substr(2, 2);
            // Code "03120500" gives addresses >= 0500 and <= 0599: the last four digits are the
            // lower bound, and the first two of those with "99" are the upper one, so the whole
            // block of one hundred belongs to the device.
            if (c.size() == 8)
                text += " AND " + ObjectFilterField(ofield::kDeviceAddress) + " >= " + c.substr(4, 4) +
                        " AND " + ObjectFilterField(ofield::kDeviceAddress) + " <= " + c.substr(4, 2) + "99";
        }
    } else if (!s.treeMode) {
        if (s.cabinet != -1)
            text = ObjectFilterField(ofield::kCabinetNumber) + " = " + std::to_string(s.cabinet);
        // Slot and function flag go together, because modules are told apart by both. The slot is
        // tested on its own, so with cabinet -1 it selects that slot in every cabinet.
        if (s.slot != -1) {
            And(text);
            text += ObjectFilterField(ofield::kSlotPosition) + " =" + std::to_string(s.slot) + " AND " +
                    ObjectFilterField(ofield::kFunctionFlag) + " = " + db::QuoteFilterText(s.functionFlag);
        }
    }
    // A device type is the pair of both indexes; ccuIndex is not looked at while tavIndex is -1.
    if (s.tavIndex != -1) {
        And(text);
        text += ObjectFilterField(ofield::kTavIndex) + " = " + std::to_string(s.tavIndex) + " AND " +
                ObjectFilterField(ofield::kCcuIndex) + " = " + std::to_string(s.ccuIndex);
    }
    // Both bounds are inclusive. With an access device selected in the tree this range is added to
    // the device's own, so only addresses in both remain.
    if (!s.allAddresses) {
        And(text);
        text += ObjectFilterField(ofield::kDeviceAddress) + " >= " + std::to_string(s.lowerAddress) +
                " AND " + ObjectFilterField(ofield::kDeviceAddress) + " <= " + std::to_string(s.upperAddress);
    }
    // A cabinet node leaves the flag open, since its modules can have either one. Below it
    // OtherModule asks for 'A', while LModule and AccessDevice ask for 'L'.
    if (node && s.nodeKind != TreeNodeKind::Cabinet) {
        And(text);
        text += s.nodeKind == TreeNodeKind::OtherModule ? ObjectFilterField(ofield::kFunctionFlag) + " = 'A'"
                                                        : ObjectFilterField(ofield::kFunctionFlag) + " = 'L'";
    }
    return text;
}

// Parents are appended before their children and nothing is inserted or removed later, so the
// indexes kept in `parent` stay valid while the vector grows.
std::vector<TreeNode> BuildCabinetTree(db::Session& session) {
    std::vector<TreeNode> nodes{{kAllCabinetsAndModules, "", TreeNodeKind::Root, -1}};
    // The access devices of every Q-KEL module, read once rather than once per module.
    std::map<std::pair<int, int>, std::vector<std::tuple<int, int, std::string>>> devices;
    {
        // Without KEL_3.DB the map stays empty and the tree simply has no device nodes.
        db::Table kel3("TAV_WORK", "KEL_3.DB", session);
        if (kel3.Exists()) {
            db::Query q(
                "TAV_WORK",
                "SELECT b.\"CABINET_NO\", b.\"SLOT_NO\", a.\"DEV_INDEX_NO\", a.\"DEV_TYPE_CD\", "
                "a.\"DEV_LABEL_STR\" FROM KEL_DEVICE a, KEL_3 b WHERE a.\"DOV_SEQ_NO\" = b.\"DOV_SEQ_NO\" "
                "AND a.\"DEV_TYPE_CD\" <> 0 ORDER BY a.\"DEV_INDEX_NO\"",
                session);
            // The rows come in device index order, so each module's list is already in the order
            // in which its nodes are added.
            q.OpenForEach([&] {
                devices[{static_cast<int>(q.Fields(0).AsInteger()),
                         static_cast<int>(q.Fields(1).AsInteger())}]
                    .emplace_back(static_cast<int>(q.Fields(2).AsInteger()),
                                  static_cast<int>(q.Fields(3).AsInteger()), q.Fields(4).AsString());
            });
        }
    }
    // The loop below depends on this order. Within a cabinet the descending flag puts "L" before
    // "A", and the slot then puts slot 1 first, so the row that opens the cabinet's node comes
    // ahead of its other modules.
    db::Query q("TAV_WORK",
                "SELECT a." + dovfield::kCabinetNumber + ", a." + dovfield::kSlotPosition + ", a." +
                    dovfield::kFunctionFlag + ", a." + dovfield::kDovType +
                    ", "
                    "a." +
                    dovfield::kDovLabel + ", b." + cabinetfield::kCabinetLabel +
                    " FROM DOV a, CABINET b "
                    "WHERE a." +
                    dovfield::kCabinetNumber + " = b." + cabinetfield::kCabinetNumber + " AND a." +
                    dovfield::kDovType +
                    " <> 'None' "
                    "ORDER BY a." +
                    dovfield::kCabinetNumber + ", a." + dovfield::kFunctionFlag + " DESC, a." +
                    dovfield::kSlotPosition,
                session);
    // Index of the cabinet node that modules are hung under; it starts at 0, the root, and moves
    // on with each new cabinet node.
    int cabinetNode = 0;
    q.OpenForEach([&] {
        const int cabinet = static_cast<int>(q.Fields(0).AsInteger());
        const int slot = static_cast<int>(q.Fields(1).AsInteger());
        const std::string flag = q.Fields(2).AsString();
        const std::string type = q.Fields(3).AsString();
        // The "L" module in slot 1 opens the cabinet: this row yields the cabinet node and then,
        // below, its own module node as well.
        if (slot == 1 && flag == "L") {
            nodes.push_back({Format("Cabinet %02.2d - '%s'", cabinet, q.Fields(5).AsString().c_str()),
                             Format("%02.2d", cabinet), TreeNodeKind::Cabinet, 0});
            cabinetNode = static_cast<int>(nodes.size()) - 1;
        }
        // The type is padded or cut to 11 characters so that the labels line up. The code is the
        // four digits BuildObjectFilter splits again: cabinet 3, slot 12 gives "0312".
        nodes.push_back({Format("%02.2d%02.2d   %-11.11s '%s'", cabinet, slot, type.c_str(),
                                q.Fields(4).AsString().c_str()),
                         Format("%02.2d%02.2d", cabinet, slot),
                         flag == "L" ? TreeNodeKind::LModule : TreeNodeKind::OtherModule, cabinetNode});
        const int moduleNode = static_cast<int>(nodes.size()) - 1;
        // Leaves the callback for this row only; the query goes on with the next module.
        if (type != core::moduletype::kAccessController) return;
        const auto it = devices.find({cabinet, slot});
        if (it == devices.end()) return;
        for (const auto& [index, typeCode, label] : it->second) {
            // Type codes other than 4, 5 and 6 show the module's own type name.
            const std::string word = typeCode == 4   ? "VYRO"
                                     : typeCode == 5 ? "VYROXM"
                                     : typeCode == 6 ? "PLAVEX"
                                                     : type;
            // A device's addresses start at its index times 100: index 5 in cabinet 3, slot 12
            // gives code "03120500", which BuildObjectFilter reads as addresses 0500 to 0599.
            nodes.push_back({Format("%02.2d%02.2d%04.4d   %-7.7s '%s'", cabinet, slot, index * 100,
                                    word.c_str(), label.c_str()),
                             Format("%02.2d%02.2d%04.4d", cabinet, slot, index * 100),
                             TreeNodeKind::AccessDevice, moduleNode});
        }
    });
    return nodes;
}

std::vector<CabinetChoice> CabinetChoices(db::Session& session) {
    std::vector<CabinetChoice> list;
    db::Query q(
        "TAV_WORK",
        "SELECT " + cabinetfield::kCabinetLabel + ", " + cabinetfield::kCabinetNumber + " FROM CABINET",
        session);
    q.OpenForEach([&] {
        list.push_back({q.Fields(0).AsString(), static_cast<int>(q.Fields(1).AsInteger())});
    });
    // Labels that neither come before the other are ordered by cabinet number, so cabinets with
    // equal labels keep a fixed order.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return helper::LabelBeforeByNumbers(a.label, b.label) ||
               (!helper::LabelBeforeByNumbers(b.label, a.label) && a.cabinet < b.cabinet);
    });
    // Inserted after the sort, otherwise the entry would land among the labels.
    list.insert(list.begin(), {kAllCabinets, -1});
    return list;
}

std::vector<ModuleChoice> ModuleChoices(int cabinet, db::Session& session) {
    std::vector<ModuleChoice> list;
    db::Query q("TAV_WORK",
                "SELECT " + dovfield::kDovLabel + ", " + dovfield::kCabinetNumber + ", " +
                    dovfield::kSlotPosition + ", " + dovfield::kFunctionFlag +
                    " FROM DOV "
                    "WHERE " +
                    dovfield::kDovType + " <> 'None' AND (?1 = -1 OR " + dovfield::kCabinetNumber + " = ?1)",
                session);
    // One value serves both uses of ?1: -1 makes the first test true for every row, any other
    // number leaves the comparison with the cabinet to decide.
    q.SetParam(1, cabinet);
    q.OpenForEach([&] {
        list.push_back({q.Fields(0).AsString(), static_cast<int>(q.Fields(1).AsInteger()),
                        static_cast<int>(q.Fields(2).AsInteger()), q.Fields(3).AsString()});
    });
    // A plain comparison of characters, unlike the cabinets' list: "M10" comes before "M2", and
    // capitals come before small letters.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.label < b.label; });
    list.insert(list.begin(), {kAllModules, -1, -1, ""});
    return list;
}

std::vector<DeviceTypeChoice> DeviceTypeChoices(std::vector<std::string>* keys, db::Session& session) {
    std::vector<DeviceTypeChoice> list;
    if (keys) keys->clear();
    // DISTINCT gives each pair once. The inner SELECT yields NULL, not a lost row, when the
    // catalogue has no name for the pair, so the pair still reaches `keys`.
    db::Query q("TAV_WORK",
                "SELECT d.tav, d.ccu, (SELECT t.\"Device Type\" FROM \":TAV_GLOBAL:DEV_TYPE.DB\" t "
                "WHERE t.\"Tav Index\" = d.tav AND t.\"CCU Index\" = d.ccu LIMIT 1) "
                "FROM (SELECT DISTINCT " +
                    ofield::kTavIndex + " AS tav, " + ofield::kCcuIndex + " AS ccu FROM OBJECT) d",
                session);
    q.OpenForEach([&] {
        const int tav = static_cast<int>(q.Fields(0).AsInteger());
        const int ccu = static_cast<int>(q.Fields(1).AsInteger());
        // Zero padding makes the text order the same as the number order for indexes up to 999:
        // the pair 5, 12 becomes "005012".
        if (keys) keys->push_back(Format("%03.3d%03.3d", tav, ccu));
        // A pair without a catalogue name is in `keys` but not offered as a choice.
        if (!q.Fields(2).IsNull()) list.push_back({q.Fields(2).AsString(), tav, ccu});
    });
    if (keys) std::sort(keys->begin(), keys->end());
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    list.insert(list.begin(), {kAllDeviceTypes, -1, -1});
    return list;
}

}  // namespace qor::objects
