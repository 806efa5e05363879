// The layouts of the comparison's result file.
#include "compare/engine/ResultDatabase.h"

#include <string>

namespace qor::compare {

using db::Alpha;
using db::FieldDef;
using db::IndexDef;
using db::Logical;
using db::Long;
using db::MakeTable;
using db::Memo;
using db::Short;

namespace {

// Shared by all nine tables so that the column is spelt alike in each. The "ByID" indexes name it
// by the literal "ID", so a rename here has to reach them too.
FieldDef Id() { return Long("ID", true); }
// An unsigned byte column (the writers keep it within 0..255).
FieldDef Byte(std::string name) { return Short(std::move(name)); }
// Both arguments are taken by value and moved on. The order of `fields` matters: "ByGroup" lists
// GroupID before GroupDOVAddress, so it can serve a search on GroupID alone or on both, but not a
// direct seek on GroupDOVAddress alone.
IndexDef By(std::string name, std::vector<std::string> fields) {
    return IndexDef{std::move(name), std::move(fields)};
}

}  // namespace

// Only describes the tables: each call builds a fresh list and touches no file.
std::vector<db::TableDef> ResultTableDefs() {
    // The empty list before the indexes holds the place of the key. PropertyID is a Long, so it
    // can hold kDynamicProperty (-1), which a Byte column's range would exclude;
    // kProjectPointsCabinet (255) is the highest number that CabinetNumber's range admits.
    // MekDevices and MekGroupMembers take their label and location widths from the same constants,
    // so a text that fits one fits the other.
    return {
        MakeTable(std::string(kMekActionLookup), {Id(), Alpha("ActionText", kActionTextWidth)}),
        MakeTable(std::string(kMekActions), {Id(), Long("DeviceID"), Long("ActionLookupID")}),
        MakeTable(std::string(kMekChanges),
                  {Id(), Long("DeviceID"), Long("PropertyID"), Memo("MasterValue"), Memo("CompareValue"),
                   Alpha("DynamicVerbiageStr", kDynamicVerbiageWidth)},
                  {}, {By("ByDevice", {"DeviceID"})}),
        MakeTable(
            std::string(kMekDevices),
            {Id(), Long("DeviceTypeID"), Logical("IsFire"), Logical("IsSecurity"), Byte("DeviceCategory"),
             Byte("DifferenceType"), Byte("CabinetNumber"), Byte("SlotPosition"), Short("DOVAddress"),
             Alpha("FunctionFlag", kFunctionFlagWidth), Short("DeviceAddress"),
             Alpha("LabelText", kLabelTextWidth), Alpha("LocationText", kLocationTextWidth)},
            {}, {By("ByID", {"ID"})}),
        MakeTable(std::string(kMekDeviceTypeLookup),
                  {Id(), Alpha("DeviceTypeText", kDeviceTypeTextWidth), Byte("TypeTable")}, {},
                  {By("ByID", {"ID"})}),
        MakeTable(std::string(kMekGroupMembers),
                  {Id(), Long("DeviceID"), Long("GroupID"), Long("GroupDOVAddress"),
                   Short("GuardRouteNumber"), Long("DeviceTypeID"), Byte("DifferenceType"),
                   Byte("CabinetNumber"), Byte("SlotPosition"), Short("DOVAddress"), Short("DeviceAddress"),
                   Alpha("LabelText", kLabelTextWidth), Alpha("LocationText", kLocationTextWidth)},
                  {}, {By("ByDevice", {"DeviceID"}), By("ByGroup", {"GroupID", "GroupDOVAddress"})}),
        MakeTable(std::string(kMekMemberChanges),
                  {Id(), Long("MemberID"), Long("PropertyID"), Memo("MasterValue"), Memo("CompareValue")}, {},
                  {By("ByMember", {"MemberID"})}),
        MakeTable(std::string(kMekPropertyLookup), {Id(), Alpha("VerbiageText", kVerbiageTextWidth)}, {},
                  {By("ByID", {"ID"})}),
        MakeTable(std::string(kMekResponses),
                  {Id(), Long("DeviceID"), Alpha("Action", kResponseActionWidth), Byte("DifferenceType"),
                   Memo("MasterValue"), Memo("CompareValue")},
                  {}, {By("ByDevice", {"DeviceID"})}),
    };
}

}  // namespace qor::compare
