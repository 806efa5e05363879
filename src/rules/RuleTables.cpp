// The rule compiler's tables and its registration.
#include "rules/RuleTables.h"

#include "core/CompileObjectRows.h"
#include "core/ObjectRows.h"
#include "core/Subsystems.h"

namespace qor::rules {

using db::Alpha;
using db::FieldType;
using db::Logical;
using db::Long;
using db::MakeField;
using db::MakeTable;
using db::Memo;
using db::Short;

db::TableDef RuleTableDef() {
    return MakeTable("RULE.DB", {Long("Rule Sequence"), Alpha("Rule Label", 40), Memo("Rule Text", 240)},
                     {"Rule Sequence"});
}

db::TableDef RuleInTableDef() {
    return MakeTable("RULE_IN.DB",
                     {Long("Rule Sequence"), Long("Rule ID"), Short("N Value"), Short("Cabinet Number"),
                      Short("Slot Position"), Short("Device Address"), Alpha("Function Flag", 1),
                      Short("DOV Address"), Short("Map Response"), Short("Profile Event Response"),
                      Logical("Activates Signal"), Logical("Activates Account")},
                     {},
                     // The rule inputs of one object, as the comparison reads them object by object.
                     {db::IndexDef{"ByDevice",
                                   {"Cabinet Number", "Slot Position", "Device Address", "Function Flag",
                                    "DOV Address"}}});
}

db::TableDef RoDevTableDef() {
    return MakeTable(
        "RO_DEV.DB",
        {Long("Rule Sequence"), Long("Rule ID"), Long("Sequence Number"), Short("Block Number"),
         Short("Object Command"), Logical("Output Device"), Short("Object Index"), Short("Cabinet Number"),
         Short("Slot Position"), Short("Device Address"), Alpha("Function Flag", 1), Short("DOV Address"),
         Short("Priority"), Short("Attribute"), Long("OUT_MODIFIER_FLAG"),
         MakeField("SEND_MSG_STR", FieldType::Blob), Long("CONFIRM_CMDLIST_NO")},
        {},
        {db::IndexDef{"ByRule", {"Rule Sequence", "Rule ID"}},
         // The panel database builder's order of a rule's outputs.
         db::IndexDef{
             "Compile",
             {"Rule ID", "Block Number", "Object Command", "Object Index", "Cabinet Number", "DOV Address"},
             false,
             true}});
}

db::TableDef RoPatrnTableDef() {
    return MakeTable("RO_PATRN.DB",
                     {Long("Rule Sequence"), Long("Rule ID"), Long("Sequence Number"), Long("Block Number"),
                      Short("Object Command"), Logical("Output Device"), Short("Object Index"),
                      MakeField("Pattern", FieldType::Blob), Long("OUT_MODIFIER_FLAG")},
                     {}, {db::IndexDef{"ByRule", {"Rule Sequence", "Rule ID"}}});
}

db::TableDef MessageTableDef() {
    return MakeTable("MESSAGE.DB", {Short("Message Number"), Alpha("Text", 80)}, {"Message Number"});
}

db::TableDef InpStateTableDef() {
    return MakeTable("INPSTATE.DB", {Alpha("Event Type", 25), Alpha("Device Type", 25), Short("Tav Index"),
                                     Short("Type2Bin"), Alpha("Event Abbr", 15), Alpha("Device Abbr", 15),
                                     Short("Map Response"), Short("Profile Event Type"),
                                     Short("Input Syntax"), Short("Restrictions"),
                                     // Rows above 0 name a compiled input again when projects are compared.
                                     Short("Decompile")});
}

db::TableDef OCommandTableDef() {
    return MakeTable("OCOMMAND.DB", {Alpha("Device Type", 25), Alpha("Tav Command", 25), Short("Tav Index"),
                                     Alpha("Device Abbr", 15), Alpha("Tav Abbr", 15), Short("Object Command"),
                                     Logical("Output Device"), Short("Object Index"), Short("CCU Index"),
                                     Short("Command Syntax"), Short("Restrictions"),
                                     // Rows of 0 or more name a compiled output again when projects are
                                     // compared: the output's attribute selects the row.
                                     Short("Decompile")});
}

db::TableDef TempObjectTableDef() {
    namespace f = core::objectfield;
    // The project's objects as the compiler reads them: core's layout up to the label's edit flag (the
    // key, the device type and the label); the message list and the routing stay behind.
    db::TableDef def = core::ObjectTableDef();
    const int kept = def.FieldIndex(f::kLabelEdit) + 1;
    def.fields.resize(static_cast<std::size_t>(kept));
    def.indexes.clear();
    // The compiler's own additions: what each object is and does in the rules, worked out before they
    // are compiled.
    for (const std::string_view flag : core::kScratchObjectFlagOrder)
        def.fields.push_back(Logical(std::string(flag)));
    return def;
}

db::TableDef TempChannelTableDef() {
    return MakeTable(
        "CHANNEL.DB",
        {Short("Cabinet Number"), Short("Channel Number"), Short("Channel Type"), Alpha("Channel Label", 40)},
        {"Cabinet Number", "Channel Number"});
}

// The compiler reads the response bit of an event per profile; the CPU image's status profiles also
// place each row at its bit of the profile (0..11) with the event's characteristics.
db::TableDef ProfileTableDef() {
    return MakeTable("PROFILE.DB",
                     {Long("Profile"), Short("Event Type"), Short("Response Bit"), Short("Profile Bit"),
                      MakeField("Characteristics", FieldType::Blob)},
                     {"Profile", "Event Type"});
}

void RegisterRuleTables(db::TableRegistry& registry) {
    for (auto def : {RuleTableDef(), RuleInTableDef(), RoDevTableDef(), RoPatrnTableDef()})
        registry.Add(db::TableHome::Skeleton, std::move(def));
    for (auto def : {MessageTableDef(), InpStateTableDef(), OCommandTableDef(), ProfileTableDef()})
        registry.Add(db::TableHome::Global, std::move(def));
}

}  // namespace qor::rules
